/*
 * Tests the desktop plugin's method channel end to end. Each fixture registers the plugin through
 * its exported C registration function on a fresh messenger, sends calls through the real codec
 * and compares the whole reply. A parameter table covers resourcesPath, an unknown method and the
 * listed ways assignPidToJob rejects its `pid` argument. Two fixture tests spawn real helper
 * processes: one checks a successful assignment for both integer widths, the other the error reply
 * for a process that has already ended. A last test sends raw bytes that are not a method call and
 * checks the bad_message error envelope.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "channel/host_plugin_registrar.h"
#include "channel/method_channel.h"
#include "channel/standard_codec.h"
#include "child_processes.h"
#include "plugin/kestova_tunnel_desktop_plugin_c_api.h"
#include "support/channel_printers.h"

namespace kestova {
namespace {

using channel::EncodableList;
using channel::EncodableMap;
using channel::EncodableValue;
using channel::MethodResponse;

// Wraps a value under the "pid" key, the shape assignPidToJob reads; passing an empty value gives
// a map whose pid is null.
EncodableValue pidArguments(EncodableValue pid) {
    EncodableMap map;
    map.emplace("pid", std::move(pid));
    return map;
}

// Expected reply for argument errors; details stay empty, so the comparison turns on the code and
// the exact message.
MethodResponse invalidArgs(const std::string& message) {
    return MethodResponse::failure({"invalid_args", message, {}});
}

// Expected reply when the assignment itself fails, with the numeric code in the message; e.g.
// assignFailed(3) expects "AssignProcessToJobObject failed (Win32 error 3)".
MethodResponse assignFailed(int code) {
    return MethodResponse::failure(
        {"assign_failed",
         "AssignProcessToJobObject failed (Win32 error " + std::to_string(code) + ")",
         {}});
}

// The host side as the real host sets it up: a messenger, the plugin's registrar, and the
// plugin registered through its exported function. Calls go through the real codec.
class DesktopPlugin : public testing::Test {
protected:
    // Registration runs in the constructor, before any test body sends on the channel, so every
    // call finds the handler.
    DesktopPlugin() { KestovaTunnelDesktopPluginCApiRegisterWithRegistrar(registrar.handle()); }

    // The default argument is an empty value, which the table uses as "no arguments".
    MethodResponse call(const std::string& method, const EncodableValue& arguments = {}) {
        std::optional<MethodResponse> response;
        channel::MethodChannel(messenger, "kestova/desktop")
            .invokeMethod(method, arguments, [&](MethodResponse r) { response = std::move(r); });
        // The plugin answers on the caller's thread before the call returns.
        EXPECT_TRUE(response) << method;
        // If no reply arrived, the EXPECT above has already failed; noHandler only gives the
        // caller's comparison something to compare against.
        return response.value_or(MethodResponse::noHandler());
    }

    // Declared before the registrar, which is built from it, because members are initialised in
    // declaration order.
    channel::BinaryMessenger messenger;
    channel::HostPluginRegistrar registrar{messenger, "KestovaTunnelDesktopPluginCApi"};
};

// One table row: the name is what PrintTo shows for the parameter, and the rest is the call and
// the full reply expected.
struct CallCase {
    std::string name;
    std::string method;
    EncodableValue arguments;
    MethodResponse expected;
};

// gtest prints parameters through PrintTo; printing only the name keeps the test names and failure
// output short.
void PrintTo(const CallCase& c, std::ostream* out) {
    *out << c.name;
}

class DesktopPluginCalls : public DesktopPlugin, public testing::WithParamInterface<CallCase> {};

TEST_P(DesktopPluginCalls, AnswerAsTheChannelPromises) {
    EXPECT_EQ(call(GetParam().method, GetParam().arguments), GetParam().expected);
}

// The plugin must produce these messages word for word, because replies are compared in full.
const std::string notAMap = "expected a map with `pid`";
const std::string missing = "missing `pid`";
const std::string notAnInt = "`pid` must be an int";
const std::string notPositive = "`pid` must be > 0";

// The int64 rows show that only the low 32 bits are checked: 1<<32 has a low half of 0, 0xffffffff
// has a low half of -1 as int32, and the smallest int64 has a low half of 0, so all three fail as
// not positive.
INSTANTIATE_TEST_SUITE_P(
    Table, DesktopPluginCalls,
    testing::Values(
        CallCase{"resources path", "resourcesPath", {}, MethodResponse::success("resources/64")},
        CallCase{"resources path ignores arguments", "resourcesPath", pidArguments(std::int32_t(5)),
                 MethodResponse::success("resources/64")},
        CallCase{"unknown method", "killEverything", {}, MethodResponse::notImplemented()},
        CallCase{"no arguments", "assignPidToJob", {}, invalidArgs(notAMap)},
        CallCase{"a list", "assignPidToJob", EncodableList{std::int32_t(42)}, invalidArgs(notAMap)},
        CallCase{"a bare number", "assignPidToJob", std::int32_t(42), invalidArgs(notAMap)},
        CallCase{"empty map", "assignPidToJob", EncodableMap{}, invalidArgs(missing)},
        CallCase{"key in other case", "assignPidToJob",
                 EncodableMap{{EncodableValue("PID"), EncodableValue(std::int32_t(42))}},
                 invalidArgs(missing)},
        CallCase{"pid as text", "assignPidToJob", pidArguments("42"), invalidArgs(notAnInt)},
        CallCase{"pid as double", "assignPidToJob", pidArguments(42.0), invalidArgs(notAnInt)},
        CallCase{"pid as bool", "assignPidToJob", pidArguments(true), invalidArgs(notAnInt)},
        CallCase{"pid null", "assignPidToJob", pidArguments({}), invalidArgs(notAnInt)},
        CallCase{"pid zero", "assignPidToJob", pidArguments(std::int32_t(0)),
                 invalidArgs(notPositive)},
        CallCase{"negative pid", "assignPidToJob", pidArguments(std::int32_t(-5)),
                 invalidArgs(notPositive)},
        CallCase{"int64 whose low half is zero", "assignPidToJob",
                 pidArguments(std::int64_t(1) << 32), invalidArgs(notPositive)},
        CallCase{"int64 whose low half is negative", "assignPidToJob",
                 pidArguments(std::int64_t(0xffffffff)), invalidArgs(notPositive)},
        CallCase{"smallest int64", "assignPidToJob",
                 pidArguments(std::numeric_limits<std::int64_t>::min()),
                 invalidArgs(notPositive)}));

// (7 << 32) | child keeps the child's pid in the low half, so both calls name the same process,
// and assigning it a second time still succeeds.
TEST_F(DesktopPlugin, AssignsALiveProcessGivenAsEitherIntegerWidth) {
    test::ChildGuard children;
    const pid_t child = children.add(test::spawnHelper("child"));
    ASSERT_GT(child, 0);
    EXPECT_EQ(call("assignPidToJob", pidArguments(std::int32_t(child))),
              MethodResponse::success(true));
    // Only the low 32 bits of a 64-bit value name the process.
    EXPECT_EQ(call("assignPidToJob", pidArguments((std::int64_t(7) << 32) | child)),
              MethodResponse::success(true));
    // Joining the job does not stop the child; it is still running after both assignments.
    EXPECT_TRUE(test::isRunning(child));
}

TEST_F(DesktopPlugin, AProcessThatIsGoneFailsAndTheJobStaysUsable) {
    test::ChildGuard children;
    // Not given to the guard, because this test ends it itself.
    const pid_t gone = test::spawnHelper("child");
    ASSERT_GT(gone, 0);
    kill(gone, SIGKILL);
    // The child has to be fully gone so that its pid no longer names a process; the plugin's
    // failure then carries ESRCH.
    ASSERT_TRUE(test::waitForExit(gone, std::chrono::seconds(10)));
    EXPECT_EQ(call("assignPidToJob", pidArguments(std::int32_t(gone))), assignFailed(ESRCH));

    // A new child assigned after the failure shows that the failed call left the job usable.
    const pid_t live = children.add(test::spawnHelper("child"));
    ASSERT_GT(live, 0);
    EXPECT_EQ(call("assignPidToJob", pidArguments(std::int32_t(live))),
              MethodResponse::success(true));
}

TEST_F(DesktopPlugin, BytesThatAreNoMethodCallGetAnErrorReply) {
    // Three buffers of different lengths, none of which the codec should accept as a method call.
    const std::vector<channel::ByteBuffer> messages = {
        {},
        {0xff},
        {7, 14, 'a', 's', 's', 'i', 'g', 'n', 'P', 'i', 'd', 'T', 'o', 'J', 'o', 'b', 13, 1, 7},
    };
    for (const channel::ByteBuffer& message : messages) {
        std::optional<channel::ByteBuffer> reply;
        messenger.send("kestova/desktop", message,
                       [&](std::optional<channel::ByteBuffer> r) { reply = std::move(r); });
        // The reply must come back through the callback before send returns; a missing reply stops
        // the test.
        ASSERT_TRUE(reply);
        // The reply is decoded as a method-result envelope, so the plugin's error is read through
        // the same codec as a normal reply.
        const MethodResponse response = channel::StandardMethodCodec::decodeEnvelope(*reply);
        // The debug string of the message shows which input failed.
        EXPECT_EQ(response.kind, MethodResponse::Kind::error) << channel::toDebugString(message);
        EXPECT_EQ(response.error.code, "bad_message");
    }
}

}  // namespace
}  // namespace kestova
