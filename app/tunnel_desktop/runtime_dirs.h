#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace kestova {

// The writable runtime directory, created when missing (a failure to create it is ignored; the
// file operations that follow report it). On Windows "%ProgramData%\Kestova VPS" (with
// "C:\ProgramData" when the variable is unset). Elsewhere $KESTOVA_DATA_DIR when set, else
// "Kestova VPS" in the platform's data folder, kept private to the user: it holds the
// credentials of the current server.
QString windowsWritableDir();

// The folder for what belongs to the signed-in user alone (the kept remote configuration),
// created when missing. On Windows "Kestova VPS" in the user's local application data, since
// every local user can write to the folder under ProgramData; elsewhere the writable directory,
// which is already the user's own.
QString userDataDir();

// The Windows form of the writable directory for a given value of "ProgramData" (absent or
// empty: not set).
QString windowsWritableDirFor(const std::optional<QString>& programData);

// The folder of the running executable, resolved to its full path (on Linux
// $KESTOVA_RESOURCES_DIR overrides it); absent when it cannot be determined.
QCoro::Task<std::optional<QString>> bundledResourcesDir();
std::optional<QString> bundledResourcesDirNow();

}  // namespace kestova
