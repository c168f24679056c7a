#include <gtest/gtest.h>

#include <QRegularExpression>

#include <random>

#include "core/log/app_log_buffer.h"
#include "data/config_link.h"
#include "data/mappers/server_mapper.h"
#include "link_test_support.h"
#include "links/format_error.h"
#include "links/json_text.h"
#include "links/link_codec.h"
#include "links/link_log.h"
#include "links/share_link.h"
#include "links/xray_profile.h"

namespace kestova {
namespace {

using nlohmann::ordered_json;
using test::vmessLink;

// Mangled links must end in a format error or "absent", never in another exception, a crash or
// undefined behaviour (this test is also run under the sanitizers), and what the catalog writes
// must read back to the same text.
class BadInput : public ::testing::Test {
protected:
    void SetUp() override { m_previous = qInstallMessageHandler(dropMessages); }
    void TearDown() override { qInstallMessageHandler(m_previous); }

    static void dropMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

    QString mutate(QString text) {
        static const QString alphabet = QStringLiteral("%@:/?#&=[]+-_.~ aZ09\"{}\\,Ж\n\t");
        std::uniform_int_distribution<int> count(1, 4);
        for (int n = count(m_random); n > 0; --n) {
            const int size = int(text.size());
            const int at = std::uniform_int_distribution<int>(0, size)(m_random);
            const QChar c =
                alphabet[std::uniform_int_distribution<int>(0, int(alphabet.size()) - 1)(m_random)];
            switch (std::uniform_int_distribution<int>(0, 4)(m_random)) {
                case 0:
                    text.insert(at, c);
                    break;
                case 1:
                    if (at < size) text.remove(at, 1);
                    break;
                case 2:
                    if (at < size) text[at] = c;
                    break;
                case 3:
                    text.insert(at,
                                text.mid(std::uniform_int_distribution<int>(0, size)(m_random), 6));
                    break;
                default:
                    text.truncate(at);
                    break;
            }
        }
        return text;
    }

    // A fixed seed keeps runs repeatable; KESTOVA_BAD_INPUT_SEED explores other mutations.
    std::mt19937 m_random{qEnvironmentVariableIsSet("KESTOVA_BAD_INPUT_SEED")
                              ? unsigned(qEnvironmentVariableIntValue("KESTOVA_BAD_INPUT_SEED"))
                              : 20240611u};
    QtMessageHandler m_previous = nullptr;
};

bool isKnownFormatMessage(const QString& message) {
    static const QStringList fixed = {"Unsupported link scheme",
                                      "Not a vless link",
                                      "Not a trojan link",
                                      "Not a ss link",
                                      "Not a socks link",
                                      "Not a vmess link",
                                      "Malformed vless link",
                                      "Malformed trojan link",
                                      "Malformed ss link",
                                      "Malformed socks link",
                                      "Unreadable vmess payload",
                                      "Unreadable shadowsocks credentials",
                                      "Unsupported transport",
                                      "Unsupported security",
                                      "XHTTP extra is not a JSON object",
                                      "Unusable vmess host",
                                      "Link too long"};
    static const QRegularExpression removed(R"(^Transport ".*" was removed from Xray core$)");
    return fixed.contains(message) || removed.match(message).hasMatch() ||
           message.startsWith("XHTTP extra is not valid JSON: ");
}

TEST_F(BadInput, MangledLinksGiveFormatErrorsOrAbsentAndStableCanonicalForms) {
    const std::string vmessJson =
        R"({"v":"2","ps":"p","add":"v.com","port":"443","id":"u","aid":"0","net":"ws",)"
        R"("type":"none","host":"h.com","path":"/p","tls":"tls","sni":"s.com","alpn":"h2","fp":"chrome"})";
    const QStringList seeds = {
        "vless://b831381d-6324-4d53-ad4f-8cda48b30811@example.com:443?type=tcp&security=reality"
        "&pbk=K&sid=ab&sni=s.com&fp=chrome&flow=xtls-rprx-vision#de%3AFrankfurt%26VIP",
        "vless://id@[2001:db8::1]:8443?type=xhttp&mode=packet-up&extra=%7B%22a%22%3A%5B1%5D%7D"
        "&security=tls&alpn=h2,http/1.1#x",
        "vless://id@h.com:80?type=tcp&headerType=http&host=a.com,b.com&path=/a,/b",
        "trojan://p%40ss@t.com:443?type=grpc&serviceName=svc&mode=multi&allowInsecure=1#Tokyo",
        "ss://YWVzLTI1Ni1nY206cGFzcw==@h.com:8388/?type=kcp&seed=s#n",
        "ss://2022-blake3-aes-128-gcm:a2V5+a2V5=@h.com:1",
        "socks://dXNlcjpwYXNz@127.0.0.1:1080#s",
        vmessLink(vmessJson),
        "vmess://uuid@h.com:443?type=ws&path=%2Fp&security=tls#URI",
    };
    int parsedLinks = 0;
    int catalogLinks = 0;
    for (const QString& seed : seeds) {
        for (int i = 0; i < 1500; ++i) {
            QString text = mutate(seed);
            if (seed.startsWith("vmess://e") && i % 2 == 0) {
                // Mangle the JSON inside, so the payload still decodes.
                text = vmessLink(mutate(QString::fromStdString(vmessJson)).toStdString());
            }
            SCOPED_TRACE(text.toStdString());
            try {
                const auto link = ShareLink::parse(text);
                ++parsedLinks;
                for (const bool statsApi : {true, false}) {
                    const XrayProfile profile(link, statsApi);
                    EXPECT_EQ(profile.encode(), writeJson(profile.toJson(), 2));
                }
                XrayProfile::probeProfile(text, 1080);
            } catch (const FormatError& e) {
                EXPECT_TRUE(isKnownFormatMessage(e.message())) << e.message().toStdString();
                EXPECT_EQ(QString::fromUtf8(e.what()), e.message());
            }

            if (const auto link = ConfigLink::parse(text)) {
                ++catalogLinks;
                const QString raw = link->toRawLink();
                const auto again = ConfigLink::parse(raw);
                ASSERT_TRUE(again) << raw.toStdString();
                EXPECT_EQ(again->toRawLink(), raw);
                link->format();
                link->withRemark(link->remark()).toRawLink();
            }
            ServerMapper::fromConfigUrl(text, {{text, "n"}});
            if (const auto renamed = ServerMapper::withDisplayName(text, "R&D 1")) {
                EXPECT_TRUE(ConfigLink::parse(*renamed));
            }
        }
    }
    // The mutations must leave enough links readable for the checks above to mean something.
    EXPECT_GT(parsedLinks, 2000);
    EXPECT_GT(catalogLinks, 2000);
}

TEST_F(BadInput, DeeplyNestedJsonIsRefused) {
    // As deep as a link within the length bound can hold.
    const std::string deep = std::string(20000, '[') + std::string(20000, ']');
    EXPECT_THROW(ShareLink::parse(vmessLink(deep)), FormatError);
    EXPECT_FALSE(ConfigLink::parse(vmessLink(deep)));
    const QString extra = QString::fromStdString(R"({"a":)" + deep + "}");
    try {
        ShareLink::parse("vless://id@h.com?type=xhttp&extra=" + extra);
        ADD_FAILURE() << "parsed";
    } catch (const FormatError& e) {
        EXPECT_EQ(e.message(), "XHTTP extra is not valid JSON: nesting deeper than 100 levels");
    }
    // A nested vmess field is read as its JSON text without trouble when within the limit.
    const std::string nested =
        R"({"add":"a","net":)" + std::string(50, '[') + std::string(50, ']') + "}";
    EXPECT_THROW(ShareLink::parse(vmessLink(nested)), FormatError);  // "Unsupported transport"
}

// A host with a control character, or one that is blank once trimmed, is refused by every
// reader of every link kind: it would split a log line or a configuration value, and a blank
// host maps to a server whose written-back form does not read again.
TEST_F(BadInput, HostsWithControlCharactersOrOnlyBlanksAreRefused) {
    const QString hosts[] = {
        QStringLiteral("1.2.3.4\n"), QStringLiteral("a.com\r"),     QStringLiteral("a\tb.com"),
        QStringLiteral("a\u0085b"),  QStringLiteral("\u3000"),      QStringLiteral("\u00a0\u2003"),
        QStringLiteral("a\u0000b"),  QStringLiteral("\u007fa.com"),
    };
    for (const QString& host : hosts) {
        std::string json = R"({"add":")";
        for (const QChar c : host) {
            json += c.unicode() < 0x20 || c.unicode() == 0x7f
                        ? QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar('0')).toStdString()
                        : QString(c).toStdString();
        }
        json += R"(","port":"443","id":"u"})";
        const QStringList links = {
            "vless://id@" + host + ":443?security=tls",
            "trojan://pw@" + host + ":443",
            "ss://" + QString::fromLatin1(QByteArray("aes-128-gcm:pw").toBase64()) + "@" + host +
                ":443",
            "socks://" + host + ":1080",
            vmessLink(json),
        };
        for (const QString& link : links) {
            SCOPED_TRACE(link.toStdString());
            EXPECT_THROW(ShareLink::parse(link), FormatError);
            if (!link.startsWith(u"socks")) {
                EXPECT_FALSE(ConfigLink::parse(link));
                EXPECT_FALSE(ServerMapper::fromConfigUrl(link, {}));
            }
        }
    }
    // Names beyond ASCII are still hosts.
    EXPECT_EQ(ShareLink::parse(QStringLiteral("vless://id@пример.рф:443"))->serverHost(),
              QStringLiteral("пример.рф"));
    EXPECT_TRUE(ConfigLink::parse(QStringLiteral("vless://id@пример.рф:443")));
}

// A link past 64 KiB is refused before it is read, whatever it holds; up to that bound a link
// with thousands of distinct keys reads, and repeated keys keep their usual meaning.
TEST_F(BadInput, LongLinksAreRefusedAndManyKeysRead) {
    const auto withKeys = [](const QString& base, int count) {
        QString link = base;
        for (int i = 0; i < count; ++i) link += QStringLiteral("&k%1=v").arg(i);
        return link;
    };
    const QString base = QStringLiteral("vless://id@h.com:443?security=tls&sni=a.com&sni=b.com");
    QString fits = withKeys(base, 5000);
    fits += QString(codec::maxLinkLength - fits.size(), u'x');
    ASSERT_EQ(fits.size(), codec::maxLinkLength);
    const auto parsed = ShareLink::parse(fits);
    EXPECT_EQ(parsed->outbound()["streamSettings"]["tlsSettings"]["serverName"], "b.com");
    const auto config = ConfigLink::parse(fits);
    ASSERT_TRUE(config);
    EXPECT_EQ(config->queryValue(u"sni"), QStringLiteral("b.com"));
    EXPECT_EQ(config->query()[1].first, QStringLiteral("sni"));  // keeps its first position
    EXPECT_EQ(config->query().size(), 5002u);
    // Past sixteen keys the positions are looked up in an index: repeats still replace in place.
    const auto indexed =
        ConfigLink::parse(withKeys(base, 30) + QStringLiteral("&sni=c.com&k20=w&k29=z"));
    ASSERT_TRUE(indexed);
    EXPECT_EQ(indexed->query().size(), 32u);
    EXPECT_EQ(indexed->query()[1], std::pair(QStringLiteral("sni"), QStringLiteral("c.com")));
    EXPECT_EQ(indexed->query()[22], std::pair(QStringLiteral("k20"), QStringLiteral("w")));
    EXPECT_EQ(indexed->query()[31], std::pair(QStringLiteral("k29"), QStringLiteral("z")));

    const QString tooLong = fits + u'x';
    try {
        ShareLink::parse(tooLong);
        ADD_FAILURE() << "parsed";
    } catch (const FormatError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Link too long"));
    }
    EXPECT_FALSE(ConfigLink::parse(tooLong));
    EXPECT_FALSE(ServerMapper::fromConfigUrl(tooLong, {}));
    // The bound holds for every kind, vmess included, and for a megabyte of keys.
    EXPECT_THROW(ShareLink::parse(vmessLink(std::string(codec::maxLinkLength, ' '))), FormatError);
    EXPECT_THROW(ShareLink::parse(withKeys(base, 116000)), FormatError);
    EXPECT_FALSE(ConfigLink::parse(withKeys(base, 116000)));
}

// Decoded link parameters that reach the application log cannot add lines to it.
TEST_F(BadInput, LinkParametersInTheLogStayOnOneLine) {
    const ScopedLinkLog toAppLog(appLogLinkHook());
    AppLogBuffer::instance().clear();
    ShareLink::parse("vless://id@h.com?type=ws&security=tls&flow=x%0Aerror:%20forged%0D");
    ShareLink::parse("vless://id@h.com?type=xhttp&mode=m%0Aerror:%20forged");
    const std::vector<AppLogEntry> entries = AppLogBuffer::instance().snapshot();
    ASSERT_EQ(entries.size(), 2u);
    for (const AppLogEntry& entry : entries) {
        EXPECT_FALSE(entry.toPlainText().contains(u'\n') || entry.toPlainText().contains(u'\r'))
            << entry.toPlainText().toStdString();
        EXPECT_TRUE(entry.message.contains(QStringLiteral("\\nerror: forged")))
            << entry.message.toStdString();
    }
}

}  // namespace
}  // namespace kestova
