/*
 * Gives EncodableValue a total order, equality and a readable text form. compare returns a
 * negative, zero or positive int: values of different alternatives are ordered by alternative
 * index, and values of the same alternative by content, recursing through lists and maps.
 * EncodableLess and operator== are both built on compare, so map key lookup and equality always
 * agree. write renders a value as text with the same recursion, and toDebugString wraps it.
 */
#include "channel/encodable_value.h"

#include <algorithm>
#include <sstream>

namespace kestova::channel {

namespace {

int compare(const EncodableValue& a, const EncodableValue& b);

template <typename T>
int compareScalar(const T& a, const T& b) {
    if constexpr (std::is_floating_point_v<T>) {
        // NaN sorts after every number and equals itself, so the order stays total.
        if (a != a || b != b) return (a != a) - (b != b);
    }
    if (a < b) return -1;
    if (b < a) return 1;
    return 0;
}

template <typename T>
int compareSequence(const std::vector<T>& a, const std::vector<T>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        int c;
        if constexpr (std::is_same_v<T, EncodableValue>) {
            c = compare(a[i], b[i]);
        } else {
            c = compareScalar(a[i], b[i]);
        }
        if (c != 0) return c;
    }
    // When the shared prefix is equal, the shorter sequence comes first: [1, 2] sorts before [1,
    // 2, 3].
    return compareScalar(a.size(), b.size());
}

int compareMaps(const EncodableMap& a, const EncodableMap& b) {
    auto i = a.begin();
    auto j = b.begin();
    for (; i != a.end() && j != b.end(); ++i, ++j) {
        // Both maps iterate in EncodableLess key order, so entries are compared pairwise by
        // position, key before value.
        if (int c = compare(i->first, j->first)) return c;
        if (int c = compare(i->second, j->second)) return c;
    }
    return compareScalar(a.size(), b.size());
}

int compare(const EncodableValue& a, const EncodableValue& b) {
    // Alternatives are compared before content, so int32 5 (index 2) and int64 5 (index 3) give -1
    // and are never equal.
    if (a.index() != b.index()) return a.index() < b.index() ? -1 : 1;
    return std::visit(
        [&b](const auto& left) -> int {
            using T = std::decay_t<decltype(left)>;
            // The indices are already equal here, so b holds the same alternative T as a.
            const T& right = *b.getIf<T>();
            if constexpr (std::is_same_v<T, std::monostate>) {
                return 0;
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                return compareMaps(left, right);
            } else if constexpr (std::is_same_v<T, std::string> || std::is_arithmetic_v<T>) {
                return compareScalar(left, right);
            } else {
                // Every remaining alternative is a vector, either of numbers or of values, and
                // compareSequence handles both.
                return compareSequence(left, right);
            }
        },
        static_cast<const EncodableVariant&>(a));
}

void quote(std::ostringstream& out, const std::string& text) {
    out << '"';
    for (char c : text) {
        // Only the quote and the backslash are escaped, so a"b is written as "a\"b"; other
        // characters, including control characters, are written as they are.
        if (c == '"' || c == '\\') out << '\\';
        out << c;
    }
    out << '"';
}

void write(std::ostringstream& out, const EncodableValue& value);

template <typename T>
void writeNumbers(std::ostringstream& out, const std::vector<T>& items) {
    out << '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out << ", ";
        // Only the uint8_t list has one-byte elements, and streaming them directly would print
        // characters; the cast prints them as numbers.
        if constexpr (sizeof(T) == 1) {
            out << static_cast<unsigned>(items[i]);
        } else {
            out << items[i];
        }
    }
    out << ']';
}

void write(std::ostringstream& out, const EncodableValue& value) {
    std::visit(
        [&out](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                out << "null";
            } else if constexpr (std::is_same_v<T, bool>) {
                out << (v ? "true" : "false");
            } else if constexpr (std::is_same_v<T, std::string>) {
                quote(out, v);
            } else if constexpr (std::is_arithmetic_v<T>) {
                out << v;
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                out << '[';
                for (std::size_t i = 0; i < v.size(); ++i) {
                    if (i) out << ", ";
                    write(out, v[i]);
                }
                out << ']';
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                out << '{';
                bool first = true;
                for (const auto& [key, item] : v) {
                    if (!first) out << ", ";
                    first = false;
                    // Keys are written with the same rules as values, so string keys appear
                    // quoted.
                    write(out, key);
                    out << ": ";
                    write(out, item);
                }
                out << '}';
            } else {
                writeNumbers(out, v);
            }
        },
        static_cast<const EncodableVariant&>(value));
}

}  // namespace

bool EncodableLess::operator()(const EncodableValue& a, const EncodableValue& b) const {
    return compare(a, b) < 0;
}

bool operator==(const EncodableValue& a, const EncodableValue& b) {
    return compare(a, b) == 0;
}

std::string toDebugString(const EncodableValue& value) {
    std::ostringstream out;
    write(out, value);
    return out.str();
}

}  // namespace kestova::channel
