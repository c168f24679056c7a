#pragma once

#include <QString>

namespace kestova {

// Whether the VPN state holder the screens share reports a connected link.
bool isVpnConnected();

// The message after a change that a running connection only picks up on its next start:
// `restart` when the VPN was connected before the change, else `applied`.
void showConfigApplySnackBar(bool wasConnected, const QString& applied, const QString& restart);

}  // namespace kestova
