/*
 * Builds the two parts of an HTTP response, the head and the JSON body text, as strings without
 * sending anything. The two are independent: the caller passes the body's size to head, so the
 * body must be ready first.
 */
#include "Network/Http/ResponseWriter.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "Platform/Text/NumberText.hpp"

namespace veltro::ResponseWriter {

namespace {

// Walks nested objects and arrays and stops at the first NaN or infinity. Only floating-point
// numbers can fail; empty containers pass.
bool allFinite(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::number_float: return std::isfinite(value.get<double>());
        case nlohmann::json::value_t::object:
        case nlohmann::json::value_t::array:
            for (const auto& item : value) {
                if (!allFinite(item)) return false;
            }
            return true;
        default: return true;
    }
}

}  // namespace

std::string_view reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 308: return "Permanent Redirect";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 409: return "Conflict";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Unknown";
    }
}

// Ends with the blank line, so the body can follow directly; contentLength must be its size in
// bytes. An empty `allow` leaves that header out.
std::string head(int status, std::size_t contentLength, std::string_view contentType, std::string_view allow) {
    std::string out;
    out.reserve(320);
    out += "HTTP/1.1 ";
    out += numtext::integer(status < 0 ? 0 : status);
    out += ' ';
    out += reasonPhrase(status);
    out += "\r\n";
    if (status == 308) out += "Location: /console/\r\n";
    if (!allow.empty()) {
        out += "Allow: ";
        out += allow;
        out += "\r\n";
    }
    out += "Content-Type: ";
    out += contentType;
    out += "\r\nX-Content-Type-Options: nosniff\r\nContent-Length: ";
    out += numtext::integer(static_cast<long long>(contentLength));
    out +=
        "\r\nAccess-Control-Allow-Origin: *\r\n"
        "Access-Control-Allow-Methods: GET, POST, DELETE, OPTIONS\r\n"
        "Access-Control-Allow-Headers: Content-Type\r\n"
        "Connection: close\r\n\r\n";
    return out;
}

std::optional<std::string> jsonText(const nlohmann::json& value) {
    // dump would write NaN or infinity as null, silently changing the value, so such a document is
    // refused as a whole.
    if (!allFinite(value)) return std::nullopt;
    try {
        // Compact output on one line, with non-ASCII characters kept as UTF-8. Invalid UTF-8 in a
        // string becomes the replacement character instead of raising an exception.
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace veltro::ResponseWriter
