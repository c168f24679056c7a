#include "data/config_link.h"

#include <QHash>
#include <QList>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <iterator>
#include <string_view>

#include "links/flat_json_reader.h"
#include "links/json_text.h"
#include "links/link_codec.h"

namespace kestova {

using nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace {

struct Kind {
    LinkScheme scheme;
    QStringView prefix;
};

constexpr Kind serverKinds[] = {{LinkScheme::vless, u"vless://"},
                                {LinkScheme::vmess, u"vmess://"},
                                {LinkScheme::trojan, u"trojan://"},
                                {LinkScheme::shadowsocks, u"ss://"}};

// Form-style decoding ("+" is a blank) with the undecodable text kept as it is.
QString percentDecode(QStringView text) {
    return codec::percentDecode(text, codec::PlusSign::blank).value_or(text.toString());
}

// Only ASCII letters fold: the prefixes are ASCII, and Unicode folding would let look-alike
// letters through and change lengths.
bool startsWithIgnoringAsciiCase(QStringView text, QStringView prefix) {
    if (text.size() < prefix.size()) return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        char16_t c = text[i].unicode();
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        if (c != prefix[i].unicode()) return false;
    }
    return true;
}

namespace vmess {
// The payload members the catalog reads, by their position in the names of parseVmessJson.
enum Member { add, port, id, ps, net, tls, sni, fp, host, path, type, alpn, aid, scy, memberCount };
}  // namespace vmess

// The canonical form's members after "id", in written order: each is the query value (decoded),
// or the fallback when that is missing or empty.
struct VmessQueryMember {
    std::string_view head;  // separator, quoted name and colon, as written
    vmess::Member field;
    const char16_t* queryKey;
    const char16_t* fallback;
};
constexpr VmessQueryMember vmessQueryMembers[] = {
    {R"(,"aid":)", vmess::aid, u"aid", u"0"},
    {R"(,"scy":)", vmess::scy, u"scy", u"auto"},
    {R"(,"net":)", vmess::net, u"type", u"tcp"},
    {R"(,"type":)", vmess::type, u"headerType", u"none"},
    {R"(,"host":)", vmess::host, u"host", u""},
    {R"(,"path":)", vmess::path, u"path", u""},
    {R"(,"tls":)", vmess::tls, u"security", u""},
    {R"(,"sni":)", vmess::sni, u"sni", u""},
    {R"(,"alpn":)", vmess::alpn, u"alpn", u""},
    {R"(,"fp":)", vmess::fp, u"fp", u""}};

// Most texts have no blanks at their ends; those skip the library's trimming call. The test is
// wide (control characters, everything from U+1680 on): trimming what it lets through changes
// nothing.
inline bool mayBeBlank(char16_t c) {
    return c <= u' ' || c == 0x85 || c == 0xA0 || c >= 0x1680;
}
inline bool hasBlankEnds(QStringView text) {
    return !text.isEmpty() &&
           (mayBeBlank(text.front().unicode()) || mayBeBlank(text.back().unicode()));
}
QStringView trimmedView(QStringView text) {
    return hasBlankEnds(text) ? text.trimmed() : text;
}

// percentEncode, sharing the text itself when no character needs encoding (most payload
// values: "ws", "tls", host names).
QString percentEncodedValue(const QString& text) {
    const bool plain = std::all_of(text.begin(), text.end(),
                                   [](QChar c) { return codec::keptByPercentEncode(c.unicode()); });
    return plain ? text : codec::percentEncode(text);
}

// "vmess://" and the standard base64 (with padding) of the bytes, written straight into the
// link text: every twelve bits give two characters from one table entry.
QString vmessLinkText(std::string_view bytes) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static const std::array<char16_t[2], 4096> pairs = [] {
        std::array<char16_t[2], 4096> table{};
        for (size_t v = 0; v < table.size(); ++v) {
            table[v][0] = char16_t(alphabet[v >> 6]);
            table[v][1] = char16_t(alphabet[v & 0x3F]);
        }
        return table;
    }();
    static constexpr QStringView prefix = u"vmess://";
    QString out(prefix.size() + qsizetype((bytes.size() + 2) / 3 * 4), Qt::Uninitialized);
    char16_t* p = std::copy(prefix.utf16(), prefix.utf16() + prefix.size(),
                            reinterpret_cast<char16_t*>(out.data()));
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const quint32 v = quint32(in[i]) << 16 | quint32(in[i + 1]) << 8 | in[i + 2];
        std::memcpy(p, pairs[v >> 12], sizeof(char16_t[2]));
        std::memcpy(p + 2, pairs[v & 0xFFF], sizeof(char16_t[2]));
        p += 4;
    }
    if (const size_t rest = bytes.size() - i; rest > 0) {
        const quint32 v = quint32(in[i]) << 16 | (rest == 2 ? quint32(in[i + 1]) << 8 : 0);
        *p++ = char16_t(alphabet[v >> 18]);
        *p++ = char16_t(alphabet[(v >> 12) & 0x3F]);
        *p++ = rest == 2 ? char16_t(alphabet[(v >> 6) & 0x3F]) : u'=';
        *p++ = u'=';
    }
    return out;
}

// The number in decimal, written without a temporary text.
void appendDecimal(std::string& out, int value) {
    char digits[16];
    out.append(digits, std::to_chars(std::begin(digits), std::end(digits), value).ptr);
}
void appendDecimal(QString& out, int value) {
    char digits[16];
    const char* end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    out += QLatin1StringView(digits, end - digits);
}

struct HostPort {
    QString host;
    int port;
};

// "host:port" or "[v6]:port"; a path after an unbracketed address is dropped.
std::optional<HostPort> splitHostPort(QStringView address) {
    QStringView host;
    QStringView portText;
    if (address.startsWith(u'[')) {
        const qsizetype close = address.indexOf(u']');
        if (close <= 0) return std::nullopt;
        host = address.sliced(1, close - 1);
        const QStringView rest = address.sliced(close + 1);
        if (!rest.startsWith(u':')) return std::nullopt;
        portText = rest.sliced(1);
    } else {
        if (const qsizetype slash = address.indexOf(u'/'); slash >= 0) {
            address = address.first(slash);
        }
        const qsizetype colon = address.lastIndexOf(u':');
        if (colon <= 0) return std::nullopt;
        host = address.first(colon);
        portText = address.sliced(colon + 1);
    }
    // "[", "]" and "/" never belong to a host; refusing them keeps the written-back form
    // readable (a bracketed "a/b" would be written without brackets and lose "/b"). Nor do blanks
    // around it: the JSON form trims its members, so a vmess host would change when written.
    if (host.isEmpty() || host.contains(u'[') || host.contains(u']') || host.contains(u'/') ||
        host.trimmed().size() != host.size() || codec::isUnusableHost(host)) {
        return std::nullopt;
    }
    const auto port = codec::parsePort(portText);
    if (!port) return std::nullopt;
    return HostPort{host.toString(), *port};
}

}  // namespace

LinkScheme LinkScheme::detect(const QString& text) {
    const QStringView trimmed = QStringView(text).trimmed();
    for (const Kind& kind : serverKinds) {
        if (startsWithIgnoringAsciiCase(trimmed, kind.prefix)) return kind.scheme;
    }
    if (startsWithIgnoringAsciiCase(trimmed, u"https://") ||
        startsWithIgnoringAsciiCase(trimmed, u"http://")) {
        return subscriptionUrl;
    }
    return unknown;
}

QString LinkScheme::name() const {
    switch (m_value) {
        case vless:
            return QStringLiteral("vless");
        case vmess:
            return QStringLiteral("vmess");
        case trojan:
            return QStringLiteral("trojan");
        case shadowsocks:
            return QStringLiteral("shadowsocks");
        case subscriptionUrl:
            return QStringLiteral("subscriptionUrl");
        case unknown:
            break;
    }
    return QStringLiteral("unknown");
}

QString LinkScheme::toString() const {
    return QStringLiteral("LinkScheme.") + name();
}

QString LinkScheme::prefix() const {
    for (const Kind& kind : serverKinds) {
        if (kind.scheme == m_value) return kind.prefix.toString();
    }
    return {};
}

std::optional<std::pair<QString, QString>> ConfigLink::shadowsocksCredentials(
    const QString& userInfo) {
    // Shares the share-link parser's reading, so the catalog and the core agree on a password;
    // "+" stays "+" there (user-info is not form-encoded, and base64 keys contain "+").
    if (userInfo.isEmpty()) return std::nullopt;
    return codec::decodeCredentials(userInfo);
}

std::optional<ConfigLink> ConfigLink::parse(const QString& input) {
    if (input.size() > codec::maxLinkLength) return std::nullopt;
    const QStringView text = QStringView(input).trimmed();
    const LinkScheme scheme = LinkScheme::detect(input);
    if (!scheme.isServerKind()) return std::nullopt;

    QStringView rest = text.sliced(serverKinds[scheme].prefix.size());
    std::optional<QString> remark;
    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) {
        remark = rest.sliced(hash + 1).toString();
        rest = rest.first(hash);
    }
    if (scheme == LinkScheme::vmess && !rest.contains(u'@')) {
        return parseVmessJson(rest, std::move(remark));
    }

    ConfigLink link;
    link.m_scheme = scheme;
    if (const qsizetype question = rest.indexOf(u'?'); question >= 0) {
        // A link has a handful of keys, searched along the list; past that, the position of each
        // key is indexed, so a link with many keys still reads in linear time.
        constexpr size_t indexedFrom = 16;
        QHash<QStringView, qsizetype> positions;
        const auto seenAt = [&](QStringView key) -> qsizetype {
            if (link.m_query.size() < indexedFrom) {
                for (size_t i = 0; i < link.m_query.size(); ++i) {
                    if (link.m_query[i].first == key) return qsizetype(i);
                }
                return -1;
            }
            if (positions.isEmpty()) {
                for (size_t i = 0; i < link.m_query.size(); ++i) {
                    positions.insert(link.m_query[i].first, qsizetype(i));
                }
            }
            return positions.value(key, -1);
        };
        codec::forEachPiece(rest.sliced(question + 1), u'&', [&](QStringView piece) {
            const qsizetype eq = piece.indexOf(u'=');
            if (eq <= 0) return;  // also skips empty pieces
            // Blanks around a key or value are not part of it (a link's own blanks would be
            // percent-encoded); left in, a value could end the written link with a blank that
            // the next reading trims away.
            const QStringView key = piece.first(eq).trimmed();
            if (key.isEmpty()) return;
            QString value = piece.sliced(eq + 1).trimmed().toString();
            if (const qsizetype seen = seenAt(key); seen >= 0) {
                // A repeated key keeps its position.
                link.m_query[size_t(seen)].second = std::move(value);
                return;
            }
            link.m_query.emplace_back(key.toString(), std::move(value));
            // The index views the stored key, which lives (unmoved) in its own buffer.
            if (!positions.isEmpty()) {
                positions.insert(link.m_query.back().first, qsizetype(link.m_query.size() - 1));
            }
        });
        rest = rest.first(question);
    }

    const qsizetype at = rest.lastIndexOf(u'@');
    if (at <= 0) return std::nullopt;
    const QStringView userInfo = rest.first(at);
    if (scheme == LinkScheme::shadowsocks) {
        const auto credentials = shadowsocksCredentials(userInfo.toString());
        if (!credentials) return std::nullopt;
        link.m_userInfo = credentials->first + u':' + credentials->second;
    } else {
        link.m_userInfo = userInfo.toString();
    }

    const auto hostPort = splitHostPort(rest.sliced(at + 1));
    if (!hostPort) return std::nullopt;
    link.m_host = hostPort->host;
    link.m_port = hostPort->port;
    if (remark && !remark->isEmpty()) link.m_rawRemark = std::move(remark);
    return link;
}

std::optional<ConfigLink> ConfigLink::parseVmessJson(QStringView payload,
                                                     std::optional<QString> remark) {
    if (payload.isEmpty()) return std::nullopt;
    // One buffer per thread, kept between links: the members are copied out of it.
    thread_local std::string decoded;
    if (!codec::decodeBase64(payload, decoded) ||
        !codec::isStrictUtf8(QByteArrayView(decoded.data(), qsizetype(decoded.size())))) {
        return std::nullopt;
    }
    // One hash probe per member of the payload finds the ones the catalog reads.
    static const JsonMemberNames names{"add", "port", "id",   "ps",   "net",  "tls", "sni",
                                       "fp",  "host", "path", "type", "alpn", "aid", "scy"};
    std::array<std::optional<QString>, vmess::memberCount> members;
    if (!readJsonMembers(decoded, names, members)) return std::nullopt;

    // Judged as written: trimming would hide a line break that the core's reader refuses.
    if (const std::optional<QString>& raw = members[vmess::add];
        raw && codec::isUnusableHost(*raw)) {
        return std::nullopt;
    }
    // Each member trimmed once (in place: the texts are the reader's own).
    std::array<QString, vmess::memberCount> fields;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (std::optional<QString>& value = members[i]) {
            fields[i] = hasBlankEnds(*value) ? std::move(*value).trimmed() : std::move(*value);
        }
    }
    const auto field = [&](vmess::Member member) -> const QString& { return fields[member]; };
    const QString& address = field(vmess::add);
    const auto portNumber = codec::parsePort(field(vmess::port));
    if (address.isEmpty() || !portNumber) return std::nullopt;

    ConfigLink link;
    link.m_scheme = LinkScheme::vmess;
    struct Mapping {
        vmess::Member field;
        const char16_t* key;
        const char16_t* skipped;  // the default that is left out, or nullptr
    };
    static constexpr Mapping mappings[] = {{vmess::net, u"type", u"tcp"},
                                           {vmess::tls, u"security", nullptr},
                                           {vmess::sni, u"sni", nullptr},
                                           {vmess::fp, u"fp", nullptr},
                                           {vmess::host, u"host", nullptr},
                                           {vmess::path, u"path", nullptr},
                                           {vmess::type, u"headerType", u"none"},
                                           {vmess::alpn, u"alpn", nullptr},
                                           {vmess::aid, u"aid", u"0"},
                                           {vmess::scy, u"scy", u"auto"}};
    static const QString keys[] = {u"type"_s, u"security"_s,   u"sni"_s,  u"fp"_s,  u"host"_s,
                                   u"path"_s, u"headerType"_s, u"alpn"_s, u"aid"_s, u"scy"_s};
    static_assert(std::size(keys) == std::size(mappings));
    link.m_query.reserve(std::size(mappings));
    for (size_t i = 0; i < std::size(mappings); ++i) {
        const Mapping& m = mappings[i];
        const QString& value = field(m.field);
        if (value.isEmpty() || (m.skipped && value == QStringView(m.skipped))) continue;
        link.m_query.emplace_back(keys[i], percentEncodedValue(value));
    }
    // The link's own "#" decides when there is one, even an empty one; "ps" only without it.
    // "ps" is encoded only when the encoded remark is asked for: the catalog reads it decoded.
    const bool fromPayload = !remark;
    if (!fromPayload && !remark->isEmpty()) link.m_rawRemark = std::move(remark);
    link.m_userInfo = std::move(fields[vmess::id]);
    link.m_host = std::move(fields[vmess::add]);
    link.m_port = *portNumber;
    // The canonical texts as read: "ps" (the remark decoded) and the members after "id".
    // (Moved: the fields are not read after this.)
    link.m_vmessMembers.reserve(1 + std::size(vmessQueryMembers));
    link.m_vmessMembers.push_back(fromPayload ? std::move(fields[vmess::ps]) : link.remark());
    for (const VmessQueryMember& m : vmessQueryMembers) {
        link.m_vmessMembers.push_back(std::move(fields[m.field]));
    }
    return link;
}

std::optional<QString> ConfigLink::queryValue(QStringView key) const {
    for (const auto& [k, v] : m_query) {
        if (k == key) return v;
    }
    return std::nullopt;
}

std::optional<QString> ConfigLink::rawRemark() const {
    if (remarkFromPayload()) {
        const QString& text = m_vmessMembers.front();
        return text.isEmpty() ? std::nullopt : std::optional(percentEncodedValue(text));
    }
    return m_rawRemark;
}

// The remark comes in encoded: the stored one, or a vmess link's "ps" encoded for the occasion.
QString ConfigLink::build(const QString& userInfo, const std::optional<QString>& written) const {
    qsizetype size = 16 + userInfo.size() + m_host.size() + (written ? written->size() : 0);
    for (const auto& [key, value] : m_query) size += key.size() + value.size() + 2;
    QString out;
    out.reserve(size);
    out += serverKinds[m_scheme].prefix;
    out += userInfo;
    out += u'@';
    if (m_host.contains(u':')) {
        out += u'[';
        out += m_host;
        out += u']';
    } else {
        out += m_host;
    }
    out += u':';
    appendDecimal(out, m_port);
    for (qsizetype i = 0; i < qsizetype(m_query.size()); ++i) {
        out += i == 0 ? u'?' : u'&';
        out += m_query[i].first;
        out += u'=';
        out += m_query[i].second;
    }
    if (written) {
        out += u'#';
        out += *written;
    }
    return out;
}

QString ConfigLink::vmessJsonLink() const {
    // Every query value is decoded, not only "host", "path" and "alpn": the JSON form is read
    // back with all its fields percent-encoded into the query, so a value written as stored
    // would come back encoded once more on every round (and a non-ASCII "sni" would reach the
    // core encoded). Texts are trimmed as the JSON reader trims them, which keeps the canonical
    // form a fixed point. A link read from the JSON form kept those texts already.
    // Written directly rather than through a JSON tree: the catalog canonicalises every stored
    // link on each refresh. The text is what nlohmann's compact dump of these texts gives.
    // One buffer per thread, kept between links: a refresh writes thousands of them.
    thread_local std::string json;
    json.clear();
    // `head` is the separator, the quoted key and the colon.
    const auto member = [&](std::string_view head, QStringView value) {
        json += head;
        appendJsonString(json, trimmedView(value));
    };
    json += R"({"v":"2")";
    member(R"(,"ps":)", m_vmessMembers.empty() ? remark() : m_vmessMembers[0]);
    member(R"(,"add":)", m_host);
    json += R"(,"port":")";
    appendDecimal(json, m_port);
    json += '"';
    member(R"(,"id":)", m_userInfo);
    for (qsizetype i = 0; i < qsizetype(std::size(vmessQueryMembers)); ++i) {
        const VmessQueryMember& m = vmessQueryMembers[i];
        QString decoded;
        QStringView value;
        if (!m_vmessMembers.empty()) {
            value = m_vmessMembers[size_t(i) + 1];
        } else if (const auto stored = queryValue(m.queryKey)) {
            decoded = percentDecode(*stored).trimmed();
            value = decoded;
        }
        // An empty value counts as missing, as it does when the JSON form is read.
        member(m.head, value.isEmpty() ? QStringView(m.fallback) : value);
    }
    json += '}';
    return vmessLinkText(json);
}

QString ConfigLink::toRawLink() const {
    switch (m_scheme) {
        case LinkScheme::vmess:
            return vmessJsonLink();
        case LinkScheme::shadowsocks:
            if (m_userInfo.startsWith(u"2022-"))
                return build(codec::percentEncode(m_userInfo), m_rawRemark);
            return build(QString::fromLatin1(m_userInfo.toUtf8().toBase64(
                             QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)),
                         m_rawRemark);
        default:
            return build(m_userInfo, m_rawRemark);  // never a vmess link here
    }
}

QString ConfigLink::format() const {
    if (m_scheme != LinkScheme::shadowsocks) return build(m_userInfo, rawRemark());
    QString shown = m_userInfo;
    shown.replace(u'%', QStringLiteral("%25"))
        .replace(u'#', QStringLiteral("%23"))
        .replace(u'?', QStringLiteral("%3F"))
        .replace(u'@', QStringLiteral("%40"))
        .replace(u'/', QStringLiteral("%2F"));
    return build(shown, m_rawRemark);
}

QString ConfigLink::remark() const {
    if (remarkFromPayload()) return m_vmessMembers.front();  // as decoding its encoding gives
    return m_rawRemark ? percentDecode(*m_rawRemark) : QString();
}

ConfigLink ConfigLink::withRemark(const QString& text) const {
    ConfigLink copy = *this;
    copy.m_rawRemark = text.isEmpty() ? std::nullopt : std::optional(codec::percentEncode(text));
    copy.m_vmessMembers.clear();  // they hold the old remark's text
    return copy;
}

}  // namespace kestova
