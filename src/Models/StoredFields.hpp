#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <cstdint>

#include "Models/JsonObjectReader.hpp"
#include "Models/LevelRange.hpp"

// What every number a stored file holds may be: one row per field of a bus (with its crossover
// and EQ bands), a profile and the numeric settings. The control API and the controller bound or
// refuse with the same limits (levellimits, eqlimits); every stored-file reader checks its numbers
// here, so a file can hold nothing the API would not take.
namespace veltro::storedfields {

// A value outside the range: moved to the nearer end (as the API bounds levels), or the whole
// document refused with the field named (as the API refuses a band, a crossover or an offset).
enum class Outside { bound, refuse };

struct Field {
    std::string_view object;  // "bus", "crossover", "band", "profile", "settings"
    std::string_view key;     // the member's key, as files spell it
    LevelRange range;
    Outside outside;
    bool integer = false;  // a whole number only
    std::string_view unit = "";
    // The only values taken, ascending, when the field takes steps (an order, a buffer size);
    // `range` then runs from the first to the last.
    std::span<const std::int64_t> steps = {};
};

// The row of a field that takes only `steps` and refuses every other value.
constexpr Field stepped(std::string_view object, std::string_view key, std::span<const std::int64_t> steps,
                        std::string_view unit = "") {
    return Field{object, key, LevelRange{static_cast<double>(steps.front()), static_cast<double>(steps.back())},
                 Outside::refuse, true, unit, steps};
}

// Every row; each reader's numbers have one.
std::span<const Field> all();
// The row of `key` in `object`; nothing when there is none.
const Field* find(std::string_view object, std::string_view key);

// Why `value` of `field` is refused ("must be 20 to 500 Hz"); nothing when it is inside, or is
// bounded instead. A value that is no number is always refused.
std::optional<std::string> refusal(const Field& field, double value);
// `value` as the reader keeps it: bounded where the row bounds, unchanged otherwise.
double kept(const Field& field, double value);
// "20 to 500 Hz", "0 to 62", "2, 4, or 8".
std::string rangeText(const Field& field);

// A number `reader` has read as `key` of `object`, checked against its row: bounded in place, or
// `reader` failed with the key and the reason. A key without a row fails as well, so that no
// reader takes a number the table does not know.
void check(JsonObjectReader& reader, std::string_view object, std::string_view key, double& value);
void check(JsonObjectReader& reader, std::string_view object, std::string_view key, float& value);
void check(JsonObjectReader& reader, std::string_view object, std::string_view key, std::int64_t& value);
template <typename T>
void check(JsonObjectReader& reader, std::string_view object, std::string_view key, std::optional<T>& value) {
    if (value) check(reader, object, key, *value);
}

}  // namespace veltro::storedfields
