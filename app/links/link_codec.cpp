#include "links/link_codec.h"

#include <QStringDecoder>

#include <array>
#include <cstring>
#include <limits>

namespace kestova::codec {

namespace {

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// Both alphabets in one table; -1 for everything else.
constexpr auto base64Table = [] {
    std::array<signed char, 128> table{};
    table.fill(-1);
    for (int i = 0; i < 26; ++i) {
        table['A' + i] = static_cast<signed char>(i);
        table['a' + i] = static_cast<signed char>(26 + i);
    }
    for (int i = 0; i < 10; ++i) table['0' + i] = static_cast<signed char>(52 + i);
    table['+'] = table['-'] = 62;
    table['/'] = table['_'] = 63;
    return table;
}();

int base64Value(char16_t u) {
    return u < 128 ? base64Table[u] : -1;
}

// The length of the longest start of the bytes that ends on a character boundary.
size_t wholeUtf8Prefix(const char* bytes, size_t size) {
    size_t end = size;
    // At most three bytes of a cut-off character, its lead byte first.
    for (size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto b = static_cast<unsigned char>(bytes[size - back]);
        if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        if (b >= 0xC0) end = size - back;  // a lead byte: its character may be cut off
        break;
    }
    return end;
}

// Appends strict UTF-8 as UTF-16 at the cursor; false when the bytes are not strict UTF-8.
bool appendUtf8(char16_t*& cursor, QByteArrayView bytes) {
    if (!isStrictUtf8(bytes)) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const unsigned char b = p[i];
        char32_t c;
        if (b < 0x80) {
            c = b;
            i += 1;
        } else if (b < 0xE0) {
            c = char32_t(b & 0x1F) << 6 | (p[i + 1] & 0x3F);
            i += 2;
        } else if (b < 0xF0) {
            c = char32_t(b & 0x0F) << 12 | char32_t(p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F);
            i += 3;
        } else {
            c = char32_t(b & 0x07) << 18 | char32_t(p[i + 1] & 0x3F) << 12 |
                char32_t(p[i + 2] & 0x3F) << 6 | (p[i + 3] & 0x3F);
            i += 4;
        }
        if (c >= 0x10000) {
            *cursor++ = QChar::highSurrogate(c);
            *cursor++ = QChar::lowSurrogate(c);
        } else {
            *cursor++ = char16_t(c);
        }
    }
    return true;
}

bool isDigit(QChar c) {
    return c.unicode() >= '0' && c.unicode() <= '9';
}

}  // namespace

bool isStrictUtf8(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time: most of a link is ASCII.
        while (i + 8 <= n) {
            quint64 word;
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080u) break;
            i += 8;
        }
        if (i >= n) break;
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        int extra = 0;
        // The bounds of the second byte carry the overlong, surrogate and range checks.
        unsigned char low = 0x80, high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (n - i <= extra) return false;
        if (p[i + 1] < low || p[i + 1] > high) return false;
        for (int k = 2; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

QString decodeUtf8(QByteArrayView bytes) {
    // QString::fromUtf8 is exact for everything else, and fastest.
    if (!bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

std::optional<QString> decodeStrictUtf8(QByteArrayView bytes) {
    if (!isStrictUtf8(bytes)) return std::nullopt;
    return decodeUtf8(bytes);
}

std::optional<QString> percentDecode(QStringView text, PlusSign plus) {
    const bool plusIsBlank = plus == PlusSign::blank;
    const qsizetype n = text.size();
    qsizetype first = 0;
    while (first < n && text[first] != u'%' && !(plusIsBlank && text[first] == u'+')) ++first;
    if (first == n) return text.toString();

    // Written straight into the result: an escape gives one byte, so the text is never longer
    // than the link text. The bytes of each run of escapes are checked as strict UTF-8 on their
    // own, which is the same as checking the whole text's bytes: the characters between runs are
    // whole, so a run cut short or starting mid-character breaks the whole text too.
    QString out(n, Qt::Uninitialized);
    char16_t* cursor = reinterpret_cast<char16_t*>(out.data());
    const auto copyPlain = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            const char16_t u = text[i].unicode();
            // A lone surrogate has no UTF-8 form; Qt writes "?" for it, and this text always
            // went through UTF-8.
            if (QChar::isSurrogate(u)) {
                if (QChar::isHighSurrogate(u) && i + 1 < to &&
                    QChar::isLowSurrogate(text[i + 1].unicode())) {
                    *cursor++ = u;
                    *cursor++ = text[++i].unicode();
                } else {
                    *cursor++ = u'?';
                }
                continue;
            }
            *cursor++ = u;
        }
    };
    copyPlain(0, first);
    std::array<char, 256> bytes;  // one run of escapes, in pieces of this size at most
    qsizetype i = first;
    while (i < n) {
        const char16_t u = text[i].unicode();
        if (u == '%') {
            size_t count = 0;
            qsizetype runEnd = i;
            for (; runEnd < n && text[runEnd] == u'%'; runEnd += 3) {
                if (runEnd + 2 >= n) return std::nullopt;
                const int hi = hexValue(text[runEnd + 1]);
                const int lo = hexValue(text[runEnd + 2]);
                if (hi < 0 || lo < 0) return std::nullopt;
                if (count == bytes.size()) {
                    // A long run: decoded up to its last whole character, the rest kept.
                    const size_t whole = wholeUtf8Prefix(bytes.data(), count);
                    if (!appendUtf8(cursor, QByteArrayView(bytes.data(), qsizetype(whole))))
                        return std::nullopt;
                    std::memmove(bytes.data(), bytes.data() + whole, count - whole);
                    count -= whole;
                }
                bytes[count++] = char(hi * 16 + lo);
            }
            if (!appendUtf8(cursor, QByteArrayView(bytes.data(), qsizetype(count))))
                return std::nullopt;
            i = runEnd;
            continue;
        }
        qsizetype plainEnd = i;
        while (plainEnd < n && text[plainEnd] != u'%' && !(plusIsBlank && text[plainEnd] == u'+')) {
            ++plainEnd;
        }
        if (plainEnd == i) {  // a "+" read as a blank
            *cursor++ = u' ';
            ++i;
            continue;
        }
        copyPlain(i, plainEnd);
        i = plainEnd;
    }
    out.truncate(cursor - reinterpret_cast<const char16_t*>(out.constData()));
    return out;
}

QString percentEncode(QStringView text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    const auto keep = [](char32_t c) { return c < 128 && keptByPercentEncode(char16_t(c)); };
    // The code point at i and the units it takes; a lone surrogate encodes as "?", as Qt's
    // UTF-8 encoder writes it.
    const auto codePoint = [&](qsizetype i, qsizetype& units) -> char32_t {
        const char16_t u = text[i].unicode();
        units = 1;
        if (!QChar::isSurrogate(u)) return u;
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            units = 2;
            return QChar::surrogateToUcs4(u, text[i + 1].unicode());
        }
        return U'?';
    };
    const auto utf8Length = [](char32_t c) {
        return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    };

    qsizetype length = 0;
    for (qsizetype i = 0, units = 1; i < text.size(); i += units) {
        const char32_t c = codePoint(i, units);
        length += keep(c) ? 1 : 3 * utf8Length(c);
    }
    QString out(length, Qt::Uninitialized);
    char16_t* cursor = reinterpret_cast<char16_t*>(out.data());
    const auto escape = [&](unsigned b) {
        *cursor++ = u'%';
        *cursor++ = char16_t(digits[b >> 4]);
        *cursor++ = char16_t(digits[b & 0xF]);
    };
    for (qsizetype i = 0, units = 1; i < text.size(); i += units) {
        const char32_t c = codePoint(i, units);
        if (keep(c)) {
            *cursor++ = char16_t(c);
        } else if (c < 0x80) {
            escape(c);
        } else if (c < 0x800) {
            escape(0xC0 | (c >> 6));
            escape(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            escape(0xE0 | (c >> 12));
            escape(0x80 | ((c >> 6) & 0x3F));
            escape(0x80 | (c & 0x3F));
        } else {
            escape(0xF0 | (c >> 18));
            escape(0x80 | ((c >> 12) & 0x3F));
            escape(0x80 | ((c >> 6) & 0x3F));
            escape(0x80 | (c & 0x3F));
        }
    }
    return out;
}

namespace {

// The length of the text without its "=" padding, or -1 when the padding is wrong.
qsizetype base64DataLength(QStringView text) {
    const qsizetype n = text.size();
    const qsizetype missing = (4 - n % 4) % 4;
    qsizetype written = 0;  // "=" already at the end of the text
    while (written < n && text[n - 1 - written] == u'=') ++written;
    return written + missing > 2 ? -1 : n - written;
}

// Decodes the first dataLength characters into room for dataLength * 3 / 4 bytes.
bool decodeBase64Data(const char16_t* in, qsizetype dataLength, unsigned char* cursor) {
    // Four characters give three bytes: one test per group for characters beyond ASCII, one for
    // characters outside the alphabets (-1, all bits set, in the table).
    qsizetype i = 0;
    for (; i + 4 <= dataLength; i += 4) {
        if ((in[i] | in[i + 1] | in[i + 2] | in[i + 3]) >= 128) return false;
        const int a = base64Table[in[i]], b = base64Table[in[i + 1]];
        const int c = base64Table[in[i + 2]], d = base64Table[in[i + 3]];
        if ((a | b | c | d) < 0) return false;
        const quint32 v = quint32(a) << 18 | quint32(b) << 12 | quint32(c) << 6 | quint32(d);
        *cursor++ = static_cast<unsigned char>(v >> 16);
        *cursor++ = static_cast<unsigned char>(v >> 8);
        *cursor++ = static_cast<unsigned char>(v);
    }
    // Two or three characters left: one or two bytes; the bits after them are ignored.
    if (const qsizetype rest = dataLength - i; rest > 0) {
        quint32 v = 0;
        for (qsizetype k = 0; k < rest; ++k) {
            const int value = base64Value(in[i + k]);
            if (value < 0) return false;
            v |= quint32(value) << (18 - 6 * k);
        }
        *cursor++ = static_cast<unsigned char>(v >> 16);
        if (rest == 3) *cursor++ = static_cast<unsigned char>(v >> 8);
    }
    return true;
}

}  // namespace

std::optional<QByteArray> decodeBase64(QStringView text) {
    const qsizetype dataLength = base64DataLength(text);
    if (dataLength < 0) return std::nullopt;
    QByteArray out(dataLength * 3 / 4, Qt::Uninitialized);
    if (!decodeBase64Data(text.utf16(), dataLength, reinterpret_cast<unsigned char*>(out.data())))
        return std::nullopt;
    return out;
}

bool decodeBase64(QStringView text, std::string& out) {
    const qsizetype dataLength = base64DataLength(text);
    if (dataLength < 0) return false;
    out.resize(size_t(dataLength * 3 / 4));
    return decodeBase64Data(text.utf16(), dataLength, reinterpret_cast<unsigned char*>(out.data()));
}

std::optional<QString> decodeBase64Text(QStringView text) {
    const auto bytes = decodeBase64(text);
    if (!bytes) return std::nullopt;
    return decodeStrictUtf8(*bytes);
}

std::optional<std::pair<QString, QString>> decodeCredentials(QStringView userInfo) {
    auto split = [](const QString& candidate) -> std::optional<std::pair<QString, QString>> {
        const qsizetype colon = candidate.indexOf(u':');
        if (colon <= 0) return std::nullopt;
        return std::pair{candidate.first(colon), candidate.sliced(colon + 1)};
    };
    if (const auto base64 = decodeBase64Text(userInfo)) {
        if (auto pair = split(*base64)) return pair;
    }
    const QString plain = percentDecode(userInfo, PlusSign::literal).value_or(userInfo.toString());
    return split(plain);
}

bool isUnusableHost(QStringView host) {
    bool blank = true;
    for (const QChar c : host) {
        const char16_t u = c.unicode();
        // ASCII is decided here; the character table is asked only beyond it.
        if (u < 0x80) {
            if (u < 0x20 || u == 0x7F) return true;
            blank = blank && u == ' ';
        } else {
            if (c.category() == QChar::Other_Control) return true;
            blank = blank && c.isSpace();
        }
    }
    return !host.isEmpty() && blank;
}

std::optional<int> parsePort(QStringView text) {
    if (text.isEmpty()) return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
        if (value > 65535) return std::nullopt;
    }
    return value;
}

std::optional<int> parseInteger(QStringView text) {
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        text = text.sliced(1);
    }
    if (text.isEmpty()) return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
        if (value > qint64(std::numeric_limits<int>::max()) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min()) {
        return std::nullopt;
    }
    return int(value);
}

}  // namespace kestova::codec
