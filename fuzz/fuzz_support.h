#pragma once

// Shared by the fuzz targets: a quiet process, property checks that stop the run with the
// failing input, and the one-line rule for the application log.

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/log/app_log_buffer.h"

namespace kestova::fuzz {

// Stops the run: libFuzzer keeps the input that got here as a crash artifact.
[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "property violated: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(condition, what)                    \
    do {                                               \
        if (!(condition)) ::kestova::fuzz::fail(what); \
    } while (false)

// The input as the text a user would paste (invalid UTF-8 replaced, as Qt reads it).
inline QString text(const std::uint8_t* data, std::size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Line separators of any kind, and the control characters that make a terminal or an editor
// start a new line or rewrite one.
inline bool breaksTheLine(QChar c) {
    const char16_t u = c.unicode();
    return u < 0x20 || u == 0x7f || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Every entry the input caused is one line; the log is emptied for the next input.
inline void checkLogLines() {
    auto& buffer = AppLogBuffer::instance();
    for (const AppLogEntry& entry : buffer.snapshot()) {
        const QString line = entry.toPlainText();
        for (QChar c : line) {
            if (breaksTheLine(c)) {
                fail("log entry is not one line: " + line.toStdString());
            }
        }
    }
    buffer.clear();
}

}  // namespace kestova::fuzz
