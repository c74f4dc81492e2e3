#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Models/Decoded.hpp"
#include "Models/Uuid.hpp"

namespace veltro {

// Strict field-by-field reader for one JSON object. The first problem is kept
// and every later call does nothing, so a decoder reads all its fields and
// checks ok() once. Rules:
//  - require(): absent or null fails;
//  - readDefault(): absent or null keeps the value passed in;
//  - readOptional(): absent or null gives nullopt;
//  - a present value of the wrong JSON type always fails;
//  - numbers: a 32-bit float must fit its range; an integer accepts a JSON
//    number with an integral value (2.0) and refuses 2.5.
// Never throws.
class JsonObjectReader {
public:
    // `path` names the object in error texts ("" for the document itself).
    JsonObjectReader(const nlohmann::json& value, std::string path);

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    void fail(std::string_view key, std::string_view problem);

    // The member, or nullptr when absent or null.
    const nlohmann::json* member(std::string_view key) const;
    // The member when it is an array; otherwise fails (absent or null included) and gives nullptr.
    const nlohmann::json* requireArray(std::string_view key);
    // Dotted path of a member, for nested readers and error texts.
    std::string pathOf(std::string_view key) const;

    template <typename T>
    void require(std::string_view key, T& out) {
        if (!ok()) return;
        const nlohmann::json* v = member(key);
        if (!v) return fail(key, "required value is missing");
        convert(key, *v, out);
    }

    template <typename T>
    void readDefault(std::string_view key, T& out) {
        if (!ok()) return;
        if (const nlohmann::json* v = member(key)) convert(key, *v, out);
    }

    template <typename T>
    void readOptional(std::string_view key, std::optional<T>& out) {
        out.reset();
        if (!ok()) return;
        if (const nlohmann::json* v = member(key)) {
            T value{};
            if (convert(key, *v, value)) out = std::move(value);
        }
    }

private:
    bool convert(std::string_view key, const nlohmann::json& v, bool& out);
    bool convert(std::string_view key, const nlohmann::json& v, float& out);
    bool convert(std::string_view key, const nlohmann::json& v, double& out);
    bool convert(std::string_view key, const nlohmann::json& v, std::int64_t& out);
    bool convert(std::string_view key, const nlohmann::json& v, std::string& out);
    bool convert(std::string_view key, const nlohmann::json& v, Uuid& out);

    const nlohmann::json& object_;
    std::string path_;
    std::string error_;
};

namespace jsoncoding {

// A 32-bit float as the JSON number with the same shortest text (-0.1f is
// written -0.1, not -0.10000000149011612).
nlohmann::json floatNumber(float value);

// Parses JSON text without throwing; a failure says where and why, briefly. A value no number can
// hold (NaN, Infinity) refuses the text with its path; the parse gives up once the program is
// asked to end (storedfile::parseJson).
Decoded<nlohmann::json> parse(std::string_view text);

// Compact or indented text; invalid UTF-8 in strings is replaced, never thrown.
std::string dump(const nlohmann::json& value, int indent = -1);

}  // namespace jsoncoding

}  // namespace veltro
