#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "tunnel/desktop_tunnel_exception.h"
#include "tunnel/desktop_tunnel_status.h"

#include "links/xray_profile.h"
#include "support/engine_sandbox.h"
#include "support/qt_printers.h"

// Readable gtest output for the engine's status.

namespace kestova {
inline void PrintTo(const DesktopTunnelStatus& status, std::ostream* os) {
    *os << status.toString().toStdString();
}
}  // namespace kestova

namespace kestova::test {

// Names each case of a parameterised test after its `name` member.
struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return std::string(info.param.name);
    }
};

// A server link on the loopback address, and the core profile made from it.
inline const QString loopbackLink = QStringLiteral(
    "vless://0f4c2b1a-7d3e-4c55-9a61-2b8f0e3d4c11@127.0.0.1:443?type=tcp&security=none#Test");
inline QString loopbackProfile() {
    return XrayProfile::fromLink(loopbackLink);
}

// The calls of one service tool the sandbox recorded, in order.
inline QStringList callsOf(const EngineSandbox& sandbox, const QString& tool) {
    QStringList calls;
    for (const QString& call : sandbox.toolCalls()) {
        if (call.startsWith(tool + ' ')) calls << call;
    }
    return calls;
}

inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline nlohmann::ordered_json readJson(const QString& path) {
    return nlohmann::ordered_json::parse(readAll(path).toStdString());
}

inline bool containsLine(const QStringList& lines, const QString& line) {
    return lines.contains(line);
}

// The DesktopTunnelException a call throws, or nothing (any other error is rethrown).
inline std::optional<DesktopTunnelException> tunnelFailure(const std::function<void()>& call) {
    try {
        call();
    } catch (const DesktopTunnelException& error) {
        return error;
    }
    return std::nullopt;
}

// The last `count` lines of a service log as the engine reads them.
inline QString logTail(const QString& path, int count = 15) {
    QStringList lines = QString::fromUtf8(readAll(path)).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines.mid(std::max<qsizetype>(0, lines.size() - count)).join('\n');
}

}  // namespace kestova::test
