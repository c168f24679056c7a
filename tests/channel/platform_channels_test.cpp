/*
 * Tests the process-wide platform messenger that invokePlatformMethod and
 * TunnelClient::clearJournal go through. The fixture installs a messenger before each test and
 * removes it after. Each test registers native-side handlers on it and drives the returned
 * coroutine with runTask until it ends. Cases cover no messenger at all, replies delivered later
 * from a Qt timer, replies given at once, and how clearJournal maps each kind of native reply to
 * true, false or an exception.
 */
#include <gtest/gtest.h>

#include <QTimer>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "channel/method_channel.h"
#include "core/platform/platform_channels.h"
#include "support/channel_printers.h"
#include "support/run_task.h"
#include "tunnel/tunnel_client.h"

namespace kestova {
namespace {

using channel::EncodableValue;
using channel::MethodResponse;

// Installs a messenger for one test and takes it away again.
class PlatformChannels : public testing::Test {
protected:
    void SetUp() override { setPlatformMessenger(&messenger); }
    // Clearing the messenger keeps a pointer to this member, which is destroyed with the fixture,
    // from reaching the next test.
    void TearDown() override { setPlatformMessenger(nullptr); }

    channel::BinaryMessenger messenger;
};

TEST_F(PlatformChannels, WithoutAMessengerEveryCallHasNoHandler) {
    // With no messenger installed, the call still finishes and answers noHandler rather than
    // failing.
    setPlatformMessenger(nullptr);
    EXPECT_EQ(test::runTask(invokePlatformMethod("kestova/desktop", "resourcesPath")),
              MethodResponse::noHandler());
}

TEST_F(PlatformChannels, AwaitsRepliesThatComeFromTheEventLoop) {
    std::vector<channel::MethodCall> calls;
    channel::MethodChannel(messenger, "native")
        .setMethodCallHandler(
            [&calls](const channel::MethodCall& call, const channel::MethodResult& result) {
                calls.push_back(call);
                // The copied result keeps the call open until the timer fires 10 ms later, so the
                // reply only arrives while runTask runs the event loop.
                QTimer::singleShot(10, [result] { result.success(std::int64_t(99)); });
            });
    EXPECT_EQ(test::runTask(invokePlatformMethod("native", "compute", EncodableValue("input"))),
              MethodResponse::success(std::int64_t(99)));
    ASSERT_EQ(calls.size(), 1u);
    // The string argument reaches the handler unchanged as the call's arguments value.
    EXPECT_EQ(calls[0], (channel::MethodCall{"compute", "input"}));
}

TEST_F(PlatformChannels, AnswersGivenAtOnceAreAwaitedToo) {
    channel::MethodChannel(messenger, "native")
        .setMethodCallHandler([](const channel::MethodCall&, const channel::MethodResult& result) {
            result.error("nope", std::string("refused"));
        });
    EXPECT_EQ(test::runTask(invokePlatformMethod("native", "x")),
              MethodResponse::failure({"nope", "refused", {}}));
}

// How the native side of "kestova/vpn" behaves in one case; empty = no handler at all.
struct JournalCase {
    std::string name;
    std::function<void(const channel::MethodResult&)> answer;
    std::optional<bool> expected;  // empty: the call throws
};

void PrintTo(const JournalCase& c, std::ostream* out) {
    *out << c.name;
}

class ClearJournal : public PlatformChannels, public testing::WithParamInterface<JournalCase> {};

TEST_P(ClearJournal, AnswersAsTheNativeSideReplies) {
    const JournalCase& c = GetParam();
    std::vector<channel::MethodCall> calls;
    // Only cases with an answer register a handler; the desktop case leaves kestova/vpn empty, so
    // the call gets noHandler.
    if (c.answer) {
        channel::MethodChannel(messenger, "kestova/vpn")
            .setMethodCallHandler([&calls, answer = c.answer](const channel::MethodCall& call,
                                                              const channel::MethodResult& result) {
                calls.push_back(call);
                answer(result);
            });
    }
    if (c.expected) {
        // Only success(true) gives true; noHandler, false, a null result, an error reply and
        // notImplemented all give false.
        EXPECT_EQ(test::runTask(TunnelClient::clearJournal()), *c.expected);
    } else {
        // A success carrying a non-boolean value is the only table case that throws.
        EXPECT_THROW(test::runTask(TunnelClient::clearJournal()), std::runtime_error);
    }
    if (c.answer) {
        ASSERT_EQ(calls.size(), 1u);
        // clearJournal sends no arguments, so the call carries the default empty value.
        EXPECT_EQ(calls[0], (channel::MethodCall{"journal.clear", {}}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ClearJournal,
    testing::Values(
        JournalCase{"no handler (the desktop)", nullptr, false},
        JournalCase{"cleared", [](const channel::MethodResult& r) { r.success(true); }, true},
        JournalCase{"not cleared", [](const channel::MethodResult& r) { r.success(false); }, false},
        JournalCase{"null result", [](const channel::MethodResult& r) { r.success(); }, false},
        JournalCase{"error reply",
                    [](const channel::MethodResult& r) { r.error("io", std::string("busy")); },
                    false},
        JournalCase{"not implemented", [](const channel::MethodResult& r) { r.notImplemented(); },
                    false},
        JournalCase{"non-boolean result", [](const channel::MethodResult& r) { r.success("yes"); },
                    std::nullopt}));

TEST_F(PlatformChannels, ClearJournalPassesOnAnUnreadableReply) {
    messenger.setMessageHandler(
        "kestova/vpn", [](const channel::ByteBuffer&, channel::BinaryReply reply) {
            reply(channel::ByteBuffer{0});  // a success envelope without its value
        });
    // An invalidReply throws, unlike noHandler or an error reply, which both give false.
    EXPECT_THROW(test::runTask(TunnelClient::clearJournal()), std::runtime_error);
}

}  // namespace
}  // namespace kestova
