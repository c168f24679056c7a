#include "core/platform/platform_channels.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <memory>

#include "channel/method_channel.h"

namespace kestova {

namespace {
channel::BinaryMessenger* g_platformMessenger = nullptr;
}

channel::BinaryMessenger* platformMessenger() {
    return g_platformMessenger;
}

void setPlatformMessenger(channel::BinaryMessenger* messenger) {
    g_platformMessenger = messenger;
}

QCoro::Task<channel::MethodResponse> invokePlatformMethod(std::string channelName,
                                                          std::string method,
                                                          channel::EncodableValue arguments) {
    channel::BinaryMessenger* messenger = platformMessenger();
    if (!messenger) co_return channel::MethodResponse::noHandler();

    // The reply may come before invokeMethod returns or later from the event loop; a future
    // covers both without this frame having to outlive the callback.
    auto promise = std::make_shared<QPromise<channel::MethodResponse>>();
    QFuture<channel::MethodResponse> future = promise->future();
    promise->start();
    channel::MethodChannel(*messenger, channelName)
        .invokeMethod(method, arguments, [promise](channel::MethodResponse response) {
            promise->addResult(std::move(response));
            promise->finish();
        });
    co_return co_await future;
}

}  // namespace kestova
