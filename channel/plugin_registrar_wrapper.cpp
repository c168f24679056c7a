/*
 * Adapts the host's C registrar to the C++ BinaryMessenger interface. For an outgoing send, the
 * reply callback is moved to the heap and passed as userData to onReply, which takes it back and
 * frees it. Each incoming handler is boxed with the registrar's sendReply in a ChannelHandler,
 * handed to the host, and freed by releaseHandler. onMessage turns each host message into a
 * ByteBuffer and a one-shot reply. Plugin objects pass to the host with destroyPlugin as their
 * deleter. Every function the host calls is noexcept and catches all exceptions, since the
 * boundary is C.
 */
#include "channel/plugin_registrar_wrapper.h"

namespace kestova::channel {

namespace {

// Holds the registrar's sendReply pointer itself, so that onMessage can answer without reaching
// the registrar.
struct ChannelHandler {
    BinaryMessageHandler handler;
    void (*sendReply)(KestovaMessageReply*, const std::uint8_t*, std::size_t);
};

void onMessage(const std::uint8_t* message, std::size_t size, KestovaMessageReply* reply,
               void* userData) noexcept {
    // userData is the ChannelHandler released in setMessageHandler, and it remains the host's to
    // free.
    auto* channel = static_cast<ChannelHandler*>(userData);
    auto sendReply = channel->sendReply;
    try {
        // The guard answers "not implemented" if the handler drops the reply or throws, so
        // the host's pending reply is always consumed.
        BinaryReply answer = BinaryMessenger::replyOnce(
            [sendReply, reply](ByteBuffer bytes) { sendReply(reply, bytes.data(), bytes.size()); });
        // The copy belongs to the handler, so it stays valid if the handler answers later.
        const ByteBuffer bytes(message, message + size);
        channel->handler(bytes, std::move(answer));
    } catch (...) {
        // Already answered by the guard; nothing may unwind into the host.
    }
}

void releaseHandler(void* userData) noexcept {
    delete static_cast<ChannelHandler*>(userData);
}

void onReply(int handled, const std::uint8_t* reply, std::size_t size, void* userData) noexcept {
    // Taking ownership first frees the callback on every path: an empty callback, a normal return,
    // and a throw.
    std::unique_ptr<BinaryReplyCallback> callback(static_cast<BinaryReplyCallback*>(userData));
    try {
        if (!*callback) return;
        // A zero handled flag becomes nullopt, which MethodChannel reports as noHandler.
        if (!handled) {
            (*callback)(std::nullopt);
        } else {
            (*callback)(ByteBuffer(reply, reply + size));
        }
    } catch (...) {
        // Nothing may unwind into the host.
    }
}

void destroyPlugin(void* plugin) noexcept {
    // Plugin has a virtual destructor, so deleting through the base destroys the derived object.
    delete static_cast<Plugin*>(plugin);
}

}  // namespace

class PluginRegistrarWrapper::Messenger : public BinaryMessenger {
public:
    explicit Messenger(KestovaPluginRegistrar* registrar) : m_registrar(registrar) {}

    void send(const std::string& channel, const ByteBuffer& message,
              BinaryReplyCallback onReply) override {
        // Released to the host as userData. onReply reclaims the callback and deletes it.
        auto callback = std::make_unique<BinaryReplyCallback>(std::move(onReply));
        m_registrar->send(m_registrar, channel.c_str(), message.data(), message.size(),
                          &channel::onReply, callback.release());
    }

    void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) override {
        // Removing a handler passes no userData, so no release function is needed.
        if (!handler) {
            m_registrar->setMessageHandler(m_registrar, channel.c_str(), nullptr, nullptr, nullptr);
            return;
        }
        // Released to the host, which hands it to onMessage for each message and to releaseHandler
        // when done.
        auto state = std::make_unique<ChannelHandler>(
            ChannelHandler{std::move(handler), m_registrar->sendReply});
        m_registrar->setMessageHandler(m_registrar, channel.c_str(), &onMessage, state.release(),
                                       &releaseHandler);
    }

private:
    KestovaPluginRegistrar* m_registrar;
};

PluginRegistrarWrapper::PluginRegistrarWrapper(KestovaPluginRegistrar* registrar)
    : m_registrar(registrar), m_messenger(std::make_unique<Messenger>(registrar)) {}

// Defined here, where Messenger is a complete type, so the unique_ptr can delete it.
PluginRegistrarWrapper::~PluginRegistrarWrapper() = default;

bool PluginRegistrarWrapper::isValid() const {
    // Messenger and addPlugin call through these pointers without null checks. This function is
    // the only place they are checked.
    return m_registrar && m_registrar->version == KESTOVA_PLUGIN_REGISTRAR_VERSION &&
           m_registrar->setMessageHandler && m_registrar->sendReply && m_registrar->send &&
           m_registrar->addPlugin;
}

BinaryMessenger& PluginRegistrarWrapper::messenger() {
    return *m_messenger;
}

void PluginRegistrarWrapper::addPlugin(std::unique_ptr<Plugin> plugin) {
    // A null plugin is ignored. Otherwise ownership passes to the host.
    if (!plugin) return;
    m_registrar->addPlugin(m_registrar, plugin.release(), &destroyPlugin);
}

}  // namespace kestova::channel
