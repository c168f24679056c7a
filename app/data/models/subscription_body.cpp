/*
 * Turns a fetched subscription body into either the vendor JSON document or a list of share links,
 * without building a JSON tree. read() strips a UTF-8 byte order mark and looks at the first
 * non-blank byte. When that byte opens a JSON container, VendorDocumentReader is driven through
 * nlohmann's SAX parser, and its callbacks write straight into the SubscriptionBody's private
 * fields. Any other body goes to readList, which takes base64 or plain text and passes the text to
 * readListText line by line. Each failure path resets the body to a default one holding only a
 * Refusal, so an invalid body never carries partial entries.
 */
#include "data/models/subscription_body.h"

#include <QStringDecoder>

#include <string>

#include "data/models/stored_subscription.h"

namespace kestova {

// Texts for the log; none of them quotes the body. The trailing empty return is reached only for a
// value outside the enumerators.
QString toString(SubscriptionBody::Refusal refusal) {
    switch (refusal) {
        case SubscriptionBody::Refusal::none:
            return QStringLiteral("none");
        case SubscriptionBody::Refusal::unreadable:
            return QStringLiteral("neither a subscription document nor a list of links");
        case SubscriptionBody::Refusal::tooDeep:
            return QStringLiteral("nested too deeply");
        case SubscriptionBody::Refusal::tooManyServers:
            return QStringLiteral("too many servers");
    }
    return {};
}

// Reads the vendor document event by event (nlohmann's SAX interface): only the members the
// catalog uses are kept, everything else is passed over, and nesting and the server count are
// bounded, so no body costs more than a small multiple of its size.
class VendorDocumentReader {
public:
    using json = nlohmann::json;
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    // Both references are kept, so `out` and `limits` must outlive the sax_parse call and the call
    // to finish().
    VendorDocumentReader(SubscriptionBody& out, const SubscriptionBodyLimits& limits)
        : m_out(out), m_limits(limits) {}

    // Each non-text value is wrapped in a json only so that nonTextMember can hand it to
    // parseOptionalBytes; binary data has no useful value here and is treated as null.
    bool null() { return scalar(json()); }
    bool boolean(bool value) { return scalar(json(value)); }
    bool number_integer(number_integer_t value) { return scalar(json(value)); }
    bool number_unsigned(number_unsigned_t value) { return scalar(json(value)); }
    bool number_float(number_float_t value, const string_t&) { return scalar(json(value)); }
    bool binary(binary_t&) { return scalar(json()); }
    // At depth 1 a text is a top-level member's value. Only "expires_at" keeps it as text, and its
    // date is checked later in finish(); other keys go through nonTextMember, which parses a
    // traffic member's decimal text and marks "servers" or "server_nodes" as not a list. At depth
    // 2 inside the chosen array, a text becomes an entry or a node name. Texts deeper down, or
    // inside other arrays, are dropped.
    bool string(string_t& value) {
        if (m_depth == 1) {
            if (m_key == "expires_at") {
                m_expires = QString::fromStdString(value);
            } else {
                const json text(value);
                nonTextMember(&text);
            }
            return true;
        }
        if (m_depth == 2 && m_member == Member::servers) {
            return addEntry(QString::fromStdString(value));
        }
        if (m_depth == 2 && m_member == Member::nodes) {
            addNodeName(QString::fromStdString(value));
        }
        return true;
    }

    bool start_object(std::size_t) { return open(); }
    // An array at the root is not a vendor document, so returning false ends the parse at once and
    // read() reports it as unreadable. At depth 1 the current key decides which list the array
    // fills; open() then handles every other array.
    bool start_array(std::size_t) {
        if (m_depth == 0) {
            m_rootIsObject = false;
            return false;
        }
        if (m_depth == 1) {
            if (m_key == "servers") {
                // A repeated member replaces the earlier one, as a parsed object would.
                m_serversSeen = true;
                m_member = Member::servers;
                m_out.m_entries.clear();
            } else if (m_key == "server_nodes") {
                m_member = Member::nodes;
                m_out.m_nodeNames.clear();
                m_nodesSeen = true;
            }
        }
        return open();
    }
    // Only top-level keys are kept. Keys of nested objects leave m_key unchanged, so m_key still
    // names the member that a nested value belongs to.
    bool key(string_t& name) {
        if (m_depth == 1) m_key = name;
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    // The parser's message is discarded. read() then reports the body as unreadable, because
    // neither limit flag is set.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

    // Fills the body from what was read; false when it is not a vendor document.
    bool finish() {
        // All three are needed: a root object, a "servers" member last seen as an array, and an
        // "expires_at" member last seen as a text. Example: {"servers":[],"expires_at":5} resets
        // m_expires, so the document is refused.
        if (!m_rootIsObject || !m_serversSeen || !m_expires) return false;
        m_out.m_expiresAt = parseIsoDateTime(*m_expires);
        // A date that cannot be parsed refuses the whole document.
        if (!m_out.m_expiresAt.isValid()) return false;
        // A "server_nodes" array that is later replaced by a non-array leaves m_nodesSeen false,
        // and the names it collected are dropped here.
        if (!m_nodesSeen) m_out.m_nodeNames.clear();
        m_out.m_trafficLimit = m_limit;
        m_out.m_trafficUsed = m_used;
        return true;
    }
    bool tooDeep() const { return m_tooDeep; }
    bool tooMany() const { return m_tooMany; }

private:
    enum class Member { other, servers, nodes };

    // Only reached for the two traffic keys; any key other than "traffic_limit_bytes" selects the
    // used count.
    std::optional<qint64>& bytesMember() {
        return m_key == "traffic_limit_bytes" ? m_limit : m_used;
    }

    // A value that is not a text (or the start of a container, below).
    bool scalar(const json& value) {
        // A scalar at the root, such as 42, ends the parse as not a document.
        if (m_depth == 0) {
            m_rootIsObject = false;
            return false;
        }
        if (m_depth == 1) {
            nonTextMember(&value);
            return true;
        }
        // A non-text element of "servers" becomes an absent entry, so later entries keep their
        // positions for pairing with "server_nodes" by index.
        if (m_depth == 2 && m_member == Member::servers) return addEntry(std::nullopt);
        if (m_depth == 2 && m_member == Member::nodes) addNodeName(std::nullopt);
        return true;
    }

    // A top-level member other than "expires_at" given as a text, or any top-level member given
    // as something else; null `value` for an object or array.
    void nonTextMember(const json* value) {
        // A repeated "expires_at" that is not a text wipes the earlier text, so the last
        // occurrence decides, as it would in a parsed object.
        if (m_key == "expires_at") {
            m_expires.reset();
        } else if (m_key == "servers") {
            // Present but not a list: the document is not a subscription.
            m_serversSeen = false;
            m_out.m_entries.clear();
        } else if (m_key == "server_nodes") {
            m_nodesSeen = false;
        } else if (m_key == "traffic_limit_bytes" || m_key == "traffic_used_bytes") {
            // A traffic member given as an object or array (null `value`) clears any earlier
            // value; otherwise parseOptionalBytes decides, so "1024" as text or as a number gives
            // 1024.
            bytesMember() =
                value ? StoredSubscription::parseOptionalBytes(*value) : std::optional<qint64>();
        }
    }

    // Runs before the depth grows, so each check sees the parent level: 0 is the root, 1 is a
    // member's value, 2 is an element of the chosen array. With maxDepth 64, the 64th nested
    // container brings the depth to 64 and is accepted; the 65th makes it 65 and stops the parse.
    bool open() {
        if (m_depth == 0) {
            m_rootIsObject = true;
        } else if (m_depth == 1) {
            // An object, or an array under a key other than the two lists, counts as a non-text
            // member; m_member is always `other` here for objects, because close() resets it.
            if (m_member == Member::other) nonTextMember(nullptr);
        } else if (m_depth == 2 && m_member == Member::servers) {
            // A nested container inside "servers" is one absent entry and still counts toward
            // maxServers.
            if (!addEntry(std::nullopt)) return false;
        } else if (m_depth == 2 && m_member == Member::nodes) {
            addNodeName(std::nullopt);
        }
        if (++m_depth > m_limits.maxDepth) {
            m_tooDeep = true;
            return false;
        }
        return true;
    }
    bool close() {
        // Falling back to depth 1 means the member's own container has closed, so later depth-2
        // values are no longer entries. Closing a container nested inside the list (depth 3 to 2)
        // keeps the member.
        if (--m_depth == 1) m_member = Member::other;
        return true;
    }

    bool addEntry(std::optional<QString> link) {
        // The check comes before appending, so exactly maxServers entries are accepted; the next
        // one sets m_tooMany and stops the parse.
        if (m_out.m_entries.size() >= m_limits.maxServers) {
            m_tooMany = true;
            return false;
        }
        m_out.m_entries.append(std::move(link));
        return true;
    }
    // Unlike entries, surplus names never stop the parse.
    void addNodeName(std::optional<QString> name) {
        // Names past the longest list that can be accepted pair with nothing.
        if (m_out.m_nodeNames.size() < m_limits.maxServers)
            m_out.m_nodeNames.append(std::move(name));
    }

    SubscriptionBody& m_out;
    const SubscriptionBodyLimits& m_limits;
    // The number of containers open now; 1 means directly inside the root object.
    int m_depth = 0;
    std::string m_key;
    // Which list the array open at depth 1 fills; `other` when none.
    Member m_member = Member::other;
    bool m_rootIsObject = false;
    bool m_serversSeen = false;
    bool m_nodesSeen = false;
    bool m_tooDeep = false;
    bool m_tooMany = false;
    // The raw "expires_at" text; it is parsed only in finish().
    std::optional<QString> m_expires;
    // Copied into the body only when finish() succeeds.
    std::optional<qint64> m_limit;
    std::optional<qint64> m_used;
};

namespace {

// The UTF-8 byte order mark. It is removed from the received body and again from a decoded base64
// payload.
constexpr char utf8Bom[] = "\xEF\xBB\xBF";

QByteArray withoutBom(const QByteArray& body) {
    return body.startsWith(utf8Bom) ? body.mid(3) : body;
}

// Used both to find the first meaningful byte and to skip line breaks inside base64.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// The text when the bytes are strict UTF-8.
std::optional<QString> strictUtf8(const QByteArray& bytes) {
    // Stateless decoding with hasError() turns any invalid sequence into a refusal instead of a
    // silent replacement character.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

// The decoded bytes when the body (line breaks and blanks aside) is base64 in one alphabet,
// padded or not.
std::optional<QByteArray> base64Payload(const QByteArray& body) {
    QByteArray compact;
    compact.reserve(body.size());
    // The two alphabets are told apart by their special characters; a body using "+" or "/"
    // together with "-" or "_" is refused.
    bool standard = false;
    bool urlSafe = false;
    qsizetype padding = 0;
    for (const char c : body) {
        if (isBlank(c)) continue;
        if (c == '=') {
            ++padding;
        } else if (padding > 0) {
            return std::nullopt;  // "=" only at the end
        } else if (c == '+' || c == '/') {
            standard = true;
        } else if (c == '-' || c == '_') {
            urlSafe = true;
        } else if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            // Any other byte, such as the ":" of a link, means the body is not base64, and
            // readList reads it as plain text instead.
            return std::nullopt;
        }
        compact.append(c);
    }
    if (compact.isEmpty() || padding > 2 || (standard && urlSafe)) return std::nullopt;
    compact.chop(padding);
    // Padding is dropped and rebuilt from the length. For example, 6 characters get two "=" to
    // make 8. A remainder of 1, as with 5 characters, cannot encode a whole byte and is refused.
    if (compact.size() % 4 == 1) return std::nullopt;
    while (compact.size() % 4 != 0) compact.append('=');
    const auto decoded = QByteArray::fromBase64Encoding(
        compact, (urlSafe ? QByteArray::Base64UrlEncoding : QByteArray::Base64Encoding) |
                     QByteArray::AbortOnBase64DecodingErrors);
    // AbortOnBase64DecodingErrors makes a malformed payload fail instead of decoding partly.
    if (!decoded) return std::nullopt;
    return decoded.decoded;
}

// "scheme://" and something after it, the scheme as RFC 3986 spells one.
bool looksLikeLink(QStringView line) {
    const qsizetype separator = line.indexOf(u"://");
    if (separator <= 0 || separator + 3 >= line.size()) return false;
    for (qsizetype i = 0; i < separator; ++i) {
        const QChar c = line[i];
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (i == 0 ? !letter
                   : !(letter || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'))
            return false;
    }
    return true;
}

}  // namespace

SubscriptionBody SubscriptionBody::read(const QByteArray& received,
                                        const SubscriptionBodyLimits& limits) {
    SubscriptionBody body;
    // The mark is removed before the first-byte test, so JSON that begins with a byte order mark
    // is still read as JSON.
    const QByteArray bytes = withoutBom(received);
    qsizetype first = 0;
    while (first < bytes.size() && isBlank(bytes[first])) ++first;
    if (first < bytes.size() && (bytes[first] == '{' || bytes[first] == '[')) {
        // JSON, so only ever the vendor document: never read again as a list.
        VendorDocumentReader reader(body, limits);
        // sax_parse returns false as soon as any callback does, so a limit ends the parse at once,
        // and the reader's flags tell which one.
        const bool parsed = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &reader);
        if (parsed && reader.finish()) {
            body.m_kind = Kind::vendor;
        } else {
            // Each limit stops the parse when it is hit, so at most one flag can be set; with
            // neither set, the body was malformed or was not a vendor document.
            const Refusal why = reader.tooDeep()   ? Refusal::tooDeep
                                : reader.tooMany() ? Refusal::tooManyServers
                                                   : Refusal::unreadable;
            // Resetting drops any entries and names already collected.
            body = SubscriptionBody();
            body.m_refusal = why;
        }
        return body;
    }
    body.readList(bytes, limits);
    return body;
}

void SubscriptionBody::readList(const QByteArray& bytes, const SubscriptionBodyLimits& limits) {
    std::optional<QString> text;
    // A body that is valid base64 is read only as its decoded text and is not also tried as plain
    // text.
    if (const std::optional<QByteArray> decoded = base64Payload(bytes)) {
        text = strictUtf8(withoutBom(*decoded));
    } else {
        text = strictUtf8(bytes);
    }
    if (text && readListText(*text, limits)) {
        m_kind = Kind::list;
        return;
    }
    // Keeps tooManyServers from readListText; every other failure, including text that is not
    // UTF-8, counts as unreadable.
    const Refusal why = m_refusal == Refusal::none ? Refusal::unreadable : m_refusal;
    *this = SubscriptionBody();
    m_refusal = why;
}

bool SubscriptionBody::readListText(QStringView text, const SubscriptionBodyLimits& limits) {
    bool anyLink = false;
    // Lines are split on "\n" only, and trimmed() removes the "\r" of CRLF text.
    for (const QStringView raw : text.tokenize(u'\n')) {
        const QStringView line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u"//")) continue;
        // A single line that is neither a comment nor a link makes the whole body unreadable, so
        // prose or markup is not taken for a list.
        if (!looksLikeLink(line)) return false;
        anyLink = true;
        const QString link = line.toString();
        // anyLink is already set, so a list made only of unsupported kinds is still a valid list,
        // with no entries.
        if (!isSupportedServerLink(link)) {
            ++m_unsupportedLinks;
            continue;
        }
        // Only kept links count toward maxServers.
        if (m_entries.size() >= limits.maxServers) {
            m_refusal = Refusal::tooManyServers;
            return false;
        }
        m_entries.append(link);
    }
    return anyLink;
}

}  // namespace kestova
