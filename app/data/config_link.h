#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <utility>
#include <vector>

namespace kestova {

// What a pasted or delivered text is: one of the four server link kinds, a subscription
// address, or unknown. The order of the values matters to callers that compare positions.
class LinkScheme {
public:
    enum Value { vless, vmess, trojan, shadowsocks, subscriptionUrl, unknown };

    constexpr LinkScheme(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    // Trimmed and lower-cased: the first of "vless://", "vmess://", "trojan://", "ss://" that
    // begins the text, else "https://" or "http://" for a subscription address, else unknown.
    static LinkScheme detect(const QString& text);

    constexpr bool isServerKind() const { return m_value <= shadowsocks; }
    QString name() const;      // "vless", …, "subscriptionUrl", "unknown"
    QString toString() const;  // "LinkScheme." + name()
    QString prefix() const;    // "vless://", … ("" for the last two)

private:
    Value m_value;
};

// The catalog's own reading of a server link: split into scheme, user-info, host, port, query and
// remark without interpreting the parameters, and written back in one canonical form (what the
// catalog stores, compares and keys by). Never produces a core configuration; that is
// ShareLink's job, which reads the canonical form.
class ConfigLink {
public:
    // Ordered (as first seen in the link), keys and values exactly as written.
    using Query = std::vector<std::pair<QString, QString>>;

    // Trims the text; gives nullopt for anything that is not a readable server link.
    static std::optional<ConfigLink> parse(const QString& text);

    // (method, password) from a shadowsocks user-info written as base64 or percent-encoded.
    static std::optional<std::pair<QString, QString>> shadowsocksCredentials(
        const QString& userInfo);

    LinkScheme scheme() const { return m_scheme; }
    // The UUID or password as written; for shadowsocks the decoded method ":" password.
    const QString& userInfo() const { return m_userInfo; }
    const QString& host() const { return m_host; }  // as written, IPv6 without brackets
    int port() const { return m_port; }
    const Query& query() const { return m_query; }
    std::optional<QString> queryValue(QStringView key) const;
    // The text after "#" as written (percent-encoded); nullopt when missing or empty. A vmess
    // link without "#" gives its "ps" percent-encoded.
    std::optional<QString> rawRemark() const;
    // A vmess link that took its remark from the payload's "ps" keeps that text decoded and
    // trimmed (what decoding rawRemark gives back, so readers need not encode and decode it);
    // nullptr for every other link.
    const QString* payloadRemark() const {
        return remarkFromPayload() ? &m_vmessMembers.front() : nullptr;
    }

    // The canonical link.
    QString toRawLink() const;
    // The readable link for display: shadowsocks credentials in clear, vmess in URI form.
    QString format() const;
    // The decoded remark ("" when there is none; "+" reads as a blank).
    QString remark() const;
    // A copy whose remark is the given text (percent-encoded); the empty text removes it.
    ConfigLink withRemark(const QString& text) const;

private:
    ConfigLink() = default;
    static std::optional<ConfigLink> parseVmessJson(QStringView payload,
                                                    std::optional<QString> remark);
    QString build(const QString& userInfo, const std::optional<QString>& rawRemark) const;
    QString vmessJsonLink() const;
    // m_vmessMembers[0] is the payload's "ps": a vmess link read from its JSON form without a
    // remark of its own after "#" (an empty one reads the same either way).
    bool remarkFromPayload() const { return !m_vmessMembers.empty() && !m_rawRemark; }

    LinkScheme m_scheme = LinkScheme::unknown;
    // A vmess link read from its JSON form keeps the texts of its canonical members "ps" and
    // those after "id" as read, so writing the canonical form decodes nothing. Empty for every
    // other link, and after withRemark.
    std::vector<QString> m_vmessMembers;
    QString m_userInfo;
    QString m_host;
    int m_port = 0;
    Query m_query;
    std::optional<QString> m_rawRemark;
};

}  // namespace kestova
