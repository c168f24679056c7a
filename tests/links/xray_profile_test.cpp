/*
 * Tests for XrayProfile and compact(). fromLink() turns a share link into the whole connection
 * document, with a SOCKS inbound and the statistics API. probeProfile() gives a smaller document
 * with a single HTTP inbound on the port it is given, and no statistics members. toJson() holds
 * the same document as ordered JSON, and encode() must equal toJson() rendered with an indent of
 * two. compact() prunes values that carry nothing and must not touch its input.
 */
#include <gtest/gtest.h>

#include "link_test_support.h"
#include "links/format_error.h"
#include "links/json_text.h"
#include "links/xray_profile.h"

namespace kestova {
namespace {

using nlohmann::ordered_json;

// The whole connection document, byte for byte: member order, indentation, separators.
TEST(XrayProfile, FromLinkWritesTheConnectionDocument) {
    // The expected text uses two-space indentation and ": " between keys and values. It holds the
    // SOCKS inbound on 10808, the api inbound on 10085 and, after the outbounds, the dns, routing,
    // stats, api and policy members.
    const QString expected = QString::fromUtf8(R"({
  "log": {
    "access": "",
    "error": "",
    "loglevel": "error",
    "dnsLog": false
  },
  "inbounds": [
    {
      "tag": "in_proxy",
      "port": 10808,
      "protocol": "socks",
      "listen": "127.0.0.1",
      "settings": {
        "auth": "noauth",
        "udp": true,
        "userLevel": 8
      },
      "sniffing": {
        "enabled": false
      }
    },
    {
      "tag": "api",
      "port": 10085,
      "listen": "127.0.0.1",
      "protocol": "dokodemo-door",
      "settings": {
        "address": "127.0.0.1",
        "port": 10085,
        "network": "tcp"
      }
    }
  ],
  "outbounds": [
    {
      "tag": "proxy",
      "protocol": "trojan",
      "settings": {
        "servers": [
          {
            "address": "t.example.com",
            "port": 443,
            "password": "пароль",
            "level": 8
          }
        ]
      },
      "streamSettings": {
        "network": "ws",
        "security": "tls",
        "wsSettings": {
          "path": "/путь\"q"
        },
        "tlsSettings": {
          "serverName": "t.example.com",
          "fingerprint": "firefox"
        }
      },
      "mux": {
        "enabled": false,
        "concurrency": 8
      }
    },
    {
      "tag": "direct",
      "protocol": "freedom",
      "streamSettings": {
        "sockopt": {
          "domainStrategy": "UseIP"
        }
      }
    },
    {
      "tag": "blackhole",
      "protocol": "blackhole"
    }
  ],
  "dns": {
    "servers": [
      "8.8.8.8",
      "8.8.4.4"
    ]
  },
  "routing": {
    "domainStrategy": "AsIs",
    "rules": [
      {
        "type": "field",
        "inboundTag": [
          "api"
        ],
        "outboundTag": "api"
      }
    ]
  },
  "stats": {
    "enabled": true
  },
  "api": {
    "tag": "api",
    "services": [
      "StatsService"
    ],
    "accepts": [
      "0.0.0.0"
    ]
  },
  "policy": {
    "levels": {
      "0": {
        "statsUserUplink": true,
        "statsUserDownlink": true
      }
    },
    "system": {
      "statsInboundUplink": true,
      "statsInboundDownlink": true,
      "statsOutboundUplink": true,
      "statsOutboundDownlink": true
    }
  }
})");
    // Non-ASCII text is written as UTF-8, not as \u escapes; quotes are escaped.
    EXPECT_EQ(XrayProfile::fromLink("trojan://%D0%BF%D0%B0%D1%80%D0%BE%D0%BB%D1%8C@t.example.com"
                                    "?type=ws&path=/%D0%BF%D1%83%D1%82%D1%8C%22q"),
              expected);
}

TEST(XrayProfile, ProbeVariantHasAnHttpInboundAndNoStatisticsApi) {
    // The probe document is compared in its one-line form. Its only inbound is "in_probe" on the
    // given port 23456, and routing keeps only domainStrategy, with no rules.
    const QString probe =
        XrayProfile::probeProfile("ss://YWVzLTEyOC1nY206c2VjcmV0@1.1.1.1:8388", 23456);
    EXPECT_EQ(
        probe.toStdString(),
        R"({"log":{"access":"","error":"","loglevel":"error","dnsLog":false},)"
        R"("inbounds":[{"tag":"in_probe","listen":"127.0.0.1","port":23456,"protocol":"http","settings":{}}],)"
        R"("outbounds":[{"tag":"proxy","protocol":"shadowsocks","settings":{"servers":[)"
        R"({"address":"1.1.1.1","method":"aes-128-gcm","ota":false,"password":"secret","port":8388,"level":8}]},)"
        R"("streamSettings":{"network":"raw","security":"none","rawSettings":{"header":{"type":"none"}}},)"
        R"("mux":{"enabled":false,"concurrency":8}},)"
        R"({"tag":"direct","protocol":"freedom","streamSettings":{"sockopt":{"domainStrategy":"UseIP"}}},)"
        R"({"tag":"blackhole","protocol":"blackhole"}],)"
        R"("dns":{"servers":["8.8.8.8","8.8.4.4"]},"routing":{"domainStrategy":"AsIs"}})");
}

TEST(XrayProfile, ToJsonWithoutStatisticsApiHasOnlyTheSocksInbound) {
    // Passing false as the second argument drops the api inbound, the routing rule and the stats,
    // api and policy members.
    const XrayProfile profile(ShareLink::parse("vless://id@h.com"), false);
    const ordered_json doc = profile.toJson();
    std::vector<std::string> keys;
    // items() on ordered_json yields members in insertion order, so this list checks their order
    // as well as which members are present.
    for (const auto& [key, value] : doc.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"log", "inbounds", "outbounds", "dns", "routing"}));
    ASSERT_EQ(doc["inbounds"].size(), 1u);
    EXPECT_EQ(doc["inbounds"][0]["tag"], "in_proxy");
    EXPECT_EQ(doc["routing"], ordered_json({{"domainStrategy", "AsIs"}}));
    // encode() is toJson() rendered; nothing else is added on the way.
    EXPECT_EQ(ordered_json::parse(profile.encode().toStdString()), doc);
}

// encode() renders only the proxy outbound into a frame rendered once; the result must be the
// document toJson() gives, rendered whole.
TEST(XrayProfile, EncodeIsToJsonRendered) {
    // These links cover reality with flow, nested JSON in extra, an http header with several hosts
    // and escaped characters in the path, socks without a transport, and vmess with a non-ASCII
    // host and a tab in its path.
    const QStringList links = {
        "vless://id@h.com:8443?type=tcp&security=reality&pbk=K&sid=ab&flow=xtls-rprx-vision",
        "vless://id@h.com?type=xhttp&extra=%7B%22a%22%3A%7B%22b%22%3A%5B1%2C%7B%7D%5D%7D%7D",
        "trojan://pw@h.com?type=tcp&headerType=http&host=a,b&path=/x%0Ay%22z", "socks://h.com:1080",
        test::vmessLink(R"({"add":"Пример.рф","port":"1","net":"grpc","path":"s\tvc"})")};
    for (const QString& link : links) {
        // Both statistics settings are checked, because they change which members the surrounding
        // frame has.
        for (const bool statsApi : {true, false}) {
            const XrayProfile profile(ShareLink::parse(link), statsApi);
            // writeJson(..., 2) renders the reference text from the whole document at once.
            EXPECT_EQ(profile.encode(), writeJson(profile.toJson(), 2))
                << link.toStdString() << " statsApi=" << statsApi;
        }
    }
}

TEST(XrayProfile, FormatErrorsPassThrough) {
    // The h2 transport and an https link are both refused while the link is parsed, and that
    // FormatError reaches the caller unchanged.
    EXPECT_THROW(XrayProfile::fromLink("vless://id@h.com?type=h2"), FormatError);
    EXPECT_THROW(XrayProfile::probeProfile("https://x", 1000), FormatError);
}

// One compact() case: the name used for the test, the JSON input, and the expected JSON, or
// nullopt when the whole value should be pruned away.
struct CompactCase {
    const char* name;
    std::string input;
    std::optional<std::string> expected;
};

// Lets gtest print a failing case by its name.
void PrintTo(const CompactCase& c, std::ostream* os) {
    *os << c.name;
}

class Compact : public ::testing::TestWithParam<CompactCase> {};

// The expected result is compared through dump(), so member order counts as well as content.
TEST_P(Compact, PrunesAbsentValues) {
    const ordered_json input = ordered_json::parse(GetParam().input);
    const ordered_json before = input;
    // As the cases show, null, empty objects and empty arrays are removed recursively, and a
    // container left empty by that is removed in turn. false, 0 and "" are kept, and surviving
    // members keep their order.
    const auto result = compact(input);
    EXPECT_EQ(input, before) << "the input must not change";
    if (GetParam().expected) {
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->dump(), ordered_json::parse(*GetParam().expected).dump());
    } else {
        EXPECT_FALSE(result.has_value()) << result->dump();
    }
}

// The last argument names each instance after its case's name field.
INSTANTIATE_TEST_SUITE_P(
    Links, Compact,
    ::testing::Values(
        CompactCase{"Null", "null", std::nullopt}, CompactCase{"EmptyText", R"("")", R"("")"},
        CompactCase{"FalseAndZero", "[false, 0, null]", "[false, 0]"},
        CompactCase{"ObjectWithOnlyAnEmptyList", R"({"a": []})", std::nullopt},
        CompactCase{"ListOfAbsentValues", "[null, {}, [null]]", std::nullopt},
        CompactCase{
            "NestedEmptiesVanishOrderKept",
            R"({"z": 1, "a": {"b": null, "c": {"d": []}}, "e": "", "f": [null, {"g": null}, 2]})",
            R"({"z": 1, "e": "", "f": [2]})"},
        CompactCase{"SocksUsersKeepLevel",
                    R"({"users": [{"level": 8, "user": null, "pass": null}]})",
                    R"({"users": [{"level": 8}]})"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace kestova
