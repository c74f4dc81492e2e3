#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace veltro {

// Reads a control API body field by kind. A value of another kind, like a
// missing field or an absent body, reads as nothing.
namespace BodyField {

// The error text of a request that needs a body and has none.
inline constexpr std::string_view kMissingBody = "Missing JSON body";

// Any finite JSON number. true and false are no numbers here, as a text is none.
std::optional<double> number(const std::optional<nlohmann::json>& body, std::string_view key);
// true and false; the numbers exactly 1 and 0.
std::optional<bool> flag(const std::optional<nlohmann::json>& body, std::string_view key);
// A whole number within the signed 64-bit range (4.0 reads 4); no booleans.
std::optional<std::int64_t> integer(const std::optional<nlohmann::json>& body, std::string_view key);
// A JSON string only.
std::optional<std::string> text(const std::optional<nlohmann::json>& body, std::string_view key);
// A whole, non-negative number within the signed 64-bit range.
std::optional<std::int64_t> offset(const std::optional<nlohmann::json>& body, std::string_view key);

// The field itself, when the body is an object holding it.
const nlohmann::json* find(const std::optional<nlohmann::json>& body, std::string_view key);

// The kinds above, for a field a route reads when it is there and defaults when it is left out.
enum class Kind { number, flag, integer, text };
struct Optional {
    std::string_view key;
    Kind kind;
    // Null is refused as another kind is: for a field whose default is the step that cannot be
    // taken back (a replacement), only a value of its kind, or leaving it out, says what to do.
    bool nullRefused = false;
};
// Why the body is refused: a field of `fields` present with a value of another kind ("'levelDb'
// must be a number"), which would otherwise read as left out and take its default without a
// word. A field left out or null takes its default (unless nullRefused); nothing when every one is
// of its kind.
std::optional<std::string> kindRefusal(const std::optional<nlohmann::json>& body, std::span<const Optional> fields);

}  // namespace BodyField

}  // namespace veltro
