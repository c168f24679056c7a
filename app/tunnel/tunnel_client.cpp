#include "tunnel/tunnel_client.h"

namespace kestova {

QCoro::Task<bool> TunnelClient::clearJournal() {
    // The desktop registers no "kestova/vpn" handler.
    co_return false;
}

}  // namespace kestova
