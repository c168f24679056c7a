/*
 * Runs the start-up checks: whether a display exists for the requested Qt platform, which platform
 * this start asked for, and which argument is the link. requestedPlatform's result feeds
 * missingDisplay together with the display variables. decodeArgument turns raw bytes into text,
 * and linkArgument picks the first argument that is not an option.
 */
#include "startup_checks.h"

#include <QStringDecoder>

#include <cstring>

namespace kestova::host {

std::optional<QString> missingDisplay(const QString& platform, const QString& display,
                                      const QString& waylandDisplay) {
    const QString message = QStringLiteral(
        "KestovaVPS needs a display and found none (DISPLAY and WAYLAND_DISPLAY are unset); start "
        "it in a desktop session or set QT_QPA_PLATFORM=offscreen.");
    if (platform.trimmed().isEmpty()) {
        // With no platform requested, either display variable is enough; the message is returned
        // only when both are empty.
        if (display.isEmpty() && waylandDisplay.isEmpty()) return message;
        return std::nullopt;
    }
    // Qt tries the listed platforms in order; one usable choice is enough.
    for (const QString& choice : platform.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Options after ':' are dropped, so "wayland-egl:x" yields "wayland-egl", which the prefix
        // test below matches.
        const QString name = choice.section(QLatin1Char(':'), 0, 0).trimmed();
        if (name == QLatin1String("xcb")) {
            if (!display.isEmpty()) return std::nullopt;
        } else if (name.startsWith(QLatin1String("wayland"))) {
            if (!waylandDisplay.isEmpty()) return std::nullopt;
        } else if (!name.isEmpty()) {
            return std::nullopt;  // offscreen, minimal, eglfs, …: no display server needed
        }
    }
    // Reached when every choice needs an unset display, e.g. "xcb" with DISPLAY empty, or the list
    // holds only empty names.
    return message;
}

QString requestedPlatform(int argc, char** argv) {
    // The bound i + 1 < argc skips a trailing "-platform" that has no value; the first occurrence
    // wins.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0) return QString::fromLocal8Bit(argv[i + 1]);
    }
    return qEnvironmentVariable("QT_QPA_PLATFORM");
}

QString decodeArgument(const QByteArray& argument) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(argument);
    // Any invalid sequence empties the whole result rather than returning partly replaced text.
    if (decoder.hasError()) return {};
    return text;
}

std::optional<QString> linkArgument(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        if (argument.isEmpty() || argument.startsWith(QLatin1Char('-'))) continue;
        // The length is measured in UTF-8 bytes, and a first candidate that is too long ends the
        // search without trying later arguments.
        if (argument.toUtf8().size() > maxLinkBytes) return std::nullopt;
        return argument;
    }
    return std::nullopt;
}

}  // namespace kestova::host
