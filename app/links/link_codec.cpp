#include "links/link_codec.h"

#include <QStringDecoder>

#include <array>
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

int base64Value(QChar c) {
    const char16_t u = c.unicode();
    return u < 128 ? base64Table[u] : -1;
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
    qsizetype first = 0;
    while (first < text.size() && text[first] != u'%' && !(plusIsBlank && text[first] == u'+')) {
        ++first;
    }
    if (first == text.size()) return text.toString();

    QByteArray bytes = text.first(first).toUtf8();
    bytes.reserve(text.size() * 3);
    qsizetype runStart = first;
    auto flushRun = [&](qsizetype end) {
        if (end > runStart) bytes += text.sliced(runStart, end - runStart).toUtf8();
    };
    for (qsizetype i = first; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'%') {
            flushRun(i);
            if (i + 2 >= text.size()) return std::nullopt;
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            bytes += char(hi * 16 + lo);
            i += 2;
            runStart = i + 1;
        } else if (plusIsBlank && c == u'+') {
            flushRun(i);
            bytes += ' ';
            runStart = i + 1;
        }
    }
    flushRun(text.size());
    return decodeStrictUtf8(bytes);
}

QString percentEncode(QStringView text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    const QByteArray bytes = text.toUtf8();
    QString out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        const bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                          (b >= '0' && b <= '9') || b == '-' || b == '_' || b == '.' || b == '!' ||
                          b == '~' || b == '*' || b == '\'' || b == '(' || b == ')';
        if (keep) {
            out += QChar(b);
        } else {
            out += u'%';
            out += QChar(digits[b >> 4]);
            out += QChar(digits[b & 0xF]);
        }
    }
    return out;
}

std::optional<QByteArray> decodeBase64(QStringView text) {
    const qsizetype n = text.size();
    const qsizetype missing = (4 - n % 4) % 4;
    qsizetype written = 0;  // "=" already at the end of the text
    while (written < n && text[n - 1 - written] == u'=') ++written;
    if (written + missing > 2) return std::nullopt;

    const qsizetype dataLength = n - written;
    QByteArray out(dataLength * 3 / 4, Qt::Uninitialized);
    char* cursor = out.data();
    quint32 accumulator = 0;
    int bits = 0;
    for (qsizetype i = 0; i < dataLength; ++i) {
        const int v = base64Value(text[i]);
        if (v < 0) return std::nullopt;
        accumulator = ((accumulator << 6) | quint32(v)) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            *cursor++ = char((accumulator >> bits) & 0xFF);
        }
    }
    out.truncate(cursor - out.data());
    return out;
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
    for (const QChar c : host) {
        if (c.category() == QChar::Other_Control) return true;
    }
    return !host.isEmpty() && host.trimmed().isEmpty();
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
