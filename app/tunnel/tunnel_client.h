#pragma once

#include <QCoroTask>

namespace kestova {

// Calls of the native channel "kestova/vpn".
class TunnelClient {
public:
    // Asks the native side to clear its journal ("journal.clear"). False when no native handler
    // answers (the desktop registers none) or it refuses.
    static QCoro::Task<bool> clearJournal();
};

}  // namespace kestova
