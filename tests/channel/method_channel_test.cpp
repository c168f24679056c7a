/*
 * Tests MethodChannel over a BinaryMessenger on one thread. A call is encoded, delivered by
 * channel name to whichever handler is registered, and its reply comes back through the callback
 * given to invokeMethod. The tests cover each kind of reply: success, error, not implemented, no
 * handler and an unreadable reply. They also cover answers given later through a kept
 * MethodResult, answers that never come, handler exceptions, and a raw handler that unregisters
 * itself while answering. Most replies arrive before invokeMethod returns; the deferred-answer
 * test relies on that being false only when the handler holds on to its result.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "channel/method_channel.h"
#include "channel/standard_codec.h"
#include "support/channel_printers.h"

namespace kestova::channel {
namespace {

// Invokes and collects the reply; a reply that never comes leaves it empty.
std::optional<MethodResponse> invoke(MethodChannel& channel, const std::string& method,
                                     const EncodableValue& arguments = {}) {
    // Stays empty when the reply comes after invokeMethod returns, so the caller's comparison
    // against a reply then fails instead of hanging.
    std::optional<MethodResponse> response;
    int calls = 0;
    channel.invokeMethod(method, arguments, [&](MethodResponse r) {
        ++calls;
        response = std::move(r);
    });
    // The reply callback counts its runs; more than one would mean a single call got two answers.
    EXPECT_LE(calls, 1);
    return response;
}

TEST(MethodChannel, RoutesCallsByChannelName) {
    BinaryMessenger messenger;
    // The temporary channel ends with this statement, but its handler stays registered on the
    // messenger under "a", which the later invoke relies on.
    MethodChannel(messenger, "a")
        .setMethodCallHandler([](const MethodCall& call, const MethodResult& result) {
            result.success("a:" + call.method);
        });
    MethodChannel(messenger, "b")
        .setMethodCallHandler([](const MethodCall& call, const MethodResult& result) {
            result.success(EncodableList{"b", call.arguments});
        });
    // New channel objects with the same names reach the handlers set above, so routing goes by
    // name, not by object.
    MethodChannel a(messenger, "a");
    MethodChannel b(messenger, "b");
    EXPECT_EQ(invoke(a, "ping"), MethodResponse::success("a:ping"));
    EXPECT_EQ(invoke(b, "ping", std::int64_t(3)),
              MethodResponse::success(EncodableList{"b", std::int64_t(3)}));
}

TEST(MethodChannel, ASendWithoutHandlerIsReportedAsSuch) {
    BinaryMessenger messenger;
    MethodChannel channel(messenger, "kestova/vpn");
    EXPECT_EQ(invoke(channel, "journal.clear"), MethodResponse::noHandler());

    channel.setMethodCallHandler(
        [](const MethodCall&, const MethodResult& result) { result.success(true); });
    EXPECT_EQ(invoke(channel, "journal.clear"), MethodResponse::success(true));
    // Passing nullptr removes the registration, so the next call gets noHandler again rather than
    // the old answer.
    channel.setMethodCallHandler(nullptr);
    EXPECT_EQ(invoke(channel, "journal.clear"), MethodResponse::noHandler());
}

TEST(MethodChannel, HandlerRepliesReachTheCallerAsTheirKind) {
    BinaryMessenger messenger;
    MethodChannel channel(messenger, "c");
    channel.setMethodCallHandler([](const MethodCall& call, const MethodResult& result) {
        if (call.method == "fail") {
            result.error("bad", std::string("went wrong"), EncodableList{1});
        } else {
            result.notImplemented();
        }
    });
    EXPECT_EQ(invoke(channel, "fail"),
              MethodResponse::failure({"bad", "went wrong", EncodableList{1}}));
    EXPECT_EQ(invoke(channel, "other"), MethodResponse::notImplemented());
}

TEST(MethodChannel, RepliesArriveWhenTheHandlerAnswersLater) {
    BinaryMessenger messenger;
    std::vector<MethodResult> pending;
    MethodChannel channel(messenger, "later");
    channel.setMethodCallHandler(
        [&pending](const MethodCall&, const MethodResult& result) { pending.push_back(result); });

    std::optional<MethodResponse> response;
    channel.invokeMethod("wait", {}, [&](MethodResponse r) { response = std::move(r); });
    EXPECT_FALSE(response);
    ASSERT_EQ(pending.size(), 1u);
    // Answering through the stored copy of the result completes the call and fills response before
    // this line returns.
    pending.front().success(std::int32_t(7));
    EXPECT_EQ(response, MethodResponse::success(std::int32_t(7)));
    // Only the first answer counts.
    pending.front().error("late");
    EXPECT_EQ(response, MethodResponse::success(std::int32_t(7)));
}

TEST(MethodChannel, AnUnansweredCallIsNotImplementedOnceDropped) {
    BinaryMessenger messenger;
    MethodChannel channel(messenger, "forgetful");
    // The handler drops its result without answering; the reply is expected to come as
    // notImplemented instead of never arriving.
    channel.setMethodCallHandler([](const MethodCall&, const MethodResult&) {});
    EXPECT_EQ(invoke(channel, "anything"), MethodResponse::notImplemented());
}

TEST(MethodChannel, HandlerFailuresAndBadMessagesBecomeErrorReplies) {
    BinaryMessenger messenger;
    MethodChannel channel(messenger, "fragile");
    channel.setMethodCallHandler(
        [](const MethodCall&, const MethodResult&) { throw std::runtime_error("boom"); });
    // A thrown exception becomes an error reply with code handler_failed and the exception's
    // message.
    EXPECT_EQ(invoke(channel, "x"), MethodResponse::failure({"handler_failed", "boom", {}}));

    std::optional<ByteBuffer> reply;
    // These raw bytes start like a string of length 200 but end after its size byte, so they are
    // no method call; the channel answers with a bad_message error envelope rather than throwing.
    messenger.send("fragile", ByteBuffer{7, 200}, [&](std::optional<ByteBuffer> r) { reply = r; });
    ASSERT_TRUE(reply);
    const MethodResponse response = StandardMethodCodec::decodeEnvelope(*reply);
    EXPECT_EQ(response.kind, MethodResponse::Kind::error);
    EXPECT_EQ(response.error.code, "bad_message");
}

TEST(MethodChannel, AnUnreadableReplyIsReportedNotThrown) {
    BinaryMessenger messenger;
    messenger.setMessageHandler("raw", [](const ByteBuffer&, BinaryReply reply) {
        // A success envelope whose value has the unknown type byte 99; the caller sees
        // invalidReply instead of an exception escaping invokeMethod.
        reply(ByteBuffer{0, 99});
    });
    MethodChannel channel(messenger, "raw");
    const std::optional<MethodResponse> response = invoke(channel, "x");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->kind, MethodResponse::Kind::invalidReply);
}

TEST(BinaryMessenger, AHandlerMayRemoveItselfWhileAnswering) {
    BinaryMessenger messenger;
    messenger.setMessageHandler("once", [&messenger](const ByteBuffer& message, BinaryReply reply) {
        // Unregistering from inside the running handler must not cut the reply short: the echo
        // still arrives, and the handler is gone afterwards.
        messenger.setMessageHandler("once", nullptr);
        reply(message);
    });
    std::optional<ByteBuffer> first;
    messenger.send("once", ByteBuffer{1, 2}, [&](std::optional<ByteBuffer> r) { first = r; });
    EXPECT_EQ(first, (ByteBuffer{1, 2}));
    EXPECT_FALSE(messenger.hasHandler("once"));
}

}  // namespace
}  // namespace kestova::channel
