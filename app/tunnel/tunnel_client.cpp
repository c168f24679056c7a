/*
 * Calls the native tunnel channel and reduces each reply to a plain result: an error reply or a
 * missing handler becomes an absent value, and a malformed reply throws.
 */
#include "tunnel/tunnel_client.h"

#include <stdexcept>

#include "core/platform/platform_channels.h"

namespace kestova {

QCoro::Task<std::optional<channel::EncodableValue>> TunnelClient::_quiet(
    QCoro::Task<channel::MethodResponse> call) {
    channel::MethodResponse response = co_await std::move(call);
    switch (response.kind) {
        case channel::MethodResponse::Kind::success:
            co_return std::move(response.value);
        case channel::MethodResponse::Kind::error:
        case channel::MethodResponse::Kind::notImplemented:
        case channel::MethodResponse::Kind::noHandler:
            co_return std::nullopt;
        case channel::MethodResponse::Kind::invalidReply:
            // invalidReply, and any kind outside the switch, reach the throw, which carries the
            // channel name and the response's description.
            break;
    }
    throw std::runtime_error(std::string(channelName) + ": " + response.describe());
}

QCoro::Task<bool> TunnelClient::clearJournal() {
    const std::optional<channel::EncodableValue> result =
        co_await _quiet(invokePlatformMethod(channelName, "journal.clear"));
    // A successful but null value counts as false, the same as no answer.
    if (!result || result->isNull()) co_return false;
    if (const bool* cleared = result->getIf<bool>()) co_return *cleared;
    // Any other value type is an error, not false.
    throw std::runtime_error(std::string(channelName) +
                             ": journal.clear answered a non-boolean value");
}

}  // namespace kestova
