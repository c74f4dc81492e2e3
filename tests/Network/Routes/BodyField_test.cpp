/*
 * Checks how BodyField reads one JSON value as a number, flag, integer, text or offset. A single
 * table holds the values, and the loop wraps each in an object under "v" and asks all five readers
 * about it, so a value accepted by one kind and refused by another shows up side by side. A reader
 * that cannot take the value must give nullopt, as it must for a missing key or an absent body.
 */
#include "Network/Routes/BodyField.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace veltro {
namespace {

TEST(BodyField, EachKindOverTheSameValues) {
    using I = std::optional<std::int64_t>;
    using D = std::optional<double>;
    using B = std::optional<bool>;
    using T = std::optional<std::string>;
    // One JSON text and what each reader must make of it; {} stands for nullopt. 4.0 is an integer
    // and an offset but no flag, since the numeric flags are 1 and 0. 9.3e18 is above INT64_MAX,
    // so it stays a number without an integer, and -1 is an integer but no offset.
    struct Row {
        const char* json;
        D number;
        B flag;
        I integer;
        T text;
        I offset;
    };
    const Row rows[] = {
        {"1", 1.0, true, 1, {}, 1},
        {"1.0", 1.0, true, 1, {}, 1},
        {"true", {}, true, {}, {}, {}},
        {"false", {}, false, {}, {}, {}},
        {"\"1\"", {}, {}, {}, "1", {}},
        {"null", {}, {}, {}, {}, {}},
        {"2.5", 2.5, {}, {}, {}, {}},
        {"4.0", 4.0, {}, 4, {}, 4},
        {"9.3e18", 9.3e18, {}, {}, {}, {}},
        {"9223372036854775807", 9223372036854775807.0, {}, INT64_MAX, {}, INT64_MAX},
        {"9223372036854775808", 9223372036854775808.0, {}, {}, {}, {}},
        {"-9223372036854775808", -9223372036854775808.0, {}, INT64_MIN, {}, {}},
        {"-1", -1.0, {}, -1, {}, {}},
        {"0", 0.0, false, 0, {}, 0},
        {"1e400", {}, {}, {}, {}, {}},
        {"[1]", {}, {}, {}, {}, {}},
        {"{\"a\":1}", {}, {}, {}, {}, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        // As the router reads bodies: one that does not parse (1e400 overflows) is absent.
        auto parsed = nlohmann::json::parse(std::string("{\"v\":") + row.json + "}", nullptr, false);
        const std::optional<nlohmann::json> body =
            parsed.is_discarded() ? std::nullopt : std::optional<nlohmann::json>(std::move(parsed));
        EXPECT_EQ(BodyField::number(body, "v"), row.number);
        EXPECT_EQ(BodyField::flag(body, "v"), row.flag);
        EXPECT_EQ(BodyField::integer(body, "v"), row.integer);
        EXPECT_EQ(BodyField::text(body, "v"), row.text);
        EXPECT_EQ(BodyField::offset(body, "v"), row.offset);
        EXPECT_EQ(BodyField::number(body, "missing"), std::nullopt);
    }
    // Without a body the readers have nothing to look in, and the result is the same nullopt as
    // for a missing key.
    EXPECT_EQ(BodyField::number(std::nullopt, "v"), std::nullopt);
}

}  // namespace
}  // namespace veltro
