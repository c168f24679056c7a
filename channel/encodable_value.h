#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace kestova::channel {

// One message on a channel, as bytes.
using ByteBuffer = std::vector<std::uint8_t>;

class EncodableValue;

// A total order on values (alternative first, then content), so values can key a map. A named
// comparator rather than operator<, because the variant's own ordering recurses through the
// containers and cannot be instantiated for this type.
struct EncodableLess {
    bool operator()(const EncodableValue& a, const EncodableValue& b) const;
};

using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue, EncodableLess>;

using EncodableVariant =
    std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string,
                 std::vector<std::uint8_t>, std::vector<std::int32_t>, std::vector<std::int64_t>,
                 std::vector<float>, std::vector<double>, EncodableList, EncodableMap>;

// One value of the standard codec: null (std::monostate), booleans, 32/64-bit integers,
// doubles, strings, typed numeric lists, lists and maps. The variant alternative decides the
// wire type, so an int32 and an int64 of the same number are different values.
class EncodableValue : public EncodableVariant {
public:
    using EncodableVariant::EncodableVariant;
    EncodableValue() = default;
    // Without this a string literal could bind to the bool alternative on older compilers.
    EncodableValue(const char* text) : EncodableVariant(std::string(text)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(*this); }

    template <typename T>
    const T* getIf() const {
        return std::get_if<T>(static_cast<const EncodableVariant*>(this));
    }
    template <typename T>
    T* getIf() {
        return std::get_if<T>(static_cast<EncodableVariant*>(this));
    }

    friend bool operator==(const EncodableValue& a, const EncodableValue& b);
    friend bool operator!=(const EncodableValue& a, const EncodableValue& b) { return !(a == b); }
};

// A short readable form for logs and test output, e.g. {pid: 42, name: "x"}.
std::string toDebugString(const EncodableValue& value);

}  // namespace kestova::channel
