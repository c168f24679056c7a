#pragma once

#include <QCoroTask>

#include <optional>

#include "channel/encodable_value.h"
#include "channel/method_response.h"

namespace kestova {

// Client of the native tunnel extension on the channel "kestova/vpn". The desktop host
// registers no handler for it, so only the journal call is reachable and it answers false.
class TunnelClient {
public:
    static constexpr const char* channelName = "kestova/vpn";

    // Asks the native side to clear its journal ("journal.clear"). False when no native
    // handler answers or the native side replies with an error; an unreadable or non-boolean
    // reply is an error.
    static QCoro::Task<bool> clearJournal();

private:
    // Runs a channel call; an error reply and a missing native implementation become an
    // absent result, anything else that goes wrong is thrown.
    static QCoro::Task<std::optional<channel::EncodableValue>> _quiet(
        QCoro::Task<channel::MethodResponse> call);
};

}  // namespace kestova
