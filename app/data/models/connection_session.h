#pragma once

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

namespace kestova {

// One completed VPN session of the connection history.
struct ConnectionSession {
    QString name;
    QString cc;
    QDateTime at;  // local time the link became connected
    std::chrono::milliseconds duration{0};

    nlohmann::ordered_json toJson() const;
    // Absent when "at" is missing or unreadable; throws on members of the wrong type.
    static std::optional<ConnectionSession> fromJson(const nlohmann::json& object);

    bool operator==(const ConnectionSession&) const = default;
};

// "2026-12-14T09:05:07.123" (plus three microsecond digits when they are not zero) in local time.
QString localIsoTimestamp(const QDateTime& time);

}  // namespace kestova
