#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kestova {

// Reads the members of one flat JSON object (strings, numbers, true, false, null) in a single
// pass, without building a JSON tree: the catalog reads the object inside every stored vmess link
// on each refresh. It accepts exactly what nlohmann::json accepts for such an object (a leading
// UTF-8 byte order mark, the four JSON blanks, every escape including \uXXXX surrogate pairs),
// and gives each value the text jsonValueText gives it. A nested object or list ends the reading
// with the status `nested`: such rare payloads are read through a tree instead.
class FlatJsonReader {
public:
    enum class Status { reading, end, malformed, nested };

    explicit FlatJsonReader(std::string_view json);

    // Moves to the next member; false at the end of the object or at a fault (see status()).
    bool next();
    Status status() const { return m_status; }

    // The current member's key, unescaped (valid until the next call of next()).
    std::string_view key() const { return m_key; }
    // The current value as text: a string as it is, a number in nlohmann's shortest form
    // (443, -1, 443.0, 1e+100), true/false; nullopt for null.
    std::optional<QString> valueText() const;

private:
    enum class Kind { string, number, literal, null };

    bool fail(Status status);
    bool finish();  // after the closing brace
    void skipBlanks();
    // Scans a string at the cursor (on its opening quote); on success [begin, end) is its content.
    bool scanString(std::string_view& content, bool& escaped);
    bool scanNumber();

    std::string_view m_json;
    size_t m_pos = 0;
    Status m_status = Status::reading;
    bool m_first = true;

    std::string_view m_key;
    std::string m_keyBuffer;  // the unescaped key when it had escapes
    Kind m_kind = Kind::null;
    std::string_view m_value;  // string content, or the number or literal token
    bool m_valueEscaped = false;
    bool m_valueAscii = false;            // the string value has only ASCII bytes
    bool m_scannedAscii = false;          // the same for the string scanString read last
    std::optional<QString> m_numberText;  // numbers that are not plain 64-bit integers
};

// The member names one reader looks for, each found in one hash probe (no search along a list).
// The names must outlive the set (string literals).
class JsonMemberNames {
public:
    JsonMemberNames(std::initializer_list<std::string_view> names);

    // The position of `name` in the list given at construction, or -1.
    int indexOf(std::string_view name) const;
    int size() const { return int(m_names.size()); }

private:
    static constexpr size_t slotCount = 64;
    static size_t hash(std::string_view name);

    std::vector<std::string_view> m_names;
    std::array<std::int8_t, slotCount> m_slots{};  // index + 1; 0 is an empty slot
};

// The texts of the members named in `names`, by their position there: nullopt for a missing
// member or null, the last value for a repeated one. nullopt when `json` is not a JSON object
// (or nests deeper than maxJsonDepth).
using JsonMemberTexts = std::vector<std::optional<QString>>;
std::optional<JsonMemberTexts> readJsonMembers(std::string_view json, const JsonMemberNames& names);
// The same into `texts` (one for each name, all nullopt on entry); false for nullopt.
bool readJsonMembers(std::string_view json, const JsonMemberNames& names,
                     std::span<std::optional<QString>> texts);

}  // namespace kestova
