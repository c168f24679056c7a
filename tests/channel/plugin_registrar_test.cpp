/*
 * Tests the C plugin interface. HostPluginRegistrar owns a KestovaPluginRegistrar handle bound to
 * a host BinaryMessenger and a plugin name. PluginRegistrarWrapper is the plugin-side view, built
 * from that handle alone. Calls travel both ways through the shared messenger, and a plugin's
 * handlers and added plugin objects end when the host registrar does. The wrapper checks the
 * handle's version before it is used.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "channel/host_plugin_registrar.h"
#include "channel/method_channel.h"
#include "channel/plugin_registrar_wrapper.h"
#include "support/channel_printers.h"

namespace kestova::channel {
namespace {

// Records its own end, so the test can see when the host destroys it.
class RecordingPlugin : public Plugin {
public:
    // Holds a reference, so the events vector must outlive the plugin; each test declares it
    // before the registrar for that reason.
    explicit RecordingPlugin(std::vector<std::string>& events) : m_events(events) {}
    ~RecordingPlugin() override { m_events.push_back("plugin destroyed"); }

private:
    std::vector<std::string>& m_events;
};

// Returns empty if no reply arrives before invokeMethod returns.
std::optional<MethodResponse> invoke(BinaryMessenger& messenger, const std::string& channel,
                                     const std::string& method) {
    std::optional<MethodResponse> response;
    MethodChannel(messenger, channel).invokeMethod(method, {}, [&](MethodResponse r) {
        response = std::move(r);
    });
    return response;
}

// What a plugin's registration function does, through the C interface only.
void registerEchoPlugin(KestovaPluginRegistrar* handle, std::vector<std::string>& events) {
    PluginRegistrarWrapper registrar(handle);
    // On failure, ASSERT_TRUE in a void function only returns from this function, and the caller
    // carries on with nothing registered.
    ASSERT_TRUE(registrar.isValid());
    MethodChannel(registrar.messenger(), "echo")
        .setMethodCallHandler([&events](const MethodCall& call, const MethodResult& result) {
            events.push_back("call " + call.method);
            result.success(call.method);
        });
    // Ownership of the plugin passes to the registrar, which destroys it when the host registrar
    // ends.
    registrar.addPlugin(std::make_unique<RecordingPlugin>(events));
}

TEST(PluginRegistrar, PluginHandlersAnswerTheHostThroughTheCInterface) {
    BinaryMessenger messenger;
    std::vector<std::string> events;
    {
        HostPluginRegistrar registrar(messenger, "EchoPlugin");
        // The handle exposes the name given to the host registrar as a C string.
        EXPECT_STREQ(registrar.handle()->name, "EchoPlugin");
        registerEchoPlugin(registrar.handle(), events);

        EXPECT_EQ(invoke(messenger, "echo", "hello"), MethodResponse::success("hello"));
        EXPECT_EQ(events, (std::vector<std::string>{"call hello"}));
    }
    // The handler goes first, then the plugin object.
    EXPECT_EQ(invoke(messenger, "echo", "again"), MethodResponse::noHandler());
    EXPECT_EQ(events, (std::vector<std::string>{"call hello", "plugin destroyed"}));
}

TEST(PluginRegistrar, PluginCallsReachHostHandlersAndSeeMissingOnes) {
    BinaryMessenger messenger;
    MethodChannel(messenger, "host")
        .setMethodCallHandler([](const MethodCall& call, const MethodResult& result) {
            result.error("refused", "no " + call.method);
        });
    HostPluginRegistrar registrar(messenger, "Caller");
    PluginRegistrarWrapper plugin(registrar.handle());

    EXPECT_EQ(invoke(plugin.messenger(), "host", "work"),
              MethodResponse::failure({"refused", "no work", {}}));
    // A channel with no handler reports noHandler to the plugin, just as it would to the host.
    EXPECT_EQ(invoke(plugin.messenger(), "nobody", "work"), MethodResponse::noHandler());
}

TEST(PluginRegistrar, APluginThatDropsAReplyStillAnswersNotImplemented) {
    BinaryMessenger messenger;
    HostPluginRegistrar registrar(messenger, "Dropper");
    PluginRegistrarWrapper plugin(registrar.handle());
    // The raw handler drops its BinaryReply without answering; the host caller still gets
    // notImplemented, which is what an empty reply decodes to.
    plugin.messenger().setMessageHandler("drop", [](const ByteBuffer&, BinaryReply) {});
    EXPECT_EQ(invoke(messenger, "drop", "x"), MethodResponse::notImplemented());
}

TEST(PluginRegistrar, WrapperRefusesAnUnknownInterfaceVersion) {
    BinaryMessenger messenger;
    HostPluginRegistrar registrar(messenger, "Old");
    EXPECT_TRUE(PluginRegistrarWrapper(registrar.handle()).isValid());
    // A copy whose version is one past the known interface version must make the wrapper report
    // invalid.
    KestovaPluginRegistrar copy = *registrar.handle();
    copy.version = KESTOVA_PLUGIN_REGISTRAR_VERSION + 1;
    EXPECT_FALSE(PluginRegistrarWrapper(&copy).isValid());
    // A null handle is refused as well.
    EXPECT_FALSE(PluginRegistrarWrapper(nullptr).isValid());
}

}  // namespace
}  // namespace kestova::channel
