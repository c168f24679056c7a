/*
 * Tests for StreamBuilder, which collects an outbound's stream settings as ordered JSON. A new
 * builder starts as network "raw" with security "none". transport() sets the network, adds that
 * network's settings member and returns a host hint. security() then sets the mode and adds its
 * own member after the transport's, so the member order follows the call order. A rejected mode
 * throws FormatError and leaves every member as it was.
 */
#include <gtest/gtest.h>

#include "link_test_support.h"
#include "links/format_error.h"
#include "links/stream_builder.h"

namespace kestova {
namespace {

using nlohmann::ordered_json;

TEST(StreamBuilder, MembersFollowNetworkAndSecurityInOrder) {
    StreamBuilder builder;
    EXPECT_EQ(builder.settings().dump(), R"({"network":"raw","security":"none"})");
    // Of the eight arguments, the third is the host, which is also returned as the hint, and the
    // fifth is the path; a blank path becomes "/".
    const auto hint = builder.transport("httpupgrade", std::nullopt, QString("u.com"), std::nullopt,
                                        QString(""), std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(hint, "u.com");
    // "h2,,http/1.1" splits on commas and keeps the empty middle entry. The blank fingerprint
    // falls back to "firefox". An empty ech and verifyCertByName are written as null, while the
    // pin "AB" is kept.
    builder.security(QString("tls"), QString("h2,,http/1.1"), QString(""), "s.com",
                     {.publicKey = {},
                      .shortId = {},
                      .spiderX = {},
                      .ech = {},
                      .pinnedCertSha256 = QString("AB"),
                      .verifyCertByName = QString(""),
                      .mldsa65Verify = {}});
    EXPECT_EQ(builder.network(), "httpupgrade");
    EXPECT_EQ(builder.securityMode(), "tls");
    EXPECT_EQ(builder.settings().dump(),
              R"({"network":"httpupgrade","security":"tls",)"
              R"("httpupgradeSettings":{"path":"/","host":"u.com"},)"
              R"("tlsSettings":{"serverName":"s.com","fingerprint":"firefox",)"
              R"("alpn":["h2","","http/1.1"],"echConfigList":null,"pinnedPeerCertSha256":"AB",)"
              R"("verifyPeerCertByName":null}})");
}

TEST(StreamBuilder, RejectedSecurityLeavesTheObjectAsItWas) {
    StreamBuilder builder;
    builder.transport("ws", std::nullopt, std::nullopt, std::nullopt, QString("/p"), std::nullopt,
                      std::nullopt, std::nullopt);
    const ordered_json before = builder.settings();
    // Comparing against the copy taken before the call shows that a mode differing only in case is
    // refused without any partial write.
    EXPECT_THROW(builder.security(QString("TLS"), std::nullopt, std::nullopt, "h"), FormatError);
    EXPECT_EQ(builder.settings(), before);
    // A blank mode is "none" and adds no settings member.
    builder.security(QString(""), std::nullopt, std::nullopt, "h");
    EXPECT_EQ(builder.settings().dump(),
              R"({"network":"ws","security":"none","wsSettings":{"path":"/p","host":null}})");
}

TEST(StreamBuilder, RawHttpHeaderHostHintIsTheFirstHost) {
    StreamBuilder builder;
    // With header type "http" the hint is the first entry of ",b.com", which is empty. The Host
    // list keeps that empty entry too.
    const auto hint = builder.transport("", QString("http"), QString(",b.com"), std::nullopt,
                                        std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(hint, "");
    EXPECT_EQ(builder.settings()["rawSettings"]["header"]["request"]["headers"]["Host"],
              ordered_json::array({"", "b.com"}));
    StreamBuilder other;
    // With header type "none" the host is still returned as the hint, but rawSettings holds only
    // the header type.
    EXPECT_EQ(other.transport("raw", QString("none"), QString("h.com"), std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt),
              "h.com");
    EXPECT_EQ(other.settings()["rawSettings"].dump(), R"({"header":{"type":"none"}})");
}

}  // namespace
}  // namespace kestova
