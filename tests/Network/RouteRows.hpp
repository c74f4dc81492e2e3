#pragma once

// Route tests as tables: one request per row, with the status, reply and controller calls it
// must give.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "Network/ControlAPIHarness.hpp"

namespace veltro::testing {

// `host`: the Host header's value, the harness's host().
inline std::string requestText(const std::string& host, const std::string& method, const std::string& path,
                               const std::optional<std::string>& body) {
    std::string text = method + " " + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
    if (body) text += "Content-Length: " + std::to_string(body->size()) + "\r\n";
    return text + "\r\n" + body.value_or("");
}

// A 32-bit value widened, as the fake controller records it and the replies carry it.
inline std::string f32(float v) { return nlohmann::json(static_cast<double>(v)).dump(); }

struct RouteRow {
    std::string method;
    std::string path;
    std::optional<std::string> body;  // nullopt: no body at all
    int status;
    std::string reply;  // JSON
    std::vector<std::string> calls;
    std::function<void(FakeControllerRecord&)> setup = {};
};

// A row's setup: the controller refuses the change.
inline void refuseChanges(FakeControllerRecord& d) { d.result = false; }

// A request body for one field's value: the field alone, in a valid crossover, or in a valid EQ band.
using FieldBody = std::function<nlohmann::json(nlohmann::json)>;
inline FieldBody fieldAlone(const std::string& key) {
    return [key](nlohmann::json v) { return nlohmann::json{{key, std::move(v)}}; };
}
inline FieldBody fieldInCrossover(const std::string& key) {
    return [key](nlohmann::json v) {
        nlohmann::json body = {{"type", "high_pass"}, {"freq", 80.0}, {"order", 4}};
        body[key] = std::move(v);
        return body;
    };
}
inline FieldBody fieldInBand(const std::string& key) {
    return [key](nlohmann::json v) {
        nlohmann::json band = {{"type", "peaking"}, {"freq", 1000.0}, {"q", 1.0}, {"gain", 0.0}};
        band[key] = std::move(v);
        return nlohmann::json{{"bands", nlohmann::json::array({band})}};
    };
}

}  // namespace veltro::testing
