#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace kestova {

// The version of the xray core shipped with the client, as three dot-separated numbers, read
// from the build's core version text.
class CoreVersion {
public:
    // The process's answer: remembered once found; an unreadable text is searched (and warned
    // about) again on every call.
    static QCoro::Task<std::optional<QString>> get();

    // The same rule over another source of the version text, with a memory of its own.
    explicit CoreVersion(std::function<QString()> source);
    QCoro::Task<std::optional<QString>> read();

private:
    std::function<QString()> m_source;
    std::optional<QString> m_found;
};

}  // namespace kestova
