/*
 * Defines the fixed regular category text and a Server constructor that stores every field as
 * given, without checking or normalizing it.
 */
#include "data/models/server.h"

namespace kestova {

const QString Server::regularCategory = QStringLiteral("Обычные");

Server::Server(QString id, std::optional<QString> node, QString countryCode, QString name,
               QString category, QString host, QString configUrl)
    : m_id(std::move(id)),
      m_node(std::move(node)),
      m_countryCode(std::move(countryCode)),
      m_name(std::move(name)),
      m_category(std::move(category)),
      m_host(std::move(host)),
      m_configUrl(std::move(configUrl)) {}

}  // namespace kestova
