// Subscription bodies as services serve them (the vendor document, link lists in base64 or plain
// text), the figures of their headers, and the bounds on hostile bodies.

#include <gtest/gtest.h>

#include "core/l10n/app_language.h"
#include "data/mappers/server_mapper.h"
#include "support/catalog_fixture.h"

namespace kestova {
namespace {

using test::runTask;
using test::subscriptionBody;
using test::vless;
using Fields = SubscriptionHeaders::Fields;
using namespace std::chrono_literals;

// Address given to every parseBody call here; the list test expects it back as the stored
// sourceUrl.
const QUrl kAddress(QStringLiteral("https://sub.example/s/token"));

// Builds a vmess link as the base64 of a constant JSON object in which only the remark (%1, from
// name) and the host (%2) vary, so two calls with the same arguments give the same text; the
// mixed-kinds case relies on that to compare the kept link with a fresh call.
QString vmess(const QString& host, const QString& name) {
    const QByteArray json =
        QStringLiteral(
            R"({"v":"2","ps":"%1","add":"%2","port":"443","id":"1b2c3d4e-aaaa-4bbb-8ccc-)"
            R"(dddddddddddd","net":"ws","tls":"tls"})")
            .arg(name, host)
            .toUtf8();
    // Base64 output is ASCII, so reading it as Latin-1 loses nothing.
    return QStringLiteral("vmess://") + QString::fromLatin1(json.toBase64());
}
// A trojan link, kept as is in the mixed-kinds case.
const QString kTrojan = QStringLiteral("trojan://secret@t.example:443#Trojan");
// An ss link whose user part is the base64 of method and password, followed by host, port and
// remark; it is also kept in the mixed-kinds case.
const QString kSs = QStringLiteral("ss://") +
                    QString::fromLatin1(QByteArray("aes-256-gcm:pw").toBase64()) +
                    QStringLiteral("@s.example:8388#Shadow");

// Counts log entries that begin with the given text, so a message followed by details still
// matches; SetUp clears the buffer, so the count covers only the current test.
int logged(const QString& message) {
    int count = 0;
    for (const auto& entry : AppLogBuffer::instance().snapshot()) {
        if (entry.message.startsWith(message)) ++count;
    }
    return count;
}

// Runs every test in English, since messages are compared as English text, and puts the language
// back to the system's afterwards.
class SubscriptionFormats : public ::testing::Test {
protected:
    void SetUp() override {
        AppLanguageScope::setCurrent(AppLanguage::english);
        AppLogBuffer::instance().clear();
    }
    void TearDown() override { AppLanguageScope::setCurrent(AppLanguage::system); }
};

// One body and the links parseBody must keep from it, in order.
struct BodyCase {
    const char* what;
    QByteArray body;
    QStringList servers;  // empty: refused
};

TEST_F(SubscriptionFormats, BodiesAreReadAsTheVendorDocumentOrAListOfLinks) {
    const QString de = vless("de.example", "de:Frankfurt");
    const QString nl = vless("nl.example", "Amsterdam");
    // Two links, each ending in a newline.
    const QByteArray plain = (de + "\n" + nl + "\n").toUtf8();
    QByteArray wrapped = plain.toBase64();
    // Breaks the base64 text with CRLF pairs, the first at position 76 and then every 77 positions
    // of the array as it grows, so line breaks inside base64 must be skipped by the reader.
    for (qsizetype at = 76; at < wrapped.size(); at += 77) wrapped.insert(at, "\r\n");
    // URL-safe, without padding: five "?" in a row always give a "_"; trailing blanks (trimmed
    // away) make the length one that needs padding.
    const QString question = vless("q.example", "Why?????");
    QString urlSafeText = question;
    QByteArray urlSafe;
    // Tries the bare link, then with one, two and three trailing blanks, stopping at the first
    // length that unpadded base64 cannot divide by four; for n bytes that length is ceil(4n/3), a
    // multiple of four only when n is a multiple of three, so one blank more always ends the loop.
    for (int i = 0; i < 4; ++i, urlSafeText += u' ') {
        urlSafe = urlSafeText.toUtf8().toBase64(QByteArray::Base64UrlEncoding |
                                                QByteArray::OmitTrailingEquals);
        if (urlSafe.size() % 4 != 0) break;
    }
    // Guards the case itself: an encoding without '_' would not exercise the URL-safe alphabet.
    ASSERT_TRUE(urlSafe.contains('_'));
    // A remark of 100000 characters makes one line far longer than the rest.
    const QString longLine = vless("long.example", QString(100000, u'x'));
    // The UTF-8 byte order mark, placed before plain text, inside base64 and before the vendor
    // document in the cases below.
    const QByteArray bom = "\xEF\xBB\xBF";

    // A list with one line that is no link is refused even beside a good link, and the vendor
    // document in base64 is refused because it is read only as text. In the mixed-kinds case the
    // vless, vmess, trojan and ss links are kept in order and the hysteria2, tuic, wireguard, ssr
    // and socks links dropped.
    const BodyCase cases[] = {
        {"plain", plain, {de, nl}},
        {"base64 with line breaks", wrapped, {de, nl}},
        {"base64 url-safe unpadded", urlSafe, {question}},
        {"CRLF, blanks, comments",
         ("# my servers\r\n\r\n  " + de + "  \r\n// " + nl + "\r\n\t" + nl + "\r\n").toUtf8(),
         {de, nl}},
        {"BOM before plain text", bom + plain, {de, nl}},
        {"BOM inside base64", (bom + plain).toBase64(), {de, nl}},
        {"mixed kinds",
         (de + "\nhysteria2://pw@h.example:443#H\n" + vmess("v.example", "V") +
          "\ntuic://u:p@t.example:443\n" + kTrojan + "\nwireguard://k@w.example:51820\n" + kSs +
          "\nssr://abc\nsocks://dXNlcjpwYXNz@c.example:1080\n")
             .toUtf8()
             .toBase64(),
         {de, vmess("v.example", "V"), kTrojan, kSs}},
        {"a very long line", (longLine + "\n" + nl).toUtf8(), {longLine, nl}},
        {"vendor document as text", bom + "\n " + subscriptionBody({de, nl}), {de, nl}},
        {"only unsupported kinds", "hysteria2://pw@h.example:443\ntuic://u:p@t.example:443\n", {}},
        {"a line that is no link", (de + "\nHello\n").toUtf8(), {}},
        {"html page", "<html><body>Not found</body></html>", {}},
        {"empty", "", {}},
        {"only comments", "# nothing here\n\n// really\n", {}},
        {"base64 of a non-UTF-8 text", QByteArray("\xff\xfe\xfd\xfc").toBase64(), {}},
        {"base64 mixing both alphabets", "dmxl+3M6_y8v", {}},
        {"base64 of the vendor document", subscriptionBody({de}).toBase64(), {}},
        {"JSON that is no document", R"(["vless://a@b.example:443"])", {}},
        {"known kinds that map to nothing", "vless://garbage\nvless://@host.example:443\n", {}},
    };
    for (const BodyCase& c : cases) {
        // Names the failing case in the test output.
        SCOPED_TRACE(c.what);
        const SubscriptionFetchResult result =
            SubscriptionRepository::parseBody(c.body, kAddress, false);
        // An empty expected list marks a refused body; every refusal gives the same status and the
        // same message.
        if (c.servers.isEmpty()) {
            EXPECT_EQ(result.status, SubscriptionFetchStatus::invalidResponse);
            EXPECT_EQ(result.message, QStringLiteral("The service returned invalid data."));
            continue;
        }
        ASSERT_TRUE(result.isSuccess());
        EXPECT_EQ(result.subscription->servers(), c.servers);
        // A body read this way is always marked as coming from a subscription.
        EXPECT_EQ(result.subscription->source(), SubscriptionSource::subscription);
    }
    // The names come from the links' own remarks.
    const auto listed = SubscriptionRepository::parseBody(wrapped, kAddress, false);
    // Maps the stored links to servers; for the remark "de:Frankfurt" the part before the colon
    // becomes the country code and the rest the name.
    const QList<Server> servers = ServerMapper::fromSubscription(*listed.subscription);
    ASSERT_EQ(servers.size(), 2);
    EXPECT_EQ(servers[0].name(), QStringLiteral("Frankfurt"));
    EXPECT_EQ(servers[0].countryCode(), QStringLiteral("de"));
    EXPECT_EQ(servers[1].name(), QStringLiteral("Amsterdam"));
    // Skipped kinds are counted in one line, not one line each.
    AppLogBuffer::instance().clear();
    (void)SubscriptionRepository::parseBody(cases[6].body, kAddress, false);
    // cases[6] is the mixed-kinds body; its five dropped links are hysteria2, tuic, wireguard, ssr
    // and socks.
    EXPECT_EQ(logged("Subscription: 5 links of unsupported kinds skipped"), 1);
    EXPECT_EQ(logged("Subscription: skipping unsupported server entry"), 0);
}

TEST_F(SubscriptionFormats, ListFiguresComeFromTheHeadersAndTheDocumentWinsOverThem) {
    const QString de = vless("de.example");
    // Used traffic is upload plus download, 100 + 200 = 300; total becomes the limit; expire is
    // Unix seconds, which the test expects as 2100-01-01 UTC.
    const Fields userInfo = {
        {"subscription-userinfo", "upload=100; download=200; total=1000; expire=4102444800"}};
    // Headers are the fourth argument; for a plain list of links they are the only source of these
    // figures.
    const auto list = SubscriptionRepository::parseBody(de.toUtf8(), kAddress, false, userInfo);
    ASSERT_TRUE(list.isSuccess());
    EXPECT_EQ(list.subscription->trafficUsedBytes(), 300);
    EXPECT_EQ(list.subscription->trafficLimitBytes(), 1000);
    EXPECT_EQ(list.subscription->expiresAt(), QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(list.subscription->sourceUrl(), kAddress.toString());

    // Without the header: no quota, and no end of validity.
    const auto bare = SubscriptionRepository::parseBody(de.toUtf8(), kAddress, false);
    EXPECT_EQ(bare.subscription->trafficLimitBytes(), std::nullopt);
    EXPECT_FALSE(bare.subscription->isExpired(QDateTime(QDate(9999, 1, 1), QTime(0, 0), Qt::UTC)));

    QJsonObject extra;
    extra.insert("traffic_limit_bytes", 5000);
    // The document sets its own expiry and traffic limit but no used traffic, while the header
    // sets all three.
    const auto vendor = SubscriptionRepository::parseBody(
        subscriptionBody({de}, "2030-01-01T00:00:00Z", extra), kAddress, false, userInfo);
    EXPECT_EQ(vendor.subscription->trafficLimitBytes(), 5000);  // the document's
    EXPECT_EQ(vendor.subscription->trafficUsedBytes(), 300);    // the header's
    // The document's 2030 expiry wins over the header's 2100.
    EXPECT_EQ(vendor.subscription->expiresAt(), QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC));

    // What a list reads is stored in the usual document and reads back the same.
    const StoredSubscription again = StoredSubscription::fromJson(list.subscription->toJson());
    // The figures taken from the header survive a toJson and fromJson round trip.
    EXPECT_EQ(again, *list.subscription);
}

// Expected results of SubscriptionHeaders::read; ignored holds the labels it reports for dropped
// items, the header name plus the key, or the bare header name when a whole second header is
// dropped.
struct HeaderCase {
    const char* what;
    Fields fields;
    std::optional<qint64> used;
    std::optional<qint64> limit;
    std::optional<qint64> expire;
    QStringList ignored;
};

// Checks how used traffic (upload plus download), limit and expiry are built item by item. A
// header without total gives a limit of 0, unlike no header at all; in the malformed case the -5,
// abc, overflowing and valueless items are each reported once, while the later upload=7 and
// download=8 still count, 7 + 8 = 15; of two valid uploads the first wins and the second is
// reported.
TEST_F(SubscriptionFormats, UserInfoHeaderIsReadItemByItem) {
    const HeaderCase cases[] = {
        {"all items",
         {{"subscription-userinfo", "upload=1; download=2; total=30; expire=40"}},
         3,
         30,
         40,
         {}},
        {"names and keys in any case, no blanks, trailing ;",
         {{"Subscription-UserInfo", "UPLOAD=5;Download=6;TOTAL=70;"}},
         11,
         70,
         std::nullopt,
         {}},
        {"total 0 and expire 0",
         {{"subscription-userinfo", "upload=0; download=9; total=0; expire=0"}},
         9,
         0,
         0,
         {}},
        {"total absent: unlimited",
         {{"subscription-userinfo", "download=9"}},
         9,
         0,
         std::nullopt,
         {}},
        {"no header",
         {{"content-type", "text/plain"}},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {}},
        {"malformed items ignored one by one",
         {{"subscription-userinfo",
           "upload=-5; download=abc; total=99999999999999999999; expire; upload=7; download=8; "
           "total=100"}},
         15,
         100,
         std::nullopt,
         {"subscription-userinfo upload", "subscription-userinfo download",
          "subscription-userinfo total", "subscription-userinfo expire"}},
        {"duplicate keys: the first counts",
         {{"subscription-userinfo", "upload=1; upload=2; total=10"}},
         1,
         10,
         std::nullopt,
         {"subscription-userinfo upload"}},
        {"an expiry past what can be stored",
         {{"subscription-userinfo", "total=10; expire=999999999999"}},
         std::nullopt,
         10,
         std::nullopt,
         {"subscription-userinfo expire"}},
        {"a second header",
         {{"subscription-userinfo", "total=10"}, {"subscription-userinfo", "total=20"}},
         std::nullopt,
         10,
         std::nullopt,
         {"subscription-userinfo"}},
        {"nothing usable",
         {{"subscription-userinfo", "garbage"}},
         std::nullopt,
         std::nullopt,
         std::nullopt,
         {"subscription-userinfo garbage"}},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        const SubscriptionHeaders headers = SubscriptionHeaders::read(c.fields);
        // usedBytes stays empty when neither upload nor download was read, as in the expiry case.
        EXPECT_EQ(headers.usedBytes(), c.used);
        EXPECT_EQ(headers.limitBytes(), c.limit);
        EXPECT_EQ(headers.expireSeconds, c.expire);
        EXPECT_EQ(headers.ignored, c.ignored);
    }
}

// Profile-Update-Interval is whole hours, trimmed, raised to at least 1 and capped at 168: "0"
// gives 1 and "1000" gives 168, while negative, fractional and empty values give no interval.
TEST_F(SubscriptionFormats, IntervalTitleAndSupportHeaders) {
    struct Interval {
        QByteArray value;
        std::optional<int> hours;
    };
    for (const Interval& c : {Interval{"12", 12}, Interval{" 24 ", 24}, Interval{"0", 1},
                              Interval{"1000", 168}, Interval{"-3", std::nullopt},
                              Interval{"1.5", std::nullopt}, Interval{"", std::nullopt}}) {
        SCOPED_TRACE(c.value.toStdString());
        const auto headers = SubscriptionHeaders::read({{"Profile-Update-Interval", c.value}});
        EXPECT_EQ(headers.updateIntervalHours, c.hours);
        // A value is reported as ignored exactly when it gives no interval, so a clamped value is
        // not reported.
        EXPECT_EQ(headers.ignored.isEmpty(), c.hours.has_value());
    }

    struct Title {
        Fields fields;
        std::optional<QString> title;
    };
    // A non-ASCII title, used both in base64 form and percent-encoded in filename*.
    const QString russian = QStringLiteral("Моя подписка");
    // profile-title may be plain text or "base64:" followed by UTF-8 in base64, a bad payload
    // giving no title, and its line break pair becomes one space; content-disposition gives the
    // file name without its directory, filename* wins over filename, and profile-title wins over
    // content-disposition.
    for (const Title& c : {
             Title{{{"profile-title", "My VPN"}}, "My VPN"},
             Title{{{"profile-title", "base64:" + russian.toUtf8().toBase64()}}, russian},
             Title{{{"profile-title", "base64:%%%"}}, std::nullopt},
             Title{{{"profile-title", "two\r\nlines"}}, "two lines"},
             Title{{{"content-disposition", "attachment; filename=\"dir/Sub One.txt\""}},
                   "Sub One.txt"},
             Title{{{"content-disposition", "attachment; filename=x.txt; filename*=UTF-8''" +
                                                russian.toUtf8().toPercentEncoding()}},
                   russian},
             Title{{{"content-disposition", "attachment; filename=file.txt"},
                    {"profile-title", "Wins"}},
                   "Wins"},
         }) {
        EXPECT_EQ(SubscriptionHeaders::read(c.fields).title, c.title);
    }

    struct Page {
        Fields fields;
        std::optional<QString> url;
    };
    // Only https pages are kept, taken from support-url or else profile-web-page-url; support-url
    // wins when both are sent.
    for (const Page& c : {
             Page{{{"support-url", "https://help.example/topup"}}, "https://help.example/topup"},
             Page{{{"support-url", "http://help.example/"}}, std::nullopt},
             Page{{{"support-url", "javascript:alert(1)"}}, std::nullopt},
             Page{{{"support-url", "file://host/share/x"}}, std::nullopt},
             Page{{{"profile-web-page-url", "https://web.example/"}}, "https://web.example/"},
             Page{{{"profile-web-page-url", "https://web.example/"},
                   {"support-url", "https://help.example/"}},
                  "https://help.example/"},
         }) {
        EXPECT_EQ(SubscriptionHeaders::read(c.fields).supportUrl, c.url);
    }
}

TEST_F(SubscriptionFormats, MalformedHeadersNeverFailTheImportAndWarnOnce) {
    // No item of the userinfo header is usable and the interval is no number, while the title is
    // valid.
    const Fields fields = {{"subscription-userinfo", "upload=x; download=-1; total=big"},
                           {"profile-update-interval", "soon"},
                           {"profile-title", "Provider"}};
    const auto result =
        SubscriptionRepository::parseBody(vless("a.example").toUtf8(), kAddress, false, fields);
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(result.subscription->trafficLimitBytes(), std::nullopt);
    // The interval is reported in the result's hints, not stored with the subscription.
    EXPECT_EQ(result.hints.updateIntervalHours, std::nullopt);
    // All bad headers share one warning line, and the valid title is logged in a line of its own.
    EXPECT_EQ(logged("Subscription: ignored malformed headers: "), 1);
    EXPECT_EQ(logged("Subscription title: Provider"), 1);
}

// Bodies that would cost far more memory than their size are refused before they do.
TEST_F(SubscriptionFormats, NestingAndServerCountAreBounded) {
    const QString link = vless("a.example");
    // nested(64) is the root level plus 63 nested arrays under "x"; nested(65) is refused, so 64
    // levels is the bound.
    const auto nested = [&](int depth) {
        // The root object is one level; the ignored member holds the rest.
        return "{\"expires_at\":\"2099-01-01\",\"servers\":[\"" + link.toUtf8() +
               "\"],\"x\":" + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + "}";
    };
    EXPECT_TRUE(SubscriptionRepository::parseBody(nested(64), kAddress, false).isSuccess());
    EXPECT_EQ(SubscriptionRepository::parseBody(nested(65), kAddress, false).status,
              SubscriptionFetchStatus::invalidResponse);
    // Opening brackets that never close are refused as well.
    EXPECT_EQ(
        SubscriptionRepository::parseBody("{\"x\":" + QByteArray(100000, '['), kAddress, false)
            .status,
        SubscriptionFetchStatus::invalidResponse);
    // One failure line for each refused body: the 65-level one and the unclosed one.
    EXPECT_EQ(logged("Subscription parsing failed"), 2);

    // The bound under test is the second value, 3: a fourth server entry refuses the body.
    const SubscriptionBodyLimits three{64, 3};
    // One link followed by empty objects; vendor(4) holds a single link yet is refused, so entries
    // that map to nothing still count against the bound.
    const auto vendor = [&](int entries) {
        QJsonArray servers;
        for (int i = 0; i < entries; ++i)
            servers.append(i == 0 ? QJsonValue(link) : QJsonValue(QJsonObject()));
        QJsonObject body;
        body.insert("expires_at", "2099-01-01");
        body.insert("servers", servers);
        return QJsonDocument(body).toJson();
    };
    // Two links of unsupported kinds followed by the given number of vless links; list(3) has five
    // lines and is accepted, list(4) is refused.
    const auto list = [&](int links) {
        QByteArray body = "tuic://u:p@t.example:443\nhysteria2://p@h.example:1\n";
        for (int i = 0; i < links; ++i)
            body += vless(QStringLiteral("h%1.example").arg(i)).toUtf8() + "\n";
        return body;
    };
    EXPECT_TRUE(
        SubscriptionRepository::parseBody(vendor(3), kAddress, false, {}, three).isSuccess());
    EXPECT_FALSE(
        SubscriptionRepository::parseBody(vendor(4), kAddress, false, {}, three).isSuccess());
    // Links of other kinds are not servers and do not count.
    EXPECT_TRUE(SubscriptionRepository::parseBody(list(3), kAddress, false, {}, three).isSuccess());
    EXPECT_FALSE(
        SubscriptionRepository::parseBody(list(4), kAddress, false, {}, three).isSuccess());
}

// A body whose links all have known kinds but none maps to a server once replaced the user's
// good catalog with nothing usable.
TEST_F(SubscriptionFormats, NothingUsableLeavesTheStoredCatalogOnImportAndRefresh) {
    // A repository served by a local HTTP server; answer sets the reply to later requests.
    test::CatalogFixture f;
    f.answer(200, subscriptionBody({vless("good.example", "Good")}, "2099-01-01T00:00:00Z"));
    ASSERT_TRUE(runTask(f.repository->fetchFromUrl(f.address())).isSuccess());
    // The catalog each later step must leave in place.
    const StoredSubscription good = *runTask(f.repository->getCurrent());

    // A vendor document whose server entries all fail to map (a bad vless link, a socks link and a
    // number) but which carries new expiry and traffic figures.
    const QByteArray junk =
        R"({"expires_at":"2030-01-01T00:00:00Z","servers":["vless://garbage","socks://dXNlcjpwYXNz@c.example:1080",5],"traffic_limit_bytes":77})";
    f.answer(200, junk);
    // Imported from another address, the refused body must not touch the stored catalog.
    const SubscriptionFetchResult imported =
        runTask(f.repository->fetchFromUrl(f.address("/sub/other")));
    EXPECT_EQ(imported.status, SubscriptionFetchStatus::invalidResponse);
    EXPECT_EQ(*runTask(f.repository->getCurrent()), good);

    // A refresh of the same address keeps the servers and takes the new figures, as for an
    // empty list.
    EXPECT_EQ(runTask(f.repository->refreshFromSavedUrl()).status,
              SubscriptionFetchStatus::invalidResponse);
    // The refresh still reported invalidResponse, yet the limit of 77 from the refused body is
    // stored.
    const StoredSubscription refreshed = *runTask(f.repository->getCurrent());
    EXPECT_EQ(refreshed.servers(), good.servers());
    EXPECT_EQ(refreshed.trafficLimitBytes(), 77);

    // The same holds for a list of links of kinds the catalog cannot use.
    f.answer(200, "hysteria2://pw@h.example:443\nvless://garbage\n", "text/plain");
    EXPECT_EQ(runTask(f.repository->fetchFromUrl(f.address("/sub/list"))).status,
              SubscriptionFetchStatus::invalidResponse);
    EXPECT_EQ(runTask(f.repository->getCurrent())->servers(), good.servers());
}

TEST_F(SubscriptionFormats, ServiceAsksForTimedRefreshesAndNamesItsSupportPage) {
    // Long time-outs, so only the timer under test can cause extra requests.
    SubscriptionRepositoryTimings timings{2000ms, 2000ms, 3000ms};
    // One hour of the update interval lasts 20 ms here, so the header's 3 hours become 60 ms, as
    // checked below.
    timings.updateIntervalHour = 20ms;
    test::CatalogFixture f(timings);
    int requests = 0;
    Fields headers = {{"profile-update-interval", "3"}, {"support-url", "https://help.example/"}};
    // Counts requests and answers with whatever headers holds at that moment, captured by
    // reference, so clearing it below changes the later answers.
    f.respond = [&](const test::LocalHttpServer::Request&) {
        ++requests;
        return test::LocalHttpServer::Response{200, vless("a.example").toUtf8(), "text/plain", 0,
                                               headers};
    };
    ASSERT_TRUE(runTask(f.repository->fetchFromUrl(f.address())).isSuccess());
    // 3 hours times 20 ms per hour.
    EXPECT_EQ(f.repository->updateInterval(), 60ms);
    EXPECT_EQ(f.repository->supportUrl(), QStringLiteral("https://help.example/"));
    // The timer refreshes the list by itself.
    EXPECT_TRUE(test::waitUntil([&] { return requests >= 2; }));

    // An answer without the headers ends the timed refreshes (as without them from the start).
    // (Twice: the first may join a timed refresh answered before the change.)
    headers.clear();
    EXPECT_TRUE(runTask(f.repository->refreshFromSavedUrl()).isSuccess());
    EXPECT_TRUE(runTask(f.repository->refreshFromSavedUrl()).isSuccess());
    // Zero means no timed refresh.
    EXPECT_EQ(f.repository->updateInterval(), 0ms);
    EXPECT_EQ(f.repository->supportUrl(), std::nullopt);

    // A pasted key replaces the catalog and forgets what its service said.
    headers = {{"profile-update-interval", "3"}, {"support-url", "https://help.example/"}};
    // A timed catalog is restored first, so the manual save below is what clears it.
    ASSERT_TRUE(runTask(f.repository->refreshFromSavedUrl()).isSuccess());
    runTask(f.repository->saveManualServer(vless("b.example")));
    EXPECT_EQ(f.repository->updateInterval(), 0ms);
    EXPECT_EQ(f.repository->supportUrl(), std::nullopt);
}

}  // namespace
}  // namespace kestova
