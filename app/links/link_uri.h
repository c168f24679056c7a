#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace kestova {

// A share link read as a generic URI (RFC 3986): scheme "://" authority, path, query, fragment.
//
// Strict where the link's meaning depends on it: the host must be a valid registered name or a
// bracketed IPv6 literal, the port plain decimal digits up to 65535. Tolerant elsewhere, as
// links in the wild are: user-info, path, query and fragment may hold any character (the
// component delimiters aside), and the user-info ends at the last "@" of the authority, so a
// password with an unescaped "@" still reads.
struct LinkUri {
    QString scheme;                // as written
    QString userInfo;              // raw (still percent-encoded), "" when missing
    QString host;                  // normalised: ASCII letters lower-cased, IPv6 without brackets
    std::optional<int> port;       // nullopt when missing or empty after ":"
    QString path;                  // raw
    std::optional<QString> query;  // raw, without "?"
    std::optional<QString> fragment;

    static std::optional<LinkUri> parse(QStringView text);
};

}  // namespace kestova
