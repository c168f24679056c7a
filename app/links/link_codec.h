#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <string>
#include <utility>

// Text codings shared by the share-link parser and the catalog's config links. Every function
// reports bad input as an empty optional; none throws.
namespace kestova::codec {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, no cut-off sequence.
bool isStrictUtf8(QByteArrayView bytes);
std::optional<QString> decodeStrictUtf8(QByteArrayView bytes);

// UTF-8 as text with every character kept. QString::fromUtf8 drops a byte order mark (U+FEFF)
// at the start, so a text would read differently at the start of a value than after a blank or
// an escape, and a written-back link would not read as itself. Every text a link holds is
// decoded through here; only a mark before a whole JSON payload is skipped, by its reader.
// Bytes that are not UTF-8 become U+FFFD, as with QString::fromUtf8.
QString decodeUtf8(QByteArrayView bytes);

enum class PlusSign { literal, blank };

// "%" + two hex digits become bytes, read as strict UTF-8 together with the text around them.
// A "%" without two hex digits after it, or bytes that are not UTF-8, give nullopt.
std::optional<QString> percentDecode(QStringView text, PlusSign plus);

// Every UTF-8 byte as "%XX" (upper-case hex) except ASCII letters, digits and -_.!~*'().
QString percentEncode(QStringView text);
// Whether percentEncode keeps the character as it is (one table look-up).
inline constexpr auto percentKeptAscii = [] {
    std::array<bool, 128> table{};
    for (char16_t u = 0; u < 128; ++u) {
        table[u] = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                   u == '-' || u == '_' || u == '.' || u == '!' || u == '~' || u == '*' ||
                   u == '\'' || u == '(' || u == ')';
    }
    return table;
}();
inline bool keptByPercentEncode(char16_t c) {
    return c < 128 && percentKeptAscii[c];
}

// Base64 of either alphabet ("+/" or "-_", even mixed), with its "=" padding optional: the text
// is padded to a multiple of four first. Other characters (blanks and line breaks included),
// "=" inside the text or more than two "=" fail. Bits left over in the last character are
// ignored, as most encoders in the wild leave them unchecked too.
std::optional<QByteArray> decodeBase64(QStringView text);
// The same into `out` (its room reused); false where the above gives nullopt.
bool decodeBase64(QStringView text, std::string& out);
// decodeBase64 followed by strict UTF-8.
std::optional<QString> decodeBase64Text(QStringView text);

// A user-info that holds "first:second" either as base64 (tried first) or percent-encoded
// ("+" stays "+": user-info is not form-encoded, and base64 keys contain "+"). The first reading
// with a ":" after at least one character is split at that ":".
std::optional<std::pair<QString, QString>> decodeCredentials(QStringView userInfo);

// A port written in a link: ASCII decimal digits only (no sign, no blanks, leading zeros
// allowed) with a value of at most 65535.
std::optional<int> parsePort(QStringView text);

// An integer written as text: an optional "+" or "-" and ASCII decimal digits, nothing else,
// within the range of int.
std::optional<int> parseInteger(QStringView text);

// The longest link any reader takes. Real links stay far below it; refusing longer ones before
// parsing keeps a hostile catalog entry from costing time on every load.
inline constexpr qsizetype maxLinkLength = 64 * 1024;

// A host that no reader accepts: one holding a control character (it could end a log line or a
// configuration value early), or one that is not empty but blank after trimming (no server has
// such a name, and its written-back form would not read again). An empty host is left to the
// reader, as links differ in whether the host may be missing.
bool isUnusableHost(QStringView host);

// Calls f with each piece of the text between separators, empty pieces included, without
// building a list.
template <typename F>
void forEachPiece(QStringView text, QChar separator, F&& f) {
    qsizetype start = 0;
    for (qsizetype end; (end = text.indexOf(separator, start)) >= 0; start = end + 1) {
        f(text.sliced(start, end - start));
    }
    f(text.sliced(start));
}

}  // namespace kestova::codec
