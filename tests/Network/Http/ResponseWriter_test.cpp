/*
 * Compares the exact bytes ResponseWriter produces for response heads, reason phrases and JSON
 * bodies, so a change in header order, spacing or key order fails here.
 */
#include "Network/Http/ResponseWriter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace veltro {
namespace {

// Content-Length is fixed at 12 in this text, so the head() calls compared with it must pass 12.
constexpr const char* kCommonTail =
    "X-Content-Type-Options: nosniff\r\n"
    "Content-Length: 12\r\n"
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Methods: GET, POST, DELETE, OPTIONS\r\n"
    "Access-Control-Allow-Headers: Content-Type\r\n"
    "Connection: close\r\n\r\n";

TEST(ResponseWriter, HeadBytes) {
    EXPECT_EQ(ResponseWriter::head(200, 12, "application/json"),
              std::string("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n") + kCommonTail);
    // The redirect status adds a Location line before Content-Type; the other two heads have none.
    EXPECT_EQ(ResponseWriter::head(308, 12, "text/html"),
              std::string("HTTP/1.1 308 Permanent Redirect\r\nLocation: /console/\r\nContent-Type: text/html\r\n") +
                  kCommonTail);
    EXPECT_EQ(ResponseWriter::head(431, 12, "application/json"),
              std::string("HTTP/1.1 431 Unknown\r\nContent-Type: application/json\r\n") + kCommonTail);
}

TEST(ResponseWriter, ReasonPhrases) {
    const std::pair<int, const char*> rows[] = {
        {200, "OK"},          {204, "No Content"},         {308, "Permanent Redirect"},    {400, "Bad Request"},
        {403, "Forbidden"},   {404, "Not Found"},          {405, "Method Not Allowed"},    {409, "Conflict"},
        {413, "Unknown"},     {431, "Unknown"},            {500, "Internal Server Error"}, {503, "Service Unavailable"},
        {201, "Unknown"},
    };
    for (const auto& [status, phrase] : rows) EXPECT_EQ(ResponseWriter::reasonPhrase(status), phrase) << status;
}

TEST(ResponseWriter, JsonTextIsCompactAndSorted) {
    // A braced list of string and value pairs becomes an object. The keys are given out of order
    // at both levels to show that nested objects are sorted too.
    const nlohmann::json value = {{"zeta", 1}, {"alpha", {{"b", true}, {"a", nullptr}}}, {"mid", 2.5}};
    EXPECT_EQ(ResponseWriter::jsonText(value), R"({"alpha":{"a":null,"b":true},"mid":2.5,"zeta":1})");
}

TEST(ResponseWriter, NonFiniteNumbersFailAndInvalidTextIsReplaced) {
    // The library itself writes NaN and infinity as null, so jsonText has to notice them to return
    // no text. The NaN sits inside an array, which means the check must reach nested values.
    EXPECT_FALSE(ResponseWriter::jsonText({{"x", {1.0, std::numeric_limits<double>::quiet_NaN()}}}));
    EXPECT_FALSE(ResponseWriter::jsonText({{"x", std::numeric_limits<double>::infinity()}}));
    // The stray FF byte comes out as EF BF BD, the replacement character U+FFFD, and the rest of
    // the name survives.
    EXPECT_EQ(ResponseWriter::jsonText({{"name", "Speaker \xFF"}}), "{\"name\":\"Speaker \xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace veltro
