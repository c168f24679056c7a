/*
 * Tests how LinkScheme classifies link text and how ConfigLink reads a share link into scheme,
 * user-info, host, port, ordered query and remark, then writes it back through toRawLink() and
 * format(). Parameterized parse cases go through describe(), which dumps every field plus the raw
 * form as one compact JSON string, so a single comparison checks them all. The canonical-form
 * suite parses, writes, and parses again. It requires the written text to be a fixed point and
 * ShareLink to build the same compacted outbound from it as from the original. Vmess tests decode
 * the base64 payload of the canonical link and compare its JSON text, defaults included.
 */
#include <gtest/gtest.h>

#include "data/config_link.h"
#include "link_test_support.h"
#include "links/share_link.h"
#include "links/xray_profile.h"

namespace kestova {
namespace {

using nlohmann::ordered_json;
using test::vmessLink;

// One input text and the scheme LinkScheme::detect must report for it.
struct DetectCase {
    QString text;
    LinkScheme expected;
};

// gtest uses this overload to name a failing parameter, showing the text and the expected scheme
// instead of raw bytes.
void PrintTo(const DetectCase& c, std::ostream* os) {
    *os << '"' << c.text.toStdString() << "\" -> " << c.expected.toString().toStdString();
}

class LinkSchemeDetect : public ::testing::TestWithParam<DetectCase> {};

TEST_P(LinkSchemeDetect, ClassifiesTheText) {
    // Both sides go through toString() so a mismatch prints scheme names rather than enum numbers.
    EXPECT_EQ(LinkScheme::detect(GetParam().text).toString(), GetParam().expected.toString());
}

// The cases show that surrounding blanks and tabs are ignored and ASCII letter case in the scheme
// is not. Both http and https count as subscription URLs, while socks, a single slash and an empty
// text are unknown. "ſs" stays unknown even though that non-ASCII letter upper-cases to 'S', so
// only ASCII case folding matches.
INSTANTIATE_TEST_SUITE_P(Links, LinkSchemeDetect,
                         ::testing::Values(DetectCase{"vless://x", LinkScheme::vless},
                                           DetectCase{"VMESS://x", LinkScheme::vmess},
                                           DetectCase{"\t trojan://x\n", LinkScheme::trojan},
                                           DetectCase{"Ss://x", LinkScheme::shadowsocks},
                                           DetectCase{"  HTTPS://sub.example.com",
                                                      LinkScheme::subscriptionUrl},
                                           DetectCase{"http://x", LinkScheme::subscriptionUrl},
                                           DetectCase{"socks://h:1", LinkScheme::unknown},
                                           DetectCase{"vless:/x", LinkScheme::unknown},
                                           DetectCase{"ſs://x", LinkScheme::unknown},
                                           DetectCase{"", LinkScheme::unknown}));

// toString() carries the "LinkScheme." prefix while name() is bare. The enumerators compare in
// declaration order, and a subscription URL is not a server kind.
TEST(LinkScheme, NamesAndOrder) {
    EXPECT_EQ(LinkScheme(LinkScheme::shadowsocks).toString(), "LinkScheme.shadowsocks");
    EXPECT_EQ(LinkScheme(LinkScheme::subscriptionUrl).name(), "subscriptionUrl");
    EXPECT_LT(LinkScheme::vless, LinkScheme::vmess);
    EXPECT_LT(LinkScheme::shadowsocks, LinkScheme::subscriptionUrl);
    EXPECT_TRUE(LinkScheme(LinkScheme::shadowsocks).isServerKind());
    EXPECT_FALSE(LinkScheme(LinkScheme::subscriptionUrl).isServerKind());
}

// name becomes the suffix of the generated test name through the lambda passed to
// INSTANTIATE_TEST_SUITE_P.
struct ParseCase {
    const char* name;
    QString text;
    // The fields as compact JSON, or null for an unreadable link.
    std::string expected;
};

// Only the name is printed, since the link texts, vmess payloads above all, are long.
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

// An absent link yields "null", matching the expected text of unreadable cases. ordered_json keeps
// insertion order, so query members appear in link order and a reordering shows up as a mismatch.
// rawRemark is null when the link has no remark, distinguishing that from an empty string.
std::string describe(const std::optional<ConfigLink>& link) {
    if (!link) return "null";
    ordered_json query = ordered_json::object();
    // Assigning to an existing key would overwrite in place, but ConfigLink has already merged
    // repeats, so each key arrives once.
    for (const auto& [k, v] : link->query()) query[k.toStdString()] = v.toStdString();
    return ordered_json{
        {"scheme", link->scheme().name().toStdString()},
        {"userInfo", link->userInfo().toStdString()},
        {"host", link->host().toStdString()},
        {"port", link->port()},
        {"query", query},
        {"rawRemark", link->rawRemark() ? ordered_json(link->rawRemark()->toStdString())
                                        : ordered_json(nullptr)},
        {"raw", link->toRawLink().toStdString()}}
        .dump();
}

class ConfigLinkParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ConfigLinkParse, ReadsTheFields) {
    // The expected literal is parsed and dumped again so its line breaks and spaces drop out and
    // it has the same compact layout as describe().
    const std::string expected =
        GetParam().expected == "null" ? "null" : ordered_json::parse(GetParam().expected).dump();
    EXPECT_EQ(describe(ConfigLink::parse(GetParam().text)), expected);
}

// Traced cases: "c=3" then "c=4" leaves c at its first position with "4", while pieces without a
// key or '=' are dropped. The last '@' splits user-info, so "p@ss" survives, and everything after
// the first '#' is the remark. A path after the port is dropped, but after a bracketed IPv6 host
// it is refused. A host with a colon is written bracketed. Vmess JSON members are trimmed and an
// explicit empty '#' overrides "ps".
INSTANTIATE_TEST_SUITE_P(
    Links, ConfigLinkParse,
    ::testing::Values(
        ParseCase{"UpperCaseSchemeAndBlanks", "  VLESS://id@Host.COM:443?b=2&a=1#r  ",
                  R"({"scheme":"vless","userInfo":"id","host":"Host.COM","port":443,
                      "query":{"b":"2","a":"1"},"rawRemark":"r",
                      "raw":"vless://id@Host.COM:443?b=2&a=1#r"})"},
        ParseCase{"NoAt", "vless://host.com:443", "null"},
        ParseCase{"AtFirst", "vless://@host.com:443", "null"},
        ParseCase{"NoPort", "trojan://pw@host.com", "null"},
        ParseCase{"NonNumericPort", "trojan://pw@host.com:https", "null"},
        ParseCase{"PortTooLarge", "trojan://pw@host.com:65536", "null"},
        ParseCase{"EmptyHost", "trojan://pw@:443", "null"},
        ParseCase{"SocksIsNotACatalogLink", "socks://u@h.com:1", "null"},
        ParseCase{"PathAfterPortIsDropped", "trojan://pw@h.com:8443/some/path?x=1",
                  R"({"scheme":"trojan","userInfo":"pw","host":"h.com","port":8443,
                      "query":{"x":"1"},"rawRemark":null,"raw":"trojan://pw@h.com:8443?x=1"})"},
        ParseCase{"Ipv6WithPathIsUnreadable", "vless://id@[2001:db8::1]:443/?x=1", "null"},
        ParseCase{"Ipv6ThenQuery", "vless://id@[2001:db8::1]:443?x=1",
                  R"({"scheme":"vless","userInfo":"id","host":"2001:db8::1","port":443,
                      "query":{"x":"1"},"rawRemark":null,"raw":"vless://id@[2001:db8::1]:443?x=1"})"},
        ParseCase{"UnbracketedColonHostIsWrittenBracketed", "vless://id@a:b:443",
                  R"({"scheme":"vless","userInfo":"id","host":"a:b","port":443,"query":{},
                      "rawRemark":null,"raw":"vless://id@[a:b]:443"})"},
        ParseCase{"BracketsInsideHost", "vless://id@a]:b:443", "null"},
        ParseCase{"QueryPiecesWithoutKeyDroppedRepeatKeepsPlace",
                  "vless://id@h.com:1?=a&b&c=3&&d=x=y&c=4#",
                  R"({"scheme":"vless","userInfo":"id","host":"h.com","port":1,
                      "query":{"c":"4","d":"x=y"},"rawRemark":null,
                      "raw":"vless://id@h.com:1?c=4&d=x=y"})"},
        ParseCase{"LastAtSplitsUserInfo", "trojan://p@ss@h.com:1#a#b",
                  R"({"scheme":"trojan","userInfo":"p@ss","host":"h.com","port":1,"query":{},
                      "rawRemark":"a#b","raw":"trojan://p@ss@h.com:1#a#b"})"},
        ParseCase{"ShadowsocksBase64", "ss://YWVzLTI1Ni1nY206cGFzcw==@h.com:8388/?plugin=x#n",
                  R"({"scheme":"shadowsocks","userInfo":"aes-256-gcm:pass","host":"h.com",
                      "port":8388,"query":{"plugin":"x"},"rawRemark":"n",
                      "raw":"ss://YWVzLTI1Ni1nY206cGFzcw@h.com:8388?plugin=x#n"})"},
        ParseCase{"Shadowsocks2022IsWrittenPercentEncoded",
                  "ss://2022-blake3-aes-128-gcm:ab+c%2Fd=@h.com:1",
                  R"({"scheme":"shadowsocks","userInfo":"2022-blake3-aes-128-gcm:ab+c/d=",
                      "host":"h.com","port":1,"query":{},"rawRemark":null,
                      "raw":"ss://2022-blake3-aes-128-gcm%3Aab%2Bc%2Fd%3D@h.com:1"})"},
        ParseCase{"ShadowsocksUnreadableCredentials", "ss://bm9jb2xvbg@h.com:1", "null"},
        ParseCase{
            "VmessJsonForm",
            vmessLink(R"({"v":"2","ps":"My Server ","add":" v.com ","port":443,"id":"uuid",)"
                      R"("aid":"0","scy":"auto","net":"ws","type":"none","host":"h.com",)"
                      R"("path":"/p?x=1","tls":"tls","sni":"münchen.de","alpn":"h2,http/1.1",)"
                      R"("fp":"chrome"})"),
            R"({"scheme":"vmess","userInfo":"uuid","host":"v.com","port":443,
                      "query":{"type":"ws","security":"tls","sni":"m%C3%BCnchen.de","fp":"chrome",
                               "host":"h.com","path":"%2Fp%3Fx%3D1","alpn":"h2%2Chttp%2F1.1"},
                      "rawRemark":"My%20Server",
                      "raw":"vmess://eyJ2IjoiMiIsInBzIjoiTXkgU2VydmVyIiwiYWRkIjoidi5jb20iLCJwb3J0IjoiNDQzIiwiaWQiOiJ1dWlkIiwiYWlkIjoiMCIsInNjeSI6ImF1dG8iLCJuZXQiOiJ3cyIsInR5cGUiOiJub25lIiwiaG9zdCI6ImguY29tIiwicGF0aCI6Ii9wP3g9MSIsInRscyI6InRscyIsInNuaSI6Im3DvG5jaGVuLmRlIiwiYWxwbiI6ImgyLGh0dHAvMS4xIiwiZnAiOiJjaHJvbWUifQ=="})"},
        ParseCase{"VmessJsonEmptyHashHasNoRemark",
                  vmessLink(R"({"ps":"x","add":"v.com","port":"1"})") + "#",
                  R"({"scheme":"vmess","userInfo":"","host":"v.com","port":1,"query":{},
                      "rawRemark":null,
                      "raw":"vmess://eyJ2IjoiMiIsInBzIjoiIiwiYWRkIjoidi5jb20iLCJwb3J0IjoiMSIsImlkIjoiIiwiYWlkIjoiMCIsInNjeSI6ImF1dG8iLCJuZXQiOiJ0Y3AiLCJ0eXBlIjoibm9uZSIsImhvc3QiOiIiLCJwYXRoIjoiIiwidGxzIjoiIiwic25pIjoiIiwiYWxwbiI6IiIsImZwIjoiIn0="})"},
        ParseCase{"VmessJsonPortNotANumber", vmessLink(R"({"add":"v.com","port":"x"})"), "null"},
        ParseCase{"VmessJsonBlankAdd", vmessLink(R"({"add":"  ","port":"1"})"), "null"},
        ParseCase{"VmessJsonArray", vmessLink("[]"), "null"},
        ParseCase{"VmessEmptyPayload", "vmess://#x", "null"},
        ParseCase{"VmessNotBase64", "vmess://%%%", "null"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The JSON text inside a vmess link's canonical form.
std::string vmessJson(const QString& raw) {
    EXPECT_TRUE(raw.startsWith("vmess://"));
    return QByteArray::fromBase64(raw.sliced(8).toLatin1()).toStdString();
}

// A vmess link in URI form is written back as the JSON payload with every member present. Unknown
// query keys such as "extra" are dropped, "+" in the query is read as a space ("%2Fp+q" gives "/p
// q"), and unset members become empty texts or the defaults "0", "auto" and "none".
TEST(ConfigLink, VmessUriFormIsWrittenInJsonForm) {
    const auto link = ConfigLink::parse(
        "vmess://uuid@h.com:443?type=ws&path=%2Fp+q&security=tls&sni=s.com&extra=1#My%20Server");
    ASSERT_TRUE(link);
    EXPECT_EQ(vmessJson(link->toRawLink()),
              R"({"v":"2","ps":"My Server","add":"h.com","port":"443","id":"uuid","aid":"0",)"
              R"("scy":"auto","net":"ws","type":"none","host":"","path":"/p q","tls":"tls",)"
              R"("sni":"s.com","alpn":"","fp":""})");
    // The JSON canonical form must itself parse and write back unchanged.
    const QString raw = link->toRawLink();
    EXPECT_EQ(ConfigLink::parse(raw)->toRawLink(), raw);
    // The readable form stays a URI.
    EXPECT_EQ(
        link->format(),
        "vmess://uuid@h.com:443?type=ws&path=%2Fp+q&security=tls&sni=s.com&extra=1#My%20Server");
}

// All fifteen known vmess members survive a round trip in the fixed order "v", "ps", "add"...
// "fp", with values such as aid "4" and tls "reality" kept as given.
TEST(ConfigLink, VmessJsonRoundTripKeepsEveryField) {
    const std::string json =
        R"({"v":"2","ps":"Relay #1","add":"v.com","port":"8443","id":"uuid","aid":"4",)"
        R"("scy":"aes-128-gcm","net":"grpc","type":"multi","host":"h.com","path":"/svc",)"
        R"("tls":"reality","sni":"münchen.de","alpn":"h2","fp":"chrome"})";
    // substr(1) drops the opening brace so "extra" is spliced in as the first member. It must then
    // be missing from the canonical JSON.
    const auto link = ConfigLink::parse(vmessLink(R"({"extra":"dropped",)" + json.substr(1)));
    ASSERT_TRUE(link);
    EXPECT_EQ(vmessJson(link->toRawLink()), json);
    // What the core gets from the canonical form is what it got from the original.
    EXPECT_EQ(compact(ShareLink::parse(link->toRawLink())->outbound()),
              compact(ShareLink::parse(vmessLink(json))->outbound()));
}

// format() shows the decoded method and password but percent-escapes '/', '@', '#', '?' and '%',
// which would otherwise split the link, and leaves the space raw. toRawLink() instead
// base64-encodes the credentials without '=' padding.
TEST(ConfigLink, ShadowsocksFormatShowsCredentialsWithOnlyDelimitersEscaped) {
    const auto link = ConfigLink::parse(
        "ss://" + QString::fromLatin1(QByteArray("aes-256-gcm:a/b@c#d?e%f g").toBase64()) +
        "@h.com:1#x");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->userInfo(), "aes-256-gcm:a/b@c#d?e%f g");
    EXPECT_EQ(link->format(), "ss://aes-256-gcm:a%2Fb%40c%23d%3Fe%25f g@h.com:1#x");
    EXPECT_EQ(link->toRawLink(), "ss://YWVzLTI1Ni1nY206YS9iQGMjZD9lJWYgZw@h.com:1#x");
}

// In the remark "+" decodes to a space, and a malformed escape such as a trailing "%" is kept as
// written instead of failing.
TEST(ConfigLink, RemarkDecodingAndWithRemark) {
    const auto link = ConfigLink::parse("trojan://pw@h.com:1#a+b%20c");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->remark(), "a b c");
    const auto bad = ConfigLink::parse("trojan://pw@h.com:1#50%");
    EXPECT_EQ(bad->remark(), "50%");

    // withRemark percent-encodes ':', '&' and '+' as well as spaces (as %20), so the new remark
    // reads back exactly.
    const ConfigLink renamed = link->withRemark("de:Frankfurt am Main&Streaming+");
    EXPECT_EQ(renamed.rawRemark(), "de%3AFrankfurt%20am%20Main%26Streaming%2B");
    EXPECT_EQ(renamed.remark(), "de:Frankfurt am Main&Streaming+");
    EXPECT_EQ(renamed.toRawLink(), "trojan://pw@h.com:1#de%3AFrankfurt%20am%20Main%26Streaming%2B");
    // An empty remark removes the fragment entirely, '#' included, rather than leaving an empty
    // one.
    const ConfigLink cleared = link->withRemark("");
    EXPECT_FALSE(cleared.rawRemark().has_value());
    EXPECT_EQ(cleared.toRawLink(), "trojan://pw@h.com:1");
}

// Credentials come either as base64 of "method:password" or as plain text whose password is
// percent-decoded ("s%3Acret" gives "s:cret").
TEST(ConfigLink, ShadowsocksCredentials) {
    using Pair = std::pair<QString, QString>;
    EXPECT_EQ(ConfigLink::shadowsocksCredentials("YWTcZQSxYV9kM449t6XmmoL4"),
              Pair("aes-128-gcm", "secret"));
    EXPECT_EQ(ConfigLink::shadowsocksCredentials("aes-128-gcm:s%3Acret"),
              Pair("aes-128-gcm", "s:cret"));
    // A password with "+" keeps it: user-info is not form-encoded.
    EXPECT_EQ(ConfigLink::shadowsocksCredentials("2022-blake3-aes-128-gcm:k+y="),
              Pair("2022-blake3-aes-128-gcm", "k+y="));
    // An empty method, an empty text, and a base64 text that yields no usable method and password
    // all give no credentials.
    EXPECT_FALSE(ConfigLink::shadowsocksCredentials(":secret"));
    EXPECT_FALSE(ConfigLink::shadowsocksCredentials(""));
    EXPECT_FALSE(ConfigLink::shadowsocksCredentials("bm9jb2xvbg"));
}

// The canonical form is a fixed point, and the core reads it as it read the original.
class CanonicalForm : public ::testing::TestWithParam<QString> {};

// Beyond the fixed point, describe() must match field by field between the first and second parse,
// so a field that changes but still writes the same text is caught too.
TEST_P(CanonicalForm, IsStableAndMeansTheSame) {
    const auto first = ConfigLink::parse(GetParam());
    ASSERT_TRUE(first);
    const QString raw = first->toRawLink();
    const auto second = ConfigLink::parse(raw);
    ASSERT_TRUE(second) << raw.toStdString();
    EXPECT_EQ(second->toRawLink(), raw);
    EXPECT_EQ(describe(second), describe(first)) << "fields change through the canonical form";
    test::LinkLogRecorder log;  // xhttp mode "none" of the JSON form is reported, not an error
    // The original is trimmed before ShareLink reads it, because one case has surrounding blanks
    // that ConfigLink already strips.
    EXPECT_EQ(compact(ShareLink::parse(raw)->outbound())->dump(),
              compact(ShareLink::parse(GetParam().trimmed())->outbound())->dump());
}

// A vmess link without "#" takes its remark from "ps", kept decoded; the encoded remark, the
// readable link and a renamed copy must read as if "ps" had been encoded when parsed.
TEST(ConfigLinkVmess, RemarkFromThePayloadReadsAsEncoded) {
    // ps is the raw text placed inside the JSON string, escapes included. encoded is the expected
    // rawRemark, or nullopt when there is no remark.
    struct Case {
        const char* ps;  // as written inside the JSON string
        QString decoded;
        std::optional<QString> encoded;
    };
    const Case cases[] = {
        {"a+b c%", QStringLiteral("a+b c%"), QStringLiteral("a%2Bb%20c%25")},
        {"x%41#?&", QStringLiteral("x%41#?&"), QStringLiteral("x%2541%23%3F%26")},
        {" \\u041f\\u0440 \\ud83c\\udde9 ", QStringLiteral("Пр 🇩"),
         QStringLiteral("%D0%9F%D1%80%20%F0%9F%87%A9")},
        {"plain-name", QStringLiteral("plain-name"), QStringLiteral("plain-name")},
        {"  ", QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ps);
        const auto link = ConfigLink::parse(
            vmessLink(std::string(R"({"add":"v.com","port":"1","id":"u","ps":")") + c.ps + "\"}"));
        ASSERT_TRUE(link);
        EXPECT_EQ(link->remark(), c.decoded);
        EXPECT_EQ(link->rawRemark(), c.encoded);
        // format() appends '#' only when there is an encoded remark, so the blank case ends at the
        // port.
        EXPECT_EQ(link->format(), "vmess://u@v.com:1" + (c.encoded ? "#" + *c.encoded : QString()));
        // The canonical form carries "ps" as read, and reads back to the same link.
        const auto again = ConfigLink::parse(link->toRawLink());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->toRawLink(), link->toRawLink());
        EXPECT_EQ(again->rawRemark(), c.encoded);
        // After renaming, payloadRemark() is null, so the new name is the only remark and the old
        // "ps" no longer applies.
        const ConfigLink renamed = link->withRemark(QStringLiteral("n+1"));
        EXPECT_EQ(renamed.remark(), "n+1");
        EXPECT_EQ(renamed.rawRemark(), "n%2B1");
        EXPECT_EQ(renamed.payloadRemark(), nullptr);
    }
}

// The inputs cover a mixed-case host, blanks around a link, a bracketed IPv6 host, an escaped '@'
// in a trojan password, base64 and plain shadowsocks credentials, and vmess payloads with numeric
// port and aid.
INSTANTIATE_TEST_SUITE_P(
    Links, CanonicalForm,
    ::testing::Values(
        "vless://b831381d-6324-4d53-ad4f-8cda48b30811@Example.COM:8443?type=tcp&security=reality"
        "&pbk=PUB&sid=ab&sni=www.microsoft.com&fp=chrome&flow=xtls-rprx-vision#de%3ABerlin",
        "  vless://id@[2001:db8::1]:443?type=ws&path=%2Fws&host=cdn.com&security=tls#x  ",
        "trojan://p%40ss@t.com:443?security=tls&type=grpc&serviceName=svc#Tokyo%20%231",
        "ss://YWTcZQSxYV9kM449t6XmmoL4@h.com:8388#n",
        "ss://2022-blake3-aes-256-gcm:a2V5+a2V5=@h.com:8388?type=ws",
        "ss://chacha20-ietf-poly1305:p%40ss%2Fw+rd@h.com:1",
        vmessLink(R"({"add":"v.com","port":"443","id":"u","net":"ws","host":"h.com","path":"/vm",)"
                  R"("tls":"tls","ps":"Пример"})"),
        vmessLink(R"({"add":"v.com","port":80,"id":"u","net":"tcp","type":"http","host":"a.com",)"
                  R"("path":"/p","aid":1,"scy":"none"})")));

}  // namespace
}  // namespace kestova
