/*
 * Connects plugins that speak the C registrar interface to the host's BinaryMessenger. The
 * constructor fills a C struct with pointers to static noexcept functions, which find this object
 * again through the struct's host pointer. A plugin's handler is wrapped in a ForeignHandler; each
 * incoming message gets a heap-allocated reply handle, which the plugin gives back to sendReplyC
 * to answer and free it. The registrar records the channels and plugin objects the plugin installs
 * so that its destructor can remove and destroy them, and every entry point catches exceptions so
 * none unwinds into plugin code.
 */
#include "channel/host_plugin_registrar.h"

// The opaque reply handle of the C interface.
struct KestovaMessageReply {
    // The once-wrapped reply from the messenger, so answering through this handle has the same
    // once-only rules as a native reply.
    kestova::channel::BinaryReply reply;
};

namespace kestova::channel {

namespace {

// The plugin's handler of one channel; releases the plugin's user data when the messenger
// lets go of it.
class ForeignHandler {
public:
    ForeignHandler(KestovaMessageCallback callback, void* userData, void (*release)(void*))
        : m_callback(callback), m_userData(userData), m_release(release) {}
    ForeignHandler(const ForeignHandler&) = delete;
    ForeignHandler& operator=(const ForeignHandler&) = delete;
    // Runs when the last shared pointer, held by the messenger's handler lambda, is dropped: when
    // the channel's handler is replaced or removed, or when the messenger goes away.
    ~ForeignHandler() {
        if (m_release) m_release(m_userData);
    }

    void call(const ByteBuffer& message, BinaryReply reply) const {
        // Ownership of the handle passes to the plugin, and it is freed only by sendReplyC.
        auto* handle = new KestovaMessageReply{std::move(reply)};
        m_callback(message.data(), message.size(), handle, m_userData);
    }

private:
    KestovaMessageCallback m_callback;
    void* m_userData;
    void (*m_release)(void*);
};

}  // namespace

HostPluginRegistrar::HostPluginRegistrar(BinaryMessenger& messenger, std::string name)
    : m_messenger(messenger), m_name(std::move(name)) {
    m_registrar.version = KESTOVA_PLUGIN_REGISTRAR_VERSION;
    // m_name is a member that never changes, so this pointer stays valid as long as the registrar.
    m_registrar.name = m_name.c_str();
    // The static functions below recover this object from this pointer, through self().
    m_registrar.host = this;
    m_registrar.setMessageHandler = &HostPluginRegistrar::setMessageHandlerC;
    m_registrar.sendReply = &HostPluginRegistrar::sendReplyC;
    m_registrar.send = &HostPluginRegistrar::sendC;
    m_registrar.addPlugin = &HostPluginRegistrar::addPluginC;
}

HostPluginRegistrar::~HostPluginRegistrar() {
    // Handlers are removed before plugins are destroyed, so no message reaches a destroyed plugin
    // object; plugins are destroyed in reverse order of addition.
    for (const std::string& channel : m_channels) m_messenger.setMessageHandler(channel, nullptr);
    for (auto it = m_plugins.rbegin(); it != m_plugins.rend(); ++it) {
        if (it->destroy) it->destroy(it->plugin);
    }
}

HostPluginRegistrar& HostPluginRegistrar::self(KestovaPluginRegistrar* registrar) {
    // Precondition: registrar is the handle() of a live HostPluginRegistrar.
    return *static_cast<HostPluginRegistrar*>(registrar->host);
}

void HostPluginRegistrar::setMessageHandlerC(KestovaPluginRegistrar* registrar, const char* channel,
                                             KestovaMessageCallback callback, void* userData,
                                             void (*releaseUserData)(void*)) noexcept {
    if (!registrar || !channel) return;
    try {
        HostPluginRegistrar& host = self(registrar);
        // A null callback removes the channel. No handler takes the user data in that case, so it
        // is released at once.
        if (!callback) {
            host.m_messenger.setMessageHandler(channel, nullptr);
            host.m_channels.erase(channel);
            if (releaseUserData) releaseUserData(userData);
            return;
        }
        // The lambda's copies of the std::function all share this one handler, so the user data is
        // released exactly once.
        auto handler = std::make_shared<ForeignHandler>(callback, userData, releaseUserData);
        host.m_messenger.setMessageHandler(channel,
                                           [handler](const ByteBuffer& message, BinaryReply reply) {
                                               handler->call(message, std::move(reply));
                                           });
        // Recorded so the destructor removes it; the set ignores a channel installed more than
        // once.
        host.m_channels.insert(channel);
    } catch (...) {
        // Nothing may unwind into the plugin; the channel simply stays without a handler.
    }
}

void HostPluginRegistrar::sendReplyC(KestovaMessageReply* reply, const std::uint8_t* data,
                                     std::size_t size) noexcept {
    if (!reply) return;
    try {
        ByteBuffer bytes;
        // A null pointer or size 0 gives an empty buffer, which the reply contract reads as "not
        // implemented".
        if (data && size) bytes.assign(data, data + size);
        reply->reply(std::move(bytes));
    } catch (...) {
        // The sender's own callback failed; the plugin cannot do anything about it.
    }
    // The handle is freed after its single use, so each handle may be passed here only once.
    delete reply;
}

void HostPluginRegistrar::sendC(KestovaPluginRegistrar* registrar, const char* channel,
                                const std::uint8_t* message, std::size_t size,
                                KestovaReplyCallback callback, void* userData) noexcept {
    if (!registrar || !channel) return;
    try {
        ByteBuffer bytes;
        // The bytes are copied, so the plugin's buffer only has to stay valid for this call.
        if (message && size) bytes.assign(message, message + size);
        self(registrar).m_messenger.send(
            channel, bytes, [callback, userData](std::optional<ByteBuffer> reply) {
                if (!callback) return;
                // Status 0 with no data means no handler was registered; status 1 carries the
                // reply, which may have size 0.
                if (!reply) {
                    callback(0, nullptr, 0, userData);
                } else {
                    // reply is owned by this lambda, so the data pointer is valid only for the
                    // duration of the callback.
                    callback(1, reply->data(), reply->size(), userData);
                }
            });
    } catch (...) {
        // As above: nothing unwinds into the plugin.
    }
}

void HostPluginRegistrar::addPluginC(KestovaPluginRegistrar* registrar, void* plugin,
                                     void (*destroyPlugin)(void*)) noexcept {
    if (!registrar || !plugin) return;
    try {
        // The destroy function may be null; the destructor then only forgets the plugin.
        self(registrar).m_plugins.push_back({plugin, destroyPlugin});
    } catch (...) {
        // The registrar could not take ownership, so the plugin object is destroyed here rather
        // than kept by no one.
        if (destroyPlugin) destroyPlugin(plugin);
    }
}

}  // namespace kestova::channel
