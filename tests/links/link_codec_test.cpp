/*
 * Unit tests for the link-decoding helpers in the codec namespace, the JSON text helpers and
 * LinkUri parsing. Table-driven suites pin exact results for small inputs. Sweep tests compare
 * each helper with a reference over many inputs: Qt's percent and base64 coding, the JSON
 * library's string escaping and QHostAddress's IPv6 parser. A failed sweep therefore shows that a
 * helper and its reference disagree on some input, which the trace names.
 */
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QRandomGenerator>

#include "link_test_support.h"
#include "links/json_text.h"
#include "links/link_codec.h"
#include "links/link_uri.h"

namespace kestova {
namespace {

using namespace codec;

// Strict here means rejecting overlong forms, surrogate code points, values past U+10FFFF,
// truncated sequences, stray continuation bytes and invalid lead bytes. U+10FFFF itself is the
// highest value accepted.
TEST(LinkCodec, StrictUtf8) {
    EXPECT_TRUE(isStrictUtf8("plain"));
    EXPECT_TRUE(isStrictUtf8("\xD0\x9F\xF0\x9F\x87\xA9"));  // "П" and a 4-byte sequence
    EXPECT_TRUE(isStrictUtf8("\xF4\x8F\xBF\xBF"));          // U+10FFFF
    EXPECT_FALSE(isStrictUtf8("\xC0\xAF"));                 // overlong "/"
    EXPECT_FALSE(isStrictUtf8("\xE0\x80\xAF"));             // overlong
    EXPECT_FALSE(isStrictUtf8("\xED\xA0\x80"));             // surrogate
    EXPECT_FALSE(isStrictUtf8("\xF4\x90\x80\x80"));         // above U+10FFFF
    EXPECT_FALSE(isStrictUtf8("\xD0"));                     // cut off
    EXPECT_FALSE(isStrictUtf8("\xE2\x82"));                 // cut off
    EXPECT_FALSE(isStrictUtf8("\x80"));                     // stray continuation
    EXPECT_FALSE(isStrictUtf8("\xFF"));
}

// Expected results in the two plus-sign modes. nullopt means the decoder must reject the text.
struct DecodeCase {
    QString text;
    std::optional<QString> literalPlus;
    std::optional<QString> plusBlank;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << '"' << c.text.toStdString() << '"';
}

class PercentDecode : public ::testing::TestWithParam<DecodeCase> {};

// Each text is decoded twice: once with '+' kept as a plus and once with '+' read as a space.
TEST_P(PercentDecode, DecodesOrFails) {
    EXPECT_EQ(percentDecode(GetParam().text, PlusSign::literal), GetParam().literalPlus);
    EXPECT_EQ(percentDecode(GetParam().text, PlusSign::blank), GetParam().plusBlank);
}

// An escaped %2b gives a plus in both modes, and lower-case hex is accepted. Raw non-ASCII such as
// ü passes through unchanged. A lone or cut-off '%' fails, as do non-hex digits and escapes whose
// bytes are not strict UTF-8 (%FF, a lone %D0, the overlong %C0%AF).
INSTANTIATE_TEST_SUITE_P(Links, PercentDecode,
                         ::testing::Values(DecodeCase{"", "", ""}, DecodeCase{"a+b", "a+b", "a b"},
                                           DecodeCase{"%2Fp%2bq", "/p+q", "/p+q"},
                                           DecodeCase{"%D0%9F+%d1%80", "П+р", "П р"},
                                           DecodeCase{"ü%20x", "ü x", "ü x"},
                                           DecodeCase{"%", std::nullopt, std::nullopt},
                                           DecodeCase{"50%", std::nullopt, std::nullopt},
                                           DecodeCase{"%4", std::nullopt, std::nullopt},
                                           DecodeCase{"%zz", std::nullopt, std::nullopt},
                                           DecodeCase{"%FF", std::nullopt, std::nullopt},
                                           DecodeCase{"%D0", std::nullopt, std::nullopt},
                                           DecodeCase{"%C0%AF", std::nullopt, std::nullopt}));

// Every other character becomes %XX of each of its UTF-8 bytes, so each Cyrillic letter turns into
// two escapes.
TEST(LinkCodec, PercentEncodeKeepsOnlyTheUnreservedSet) {
    EXPECT_EQ(percentEncode(u""), "");
    EXPECT_EQ(percentEncode(u"aZ09-_.!~*'()"), "aZ09-_.!~*'()");
    EXPECT_EQ(percentEncode(u"a b+c/d:e&f#g%"), "a%20b%2Bc%2Fd%3Ae%26f%23g%25");
    EXPECT_EQ(percentEncode(u"Обычные"), "%D0%9E%D0%B1%D1%8B%D1%87%D0%BD%D1%8B%D0%B5");
    // The round trip works in blank mode because the encoder escapes '+' as %2B, so no literal
    // plus is left to turn into a space. "%zz" comes back because its '%' was encoded as %25.
    for (const QString& text : {QString("a b+c/d"), QString("Обычные & 🇩🇪"), QString("%zz")}) {
        EXPECT_EQ(percentDecode(percentEncode(text), PlusSign::blank), text);
    }
}

// expected is nullopt when decodeBase64 must reject the text.
struct Base64Case {
    QString text;
    std::optional<QByteArray> expected;
};

void PrintTo(const Base64Case& c, std::ostream* os) {
    *os << '"' << c.text.toStdString() << '"';
}

class Base64 : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64, DecodesEitherAlphabetWithOptionalPadding) {
    EXPECT_EQ(decodeBase64(GetParam().text), GetParam().expected);
}

// Both alphabets are accepted and padding is optional, even partial ("YQ="). Rejected inputs: a
// one-character remainder ("Y", "YWJjZ"), too much padding, '=' before the end, whitespace, a
// newline, characters outside both alphabets, and padding alone.
INSTANTIATE_TEST_SUITE_P(
    Links, Base64,
    ::testing::Values(Base64Case{"", QByteArray()}, Base64Case{"YQ==", "a"}, Base64Case{"YQ", "a"},
                      Base64Case{"YQ=", "a"}, Base64Case{"YWI", "ab"}, Base64Case{"YWJj", "abc"},
                      Base64Case{"-_-_", "\xfb\xff\xbf"}, Base64Case{"+/+/", "\xfb\xff\xbf"},
                      Base64Case{"Y", std::nullopt}, Base64Case{"YWJjZ", std::nullopt},
                      Base64Case{"YQ===", std::nullopt}, Base64Case{"YWJj====", std::nullopt},
                      Base64Case{"Y=Jj", std::nullopt}, Base64Case{"YW Jj", std::nullopt},
                      Base64Case{"YWJj\n", std::nullopt}, Base64Case{"YW*j", std::nullopt},
                      Base64Case{"====", std::nullopt}));

// A leading U+FEFF is a character like any other wherever a link's text is decoded: a decoder
// that dropped it would change the text between two readings of one link (a host written back
// with the mark would read as another host).
TEST(LinkCodec, LeadingByteOrderMarkStaysInTheText) {
    const QString mark(QChar(0xFEFF));
    struct Case {
        const char* what;
        std::optional<QString> decoded;
        QString expected;
    };
    // One route per decoder: strict UTF-8, percent escapes, a raw mark before an escape, base64
    // text and a JSON string value. Each must keep every U+FEFF it was given.
    const Case cases[] = {
        {"UTF-8", decodeStrictUtf8("\xEF\xBB\xBFh.com"), mark + "h.com"},
        {"two marks", decodeStrictUtf8("\xEF\xBB\xBF\xEF\xBB\xBFx"), mark + mark + "x"},
        {"mark only", decodeStrictUtf8("\xEF\xBB\xBF"), mark},
        {"percent-encoded", percentDecode(u"%EF%BB%BFh.com", PlusSign::blank), mark + "h.com"},
        {"raw mark before an escape", percentDecode(mark + "a%20b", PlusSign::literal),
         mark + "a b"},
        {"base64", decodeBase64Text(u"77u/aA"), mark + "h"},
        {"JSON string", jsonValueText(nlohmann::ordered_json("\xEF\xBB\xBFx")), mark + "x"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.decoded, c.expected) << c.what;

    using Pair = std::pair<QString, QString>;
    // Credentials read through either the base64 or the percent-escape path must keep the mark at
    // the start of the user part.
    EXPECT_EQ(decodeCredentials(u"77u/bTpw"), Pair(mark + "m", "p"));
    EXPECT_EQ(decodeCredentials(u"%EF%BB%BFm:p"), Pair(mark + "m", "p"));
}

// The percent coders work on UTF-16 directly and must give what Qt's coding of the text's
// UTF-8 bytes gives, runs of escapes longer than any buffer included.
TEST(LinkCodec, PercentCodingAgreesWithTheByteLevelCoding) {
    const QString mark(QChar(0xFEFF));
    const QString flag = QStringLiteral("🇩🇪");
    // The long entries pass any buffer size for each UTF-8 width. The lone surrogates check that
    // percentEncode replaces them the same way toUtf8 does.
    const QString texts[] = {
        "",
        "plain-text_1.2!~*'()",
        "a b+c/d:e&f#g%?=",
        "Обычные & " + flag,
        QString(200, QChar(0xE9)),    // 400 bytes of two-byte characters
        QString(100, QChar(0x20AC)),  // 300 bytes of three-byte characters
        flag.repeated(70),            // 560 bytes of four-byte characters
        "x" + QString(90, QChar(0x20AC)) + flag.repeated(3) + "\x7f",
        QString(QChar(0xD800)) + "lone" + QChar(0xDC00),  // surrogates without a pair: "?"
        mark + "marked" + mark,
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QByteArray utf8 = text.toUtf8();
        const QString encoded = percentEncode(text);
        // toPercentEncoding already keeps letters, digits and -._~. The extra argument adds !*'()
        // so that its set matches percentEncode's.
        EXPECT_EQ(encoded, QString::fromLatin1(utf8.toPercentEncoding("!*'()")));
        EXPECT_EQ(percentDecode(encoded, PlusSign::blank), decodeUtf8(utf8));
        // Plain characters around escapes.
        if (text.contains(u'%')) continue;
        // In literal mode %41 decodes to A and each '+' stays a plus, so the expected text is the
        // same pieces spliced in the same order.
        EXPECT_EQ(percentDecode(text + "%41+" + encoded + "+" + text, PlusSign::literal),
                  decodeUtf8(utf8) + "A+" + decodeUtf8(utf8) + "+" + decodeUtf8(utf8));
    }
    // A character cut off at the end of a long run, or split by a plain character, fails.
    const QString euros = percentEncode(QString(100, QChar(0x20AC)));
    EXPECT_FALSE(percentDecode(euros + "%E2%82", PlusSign::literal));
    // Dropping three characters removes exactly one escape, %AC, and leaves the last euro sign one
    // byte short.
    EXPECT_FALSE(percentDecode(euros.first(euros.size() - 3), PlusSign::literal));
    EXPECT_FALSE(percentDecode(u"%E2%82a%AC", PlusSign::literal));
    // In blank mode the plus becomes a space, which is not a continuation byte, so the character
    // is still split.
    EXPECT_FALSE(percentDecode(u"%E2%82+%AC", PlusSign::blank));
    EXPECT_FALSE(percentDecode(u"é%A9", PlusSign::literal));  // a stray continuation byte
    // A truncated escape after a long valid run is rejected, just as it is on its own.
    EXPECT_FALSE(percentDecode(euros + "%4", PlusSign::literal));
}

// Against Qt's decoder, for every remainder and both alphabets, with and without padding.
TEST(LinkCodec, Base64AgreesWithQt) {
    // Grows by one byte per pass, from empty to 70 bytes, so every length remainder modulo 3 is
    // met many times.
    QByteArray bytes;
    for (int length = 0; length <= 70; ++length) {
        for (const auto options : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
            for (const auto padding :
                 {QByteArray::KeepTrailingEquals, QByteArray::OmitTrailingEquals}) {
                // Four texts per length: both alphabets, each with and without trailing '='.
                const QString text = QString::fromLatin1(bytes.toBase64(options | padding));
                EXPECT_EQ(decodeBase64(text), bytes) << text.toStdString();
            }
        }
        // length * 37 + 11 wraps when narrowed to char, giving varied byte values, including ones
        // above 0x7F (159 at length 4).
        bytes += char(length * 37 + 11);
    }
}

// By these rows, a host is unusable when it is all whitespace or holds a control character (tab,
// DEL, C1). An empty host, inner spaces, a leading space or no-break space before text, non-ASCII
// letters and a leading U+FEFF all pass.
TEST(LinkCodec, UnusableHosts) {
    for (const char16_t* usable :
         {u"", u"h.com", u"a b", u" a", u"\u00a0a", u"пример.рф", u"\ufeffh.com"}) {
        EXPECT_FALSE(isUnusableHost(usable)) << QString::fromUtf16(usable).toStdString();
    }
    for (const char16_t* unusable : {u" ", u"   ", u"\u00a0", u" \u3000 ", u"a\tb", u"a\u007f",
                                     u"\u0085", u"h.com\u009f", u"\u2028\u3000"}) {
        EXPECT_TRUE(isUnusableHost(unusable)) << QString::fromUtf16(unusable).toStdString();
    }
}

TEST(LinkCodec, Credentials) {
    using Pair = std::pair<QString, QString>;
    EXPECT_EQ(decodeCredentials(u"dXNlcjpwYXNz"), Pair("user", "pass"));
    EXPECT_EQ(decodeCredentials(u"user:p%3Ass"), Pair("user", "p:ss"));
    // Valid base64 of a text with a colon wins over the plain reading.
    EXPECT_EQ(decodeCredentials(u"YTpi"), Pair("a", "b"));
    // An escape that cannot be decoded leaves the password as written rather than failing the
    // whole pair.
    EXPECT_EQ(decodeCredentials(u"a:%zz"), Pair("a", "%zz"));
    EXPECT_EQ(decodeCredentials(u"m:"), Pair("m", ""));
    // An empty user part gives no pair, and neither does a text with no colon in either reading.
    // An empty password is allowed.
    EXPECT_FALSE(decodeCredentials(u":p"));
    EXPECT_FALSE(decodeCredentials(u"plain"));
}

TEST(LinkCodec, NumbersInLinks) {
    EXPECT_EQ(parsePort(u"443"), 443);
    EXPECT_EQ(parsePort(u"00080"), 80);
    EXPECT_EQ(parsePort(u"0"), 0);
    EXPECT_EQ(parsePort(u"65535"), 65535);
    // Only ASCII digits in 0..65535 are accepted, leading zeros included. Signs, spaces,
    // exponents, hex, other digit scripts and values that would overflow are all rejected.
    for (const char16_t* bad : {u"", u"65536", u"99999999999999999999", u"+1", u"-1", u" 1", u"1 ",
                                u"1e3", u"0x10", u"١٢"}) {
        EXPECT_FALSE(parsePort(bad)) << QString::fromUtf16(bad).toStdString();
    }
    EXPECT_EQ(parseInteger(u"-5"), -5);
    EXPECT_EQ(parseInteger(u"+7"), 7);
    EXPECT_EQ(parseInteger(u"2147483647"), 2147483647);
    // -2147483647 - 1 is written this way because the literal 2147483648 does not fit in int. One
    // past either end of the 32-bit range fails.
    EXPECT_EQ(parseInteger(u"-2147483648"), -2147483647 - 1);
    for (const char16_t* bad :
         {u"", u"-", u"2147483648", u"-2147483649", u"1.0", u" 1", u"99999999999999999999999"}) {
        EXPECT_FALSE(parseInteger(bad)) << QString::fromUtf16(bad).toStdString();
    }
}

// Output must be byte-identical to the library's dump, so every escaping choice follows the
// library. The lone surrogate makes appendJsonString match whatever toStdString produces for it.
TEST(JsonText, StringsAreEscapedAsTheJsonLibraryDoes) {
    for (const QString& text :
         {QString(""), QString("plain"), QString("q\"b\\s/"), QString("\b\f\n\r\t\x01\x1f\x7f"),
          QString("Пример 🇩🇪"), QString("plain then \"quoted\""), QString("plain then Пример"),
          QString("plain then\nnext"), QString("plain then ") + QChar(0xD800)}) {
        std::string written;
        appendJsonString(written, text);
        EXPECT_EQ(written, nlohmann::ordered_json(text.toStdString()).dump());
    }
    // Plain text is copied several units at a time: each special character at each position of
    // such a run, and the characters at the edges of the plain range.
    for (const char16_t special : {u'"', u'\\', u'\n', u'\x1f', u' ', u'~', u'\x7f', u'\x80', u'é',
                                   u'Ж', char16_t(0x2028), char16_t(0xFFFF)}) {
        // Ten positions put each special character at the start, the middle and the end of the
        // ten-letter run. The specials sit on both sides of the plain printable-ASCII range.
        for (qsizetype at = 0; at < 10; ++at) {
            QString text = QStringLiteral("abcdefghij");
            text[at] = QChar(special);
            std::string written = "x";  // appended, not overwritten
            appendJsonString(written, text);
            EXPECT_EQ(written, "x" + nlohmann::ordered_json(text.toStdString()).dump())
                << text.toStdString();
        }
    }
}

TEST(JsonText, ObjectFieldsAsTexts) {
    // A repeated key keeps its last value. Numbers and booleans come back as their JSON text, null
    // as an empty optional, nested values as compact JSON, and an absent key as a null pointer
    // from findField.
    const auto fields = readJsonObjectFields(
        R"({"s":"x","n":443,"neg":-1,"f":1.5,"t":true,"z":null,"s":"last","o":{"a":[1]}})");
    ASSERT_TRUE(fields);
    const auto text = [&](const char* key) { return findField(*fields, key); };
    EXPECT_EQ(*text("s"), "last");
    EXPECT_EQ(*text("n"), "443");
    EXPECT_EQ(*text("neg"), "-1");
    EXPECT_EQ(*text("f"), "1.5");
    EXPECT_EQ(*text("t"), "true");
    EXPECT_EQ(*text("z"), std::nullopt);
    EXPECT_EQ(*text("o"), R"({"a":[1]})");
    EXPECT_EQ(text("missing"), nullptr);
    // The same without nested values, read without a tree.
    const auto flat = readJsonObjectFields(R"({"s":"x","n":443.0,"s":"y"})");
    ASSERT_TRUE(flat);
    EXPECT_EQ(*findField(*flat, "s"), "y");
    EXPECT_EQ(*findField(*flat, "n"), "443.0");
    // Anything but exactly one object with nothing after it is rejected: empty text, an array,
    // scalars, null, a truncated object, trailing text or a broken nested value.
    for (const char* bad : {"", "[]", "1", "\"x\"", "{", R"({"a":1} x)", R"({"a":[})", "null"}) {
        EXPECT_FALSE(readJsonObjectFields(bad)) << bad;
    }
}

TEST(JsonText, ManyKeysKeepOrderAndTheLastValueOfARepeatedKey) {
    // Past a dozen members the keys are found through an index; repeats on both sides of that
    // point must still keep the first place and the last value, as with a few keys.
    std::string json = R"({"early":"0")";
    // 20000 numbered keys place the later repeats of early, k5 and k19999 far past the point where
    // lookups switch to the index.
    for (int i = 0; i < 20000; ++i) json += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
    json += R"(,"early":"late","k5":"five","k19999":"end","added":"new"})";
    const auto fields = readJsonObjectFields(json);
    ASSERT_TRUE(fields);
    // 20002 is "early" plus 20000 numbered keys plus "added". The three repeats add no entries.
    ASSERT_EQ(fields->size(), 20002u);
    EXPECT_EQ((*fields)[0].first, "early");
    EXPECT_EQ((*fields)[0].second, "late");
    // k5 is at index 6 because "early" holds index 0 and k0 to k4 fill indexes 1 to 5.
    EXPECT_EQ((*fields)[6].first, "k5");
    EXPECT_EQ((*fields)[6].second, "five");
    EXPECT_EQ(*findField(*fields, "k19999"), "end");
    EXPECT_EQ(*findField(*fields, "k12345"), "12345");
    EXPECT_EQ(fields->back().first, "added");
}

TEST(LinkUri, ReadsTheComponents) {
    // User info is kept raw up to the last '@'. Scheme and host are lower-cased while escape hex
    // is upper-cased. The port loses its leading zero, and the fragment runs from the first '#' to
    // the end.
    const auto uri =
        LinkUri::parse(u"vless://us%3Aer@na@Host.Ex%c3%a4mple.COM:0443/p/a?q=1&r#frag#x");
    ASSERT_TRUE(uri);
    EXPECT_EQ(uri->scheme, "vless");
    EXPECT_EQ(uri->userInfo, "us%3Aer@na");
    EXPECT_EQ(uri->host, "host.ex%C3%A4mple.com");
    EXPECT_EQ(uri->port, 443);
    EXPECT_EQ(uri->path, "/p/a");
    EXPECT_EQ(uri->query, "q=1&r");
    EXPECT_EQ(uri->fragment, "frag#x");

    // Brackets are stripped and the address lower-cased. A ':' with nothing after it reads as no
    // port, a link with no '?' has no query at all, and no '@' gives empty user info.
    const auto bare = LinkUri::parse(u"ss://[FE80::A]:");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->host, "fe80::a");
    EXPECT_EQ(bare->port, std::nullopt);
    EXPECT_EQ(bare->query, std::nullopt);
    EXPECT_EQ(bare->userInfo, "");

    // Punycode and raw Unicode hosts both parse, and a fragment may hold spaces and Cyrillic.
    EXPECT_TRUE(LinkUri::parse(u"trojan://pw@xn--80ak6aa92e.com:1#Пример сервера"));
    EXPECT_TRUE(LinkUri::parse(u"trojan://pw@пример.рф:1"));
    // Rejected: no scheme, a scheme starting with a digit, two ports, a negative or non-numeric
    // port, an unclosed bracket, IPvFuture and zone-id literals, '<' or '>' in a host, and a
    // truncated escape in a host.
    for (const char16_t* bad :
         {u"no scheme", u"1ab://h", u"vless://h:1:2", u"vless://h:-1", u"vless://[::1",
          u"vless://[::1]:x", u"vless://[v1.x]:1", u"vless://[fe80::1%25eth0]:1", u"vless://h<>:1",
          u"vless://h%2:1"}) {
        EXPECT_FALSE(LinkUri::parse(bad)) << QString::fromUtf16(bad).toStdString();
    }
}

// Bracketed hosts are checked without the network module; the check must accept exactly the
// IPv6 literals its address parser accepts (scope ids aside, which links never carry).
TEST(LinkUri, Ipv6HostsAgreeWithTheNetworkModulesParser) {
    // Wraps the literal in brackets inside a full link, so it goes through the same path as a real
    // link.
    const auto readsAsIpv6 = [](const QString& literal) {
        return LinkUri::parse(QStringLiteral("vless://[") + literal + QStringLiteral("]:1"))
            .has_value();
    };
    const auto networkReadsAsIpv6 = [](const QString& literal) {
        // setAddress also accepts IPv4, so the protocol check keeps only IPv6 readings.
        QHostAddress address;
        return address.setAddress(literal) && address.protocol() == QAbstractSocket::IPv6Protocol;
    };
    struct Case {
        const char* literal;
        bool valid;
    };
    // Every row is checked against both parsers, so each row pins the expected answer and also the
    // two parsers' agreement on it.
    const Case cases[] = {
        {"::", true},
        {"::1", true},
        {"1::", true},
        {"2001:db8::1", true},
        {"2001:DB8:0:0:0:0:0:1", true},
        {"1:2:3:4:5:6:7:8", true},
        {"1:2:3:4:5:6:7::", true},
        {"1:2:3:4:5:6:7:8::", true},
        {"::1:2:3:4:5:6:7:8", false},
        {"1:2:3:4::5:6:7:8", false},
        {"1:2:3:4:5:6::1.2.3.4", false},
        {"1:2:3:4::5:6:7:8:9", false},
        {"::2:3:4:5:6:7:8", true},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", true},
        {"::ffff:192.0.2.1", true},
        {"1:2:3:4:5:6:1.2.3.4", true},
        {"::1.2.3.4", true},
        {"", false},
        {":", false},
        {":::", false},
        {"1:::2", false},
        {"1::2::3", false},
        {":1::2", false},
        {"1::2:", false},
        {"1:2:3:4:5:6:7", false},
        {"1:2:3:4:5:6:7:8:9", false},
        {"12345::1", false},
        {"g::1", false},
        {"1.2.3.4", false},
        {"1.2.3.4::", false},
        {"::1.2.3", false},
        {"::1.2.3.4.5", false},
        {"::256.1.1.1", false},
        {"::1.2.3.4:5", false},
        {"1:2:3:4:5:6:7:1.2.3.4", false},
        {"::1..2.3", false},
        {"::1.2.3.", false},
    };
    for (const auto& c : cases) {
        const QString literal = QString::fromLatin1(c.literal);
        EXPECT_EQ(readsAsIpv6(literal), c.valid) << c.literal;
        EXPECT_EQ(networkReadsAsIpv6(literal), c.valid) << c.literal;
    }

    // Random literals built from the pieces the grammar is made of, so that near-misses
    // (a group too many, a stray colon, a dotted part in the wrong place) come up often.
    const QString pieces[] = {
        QStringLiteral("0"),        QStringLiteral("1"),       QStringLiteral("ab"),
        QStringLiteral("FFFF"),     QStringLiteral("12345"),   QStringLiteral(":"),
        QStringLiteral("::"),       QStringLiteral("1.2.3.4"), QStringLiteral("255.0.0.1"),
        QStringLiteral("01.2.3.4"), QStringLiteral("."),       QStringLiteral("g")};
    // A fixed seed makes the sweep try the same 20000 literals on every run, so a failure can be
    // reproduced.
    QRandomGenerator random(20261214);
    int valids = 0;
    for (int i = 0; i < 20000; ++i) {
        QString literal;
        // Each literal joins 1 to 16 pieces, drawn with repeats allowed.
        const int count = 1 + int(random.bounded(16));
        for (int p = 0; p < count; ++p) literal += pieces[random.bounded(int(std::size(pieces)))];
        const bool valid = networkReadsAsIpv6(literal);
        valids += valid ? 1 : 0;
        EXPECT_EQ(readsAsIpv6(literal), valid) << literal.toStdString();
    }
    // The sweep only proves something if it met both kinds often.
    EXPECT_GT(valids, 200);
    EXPECT_LT(valids, 19800);
}

}  // namespace
}  // namespace kestova
