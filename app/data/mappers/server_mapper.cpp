/*
 * Turns a stored link text into a catalog Server by parsing it as a ConfigLink, splitting its
 * remark into country code, name and category, and building an identity from scheme name, host,
 * port and an optional node name. ListBuilder runs each link through fromConfigUrl and keeps only
 * the first server per id; fromSubscription uses it for a whole list. withDisplayName goes the
 * other way: it rewrites only the name inside the remark and keeps the "cc:" prefix and the
 * "&category" suffix.
 */
#include "data/mappers/server_mapper.h"

#include <QSet>

#include "core/log/log_service.h"
#include "data/config_link.h"
#include "links/link_codec.h"

namespace kestova {

namespace {

const QString untitled = QStringLiteral("Untitled");

// The remark as text: percent-decoded ("+" stays "+") and trimmed, the raw text when it does
// not decode.
QString decodeRemark(const ConfigLink& link) {
    // A remark the payload already holds is returned as is, without the trimming applied to the
    // raw remark below.
    if (const QString* remark = link.payloadRemark()) return *remark;  // decoded already
    const std::optional<QString> raw = link.rawRemark();
    if (!raw) return {};
    return codec::percentDecode(*raw, codec::PlusSign::literal).value_or(*raw).trimmed();
}

struct Labels {
    QString countryCode;
    QString name;
    QString category;
};

// [cc ":"] name ["&" category], the category split off at the last "&".
Labels splitRemark(QStringView remark) {
    Labels labels;
    QStringView base = remark;
    labels.category = Server::regularCategory;
    // Example: "de:Berlin & Premium" gives base "de:Berlin" and category "Premium"; a blank
    // suffix, or one equal to the regular category in any letter case, keeps
    // Server::regularCategory. The size test skips lower-casing when the lengths already differ.
    if (const qsizetype amp = remark.lastIndexOf(u'&'); amp >= 0) {
        base = remark.first(amp).trimmed();
        const QStringView candidate = remark.sliced(amp + 1).trimmed();
        static const QString regularLower = Server::regularCategory.toLower();
        if (!candidate.isEmpty() && (candidate.size() != regularLower.size() ||
                                     candidate.toString().toLower() != regularLower)) {
            labels.category = candidate.toString();
        }
    }
    // A base that is only "cc:" counts as a prefix without a name, like "cc:" and blanks.
    QStringView name;
    // The prefix counts only when the first ":" is at index 2, so "us:Name" gives code "us", while
    // "usa:Name" keeps the whole text as the name. A prefix followed by a blank name sets no code,
    // and the name becomes "Untitled".
    if (base.indexOf(u':') == 2) {
        name = base.sliced(3).trimmed();
        if (!name.isEmpty()) labels.countryCode = base.first(2).toString().toLower();
    } else {
        name = base.trimmed();
    }
    labels.name = name.isEmpty() ? untitled : name.toString();
    return labels;
}

}  // namespace

std::optional<Server> ServerMapper::fromConfigUrl(const QString& text, const ServerNodes& nodes) {
    const auto link = ConfigLink::parse(text);
    if (!link) {
        logger().warning(QStringLiteral("ServerMapper: failed to parse config URL"));
        return std::nullopt;
    }
    // These rejections are silent, unlike the parse failure above.
    if (link->host().isEmpty() || link->userInfo().trimmed().isEmpty()) return std::nullopt;

    Labels labels = splitRemark(decodeRemark(*link));
    QString configUrl = link->toRawLink();
    std::optional<QString> node;
    // Node maps are keyed by the canonical text, so the lookup uses toRawLink rather than the
    // input; a node name that is blank after trimming counts as no node.
    if (const auto it = nodes.constFind(configUrl); it != nodes.cend()) {
        const QString name = it->trimmed().toLower();
        if (!name.isEmpty()) node = name;
    }
    const QString kind = link->scheme().name();
    const QString port = QString::number(link->port());
    QString id;
    // The reserve counts two "|" separators, or three with a node. The host is lower-cased in the
    // id only, so the same host in any letter case yields one id, while Server keeps the host as
    // written.
    id.reserve(kind.size() + link->host().size() + port.size() + (node ? node->size() + 3 : 2));
    id += kind;
    id += u'|';
    id += link->host().toLower();
    id += u'|';
    id += port;
    if (node) {
        id += u'|';
        id += *node;
    }
    return Server(std::move(id), std::move(node), std::move(labels.countryCode),
                  std::move(labels.name), std::move(labels.category), link->host(),
                  std::move(configUrl));
}

ServerMapper::ListBuilder::ListBuilder(const ServerNodes& nodes, qsizetype expected)
    : m_nodes(nodes) {
    m_servers.reserve(expected);
    m_seen.reserve(expected);
}

bool ServerMapper::ListBuilder::add(const QString& link) {
    auto server = fromConfigUrl(link, m_nodes);
    if (!server) return false;
    // QSet::insert reports nothing, so comparing sizes before and after shows whether the id was
    // new.
    const qsizetype before = m_seen.size();
    m_seen.insert(server->id());
    if (m_seen.size() == before) return false;  // an id seen before: the first one stays
    m_servers.append(std::move(*server));
    return true;
}

QList<Server> ServerMapper::fromSubscription(const QStringList& links, const ServerNodes& nodes) {
    ListBuilder builder(nodes, links.size());
    for (const QString& link : links) builder.add(link);
    return builder.take();
}

QString ServerMapper::canonical(const QString& link) {
    const auto parsed = ConfigLink::parse(link);
    // A link that does not parse keeps its text as key; fromConfigUrl rejects such a link before
    // it looks up any node.
    return parsed ? parsed->toRawLink() : link;
}

std::optional<QString> ServerMapper::withDisplayName(const QString& text, const QString& name) {
    const auto link = ConfigLink::parse(text);
    if (!link) return std::nullopt;
    if (name.isEmpty()) return link->toRawLink();

    const QString remark = link->remark();
    // Example: remark "de:Old&Premium" with name "New" gives "de:New&Premium". The prefix test
    // matches splitRemark, so the code survives the round trip.
    const QString prefix = remark.indexOf(u':') == 2 ? remark.first(3) : QString();
    QString suffix;
    if (const qsizetype amp = remark.lastIndexOf(u'&'); amp >= 0) {
        suffix = remark.sliced(amp);
    } else if (name.contains(u'&')) {
        // Keeps a name with "&" whole: the last "&" of the remark now starts the category.
        suffix = u'&' + Server::regularCategory;
    }
    return link->withRemark(prefix + name + suffix).toRawLink();
}

}  // namespace kestova
