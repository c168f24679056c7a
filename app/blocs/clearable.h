#pragma once

#include <optional>
#include <utility>

namespace kestova {

// A copyWith argument for a field that may be absent, where "not given" and "given as absent"
// differ: left out, it keeps the current value; given a value, it sets it; given std::nullopt or
// an empty optional, it clears the field.
//
//   state.copyWith({.selectedId = id, .fastestTargetId = std::nullopt})
template <typename T>
class Clearable {
public:
    Clearable() = default;
    Clearable(T value) : m_given(true), m_value(std::move(value)) {}
    Clearable(std::optional<T> value) : m_given(true), m_value(std::move(value)) {}
    Clearable(std::nullopt_t) : m_given(true) {}

    // The field's new value when it holds `current` now.
    std::optional<T> applyTo(const std::optional<T>& current) const {
        return m_given ? m_value : current;
    }

private:
    bool m_given = false;
    std::optional<T> m_value;
};

}  // namespace kestova
