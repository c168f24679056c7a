/*
 * Checks that the flat JSON reader (readJsonObjectFields, readJsonMembers and JsonMemberNames)
 * accepts and refuses the same texts as the JSON library read through parseExternalJson, and
 * reports the same member texts. Both readings are turned into a key-sorted map and printed by
 * shown(), so a mismatch shows both sides in full. Further tests cover name lookup in
 * JsonMemberNames and byte order marks inside and before the object. A parameterized suite then
 * sends vmess payloads through ConfigLink and compares the JSON text inside each canonical link.
 */
#include <gtest/gtest.h>

#include <map>

#include "data/config_link.h"
#include "link_test_support.h"
#include "links/flat_json_reader.h"
#include "links/json_text.h"

namespace kestova {
namespace {

using test::vmessLink;
using Texts = std::map<std::string, std::optional<QString>>;

// What the JSON library makes of the text: the members of a top-level object as texts.
std::optional<Texts> libraryReading(std::string_view json) {
    // Anything the library refuses, or any top-level value that is not an object, counts as "not
    // an object", which is what the reader reports by returning nothing.
    const auto parsed = parseExternalJson(json).value;
    if (!parsed || !parsed->is_object()) return std::nullopt;
    Texts texts;
    // On a repeated key the library keeps the last value, so the map holds one entry per key.
    for (const auto& [key, value] : parsed->items()) texts[key] = jsonValueText(value);
    return texts;
}

std::optional<Texts> readerReading(std::string_view json) {
    // Each key must come from the reader once. Reporting a repeated key twice is a failure even if
    // the last value would win in the map.
    const auto fields = readJsonObjectFields(json);
    if (!fields) return std::nullopt;
    Texts texts;
    for (const auto& [key, value] : *fields) {
        EXPECT_FALSE(texts.count(key)) << "repeated key " << key;
        texts[key] = value;
    }
    return texts;
}

// "(not an object)" and "(null)" stay distinct, so refusing the whole text never looks like a
// member with no text. std::map sorts by key, so member order does not affect the comparison.
std::string shown(const std::optional<Texts>& texts) {
    if (!texts) return "(not an object)";
    std::string out;
    for (const auto& [key, value] : *texts) {
        out += key + "=" + (value ? value->toStdString() : "(null)") + "; ";
    }
    return out;
}

// The reader must accept and refuse exactly what the JSON library does, with the same texts:
// stored vmess links were read that way, and their canonical forms must not change.
TEST(FlatJsonReader, ReadsAsTheJsonLibraryDoes) {
    // 120 levels of arrays, so the nested-value path also meets deep input; whatever the library
    // does with it, the reader must match.
    const std::string deep = std::string(120, '[') + std::string(120, ']');
    // Texts holding a NUL are built with explicit lengths, because a std::string made from a
    // literal would stop at the first NUL and the reader would never see the byte.
    const std::vector<std::string> cases = {
        // Objects and blanks.
        "{}", " \t\r\n{ } \n", "\xEF\xBB\xBF{\"a\":1}", R"({"a":"x","b":"y"})",
        R"({"a":"first","b":1,"a":"last"})", R"({"\u0061dd":"escaped key"})",
        // Strings and escapes.
        R"({"s":"q\"b\\s\/ \b\f\n\r\t"})", R"({"s":"\u00e9\u00E9 \u0000 end"})",
        R"({"s":"\ud83c\udde9\ud83c\uddea flag"})", "{\"s\":\"raw \xc3\xa9 \xf0\x9f\x87\xa9\"}",
        R"({"s":"\ud83c"})", R"({"s":"\ud83c\u0041"})", R"({"s":"\ud83cx"})", R"({"s":"\udc00"})",
        R"({"s":"\x"})", R"({"s":"\u12"})", R"({"s":"\u12g4"})", "{\"s\":\"tab\tinside\"}",
        R"({"s":"open)", "{\"s\":\"\xff\"}", "{\"s\":\"\xc0\xaf\"}", "{\"s\":\"\xed\xa0\x80\"}",
        // Longer texts: what ends or breaks one anywhere in a group of eight bytes.
        R"({"s":"0123456789\"abcdefghijklmnop"})", R"({"s":"0123456789abcdef\\"})",
        "{\"s\":\"0123456789abcde\tx\"}",
        "{\"s\":\"abcdefghijklmno\xff"
        "pq\"}",
        "{\"s\":\"abcdefgh\xc3\xa9ijklmnop\xf0\x9f\x87\xa9 qrstuvwxyz\"}",
        "{\"s\":\"abcdefghijklmnop\x7f\x1f\"}", "{\"s\":\"abcdefghijklmnop",
        // Numbers.
        R"({"n":443,"z":0,"neg":-1,"nz":-0,"f":1.5,"g":443.0,"e":1e5,"E":1E+2,"m":-0.0})",
        R"({"u":18446744073709551615,"o":18446744073709551616,"i":-9223372036854775808})",
        R"({"io":-9223372036854775809,"small":1e-400,"x":2.5e-3})", R"({"n":1e400})", R"({"n":01})",
        R"({"n":1.})", R"({"n":.5})", R"({"n":-})", R"({"n":+1})", R"({"n":1e})", R"({"n":1e+})",
        R"({"n":0x1})", R"({"n":1 2})",
        // Literals.
        R"({"t":true,"f":false,"z":null})", R"({"n":nul})", R"({"t":True})", R"({"t":truex})",
        // Structure faults.
        "", "   ", "{", "}", "{,}", R"({"a":1,})", R"({"a" 1})", R"({"a":1 "b":2})", R"({"a":1} x)",
        R"({"a":1}})", R"({a:1})", R"({"a":})", "[]", "1", R"("x")", "null", "\xEF\xBB{}",
        std::string("{\"a\":1}\0", 8), std::string("{\"a\":1} \0x", 10),
        std::string("{\"a\":\"\0\"}", 9), std::string("{\0}", 3),
        // Nested values: read through a tree.
        R"({"s":"x","o":{"a":[1,{"b":null}]},"l":[1,"two"]})", R"({"o":{"a":1},"o":"flat"})",
        R"({"o":{"a":})", "{\"o\":" + deep + "}", R"([{"a":1}])"};
    // Every case runs both the full reading and the keyed reading against the same library result.
    for (const std::string& json : cases) {
        const std::optional<Texts> expected = libraryReading(json);
        EXPECT_EQ(shown(readerReading(json)), shown(expected)) << json;

        // The keyed reading agrees for every member the library found, and finds nothing else.
        const JsonMemberNames names{"a", "s", "n", "f", "o", "add", "missing"};
        const auto members = readJsonMembers(json, names);
        // The keyed reading must fail on exactly the texts where the library fails, not only on
        // those where it finds a wanted name.
        ASSERT_EQ(members.has_value(), expected.has_value()) << json;
        if (!members) continue;
        for (const char* name : {"a", "s", "n", "f", "o", "add", "missing"}) {
            const auto found = expected->find(name);
            const std::optional<QString> want =
                found == expected->end() ? std::nullopt : found->second;
            // indexOf gives the slot of each name in the vector readJsonMembers returns. A name
            // the library did not report, or reported as null, must give nullopt.
            EXPECT_EQ((*members)[size_t(names.indexOf(name))], want) << json << " " << name;
        }
    }
}

// A mark before the object is skipped (as the JSON library does); one at the start of a text
// is part of the text, written raw or escaped.
TEST(FlatJsonReader, ByteOrderMarkInATextIsKept) {
    // U+FEFF, the byte order mark, as a single QChar.
    const QString mark(QChar(0xFEFF));
    struct Case {
        std::string json;
        QString expected;
    };
    const Case cases[] = {
        {"{\"s\":\"\xEF\xBB\xBFraw\"}", mark + "raw"},
        {R"({"s":"\ufeffescaped"})", mark + "escaped"},
        {R"({"s":"\uFEFF\ufeff"})", mark + mark},
        {"{\"s\":\"\xEF\xBB\xBF\\u0041\"}", mark + "A"},
        {"{\"s\":\" \xEF\xBB\xBF"
         "after a blank\"}",
         " " + mark + "after a blank"},
        {"\xEF\xBB\xBF{\"s\":\"\xEF\xBB\xBFpayload mark too\"}", mark + "payload mark too"},
        {R"({"s":"\ufeffbeside a nested value","o":{"a":[1]}})", mark + "beside a nested value"},
    };
    const JsonMemberNames names{"s"};
    for (const Case& c : cases) {
        const auto members = readJsonMembers(c.json, names);
        ASSERT_TRUE(members) << c.json;
        EXPECT_EQ((*members)[0], c.expected) << c.json;
        // The full reading, looked up with findField, must give the same text as the keyed one.
        EXPECT_EQ(*findField(*readJsonObjectFields(c.json), "s"), c.expected) << c.json;
    }
}

// The fifteen names are the vmess members. indexOf must return each name's position in
// construction order, and -1 for any other name, however close.
TEST(FlatJsonReader, MemberNamesFindEachNameAndNothingElse) {
    const std::vector<std::string_view> list = {"add",  "port", "id",  "ps",   "net",
                                                "tls",  "sni",  "fp",  "host", "path",
                                                "type", "alpn", "aid", "scy",  "v"};
    const JsonMemberNames names{"add",  "port", "id",   "ps",   "net", "tls", "sni", "fp",
                                "host", "path", "type", "alpn", "aid", "scy", "v"};
    ASSERT_EQ(names.size(), int(list.size()));
    for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(names.indexOf(list[i]), int(i)) << list[i];
    // The near misses are a prefix, an extension, a case change, a trailing blank, and "alpn"
    // followed by a NUL byte, built with an explicit length so the NUL is part of the view.
    const std::string_view others[] = {"",    "ad", "addr",  "Add",
                                       "ps ", "x",  "path2", std::string_view("alpn\0", 5)};
    for (std::string_view other : others) {
        EXPECT_EQ(names.indexOf(other), -1) << other;
    }
}

// payload is the raw JSON text put into the vmess link before encoding.
struct VmessCase {
    const char* name;
    std::string payload;
    // The JSON text inside the canonical link, or "" when the link is not a server link.
    std::string canonical;
};

void PrintTo(const VmessCase& c, std::ostream* os) {
    *os << c.name;
}

class VmessPayload : public ::testing::TestWithParam<VmessCase> {};

// The JSON text inside a vmess link's canonical form.
std::string canonicalJson(const QString& link) {
    const auto parsed = ConfigLink::parse(link);
    if (!parsed) return "";
    const QString raw = parsed->toRawLink();
    EXPECT_TRUE(raw.startsWith("vmess://"));
    // The canonical form reads back as itself.
    const auto again = ConfigLink::parse(raw);
    EXPECT_TRUE(again && again->toRawLink() == raw) << raw.toStdString();
    return QByteArray::fromBase64(raw.sliced(8).toLatin1()).toStdString();
}

TEST_P(VmessPayload, CanonicalForm) {
    EXPECT_EQ(canonicalJson(vmessLink(GetParam().payload)), GetParam().canonical);
}

// The members after "id" when only "add", "port" and "id" are given.
constexpr char defaults[] =
    R"("aid":"0","scy":"auto","net":"tcp","type":"none","host":"","path":"","tls":"","sni":"",)"
    R"("alpn":"","fp":""})";

INSTANTIATE_TEST_SUITE_P(
    ConfigLink, VmessPayload,
    ::testing::Values(
        VmessCase{
            "Escapes",
            R"({"add":"v.com","port":"1","id":"u","ps":"a\"b\\c\/\u00e9 \ud83c\udde9\ud83c\uddea",)"
            R"("path":"\/p\tq"})",
            R"({"v":"2","ps":"a\"b\\c/é 🇩🇪","add":"v.com","port":"1","id":"u",)"
            R"("aid":"0","scy":"auto","net":"tcp","type":"none","host":"","path":"/p\tq",)"
            R"("tls":"","sni":"","alpn":"","fp":""})"},
        VmessCase{"NumbersAndBooleansAsTexts",
                  R"({"add":"v.com","port":443,"id":"u","aid":4,"tls":true,"alpn":false})",
                  R"({"v":"2","ps":"","add":"v.com","port":"443","id":"u","aid":"4",)"
                  R"("scy":"auto","net":"tcp","type":"none","host":"","path":"","tls":"true",)"
                  R"("sni":"","alpn":"false","fp":""})"},
        VmessCase{"NegativeZeroAidIsTheDefault", R"({"add":"v.com","port":"1","id":"u","aid":-0})",
                  std::string(R"({"v":"2","ps":"","add":"v.com","port":"1","id":"u",)") + defaults},
        VmessCase{"FractionalPortIsNotAPort", R"({"add":"v.com","port":443.0,"id":"u"})", ""},
        VmessCase{"HugePortIsNotAPort", R"({"add":"v.com","port":18446744073709551616,"id":"u"})",
                  ""},
        VmessCase{"RepeatedMemberKeepsTheLast",
                  R"({"add":"a.com","port":"1","id":"u","add":"b.com","id":null})",
                  std::string(R"({"v":"2","ps":"","add":"b.com","port":"1","id":"",)") + defaults},
        VmessCase{"NullAndBlankMembersAreMissing",
                  R"({"add":" v.com ","port":" 1 ","id":"u","net":null,"tls":"  "})",
                  std::string(R"({"v":"2","ps":"","add":"v.com","port":"1","id":"u",)") + defaults},
        VmessCase{"NestedMemberIsReadThroughATree",
                  R"({"add":"v.com","port":"1","id":"u","extra":{"a":[1,2]}})",
                  std::string(R"({"v":"2","ps":"","add":"v.com","port":"1","id":"u",)") + defaults},
        VmessCase{"ByteOrderMark", "\xEF\xBB\xBF{\"add\":\"v.com\",\"port\":\"1\",\"id\":\"u\"}",
                  std::string(R"({"v":"2","ps":"","add":"v.com","port":"1","id":"u",)") + defaults},
        VmessCase{"ByteOrderMarkInAMemberIsKept",
                  "{\"add\":\"v.com\",\"port\":\"1\",\"id\":\" \\ufeffu\","
                  "\"ps\":\"\xEF\xBB\xBFname\",\"host\":\"\\ufeff\"}",
                  "{\"v\":\"2\",\"ps\":\"\xEF\xBB\xBFname\",\"add\":\"v.com\",\"port\":\"1\","
                  "\"id\":\"\xEF\xBB\xBFu\",\"aid\":\"0\",\"scy\":\"auto\",\"net\":\"tcp\","
                  "\"type\":\"none\",\"host\":\"\xEF\xBB\xBF\",\"path\":\"\",\"tls\":\"\","
                  "\"sni\":\"\",\"alpn\":\"\",\"fp\":\"\"}"},
        VmessCase{"LoneSurrogate", R"({"add":"v.com","port":"1","id":"u","ps":"\ud83c"})", ""},
        VmessCase{"TrailingComma", R"({"add":"v.com","port":"1","id":"u",})", ""},
        VmessCase{"CutOff", R"({"add":"v.com","port":"1","id":"u)", ""},
        VmessCase{"TrailingText", R"({"add":"v.com","port":"1","id":"u"}x)", ""},
        VmessCase{"ControlCharacterInText", "{\"add\":\"v.com\",\"port\":\"1\",\"ps\":\"a\nb\"}",
                  ""},
        VmessCase{"ScalarPayload", R"("v.com:1")", ""}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace kestova
