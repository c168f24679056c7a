/*
 * Checks ShareLink::parse, which reads vless, vmess, trojan, ss and socks share links into an
 * outbound document for the proxy core. It reports broken links as FormatError and dropped
 * parameters through linkLog. Expected documents are written as JSON text and compared as
 * two-space renderings, so member order counts as much as values. Parameterized tables cover
 * outbounds, errors and log messages, and the single tests pin down rules such as port fallback,
 * credential forms and server-name fallback. Tests that capture linkLog use LinkLogRecorder, whose
 * scoped hook replaces the default AppLogBuffer hook until it goes out of scope.
 */
#include <gtest/gtest.h>

#include "core/log/app_log_buffer.h"
#include "link_test_support.h"
#include "links/format_error.h"
#include "links/share_link.h"
#include "links/xray_profile.h"

namespace kestova {
namespace {

using nlohmann::ordered_json;
using test::pretty;
using test::vmessLink;

// Parses the link, prunes the outbound with compact and renders it with two-space indent, the
// layout pretty gives the expected text. A FormatError from parse escapes uncaught, and gtest
// records that as a failure of the row.
std::string proxyOutbound(const QString& link) {
    return compact(ShareLink::parse(link)->outbound())->dump(2);
}

// One outbound row: a link and the document compact should leave, written in the order the
// rendering must produce.
struct OutboundCase {
    const char* name;
    QString link;
    std::string expected;  // the pruned outbound
};

void PrintTo(const OutboundCase& c, std::ostream* os) {
    *os << c.name;
}

// Trojan percent-decodes its password, uses tls when security is empty and ignores the URI path.
// Ss without user-info gets method "none" and an empty password. Socks ignores the query, writes
// no rawSettings, and drops credentials it cannot read, leaving a user with only a level. The
// duplicate-query row shows that the last type wins, that "+" is kept in user-info and in values,
// and that empty or bare pairs are skipped.
class ShareLinkOutbound : public ::testing::TestWithParam<OutboundCase> {};

// The recorder captures the linkLog messages of rows that drop parameters, so they stay out of the
// shared AppLogBuffer.
TEST_P(ShareLinkOutbound, IsTheExpectedDocument) {
    test::LinkLogRecorder log;
    // Vmess rows read a base64 JSON payload, the unpadded URL-safe alphabet included. ps is not
    // used, alterId defaults to 0 and security to "auto", and a port of "x" falls back to 443.
    // Blank scy and sni fall back to their defaults, fp is trimmed, and a null host is accepted.
    // For kcp the seed comes from path, while type gives the kcp or raw header type, the gRPC mode
    // or the xhttp mode. tls "" means no security, and reality without keys keeps publicKey and
    // shortId empty.
    EXPECT_EQ(proxyOutbound(GetParam().link), pretty(GetParam().expected));
}

// Every expected outbound ends with this disabled mux member; it is appended last because member
// order is compared.
const std::string mux = R"("mux": {"enabled": false, "concurrency": 8})";

// In vless, the address is lower-cased, and a missing, empty or zero port becomes 443. An empty
// type, tcp or raw all give network "raw". tls and reality take the server name from sni, else the
// host hint, else the address, plus a default fingerprint when fp is empty. alpn is split at
// commas without trimming. gRPC is multiMode only for mode=multi. splithttp becomes xhttp with
// path "/" and mode "auto". kcp gets fixed defaults, and an empty seed is left out. Flow survives
// only on raw with tls or reality.
INSTANTIATE_TEST_SUITE_P(
    Links, ShareLinkOutbound,
    ::testing::Values(
        OutboundCase{
            "VlessRealityVision",
            "vless://b831381d-6324-4d53-ad4f-8cda48b30811@Example.COM:8443?type=tcp&security="
            "reality&pbk=PUBKEY&sid=6ba85179e30d4fc2&sni=www.microsoft.com&fp=chrome&flow=xtls-"
            "rprx-vision#remark",
            R"({"tag": "proxy", "protocol": "vless",
                "settings": {"vnext": [{"address": "example.com", "port": 8443, "users": [
                    {"id": "b831381d-6324-4d53-ad4f-8cda48b30811", "level": 8,
                     "encryption": "none", "flow": "xtls-rprx-vision"}]}]},
                "streamSettings": {"network": "raw", "security": "reality",
                    "rawSettings": {"header": {"type": "none"}},
                    "realitySettings": {"serverName": "www.microsoft.com", "fingerprint": "chrome",
                        "publicKey": "PUBKEY", "shortId": "6ba85179e30d4fc2"}},
                )" +
                mux + "}"},
        OutboundCase{
            "VlessWsTlsHostHintAndAlpn",
            "vless://id@1.2.3.4?type=ws&security=tls&host=cdn.example.com&path=%2Fws%3Fed%3D2048"
            "&alpn=h2,http/1.1",
            R"({"tag": "proxy", "protocol": "vless",
                "settings": {"vnext": [{"address": "1.2.3.4", "port": 443, "users": [
                    {"id": "id", "level": 8, "encryption": "none"}]}]},
                "streamSettings": {"network": "ws", "security": "tls",
                    "wsSettings": {"path": "/ws?ed=2048", "host": "cdn.example.com"},
                    "tlsSettings": {"serverName": "cdn.example.com", "fingerprint": "firefox",
                        "alpn": ["h2", "http/1.1"]}},
                )" +
                mux + "}"},
        OutboundCase{
            "VlessGrpcMultiWithSni",
            "vless://id@h.com:2053?type=grpc&serviceName=svc&mode=multi&security=tls&sni=s.com"
            "&fp=safari&alpn=h2,%20http/1.1",
            R"({"tag": "proxy", "protocol": "vless",
                "settings": {"vnext": [{"address": "h.com", "port": 2053, "users": [
                    {"id": "id", "level": 8, "encryption": "none"}]}]},
                "streamSettings": {"network": "grpc", "security": "tls",
                    "grpcSettings": {"serviceName": "svc", "multiMode": true},
                    "tlsSettings": {"serverName": "s.com", "fingerprint": "safari",
                        "alpn": ["h2", " http/1.1"]}},
                )" +
                mux + "}"},
        OutboundCase{"VlessGrpcWithoutServiceNameIsSingleMode",
                     "vless://id@h.com?type=grpc&mode=gun",
                     R"({"tag": "proxy", "protocol": "vless",
                "settings": {"vnext": [{"address": "h.com", "port": 443, "users": [
                    {"id": "id", "level": 8, "encryption": "none"}]}]},
                "streamSettings": {"network": "grpc", "security": "none",
                    "grpcSettings": {"serviceName": "", "multiMode": false}},
                )" + mux +
                         "}"},
        OutboundCase{
            "VlessXhttpExtraAndRealityExtras",
            "vless://id@h.com?type=xhttp&path=/x&mode=packet-up&extra=%7B%22xPaddingBytes%22%3A"
            "%22100-1000%22%2C%22noGRPCHeader%22%3Afalse%2C%22headers%22%3A%7B%7D%7D"
            "&security=reality&pbk=K&sid=&spx=%2F&pqv=MLDSA",
            R"({"tag": "proxy", "protocol": "vless",
                "settings": {"vnext": [{"address": "h.com", "port": 443, "users": [
                    {"id": "id", "level": 8, "encryption": "none"}]}]},
                "streamSettings": {"network": "xhttp", "security": "reality",
                    "xhttpSettings": {"path": "/x", "mode": "packet-up",
                        "extra": {"xPaddingBytes": "100-1000", "noGRPCHeader": false}},
                    "realitySettings": {"serverName": "h.com", "fingerprint": "firefox",
                        "publicKey": "K", "shortId": "", "spiderX": "/",
                        "mldsa65Verify": "MLDSA"}},
                )" +
                mux + "}"},
        OutboundCase{"VlessSplithttpIsXhttpWithAutoMode",
                     "vless://id@h.com?type=splithttp&host=a.com&mode=",
                     R"({"tag": "proxy", "protocol": "vless",
                "settings": {"vnext": [{"address": "h.com", "port": 443, "users": [
                    {"id": "id", "level": 8, "encryption": "none"}]}]},
                "streamSettings": {"network": "xhttp", "security": "none",
                    "xhttpSettings": {"path": "/", "host": "a.com", "mode": "auto"}},
                )" + mux +
                         "}"},
        OutboundCase{"VlessHttpupgradeTlsPinning",
                     "vless://id@h.com?type=httpupgrade&path=/up&host=u.com&security=tls&ech=ECHCFG"
                     "&pcs=ABCD&vcn=name.com&allowInsecure=0",
                     R"({"tag": "proxy", "protocol": "vless",
                "settings": {"vnext": [{"address": "h.com", "port": 443, "users": [
                    {"id": "id", "level": 8, "encryption": "none"}]}]},
                "streamSettings": {"network": "httpupgrade", "security": "tls",
                    "httpupgradeSettings": {"path": "/up", "host": "u.com"},
                    "tlsSettings": {"serverName": "u.com", "fingerprint": "firefox",
                        "echConfigList": "ECHCFG", "pinnedPeerCertSha256": "ABCD",
                        "verifyPeerCertByName": "name.com"}},
                )" + mux +
                         "}"},
        OutboundCase{"VlessKcpWithSeedAndHeader",
                     "vless://id@h.com:1000?type=kcp&headerType=wechat-video&seed=s33d",
                     R"({"tag": "proxy", "protocol": "vless",
                "settings": {"vnext": [{"address": "h.com", "port": 1000, "users": [
                    {"id": "id", "level": 8, "encryption": "none"}]}]},
                "streamSettings": {"network": "kcp", "security": "none",
                    "kcpSettings": {"mtu": 1350, "tti": 50, "uplinkCapacity": 12,
                        "downlinkCapacity": 100, "congestion": false, "readBufferSize": 1,
                        "writeBufferSize": 1, "header": {"type": "wechat-video"},
                        "seed": "s33d"}},
                )" + mux +
                         "}"},
        OutboundCase{"VlessKcpDefaults", "vless://id@h.com?type=kcp&seed=",
                     R"({"tag": "proxy", "protocol": "vless",
                "settings": {"vnext": [{"address": "h.com", "port": 443, "users": [
                    {"id": "id", "level": 8, "encryption": "none"}]}]},
                "streamSettings": {"network": "kcp", "security": "none",
                    "kcpSettings": {"mtu": 1350, "tti": 50, "uplinkCapacity": 12,
                        "downlinkCapacity": 100, "congestion": false, "readBufferSize": 1,
                        "writeBufferSize": 1, "header": {"type": "none"}}},
                )" + mux +
                         "}"},
        OutboundCase{"RawHttpHeaderWithHostList",
                     "vless://id@h.com?type=tcp&headerType=http&host=a.com,b.com&security=tls",
                     R"({"tag": "proxy", "protocol": "vless",
                "settings": {"vnext": [{"address": "h.com", "port": 443, "users": [
                    {"id": "id", "level": 8, "encryption": "none"}]}]},
                "streamSettings": {"network": "raw", "security": "tls",
                    "rawSettings": {"header": {"type": "http", "request": {
                        "path": ["/"],
                        "headers": {"Host": ["a.com", "b.com"],
                            "User-Agent": [
                                "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/53.0.2785.143 Safari/537.36",
                                "Mozilla/5.0 (iPhone; CPU iPhone OS 10_0_2 like Mac OS X) AppleWebKit/601.1 (KHTML, like Gecko) CriOS/53.0.2785.109 Mobile/14A456 Safari/601.1.46"],
                            "Accept-Encoding": ["gzip, deflate"],
                            "Connection": ["keep-alive"],
                            "Pragma": "no-cache"},
                        "version": "1.1", "method": "GET"}}},
                    "tlsSettings": {"serverName": "a.com", "fingerprint": "firefox"}},
                )" + mux +
                         "}"},
        OutboundCase{"RawHttpHeaderWithPathOnly",
                     "vless://id@h.com?headerType=http&path=/a,/b&security=tls",
                     R"({"tag": "proxy", "protocol": "vless",
                "settings": {"vnext": [{"address": "h.com", "port": 443, "users": [
                    {"id": "id", "level": 8, "encryption": "none"}]}]},
                "streamSettings": {"network": "raw", "security": "tls",
                    "rawSettings": {"header": {"type": "http", "request": {
                        "path": ["/a", "/b"],
                        "headers": {"Host": "",
                            "User-Agent": [
                                "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/53.0.2785.143 Safari/537.36",
                                "Mozilla/5.0 (iPhone; CPU iPhone OS 10_0_2 like Mac OS X) AppleWebKit/601.1 (KHTML, like Gecko) CriOS/53.0.2785.109 Mobile/14A456 Safari/601.1.46"],
                            "Accept-Encoding": ["gzip, deflate"],
                            "Connection": ["keep-alive"],
                            "Pragma": "no-cache"},
                        "version": "1.1", "method": "GET"}}},
                    "tlsSettings": {"serverName": "h.com", "fingerprint": "firefox"}},
                )" + mux +
                         "}"},
        OutboundCase{"RawHttpHeaderWithoutHostOrPath",
                     "vless://id@h.com?type=raw&headerType=http&host=&path=",
                     R"({"tag": "proxy", "protocol": "vless",
                "settings": {"vnext": [{"address": "h.com", "port": 443, "users": [
                    {"id": "id", "level": 8, "encryption": "none"}]}]},
                "streamSettings": {"network": "raw", "security": "none",
                    "rawSettings": {"header": {"type": "http"}}},
                )" + mux +
                         "}"},
        OutboundCase{"VlessPortZeroEmptyEncryptionFlowDroppedOnWs",
                     "vless://id@h.com:0?encryption=&type=ws&security=tls&flow=xtls-rprx-vision",
                     R"({"tag": "proxy", "protocol": "vless",
                "settings": {"vnext": [{"address": "h.com", "port": 443, "users": [
                    {"id": "id", "level": 8, "encryption": ""}]}]},
                "streamSettings": {"network": "ws", "security": "tls",
                    "wsSettings": {"path": "/"},
                    "tlsSettings": {"serverName": "h.com", "fingerprint": "firefox"}},
                )" + mux +
                         "}"},
        OutboundCase{"QueryDecodingPlusAndLastDuplicate",
                     "vless://a%2Bb+c@h.com:?type=ws&type=grpc&serviceName=x+y%20z&&flag&sni=%zz",
                     R"({"tag": "proxy", "protocol": "vless",
                "settings": {"vnext": [{"address": "h.com", "port": 443, "users": [
                    {"id": "a+b+c", "level": 8, "encryption": "none"}]}]},
                "streamSettings": {"network": "grpc", "security": "none",
                    "grpcSettings": {"serviceName": "x+y z", "multiMode": false}},
                )" + mux +
                         "}"},
        OutboundCase{"VlessEmptyTypeIsRawAndIpv6Host",
                     "vless://id@[2001:DB8::1]:8443?type=&security=tls&fp=",
                     R"({"tag": "proxy", "protocol": "vless",
                "settings": {"vnext": [{"address": "2001:db8::1", "port": 8443, "users": [
                    {"id": "id", "level": 8, "encryption": "none"}]}]},
                "streamSettings": {"network": "raw", "security": "tls",
                    "rawSettings": {"header": {"type": "none"}},
                    "tlsSettings": {"serverName": "2001:db8::1", "fingerprint": "firefox"}},
                )" + mux +
                         "}"},
        OutboundCase{"TrojanDefaultsToTls", "trojan://p%40ss@T.Example.com:443?security=#x",
                     R"({"tag": "proxy", "protocol": "trojan",
                "settings": {"servers": [{"address": "t.example.com", "port": 443,
                    "password": "p@ss", "level": 8}]},
                "streamSettings": {"network": "raw", "security": "tls",
                    "rawSettings": {"header": {"type": "none"}},
                    "tlsSettings": {"serverName": "t.example.com", "fingerprint": "firefox"}},
                )" + mux +
                         "}"},
        OutboundCase{"TrojanSecurityNoneOverWs",
                     "trojan://pw@t.com:8443/ignored?security=none&type=ws&path=/t",
                     R"({"tag": "proxy", "protocol": "trojan",
                "settings": {"servers": [{"address": "t.com", "port": 8443,
                    "password": "pw", "level": 8}]},
                "streamSettings": {"network": "ws", "security": "none",
                    "wsSettings": {"path": "/t"}},
                )" + mux +
                         "}"},
        OutboundCase{"ShadowsocksBase64Credentials", "ss://YWVzLTEyOC1nY206c2VjcmV0@1.1.1.1:8388#x",
                     R"({"tag": "proxy", "protocol": "shadowsocks",
                "settings": {"servers": [{"address": "1.1.1.1", "method": "aes-128-gcm",
                    "ota": false, "password": "secret", "port": 8388, "level": 8}]},
                "streamSettings": {"network": "raw", "security": "none",
                    "rawSettings": {"header": {"type": "none"}}},
                )" + mux +
                         "}"},
        OutboundCase{"ShadowsocksWithoutUserInfoOverWsTls",
                     "ss://h.com:8388?type=ws&security=tls&host=x.com",
                     R"({"tag": "proxy", "protocol": "shadowsocks",
                "settings": {"servers": [{"address": "h.com", "method": "none",
                    "ota": false, "password": "", "port": 8388, "level": 8}]},
                "streamSettings": {"network": "ws", "security": "tls",
                    "wsSettings": {"path": "/", "host": "x.com"},
                    "tlsSettings": {"serverName": "x.com", "fingerprint": "firefox"}},
                )" + mux +
                         "}"},
        OutboundCase{"SocksWithCredentialsIgnoresQuery",
                     "socks://dXNlcjpwYXNz@127.0.0.1:1080?type=ws&security=tls#x",
                     R"({"tag": "proxy", "protocol": "socks",
                "settings": {"servers": [{"address": "127.0.0.1", "level": 8,
                    "method": "chacha20-poly1305", "ota": false, "password": "",
                    "port": 1080, "users": [{"level": 8, "user": "user", "pass": "pass"}]}]},
                "streamSettings": {"network": "raw", "security": "none"},
                )" + mux +
                         "}"},
        OutboundCase{"SocksWithoutUserInfo", "socks://h.com:1080",
                     R"({"tag": "proxy", "protocol": "socks",
                "settings": {"servers": [{"address": "h.com", "level": 8,
                    "method": "chacha20-poly1305", "ota": false, "password": "",
                    "port": 1080, "users": [{"level": 8}]}]},
                "streamSettings": {"network": "raw", "security": "none"},
                )" + mux +
                         "}"},
        OutboundCase{"SocksUnreadableCredentialsAreDropped", "socks://bm9jb2xvbg==@h.com:1080",
                     R"({"tag": "proxy", "protocol": "socks",
                "settings": {"servers": [{"address": "h.com", "level": 8,
                    "method": "chacha20-poly1305", "ota": false, "password": "",
                    "port": 1080, "users": [{"level": 8}]}]},
                "streamSettings": {"network": "raw", "security": "none"},
                )" + mux +
                         "}"},
        OutboundCase{
            "VmessWsTls",
            vmessLink(R"({"v":"2","ps":"x","add":"v.example.com","port":"443","id":"uuid",)"
                      R"("net":"ws","host":"cdn.example.com","path":"/vm","tls":"tls"})"),
            R"({"tag": "proxy", "protocol": "vmess",
                "settings": {"vnext": [{"address": "v.example.com", "port": 443, "users": [
                    {"id": "uuid", "alterId": 0, "security": "auto", "level": 8,
                     "encryption": "", "flow": ""}]}]},
                "streamSettings": {"network": "ws", "security": "tls",
                    "wsSettings": {"path": "/vm", "host": "cdn.example.com"},
                    "tlsSettings": {"serverName": "cdn.example.com", "fingerprint": "firefox"}},
                )" +
                mux + "}"},
        OutboundCase{
            "VmessGrpcNumbersAndBlankFields",
            vmessLink(R"({"add":"v.com","port":8443,"id":"u","aid":"2","scy":"  ","net":"grpc",)"
                      R"("type":"multi","path":"svc","tls":"tls","sni":" ","fp":" chrome ",)"
                      R"("alpn":"h2","host":null})"),
            R"({"tag": "proxy", "protocol": "vmess",
                "settings": {"vnext": [{"address": "v.com", "port": 8443, "users": [
                    {"id": "u", "alterId": 2, "security": "auto", "level": 8,
                     "encryption": "", "flow": ""}]}]},
                "streamSettings": {"network": "grpc", "security": "tls",
                    "grpcSettings": {"serviceName": "svc", "multiMode": true},
                    "tlsSettings": {"serverName": "v.com", "fingerprint": "chrome",
                        "alpn": ["h2"]}},
                )" +
                mux + "}"},
        OutboundCase{
            "VmessKcpSeedFromPathUrlSafeUnpadded",
            // "-" and "_" alphabet, no padding: the payload of
            // {"add":"k.com","id":"a?>","net":"kcp",...}.
            QString::fromLatin1("vmess://") +
                QString::fromLatin1(
                    QByteArray(
                        R"({"add":"k.com","id":"a?>","net":"kcp","type":"srtp","path":"seed1","port":"x"})")
                        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)),
            R"({"tag": "proxy", "protocol": "vmess",
                "settings": {"vnext": [{"address": "k.com", "port": 443, "users": [
                    {"id": "a?>", "alterId": 0, "security": "auto", "level": 8,
                     "encryption": "", "flow": ""}]}]},
                "streamSettings": {"network": "kcp", "security": "none",
                    "kcpSettings": {"mtu": 1350, "tti": 50, "uplinkCapacity": 12,
                        "downlinkCapacity": 100, "congestion": false, "readBufferSize": 1,
                        "writeBufferSize": 1, "header": {"type": "srtp"}, "seed": "seed1"}},
                )" +
                mux + "}"},
        OutboundCase{"VmessRawHttpHeader",
                     vmessLink(R"({"add":"v.com","port":"80","id":"u","net":"tcp","type":"http",)"
                               R"("host":"a.com","path":"/p","tls":""})"),
                     R"({"tag": "proxy", "protocol": "vmess",
                "settings": {"vnext": [{"address": "v.com", "port": 80, "users": [
                    {"id": "u", "alterId": 0, "security": "auto", "level": 8,
                     "encryption": "", "flow": ""}]}]},
                "streamSettings": {"network": "raw", "security": "none",
                    "rawSettings": {"header": {"type": "http", "request": {
                        "path": ["/p"],
                        "headers": {"Host": ["a.com"],
                            "User-Agent": [
                                "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/53.0.2785.143 Safari/537.36",
                                "Mozilla/5.0 (iPhone; CPU iPhone OS 10_0_2 like Mac OS X) AppleWebKit/601.1 (KHTML, like Gecko) CriOS/53.0.2785.109 Mobile/14A456 Safari/601.1.46"],
                            "Accept-Encoding": ["gzip, deflate"],
                            "Connection": ["keep-alive"],
                            "Pragma": "no-cache"},
                        "version": "1.1", "method": "GET"}}}},
                )" + mux +
                         "}"},
        OutboundCase{
            "VmessXhttpModeFromType",
            vmessLink(R"({"add":"v.com","port":"443","id":"u","net":"xhttp","type":"stream-one",)"
                      R"("path":"/x","tls":"reality"})"),
            R"({"tag": "proxy", "protocol": "vmess",
                "settings": {"vnext": [{"address": "v.com", "port": 443, "users": [
                    {"id": "u", "alterId": 0, "security": "auto", "level": 8,
                     "encryption": "", "flow": ""}]}]},
                "streamSettings": {"network": "xhttp", "security": "reality",
                    "xhttpSettings": {"path": "/x", "mode": "stream-one"},
                    "realitySettings": {"serverName": "v.com", "fingerprint": "firefox",
                        "publicKey": "", "shortId": ""}},
                )" +
                mux + "}"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The padded and unpadded base64 forms and the plain percent-encoded "method:password" form must
// give one outbound. In the plain form "%40" and "%2F" decode while "+" stays, giving "p@ss/w+rd".
TEST(ShareLink, ShadowsocksCredentialFormsReadTheSame) {
    // base64 with and without padding, base64url, and plain percent-encoded text.
    const QStringList links = {"ss://Y2hhY2hhMjAtaWV0Zi1wb2x5MTMwNTpwQHNzL3crcmQ=@h.com:1",
                               "ss://Y2hhY2hhMjAtaWV0Zi1wb2x5MTMwNTpwQHNzL3crcmQ@h.com:1",
                               "ss://Y2hhY2hhMjAtaWV0Zi1wb2x5MTMwNTpwQHNzL3crcmQ=@h.com:1",
                               "ss://chacha20-ietf-poly1305:p%40ss%2Fw+rd@h.com:1"};
    // The first link's document is the reference; checking two of its members first stops every
    // form from agreeing on a wrong reading.
    const std::string expected = proxyOutbound(links[0]);
    EXPECT_NE(expected.find(R"("password": "p@ss/w+rd")"), std::string::npos) << expected;
    EXPECT_NE(expected.find(R"("method": "chacha20-ietf-poly1305")"), std::string::npos);
    for (const QString& link : links)
        EXPECT_EQ(proxyOutbound(link), expected) << link.toStdString();
}

// Wraps add, id and the given raw JSON for port, and returns the port the outbound ends up with.
TEST(ShareLink, VmessPortAsNumberOrTextAndAlterIdDefault) {
    const auto port = [](const std::string& portJson) {
        const auto out =
            ShareLink::parse(vmessLink(R"({"add":"a","id":"u","port":)" + portJson + "}"))
                ->outbound();
        return out["settings"]["vnext"][0]["port"].get<int>();
    };
    // A JSON number and digit-only text from 1 to 65535 are read. "0", "70000", text with a
    // leading blank, a float and null all fall back to 443.
    EXPECT_EQ(port("443"), 443);
    EXPECT_EQ(port(R"("443")"), 443);
    EXPECT_EQ(port(R"("8080")"), 8080);
    EXPECT_EQ(port(R"("0")"), 443);
    EXPECT_EQ(port(R"("70000")"), 443);
    EXPECT_EQ(port(R"(" 80")"), 443);
    EXPECT_EQ(port("80.0"), 443);  // a float is not an integer text
    EXPECT_EQ(port("null"), 443);
    // An aid that is not digit text gives alterId 0 rather than an error.
    const auto out = ShareLink::parse(vmessLink(R"({"add":"a","aid":"x"})"))->outbound();
    EXPECT_EQ(out["settings"]["vnext"][0]["users"][0]["alterId"], 0);
}

// URI forms give the host lower-cased and without IPv6 brackets, and an ss link with only a host
// is read too. Vmess returns its add member as written, and "" when add is missing.
TEST(ShareLink, ServerHost) {
    EXPECT_EQ(ShareLink::parse("vless://id@Srv.Example.COM:1")->serverHost(), "srv.example.com");
    EXPECT_EQ(ShareLink::parse("trojan://pw@[FE80::1]:1")->serverHost(), "fe80::1");
    EXPECT_EQ(ShareLink::parse("ss://h.com")->serverHost(), "h.com");
    EXPECT_EQ(ShareLink::parse(vmessLink(R"({"add":"Vm.Example.com"})"))->serverHost(),
              "Vm.Example.com");
    EXPECT_EQ(ShareLink::parse(vmessLink(R"({"id":"u"})"))->serverHost(), "");
}

// One error row: the link, the expected FormatError message, and the expected source.
struct ErrorCase {
    const char* name;
    QString link;
    QString message;
    QString source;  // empty: the link itself
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class ShareLinkError : public ::testing::TestWithParam<ErrorCase> {};

// FAIL ends the test if parse returns. A FormatError is checked for message, source and what(),
// and any other exception escapes and fails the row.
TEST_P(ShareLinkError, IsTheExpectedFormatError) {
    const ErrorCase& c = GetParam();
    try {
        ShareLink::parse(c.link);
        FAIL() << "parsed";
    } catch (const FormatError& e) {
        EXPECT_EQ(e.message(), c.message);
        EXPECT_EQ(e.source(), c.source.isEmpty() ? c.link : c.source);
        // The text form is the message alone: no link, no credentials.
        EXPECT_EQ(QString::fromUtf8(e.what()), c.message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, ShareLinkError,
    ::testing::Values(
        ErrorCase{"UpperCaseScheme", "VLESS://secret@h.com", "Not a vless link", {}},
        ErrorCase{"MixedCaseVmess", "VMess://e30=", "Not a vmess link", {}},
        ErrorCase{"SubscriptionAddress", "https://sub.example.com/x", "Unsupported link scheme",
                  "https"},
        ErrorCase{"NoSchemeSeparator", "Just Text", "Unsupported link scheme", "just text"},
        ErrorCase{"Empty", "", "Unsupported link scheme", ""},
        ErrorCase{"PortAbove65535", "vless://secret@h.com:65536", "Malformed vless link", {}},
        ErrorCase{"NonNumericPort", "trojan://secret@h.com:44a", "Malformed trojan link", {}},
        ErrorCase{"SignedPort", "trojan://secret@h.com:+443", "Malformed trojan link", {}},
        ErrorCase{"UnclosedIpv6", "vless://secret@[::1:443", "Malformed vless link", {}},
        ErrorCase{"BadIpv6", "vless://secret@[12345::1]:443", "Malformed vless link", {}},
        ErrorCase{"Ipv4InBrackets", "vless://secret@[1.2.3.4]:443", "Malformed vless link", {}},
        ErrorCase{"TextAfterIpv6", "vless://secret@[::1]x:443", "Malformed vless link", {}},
        ErrorCase{"BlankInHost", "ss://h ost.com:1", "Malformed ss link", {}},
        ErrorCase{"BadEscapeInHost", "socks://h%zz.com:1", "Malformed socks link", {}},
        ErrorCase{"VmessNotBase64", "vmess://!!!", "Unreadable vmess payload", {}},
        ErrorCase{"VmessTrailingLineBreak",
                  vmessLink(R"({"add":"a"})") + "\n",
                  "Unreadable vmess payload",
                  {}},
        ErrorCase{"VmessJsonArray", vmessLink("[1,2]"), "Unreadable vmess payload", {}},
        ErrorCase{"VmessBrokenJson", vmessLink(R"({"add":)"), "Unreadable vmess payload", {}},
        ErrorCase{"VmessNotUtf8",
                  "vmess://" + QString::fromLatin1(QByteArray("{\"a\":\"\xff\"}").toBase64()),
                  "Unreadable vmess payload",
                  {}},
        ErrorCase{"VmessEmptyPayload", "vmess://", "Unreadable vmess payload", {}},
        ErrorCase{"ShadowsocksNoColon",
                  "ss://bm9jb2xvbg==@h.com:1",
                  "Unreadable shadowsocks credentials",
                  {}},
        ErrorCase{
            "ShadowsocksBadEscape", "ss://%ZZ@h.com:1", "Unreadable shadowsocks credentials", {}},
        ErrorCase{"RemovedH2", "vless://secret@h.com?type=h2",
                  "Transport \"h2\" was removed from Xray core", "h2"},
        ErrorCase{"RemovedHttp", "trojan://secret@h.com?type=http",
                  "Transport \"http\" was removed from Xray core", "http"},
        ErrorCase{"RemovedQuic", vmessLink(R"({"add":"a","net":"quic"})"),
                  "Transport \"quic\" was removed from Xray core", "quic"},
        ErrorCase{"UpperCaseTransport", "vless://secret@h.com?type=WS", "Unsupported transport",
                  "WS"},
        ErrorCase{"UnknownSecurity", "vless://secret@h.com?security=xtls", "Unsupported security",
                  "xtls"},
        ErrorCase{"UnknownVmessSecurity", vmessLink(R"({"add":"a","tls":"TLS"})"),
                  "Unsupported security", "TLS"},
        ErrorCase{"ExtraArray", "vless://secret@h.com?type=xhttp&extra=%5B1%5D",
                  "XHTTP extra is not a JSON object", "[1]"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Both texts are refused with the parser's own detail after the fixed prefix, and the source is
// the raw extra text. The second is 120 unclosed "[" characters, which must also end in a
// FormatError.
TEST(ShareLink, XhttpExtraThatIsNotJsonNamesTheParserError) {
    for (const QString& extra : {QStringLiteral("{bad"), QString(120, u'[')}) {
        try {
            ShareLink::parse("vless://secret@h.com?type=xhttp&extra=" + extra);
            FAIL() << "parsed";
        } catch (const FormatError& e) {
            EXPECT_TRUE(e.message().startsWith("XHTTP extra is not valid JSON: "))
                << e.message().toStdString();
            EXPECT_GT(e.message().size(), QString("XHTTP extra is not valid JSON: ").size());
            EXPECT_EQ(e.source(), extra);
        }
    }
    // Blank extra is simply absent.
    const auto out = ShareLink::parse("vless://id@h.com?type=xhttp&extra=%20%20")->outbound();
    EXPECT_TRUE(out["streamSettings"]["xhttpSettings"]["extra"].is_null());
}

// One log row: a link and the exact messages, in order, that linkLog must receive while it is
// parsed.
struct LogCase {
    const char* name;
    QString link;
    QStringList messages;
};

void PrintTo(const LogCase& c, std::ostream* os) {
    *os << c.name;
}

class ShareLinkLog : public ::testing::TestWithParam<LogCase> {};

TEST_P(ShareLinkLog, ReportsDroppedParameters) {
    test::LinkLogRecorder log;
    // The result is discarded and only the messages count; a link that throws fails the row.
    ShareLink::parse(GetParam().link);
    EXPECT_EQ(log.messages(), GetParam().messages);
}

// allowInsecure and insecure are reported for "1" and "true" but not for "0" or "yes". When both
// are present, allowInsecure is reported first even though insecure comes first in the link, and
// the host is lower-cased in the message. Flow is dropped with a message naming transport and
// security unless it is raw with tls or reality; an empty flow is silent. An unknown xhttp mode,
// taken from mode in vless and from type in vmess, falls back to auto with a message; a blank mode
// is silent.
INSTANTIATE_TEST_SUITE_P(
    Links, ShareLinkLog,
    ::testing::Values(
        LogCase{"AllowInsecureOne",
                "vless://id@h.com?security=tls&allowInsecure=1",
                {"allowInsecure=1 ignored for h.com: removed from Xray core, use pcs/vcn"}},
        LogCase{"AllowInsecureZero", "vless://id@h.com?security=tls&allowInsecure=0", {}},
        LogCase{"BothFlagsInOrder",
                "trojan://pw@H.com?insecure=true&allowInsecure=true",
                {"allowInsecure=true ignored for h.com: removed from Xray core, use pcs/vcn",
                 "insecure=true ignored for h.com: removed from Xray core, use pcs/vcn"}},
        LogCase{"InsecureYesIsNotAFlag", "trojan://pw@h.com?insecure=yes", {}},
        LogCase{"FlowOnWs",
                "vless://id@h.com?type=ws&security=tls&flow=xtls-rprx-vision",
                {"flow xtls-rprx-vision dropped for h.com: needs raw transport with tls/reality, "
                 "got ws/tls"}},
        LogCase{"FlowWithoutSecurity",
                "vless://id@h.com?flow=xtls-rprx-vision",
                {"flow xtls-rprx-vision dropped for h.com: needs raw transport with tls/reality, "
                 "got raw/none"}},
        LogCase{"FlowOnRawTlsIsKept", "vless://id@h.com?security=tls&flow=xtls-rprx-vision", {}},
        LogCase{"EmptyFlow", "vless://id@h.com?type=ws&flow=", {}},
        LogCase{"UnknownXhttpMode",
                "vless://id@h.com?type=xhttp&mode=weird",
                {"xhttp mode \"weird\" is unknown, using auto"}},
        LogCase{"VmessUnknownXhttpMode",
                vmessLink(R"({"add":"a","net":"xhttp","type":"none"})"),
                {"xhttp mode \"none\" is unknown, using auto"}},
        LogCase{"BlankXhttpMode", "vless://id@h.com?type=xhttp&mode=", {}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The ignored flags only log: the outbound must match the same link without them.
TEST(ShareLink, IgnoredInsecureFlagChangesNothing) {
    test::LinkLogRecorder log;
    EXPECT_EQ(proxyOutbound("vless://id@h.com?security=tls&allowInsecure=1&insecure=1"),
              proxyOutbound("vless://id@h.com?security=tls"));
}

// type=tcp reads as raw and a missing type also means raw, so both keep flow with reality or tls;
// on ws the flow member is absent.
TEST(ShareLink, FlowIsKeptOnlyOnRawWithTlsOrReality) {
    test::LinkLogRecorder log;
    const auto flowOf = [](const QString& link) {
        return ShareLink::parse(link)->outbound()["settings"]["vnext"][0]["users"][0]["flow"];
    };
    EXPECT_EQ(flowOf("vless://id@h.com?type=tcp&security=reality&flow=xtls-rprx-vision"),
              "xtls-rprx-vision");
    EXPECT_EQ(flowOf("vless://id@h.com?security=tls&flow=xtls-rprx-vision"), "xtls-rprx-vision");
    EXPECT_TRUE(flowOf("vless://id@h.com?type=ws&security=tls&flow=xtls-rprx-vision").is_null());
}

// An empty sni falls through to the host hint, and without a hint the address is used, which may
// itself be empty.
TEST(ShareLink, ServerNameFallsBackFromSniToHostHintToUriHost) {
    const auto serverName = [](const QString& link) {
        return ShareLink::parse(link)->outbound()["streamSettings"]["tlsSettings"]["serverName"];
    };
    EXPECT_EQ(serverName("vless://id@h.com?type=ws&security=tls&host=w.com&sni=s.com"), "s.com");
    EXPECT_EQ(serverName("vless://id@h.com?type=ws&security=tls&host=w.com&sni="), "w.com");
    EXPECT_EQ(serverName("vless://id@h.com?type=ws&security=tls"), "h.com");
    EXPECT_EQ(serverName("vless://id@?type=ws&security=tls"), "");
}

// With no scoped hook, linkLog writes a warning into AppLogBuffer. Scoped hooks nest: the
// innermost live one receives each message, and ending a scope restores the one before it.
TEST(ShareLink, LinkLogGoesToTheAppLogByDefaultAndIsReplaceable) {
    auto& log = AppLogBuffer::instance();
    log.clear();
    ShareLink::parse("vless://id@h.com?security=tls&allowInsecure=true");
    const auto entries = log.snapshot();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, AppLogLevel::warning);
    EXPECT_EQ(entries[0].message,
              "allowInsecure=true ignored for h.com: removed from Xray core, use pcs/vcn");

    QStringList first;
    QStringList second;
    {
        ScopedLinkLog outer([&](const QString& m) { first << m; });
        {
            ScopedLinkLog inner([&](const QString& m) { second << m; });
            linkLog("a");
        }
        linkLog("b");
        // A null hook drops messages until the end of this block.
        ScopedLinkLog silent(nullptr);
        linkLog("dropped");
    }
    EXPECT_EQ(first, QStringList{"b"});
    EXPECT_EQ(second, QStringList{"a"});
    EXPECT_EQ(log.length(), 1) << "the default hook is back, and saw none of these";
}

}  // namespace
}  // namespace kestova
