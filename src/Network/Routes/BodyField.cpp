/*
 * Turns loosely typed JSON fields into checked C++ values, with an empty optional for whatever
 * does not fit. Each reader goes through find(), which copes with an absent or non-object body, so
 * callers need no test of their own. kindRefusal() runs the same readers over a list of fields, so
 * its verdict matches what a route would read.
 */
#include "Network/Routes/BodyField.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

namespace veltro::BodyField {

namespace {

// 2^63: the first double past the signed 64-bit range.
constexpr double kTwoPow63 = 9223372036854775808.0;

// The library's is_number_integer() is also true for unsigned values, so these are sorted out
// first and get their own range test.
std::optional<std::int64_t> wholeNumber(const nlohmann::json& v) {
    if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        // 9223372036854775807 passes; one more would not fit the signed result.
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The bounds differ because -2^63 fits a signed 64-bit integer and 2^63 does not; casting
        // a double beyond them is undefined. 4.5 fails since its truncation, 4, differs from it.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -kTwoPow63 || d >= kTwoPow63) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

}  // namespace

const nlohmann::json* find(const std::optional<nlohmann::json>& body, std::string_view key) {
    if (!body || !body->is_object()) return nullptr;
    const auto it = body->find(key);
    return it == body->end() ? nullptr : &*it;
}

std::optional<double> number(const std::optional<nlohmann::json>& body, std::string_view key) {
    const auto* v = find(body, key);
    // is_number() is false for true and false, which get<double>() would read as 1 and 0.
    if (!v || !v->is_number()) return std::nullopt;
    const double d = v->get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

std::optional<bool> flag(const std::optional<nlohmann::json>& body, std::string_view key) {
    const auto* v = find(body, key);
    if (!v) return std::nullopt;
    if (v->is_boolean()) return v->get<bool>();
    if (!v->is_number()) return std::nullopt;
    const double d = v->get<double>();
    // Both 1 and 1.0 arrive here as 1.0; 0.5 or 2 falls through to nothing.
    if (d == 1.0) return true;
    if (d == 0.0) return false;
    return std::nullopt;
}

std::optional<std::int64_t> integer(const std::optional<nlohmann::json>& body, std::string_view key) {
    const auto* v = find(body, key);
    if (!v) return std::nullopt;
    return wholeNumber(*v);
}

std::optional<std::string> text(const std::optional<nlohmann::json>& body, std::string_view key) {
    const auto* v = find(body, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<std::int64_t> offset(const std::optional<nlohmann::json>& body, std::string_view key) {
    const auto n = integer(body, key);
    // Builds on integer(), so 2.0 reads as 2, while -1 and 2.5 read as nothing.
    if (!n || *n < 0) return std::nullopt;
    return n;
}

std::optional<std::string> kindRefusal(const std::optional<nlohmann::json>& body, std::span<const Optional> fields) {
    for (const Optional& field : fields) {
        const auto* v = find(body, field.key);
        // A null passes over the kind check unless the field refuses it; then the readers below
        // find no value in it and the error text is returned.
        if (!v || (v->is_null() && !field.nullRefused)) continue;
        const std::string key = "'" + std::string(field.key) + "'";
        switch (field.kind) {
            case Kind::number:
                if (!number(body, field.key)) return key + " must be a number";
                break;
            case Kind::flag:
                if (!flag(body, field.key)) return key + " must be true or false";
                break;
            case Kind::integer:
                if (!integer(body, field.key)) return key + " must be a whole number";
                break;
            case Kind::text:
                if (!text(body, field.key)) return key + " must be a text";
                break;
        }
    }
    return std::nullopt;
}

}  // namespace veltro::BodyField
