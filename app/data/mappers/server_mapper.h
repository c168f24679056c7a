#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <type_traits>

#include "data/models/server.h"

namespace kestova {

// Node names of a subscription's links, keyed by the canonical link (ServerMapper::canonical).
using ServerNodes = QHash<QString, QString>;

// Derives catalog servers from stored link texts; everything shown about a server comes from
// its link's remark: [two-character country code ":"] name ["&" category].
class ServerMapper {
public:
    // nullopt for a link that does not parse (logged as a warning), has no host or has a blank
    // user-info.
    static std::optional<Server> fromConfigUrl(const QString& link, const ServerNodes& nodes = {});

    // One server per link, in order; unmappable links skipped, later duplicates by id dropped.
    static QList<Server> fromSubscription(const QStringList& links, const ServerNodes& nodes = {});

    // For a subscription object with `servers` and `serverNodes` (members or accessors).
    template <typename Subscription>
    static QList<Server> fromSubscription(const Subscription& subscription) {
        return fromSubscription(detail::servers(subscription), detail::nodes(subscription));
    }
    template <typename Subscription>
    static std::optional<Server> fromStored(const QString& link, const Subscription& subscription) {
        return fromConfigUrl(link, detail::nodes(subscription));
    }

    // The canonical form of a link, or the text unchanged when it does not parse.
    static QString canonical(const QString& link);

    // The link with the name inside its remark replaced (country prefix and category kept), in
    // canonical form; an empty name leaves the remark as it is. nullopt when it does not parse.
    static std::optional<QString> withDisplayName(const QString& link, const QString& name);

    // Maps links one at a time into a catalog's server list, as fromSubscription does, so that a
    // long list can be mapped in slices.
    class ListBuilder {
    public:
        explicit ListBuilder(const ServerNodes& nodes, qsizetype expected = 0);
        // Whether the link added a server (it maps, and its id is new).
        bool add(const QString& link);
        const QList<Server>& servers() const { return m_servers; }
        QList<Server> take() { return std::move(m_servers); }

    private:
        const ServerNodes& m_nodes;
        QList<Server> m_servers;
        QSet<QString> m_seen;
    };

private:
    // Adapters for the subscription type: its list of links and its node map, whether they are
    // members or accessors and whichever Qt or standard containers they are.
    struct detail {
        template <typename List>
        static QStringList toList(const List& list) {
            if constexpr (std::is_convertible_v<const List&, const QStringList&>) {
                return list;
            } else {
                return QStringList(list.begin(), list.end());
            }
        }
        template <typename Map>
        static ServerNodes toNodes(const Map& map) {
            if constexpr (std::is_convertible_v<const Map&, const ServerNodes&>) {
                return map;
            } else {
                ServerNodes out;
                for (auto it = map.begin(); it != map.end(); ++it) {
                    if constexpr (requires { it.key(); }) {
                        out.insert(it.key(), it.value());
                    } else {
                        out.insert(it->first, it->second);
                    }
                }
                return out;
            }
        }
        template <typename S>
        static QStringList servers(const S& s) {
            if constexpr (requires { s.servers(); }) {
                return toList(s.servers());
            } else {
                return toList(s.servers);
            }
        }
        template <typename S>
        static ServerNodes nodes(const S& s) {
            if constexpr (requires { s.serverNodes(); }) {
                return toNodes(s.serverNodes());
            } else {
                return toNodes(s.serverNodes);
            }
        }
    };
};

}  // namespace kestova
