#include "data/models/connection_session.h"

#include <cmath>
#include <stdexcept>

namespace kestova {

QString localIsoTimestamp(const QDateTime& time) {
    // QDateTime keeps milliseconds only, so the microsecond digits are always zero and left out.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

nlohmann::ordered_json ConnectionSession::toJson() const {
    nlohmann::ordered_json object;
    object["name"] = name.toStdString();
    object["cc"] = cc.toStdString();
    object["at"] = localIsoTimestamp(at).toStdString();
    object["sec"] =
        std::chrono::duration_cast<std::chrono::seconds>(duration).count();  // truncates
    return object;
}

std::optional<ConnectionSession> ConnectionSession::fromJson(const nlohmann::json& object) {
    auto text = [&object](const char* key) -> QString {
        if (!object.contains(key) || object[key].is_null()) return {};
        return QString::fromStdString(object[key].get<std::string>());  // throws on other types
    };
    if (!object.contains("at") || object["at"].is_null()) return std::nullopt;
    const QString atText = text("at");
    QDateTime at = QDateTime::fromString(atText, Qt::ISODateWithMs);
    if (!at.isValid()) at = QDateTime::fromString(atText, Qt::ISODate);
    if (!at.isValid()) return std::nullopt;
    ConnectionSession session;
    session.name = text("name");
    session.cc = text("cc");
    session.at = at.toLocalTime();
    if (object.contains("sec") && !object["sec"].is_null()) {
        const auto& sec = object["sec"];
        if (!sec.is_number()) throw std::invalid_argument("sec must be a number");
        const double seconds = std::trunc(sec.get<double>());
        // Beyond what a duration in milliseconds holds (or not a number at all) the entry is
        // damaged; converting such a value would be undefined.
        constexpr double limit = 9.2e15;  // seconds; a little below what milliseconds hold
        if (!(std::abs(seconds) <= limit)) throw std::invalid_argument("sec is out of range");
        session.duration = std::chrono::seconds(static_cast<qint64>(seconds));
    }
    return session;
}

}  // namespace kestova
