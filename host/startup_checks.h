#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kestova::host {

// Why the program cannot show a window here, as one line for the terminal; nothing when a
// display is available. `platform` is the requested Qt platform ("-platform" or
// QT_QPA_PLATFORM, possibly a ";"-separated list of choices), empty for the default.
std::optional<QString> missingDisplay(const QString& platform, const QString& display,
                                      const QString& waylandDisplay);

// The requested Qt platform of this start: the "-platform" argument, else QT_QPA_PLATFORM.
QString requestedPlatform(int argc, char** argv);

// A command-line argument as text; empty when it is not valid UTF-8.
QString decodeArgument(const QByteArray& argument);

// The longest link the program takes, in UTF-8 bytes.
constexpr qsizetype maxLinkBytes = 64 * 1024;

// The link among the program's arguments (without the program name, Qt's own options already
// taken out): the first non-empty one that is not an option. Nothing when there is none or
// when it is longer than maxLinkBytes (no link of ours is that long).
std::optional<QString> linkArgument(const QStringList& arguments);

}  // namespace kestova::host
