#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

#include "links/link_log.h"

namespace kestova::test {

// "vmess://" + standard base64 of the JSON text, as vmess share links are written.
inline QString vmessLink(const std::string& json) {
    return QStringLiteral("vmess://") +
           QString::fromLatin1(QByteArray::fromStdString(json).toBase64());
}

// Parses an expected document written in a test and renders it for comparison: comparing two
// renderings checks member order and values, and a failure shows both documents.
inline std::string pretty(const std::string& json) {
    return nlohmann::ordered_json::parse(json).dump(2);
}

// Collects every linkLog message while alive.
class LinkLogRecorder {
public:
    LinkLogRecorder() : m_scope([this](const QString& message) { m_messages << message; }) {}
    const QStringList& messages() const { return m_messages; }

private:
    QStringList m_messages;
    ScopedLinkLog m_scope;
};

}  // namespace kestova::test

#include "support/qt_printers.h"
