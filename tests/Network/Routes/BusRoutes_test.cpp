/*
 * Sends HTTP request texts for the bus routes through ControlAPIHarness and checks the status, the
 * reply and the calls the fake controller recorded. Most cases are table rows: runRows puts the
 * controller back into a known state, applies the row's setup, sends the request and compares.
 * Placeholders stay in the rows until then, so one row can tell the id as the client wrote it from
 * the id as parsed. The other tests cover what a row cannot express: the console's list of types,
 * the band limit, a bus list that changes while a request waits for the main step, and a server
 * without a controller.
 */
#include "Network/Routes/BusRoutes.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "Models/EQBand.hpp"
#include "Models/ProgramMute.hpp"
#include "Models/Uuid.hpp"
#include "Network/ControlAPIHarness.hpp"
#include "Network/RouteRows.hpp"
#include "support/SourceTree.hpp"

namespace veltro {
namespace {

using nlohmann::json;
using testing::ControlAPIHarness;
using testing::FakeControllerRecord;
using testing::f32;
using testing::requestText;
// Paths, replies and calls are expanded (see expand).
using Row = testing::RouteRow;
using testing::TestClient;
using testing::waitUntil;

// The bus every row acts on, in lower case as a client may send it; the
// recorded calls carry the parsed id's upper-case text.
const std::string kId = "6f9619ff-8b86-d011-b42d-00cf4fc964ff";
// Well formed, but not the id of the bus that resetController stores, so a request with it passes
// id parsing and fails at the lookup.
const std::string kUnknown = "00000000-0000-4000-8000-000000000001";

// Replaces each occurrence from left to right. The search goes on behind the inserted text, so a
// replacement that contains `from` is not replaced again. `from` must not be empty: an empty text
// is found at every position and the loop would not end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// "{id}" and "{unknown}" as the client wrote them; "{ID}" and "{UNKNOWN}" as parsed.
std::string expand(const std::string& text) {
    // The search is case-sensitive, so this leaves "{ID}" for the step below. The inserted ids
    // contain no braces, which means the order of the four replacements does not matter.
    auto out = replaced(text, "{id}", kId);
    out = replaced(out, "{unknown}", kUnknown);
    // Dereferenced without a check, so kId and kUnknown must stay parseable. Here "{ID}" becomes
    // 6F9619FF-8B86-D011-B42D-00CF4FC964FF.
    out = replaced(out, "{ID}", Uuid::parse(kId)->text());
    return replaced(out, "{UNKNOWN}", Uuid::parse(kUnknown)->text());
}

// Gives the fake controller one known starting state: not processing, changes accepted, and a
// single bus "Main" on device "usb:1". A row that needs something else changes it in its setup,
// after this has run.
void resetController(FakeControllerRecord& d) {
    // Recorded calls pile up across requests on the same harness, and the tests compare the whole
    // list, so calls of an earlier request would fail the next one.
    d.calls.clear();
    d.processing = false;
    d.result = true;
    d.canEnable = true;
    OutputBusConfig bus("Main", "usb:1");
    // Replaces the id the bus got on construction, so that paths built from kId find it.
    bus.id = *Uuid::parse(kId);
    d.buses = {bus};
    // A program mute left by an earlier row would make a later mute request expect keepBusMuted
    // instead of no call.
    d.programMutes = std::vector<ProgramMute>{};
}

// Runs the rows in order on one harness. They share its server and controller, so a row must not
// count on what the one before it left behind.
void runRows(ControlAPIHarness& h, const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        const auto path = expand(row.path);
        // Names the failing row in the test output. "<no body>" tells a request without a body
        // from one whose body is the empty text.
        SCOPED_TRACE(row.method + " " + path + " " + row.body.value_or("<no body>"));
        // Has to come before the setup, which it would otherwise undo.
        resetController(h.controller);
        if (row.setup) row.setup(h.controller);
        // The path is already expanded, but the body goes out as written: a placeholder in a row's
        // body would reach the server literally.
        const auto r = h.request(requestText(h.host(), row.method, path, row.body));
        EXPECT_EQ(r.status, row.status);
        // Compared as parsed JSON, so key order and spacing do not count, and a whole number
        // equals the same value written as a float: 12 matches 12.0. The raw body is printed on
        // failure.
        EXPECT_EQ(r.json(), json::parse(expand(row.reply))) << r.body;
        // The whole list is compared, so the order and number of calls count too. An empty list in
        // a row demands that the request left the controller untouched.
        std::vector<std::string> calls;
        for (const auto& c : row.calls) calls.push_back(expand(c));
        EXPECT_EQ(h.controller.calls, calls);
    }
}

// Setup for the rows that change a device or its channels while processing runs. Those must answer
// 409 with no recorded call, so the refusal comes even before refreshDevices.
const auto kProcessing = [](FakeControllerRecord& d) { d.processing = true; };

// A row with a valid request shows what reaches the controller and what the client reads back,
// which may differ. A volume of 20 is passed on and reported as 12, and -100 as -80. -12.345 is
// passed on as its 32-bit value, while the reply carries -12.35. A refused request must leave the
// call list empty, except where the controller itself says no: there the attempted call is
// recorded and the reply is an error.
TEST(BusRoutes, EveryRouteValidatesLooksUpCallsAndReplies) {
    ControlAPIHarness h;
    // Keeps its placeholder, which runRows expands for each row.
    const std::string bus = "/bus/{id}";
    // The names as the error text lists them, in that order. band_pass is missing because the
    // route refuses it, as the row with band 2 shows.
    const std::string eqTypes = "peaking, low_shelf, high_shelf, low_pass, high_pass, notch, all_pass";
    // Several rows fix the order of the checks by breaking two rules at once. A band with freq
    // 24000 and q 0 must report freq, and one with q 0 and gain 99 must report q; the order is
    // type, freq, q, gain. Others sit on the limits: freq 23999.9 passes and 24000 does not, q 100
    // passes and 100.01 does not, gain 30 passes and 30.01 does not. Band numbers in the messages
    // count from 0.
    std::vector<Row> rows = {
        // volume: clamped in double, narrowed, the reply rounded in single precision
        {"POST", bus + "/volume", R"j({"volumeDb": 20})j", 200, R"j({"busId":"{id}","ok":true,"volumeDb":12})j",
         {"updateBusVolume {ID} 12.0"}},
        {"POST", bus + "/volume", R"j({"volumeDb": -100})j", 200, R"j({"busId":"{id}","ok":true,"volumeDb":-80})j",
         {"updateBusVolume {ID} -80.0"}},
        {"POST", bus + "/volume", R"j({"volumeDb": true})j", 400, R"j({"error":"Missing required field: volumeDb (float)"})j", {}},
        {"POST", bus + "/volume", R"j({"volumeDb": -12.345})j", 200,
         R"j({"busId":"{id}","ok":true,"volumeDb":)j" + f32(-12.35f) + "}", {"updateBusVolume {ID} " + f32(-12.345f)}},
        {"POST", bus + "/volume", R"j({"volumeDb": "5"})j", 400, R"j({"error":"Missing required field: volumeDb (float)"})j", {}},
        {"POST", bus + "/volume", "{}", 400, R"j({"error":"Missing required field: volumeDb (float)"})j", {}},
        {"POST", bus + "/volume", std::nullopt, 400, R"j({"error":"Missing JSON body"})j", {}},
        {"POST", bus + "/volume", "[1]", 400, R"j({"error":"Missing JSON body"})j", {}},
        // numbers JSON cannot hold: each named, never read as a missing body
        {"POST", bus + "/volume", R"j({"volumeDb": 1e400})j", 400, R"j({"error":"'volumeDb' must be a finite number"})j", {}},
        {"POST", bus + "/volume", R"j({"volumeDb": NaN})j", 400, R"j({"error":"'volumeDb' must be a finite number"})j", {}},
        {"POST", bus + "/volume", R"j({"volumeDb": -Infinity})j", 400, R"j({"error":"'volumeDb' must be a finite number"})j", {}},
        {"POST", bus + "/delay", R"j({"ms": -1e999})j", 400, R"j({"error":"'ms' must be a finite number"})j", {}},
        {"POST", bus + "/eq", R"j({"bands": [{"type": "peak", "freq": 1e400}]})j", 400, R"j({"error":"'freq' must be a finite number"})j", {}},
        {"POST", bus + "/volume", R"j({"volumeDb": nul})j", 400, R"j({"error":"Missing JSON body"})j", {}},

        // mute: toggled only when the stored state differs
        {"POST", bus + "/mute", R"j({"muted": true})j", 200, R"j({"busId":"{id}","muted":true,"ok":true})j",
         {"toggleBusMute {ID}"}},
        {"POST", bus + "/mute", R"j({"muted": false})j", 200, R"j({"busId":"{id}","muted":false,"ok":true})j", {}},
        {"POST", bus + "/mute", R"j({"muted": 1})j", 200, R"j({"busId":"{id}","muted":true,"ok":true})j", {},
         [](FakeControllerRecord& d) { d.buses.mutate([](auto& buses) { buses[0].isMuted = true; }); }},
        // A bus the program holds muted, muted by the user: the mute becomes the user's.
        {"POST", bus + "/mute", R"j({"muted": true})j", 200, R"j({"busId":"{id}","muted":true,"ok":true})j",
         {"keepBusMuted {ID}"},
         [](FakeControllerRecord& d) {
             // The bus is already muted, so the request asks for the state it has. A toggle here
             // would unmute it.
             d.buses.mutate([](auto& buses) { buses[0].isMuted = true; });
             // This entry is what sets the row apart from the muted bus above, where the same wish
             // for a muted bus records no call at all.
             d.programMutes = {ProgramMute(*Uuid::parse(kId), ProgramMute::Cause::panic)};
         }},
        {"POST", bus + "/mute", R"j({"muted": 2})j", 400, R"j({"error":"Missing required field: muted (bool)"})j", {}},
        {"POST", bus + "/mute", std::nullopt, 400, R"j({"error":"Missing JSON body"})j", {}},

        // eq
        {"POST", bus + "/eq", R"j({"bands": []})j", 200, R"j({"bandCount":0,"busId":"{id}","ok":true})j",
         {"updateBusBands {ID} []"}},
        // a gain of another kind is no gain: refused, never read as 0 dB
        {"POST", bus + "/eq", R"j({"bands": [{"type": "peaking", "freq": 100, "q": 1}, {"type": "notch", "freq": 100, "q": 1, "gain": "loud"}]})j",
         400, R"j({"error":"Band 1: 'gain' must be -30 to +30 dB"})j", {}},
        {"POST", bus + "/eq",
         R"j({"bands": [{"type": "peaking", "freq": 1000, "q": 1.5, "gain": -30, "id": 7},
                       {"type": "notch", "freq": 23999.9, "q": 100, "gain": null},
                       {"type": "high_shelf", "freq": 8000, "q": 0.7},
                       {"type": "all_pass", "freq": 200, "q": 0.5, "gain": 30}]})j",
         200, R"j({"bandCount":4,"busId":"{id}","ok":true})j",
         {"updateBusBands {ID} "
          R"j([{"type":"peaking","freq":1000.0,"q":1.5,"gain":-30.0},)j"
          R"j({"type":"notch","freq":23999.9,"q":100.0,"gain":0.0},)j"
          R"j({"type":"high_shelf","freq":8000.0,"q":0.7,"gain":0.0},)j"
          R"j({"type":"all_pass","freq":200.0,"q":0.5,"gain":30.0}])j"}},
        {"POST", bus + "/eq",
         R"j({"bands": [{"type": "peaking", "freq": 100, "q": 1}, {"type": "low_pass", "freq": 100, "q": 1},
                       {"type": "band_pass", "freq": 100, "q": 1}]})j",
         400, R"j({"error":"Band 2: invalid type 'band_pass'. Must be one of: )j" + eqTypes + R"j("})j", {}},
        {"POST", bus + "/eq", R"j({"bands": [{"type": "Peaking", "freq": 100, "q": 1}]})j", 400,
         R"j({"error":"Band 0: invalid type 'Peaking'. Must be one of: )j" + eqTypes + R"j("})j", {}},
        {"POST", bus + "/eq", R"j({"bands": [{}]})j", 400, R"j({"error":"Band 0: missing 'type' (string)"})j", {}},
        {"POST", bus + "/eq", R"j({"bands": [{"type": 5, "freq": 100, "q": 1}]})j", 400,
         R"j({"error":"Band 0: missing 'type' (string)"})j", {}},
        {"POST", bus + "/eq", R"j({"bands": [{"type": "notch", "freq": 24000, "q": 0}]})j", 400,
         R"j({"error":"Band 0: 'freq' must be 0-24000 Hz"})j", {}},
        {"POST", bus + "/eq", R"j({"bands": [{"type": "notch", "freq": 0, "q": 1}]})j", 400,
         R"j({"error":"Band 0: 'freq' must be 0-24000 Hz"})j", {}},
        {"POST", bus + "/eq", R"j({"bands": [{"type": "notch", "q": 1}]})j", 400,
         R"j({"error":"Band 0: 'freq' must be 0-24000 Hz"})j", {}},
        {"POST", bus + "/eq", R"j({"bands": [{"type": "notch", "freq": 100, "q": 0, "gain": 99}]})j", 400,
         R"j({"error":"Band 0: 'q' must be > 0 and <= 100"})j", {}},
        {"POST", bus + "/eq", R"j({"bands": [{"type": "notch", "freq": 100, "q": 100.01}]})j", 400,
         R"j({"error":"Band 0: 'q' must be > 0 and <= 100"})j", {}},
        {"POST", bus + "/eq", R"j({"bands": [{"type": "notch", "freq": 100, "q": 1, "gain": 30.01}]})j", 400,
         R"j({"error":"Band 0: 'gain' must be -30 to +30 dB"})j", {}},
        {"POST", bus + "/eq", R"j({"bands": [{"type": "notch", "freq": 100, "q": 1}, 5]})j", 400,
         R"j({"error":"Missing required field: bands (array of {type, freq, q, gain})"})j", {}},
        {"POST", bus + "/eq", R"j({"bands": {}})j", 400,
         R"j({"error":"Missing required field: bands (array of {type, freq, q, gain})"})j", {}},
        {"POST", bus + "/eq", "{}", 400,
         R"j({"error":"Missing required field: bands (array of {type, freq, q, gain})"})j", {}},
        {"POST", bus + "/eq", std::nullopt, 400, R"j({"error":"Missing JSON body"})j", {}},
        {"POST", bus + "/eq", R"j({"bands": []})j", 400,
         R"j({"error":"Invalid EQ settings; saved and active filters were retained"})j", {"updateBusBands {ID} []"},
         testing::refuseChanges},

        // delay
        {"POST", bus + "/delay", R"j({"ms": 0})j", 200, R"j({"ms":0,"ok":true})j", {"updateBusDelay {ID} 0.0"}},
        {"POST", bus + "/delay", R"j({"ms": 100})j", 200, R"j({"ms":100,"ok":true})j", {"updateBusDelay {ID} 100.0"}},
        {"POST", bus + "/delay", R"j({"ms": 2.25})j", 200, R"j({"ms":2.25,"ok":true})j", {"updateBusDelay {ID} 2.25"}},
        {"POST", bus + "/delay", R"j({"ms": 100.5})j", 400, R"j({"error":"'ms' must be 0-100"})j", {}},
        {"POST", bus + "/delay", R"j({"ms": -0.1})j", 400, R"j({"error":"'ms' must be 0-100"})j", {}},
        {"POST", bus + "/delay", std::nullopt, 400, R"j({"error":"'ms' must be 0-100"})j", {}},

        // crossover: every field optional; both checks also when disabled
        {"POST", bus + "/crossover", std::nullopt, 200, R"j({"freq":80,"ok":true,"order":4,"type":"low_pass"})j",
         {"updateBusCrossover {ID} low_pass 80.0 4"}},
        {"POST", bus + "/crossover", R"j({"enabled": false})j", 200, R"j({"crossover":"disabled","ok":true})j",
         {"updateBusCrossover {ID} none"}},
        {"POST", bus + "/crossover", R"j({"enabled": false, "freq": 1000})j", 400,
         R"j({"error":"'freq' must be 20-500 Hz"})j", {}},
        // the filter types a stored crossover takes, and no other
        {"POST", bus + "/crossover", R"j({"type": "band_pass"})j", 400,
         R"j({"error":"'type' must be low_pass or high_pass"})j", {}},
        {"POST", bus + "/crossover", R"j({"type": "high_pass", "freq": 33.3, "order": 8.0, "enabled": 1})j", 200,
         R"j({"freq":)j" + f32(33.3f) + R"j(,"ok":true,"order":8,"type":"high_pass"})j",
         {"updateBusCrossover {ID} high_pass " + f32(33.3f) + " 8"}},
        {"POST", bus + "/crossover", R"j({"order": 6})j", 400, R"j({"error":"'order' must be 2, 4, or 8"})j", {}},
        // a field of another kind is refused, never read as left out
        {"POST", bus + "/crossover", R"j({"order": 4.5, "freq": "x"})j", 400, R"j({"error":"'freq' must be a number"})j", {}},
        {"POST", bus + "/crossover", R"j({"order": "8"})j", 400, R"j({"error":"'order' must be a whole number"})j", {}},
        {"POST", bus + "/crossover", R"j({"order": true})j", 400, R"j({"error":"'order' must be a whole number"})j", {}},
        {"POST", bus + "/crossover", R"j({"enabled": "no"})j", 400, R"j({"error":"'enabled' must be true or false"})j", {}},
        {"POST", bus + "/crossover", R"j({"order": null, "freq": null, "type": null, "enabled": null})j", 200,
         R"j({"freq":80,"ok":true,"order":4,"type":"low_pass"})j", {"updateBusCrossover {ID} low_pass 80.0 4"}},
        {"POST", bus + "/crossover", R"j({"freq": 20, "order": 2})j", 200,
         R"j({"freq":20,"ok":true,"order":2,"type":"low_pass"})j", {"updateBusCrossover {ID} low_pass 20.0 2"}},
        {"POST", bus + "/crossover", R"j({"freq": 500})j", 200, R"j({"freq":500,"ok":true,"order":4,"type":"low_pass"})j",
         {"updateBusCrossover {ID} low_pass 500.0 4"}},
        {"POST", bus + "/crossover", R"j({"freq": 19.9})j", 400, R"j({"error":"'freq' must be 20-500 Hz"})j", {}},
        {"POST", bus + "/crossover", R"j({"freq": 1e300})j", 400, R"j({"error":"'freq' must be 20-500 Hz"})j", {}},

        // enabled
        {"POST", bus + "/enabled", R"j({"enabled": false})j", 200, R"j({"enabled":false,"ok":true})j",
         {"updateBusEnabled {ID} false"}},
        {"POST", bus + "/enabled", R"j({"enabled": false})j", 409,
         R"j({"error":"Stop processing before enabling an output that is not running"})j", {},
         [](FakeControllerRecord& d) { d.canEnable = false; }},
        {"POST", bus + "/enabled", std::nullopt, 400, R"j({"error":"Missing 'enabled' boolean"})j", {}},

        // name: verbatim, not trimmed; only spaces is refused
        {"POST", bus + "/name", R"j({"name": " "})j", 400, R"j({"error":"A bus name cannot be empty or only spaces"})j", {}},
        {"POST", bus + "/name", R"j({"name": "Sub \"L\""})j", 200, R"j({"name":"Sub \"L\"","ok":true})j",
         {"updateBusName {ID} Sub \"L\""}},
        {"POST", bus + "/name", R"j({"name": ""})j", 400, R"j({"error":"Missing 'name'"})j", {}},
        {"POST", bus + "/name", R"j({"name": 5})j", 400, R"j({"error":"Missing 'name'"})j", {}},

        // device
        {"POST", bus + "/device", R"j({"deviceUID": "usb:2"})j", 200,
         R"j({"busId":"{id}","deviceChannelOffset":0,"deviceUID":"usb:2","ok":true,)j"
         R"j("replaced":{"deviceChannelOffset":2,"deviceUID":"usb:1"}})j",
         {"refreshDevices", "updateBusDevice {ID} usb:2"}, [](FakeControllerRecord& d) { d.buses.mutate([](auto& buses) { buses[0].deviceChannelOffset = 2; }); }},
        {"POST", bus + "/device", R"j({"deviceUID": "usb:2"})j", 409,
         R"j({"error":"Stop processing before changing the output device"})j", {}, kProcessing},
        {"POST", bus + "/device", R"j({"deviceUID": "usb:gone"})j", 404, R"j({"error":"Device not found: usb:gone"})j",
         {"refreshDevices", "updateBusDevice {ID} usb:gone"}, testing::refuseChanges},
        {"POST", bus + "/device", R"j({"deviceUID": ""})j", 400, R"j({"error":"Expected bus UUID and 'deviceUID'"})j", {}},
        {"POST", bus + "/device", std::nullopt, 400, R"j({"error":"Expected bus UUID and 'deviceUID'"})j", {}},

        // device-channel-offset
        {"POST", bus + "/device-channel-offset", R"j({"deviceChannelOffset": 2.0})j", 200,
         R"j({"busId":"{id}","deviceChannelOffset":2,"ok":true,"replaced":{"deviceChannelOffset":0}})j",
         {"refreshDevices", "updateBusDeviceChannelOffset {ID} 2"}},
        {"POST", bus + "/device-channel-offset", R"j({"deviceChannelOffset": 0})j", 409,
         R"j({"error":"Stop processing before changing physical output channels"})j", {}, kProcessing},
        {"POST", bus + "/device-channel-offset", R"j({"deviceChannelOffset": 7})j", 400,
         R"j({"error":"Device unavailable or selected stereo pair exceeds its output channels"})j",
         {"refreshDevices", "updateBusDeviceChannelOffset {ID} 7"}, testing::refuseChanges},

        // channel-routing: the four raw values, case-sensitive
        {"POST", bus + "/channel-routing", R"j({"routing": "mono_sum"})j", 200, R"j({"ok":true,"routing":"mono_sum"})j",
         {"updateBusChannelRouting {ID} 1"}},
        {"POST", bus + "/channel-routing", R"j({"routing": "right_only"})j", 200,
         R"j({"ok":true,"routing":"right_only"})j", {"updateBusChannelRouting {ID} 3"}},
        {"POST", bus + "/channel-routing", R"j({"routing": "Stereo"})j", 400,
         R"j({"error":"Invalid 'routing'. Must be: stereo, mono_sum, left_only, right_only"})j", {}},
        {"POST", bus + "/channel-routing", R"j({"routing": null})j", 400,
         R"j({"error":"Missing 'routing' (one of: stereo, mono_sum, left_only, right_only)"})j", {}},

        // polarity
        {"POST", bus + "/polarity", R"j({"inverted": true})j", 200, R"j({"inverted":true,"ok":true})j",
         {"updateBusPolarity {ID} true"}},
        {"POST", bus + "/polarity", R"j({"inverted": 0.0})j", 200, R"j({"inverted":false,"ok":true})j",
         {"updateBusPolarity {ID} false"}},
        {"POST", bus + "/polarity", R"j({"inverted": "yes"})j", 400, R"j({"error":"Missing 'inverted' boolean"})j", {}},

        // solo: always passed on, also when nothing changes
        {"POST", bus + "/solo", R"j({"soloed": true})j", 200, R"j({"busId":"{id}","ok":true,"soloed":true})j",
         {"updateBusSolo {ID} true"}},
        {"POST", bus + "/solo", R"j({"soloed": false})j", 200, R"j({"busId":"{id}","ok":true,"soloed":false})j",
         {"updateBusSolo {ID} false"}},
        {"POST", bus + "/solo", "{}", 400, R"j({"error":"Missing 'soloed' boolean"})j", {}},

        // output-cap
        {"POST", bus + "/output-cap", "{}", 200, R"j({"capDb":null,"ok":true})j", {"updateBusOutputCap {ID} none"}},
        {"POST", bus + "/output-cap", R"j({"capDb": null})j", 200, R"j({"capDb":null,"ok":true})j",
         {"updateBusOutputCap {ID} none"}},
        {"POST", bus + "/output-cap", R"j({"capDb": 20})j", 200, R"j({"capDb":12,"ok":true})j",
         {"updateBusOutputCap {ID} 12.0"}},
        {"POST", bus + "/output-cap", R"j({"capDb": -70})j", 200, R"j({"capDb":-60,"ok":true})j",
         {"updateBusOutputCap {ID} -60.0"}},
        {"POST", bus + "/output-cap", R"j({"capDb": -3.3})j", 200, R"j({"capDb":)j" + f32(-3.3f) + R"j(,"ok":true})j",
         {"updateBusOutputCap {ID} " + f32(-3.3f)}},
        {"POST", bus + "/output-cap", R"j({"capDb": "x"})j", 400, R"j({"error":"capDb must be a float or null"})j", {}},
        {"POST", bus + "/output-cap", R"j({"capDb": [1]})j", 400, R"j({"error":"capDb must be a float or null"})j", {}},
        {"POST", bus + "/output-cap", std::nullopt, 400, R"j({"error":"Missing JSON body"})j", {}},

        // DELETE is idempotent: an unknown bus is gone already
        {"DELETE", bus, std::nullopt, 200, R"j({"ok":true})j", {"removeBus {ID}"}},
        {"DELETE", "/bus/{unknown}", std::nullopt, 200, R"j({"ok":true})j", {"removeBus {UNKNOWN}"}},
    };

    // Malformed ids, each route with a body it would otherwise accept.
    struct Op {
        std::string method;
        // Appended to "/bus/" and the id; empty for DELETE, which acts on the bus itself.
        std::string suffix;
        // Acceptable to the route, so that the id is the one reason left for refusing the request.
        std::string body;
        std::string invalidId;  // the route's invalid-id message, "nope" as the id
        // Empty when the route has no such reply, in which case the row with the unknown id is
        // left out.
        std::string notFound;   // the route's 404 message for {unknown}
    };
    // Expanded by runRows along with the rest of the reply, so the message must quote the id the
    // request carried.
    const std::string numbered = "Bus not found: {unknown}";
    // The texts differ between routes and clients can see them. Some name the bad id, some leave
    // it out, and the two device routes describe the expected fields instead, so each route states
    // its own pair.
    const std::vector<Op> ops = {
        {"POST", "/volume", R"j({"volumeDb": 1})j", "Invalid bus ID: nope", numbered},
        {"POST", "/mute", R"j({"muted": true})j", "Invalid bus ID: nope", numbered},
        {"POST", "/eq", R"j({"bands": []})j", "Invalid bus ID: nope", numbered},
        {"POST", "/delay", R"j({"ms": 1})j", "Invalid bus ID", numbered},
        {"POST", "/crossover", "{}", "Invalid bus ID", numbered},
        {"POST", "/enabled", R"j({"enabled": true})j", "Invalid bus ID", "Bus not found"},
        {"POST", "/name", R"j({"name": "x"})j", "Invalid bus ID", numbered},
        {"POST", "/device", R"j({"deviceUID": "usb:1"})j", "Expected bus UUID and 'deviceUID'", "Bus not found"},
        {"POST", "/device-channel-offset", R"j({"deviceChannelOffset": 0})j",
         "Expected bus UUID and nonnegative integer deviceChannelOffset", "Bus not found"},
        {"POST", "/channel-routing", R"j({"routing": "stereo"})j", "Invalid bus ID", numbered},
        {"POST", "/polarity", R"j({"inverted": true})j", "Invalid bus ID", numbered},
        {"POST", "/solo", R"j({"soloed": true})j", "Invalid bus ID", numbered},
        {"POST", "/output-cap", R"j({"capDb": 0})j", "Invalid bus ID", numbered},
        {"DELETE", "", "", "Invalid bus ID", ""},
    };
    // Turns each entry into ordinary rows, so that they get the same reset and comparison as those
    // written out above.
    for (const auto& op : ops) {
        // The body is a std::string here, so even DELETE's empty one counts as present and goes
        // out with "Content-Length: 0", unlike a row with nullopt. Building the reply with json
        // takes care of any quoting in the message.
        rows.push_back({op.method, "/bus/nope" + op.suffix, op.body, 400, json{{"error", op.invalidId}}.dump(), {}});
        // A well-formed id of no bus: 404 and no controller call, except DELETE.
        if (!op.notFound.empty()) {
            // The empty call list matters most for the two device routes. With a known bus they
            // record refreshDevices first, so this shows that the bus is looked up before the
            // devices are refreshed.
            rows.push_back({op.method, "/bus/{unknown}" + op.suffix, op.body, 404, json{{"error", op.notFound}}.dump(),
                            {}});
        }
    }
    // One digit short of a UUID, and braces around one.
    rows.push_back({"POST", "/bus/6f9619ff-8b86-d011-b42d-00cf4fc964f/volume", "{}", 400,
                    R"j({"error":"Invalid bus ID: 6f9619ff-8b86-d011-b42d-00cf4fc964f"})j", {}});
    // %7B and %7D are the percent-encoded braces, which cannot stand in a URL as they are. A UUID
    // in braces is a common spelling that the route must still refuse. The body {} lacks 'ms' as
    // well, so the reply also shows that the id is checked before the body.
    rows.push_back({"POST", "/bus/%7B{id}%7D/delay", "{}", 400, R"j({"error":"Invalid bus ID"})j", {}});
    // Nothing has been sent until here; the written rows and the generated ones run in a single
    // pass.
    runRows(h, rows);
}

// The console's type picker offers exactly the types the route takes, in the
// same order, so the two lists cannot drift apart.
TEST(BusRoutes, ConsoleOffersTheBandTypesTheRouteTakes) {
    // Reads the console script from the source tree. If it cannot be opened, the text is empty and
    // the search for the list's start fails below.
    std::ifstream in(test::sourceRoot() / "resources" / "console" / "js" / "eq.js", std::ios::binary);
    // The extra parentheses around the first argument are needed: without them the line would
    // declare a function named script.
    const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Matched to the letter, spacing included, so reformatting the declaration in eq.js fails the
    // test at the next line.
    const auto start = script.find("export const EQ_TYPES = [");
    // Must stop the test, because substr throws when its start is npos.
    ASSERT_NE(start, std::string::npos);
    // Cuts the list off at its closing "];", so that pairs in later arrays of the script are not
    // picked up.
    const std::string list = script.substr(start, script.find("];", start) - start);
    std::vector<std::string> offered;  // the first text of each ["value", "label"] pair
    // Finds the opening of each pair. The label follows a comma instead of a bracket, so it is
    // skipped, and a pair written with a space after its bracket would be missed.
    for (auto at = list.find("[\""); at != std::string::npos; at = list.find("[\"", at + 1)) {
        // For ["peaking", "Peaking"] the value starts two characters after the bracket and runs to
        // the next quote, which gives "peaking".
        const auto end = list.find('"', at + 2);
        offered.push_back(list.substr(at + 2, end - at - 2));
    }
    std::vector<std::string> taken;
    // Walks the table in its own order and leaves band-pass out unless
    // eqlimits::kControlAPI.bandPass allows it. If that flag is turned on, the console has to
    // offer the type too for this test to pass.
    for (const EQBandTypeInfo& info : kEQBandTypes)
        if (eqlimits::kControlAPI.bandPass || info.type != EQBandType::BandPass) taken.emplace_back(info.text);
    // Comparing vectors makes order and duplicates count, not just which types are present.
    EXPECT_EQ(offered, taken);
}

// Tests both sides of the limit: 64 bands are passed on, 65 are refused before the controller is
// called.
TEST(BusRoutes, EQTakesAtMost64Bands) {
    ControlAPIHarness h;
    // Builds an EQ body with n bands. Their frequencies run 100, 101 and so on, up to 164 for 65
    // bands, well inside the accepted range, so the number of bands is the one thing that can be
    // refused.
    const auto bands = [](std::size_t n) {
        json list = json::array();
        for (std::size_t i = 0; i < n; ++i) list.push_back({{"type", "peaking"}, {"freq", 100 + i}, {"q", 1}});
        return json{{"bands", list}}.dump();
    };
    // The requests below do not go through runRows, so the bus they act on has to be put in place
    // here.
    resetController(h.controller);
    auto r = h.request(requestText(h.host(), "POST", "/bus/" + kId + "/eq", bands(64)));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.json()["bandCount"], 64);
    // Stops the test on a wrong count, as the first call is indexed right after.
    ASSERT_EQ(h.controller.calls.size(), 1u);
    // The recorded call reads "updateBusBands", the id, then the band array. Neither of the first
    // two contains a bracket, so the first '[' starts the array.
    const auto text = h.controller.calls[0].substr(h.controller.calls[0].find('['));
    // Counted in the recorded call as well as in the reply, since a bandCount of 64 alone would
    // not show that the controller got them.
    EXPECT_EQ(json::parse(text).size(), 64u);
    // The array must be in compact form, without spaces. The EQ rows of the table compare it as
    // exact text and depend on that.
    EXPECT_EQ(text.find(' '), std::string::npos);

    // Clears the call recorded for the 64 bands, so that the empty list checked below speaks for
    // the second request.
    resetController(h.controller);
    r = h.request(requestText(h.host(), "POST", "/bus/" + kId + "/eq", bands(65)));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, R"j({"error":"Too many bands (at most 64)"})j");
    EXPECT_TRUE(h.controller.calls.empty());
}

// The bus is looked up when the main step runs, against the list of that moment.
TEST(BusRoutes, LookupSeesTheBusListOfTheMainStep) {
    ControlAPIHarness h;
    resetController(h.controller);
    // Sends a request and waits until its main step is queued, without running it. That leaves a
    // gap in which the test can change the bus list. Without the wait, the change could come
    // before the request arrived, and the test would show nothing about when the lookup happens.
    const auto sendAndWait = [&](TestClient& client, const std::string& path, const std::string& body) {
        client.send(requestText(h.host(), "POST", "/bus/" + kId + path, body));
        // Expects exactly one pending step, so the step of an earlier request must have run before
        // this is used again.
        return waitUntil([&] { return h.main.pendingCount() == 1; });
    };
    {
        // The client lives in its own block, so its connection is gone before the second case
        // opens another.
        TestClient client(h.port);
        ASSERT_TRUE(sendAndWait(client, "/delay", R"j({"ms": 5})j"));
        // The bus existed when the request came in and is gone before its main step runs. A lookup
        // made on arrival would have led to a 200.
        h.controller.buses = std::vector<OutputBusConfig>{};
        // The queued step runs from the callback passed to read, on the test's own thread; no
        // reply can come until it does.
        const auto r = client.read([&] { h.main.runPending(); });
        EXPECT_EQ(r.status, 404);
        // The message carries the id in lower case, as sent, whereas recorded calls carry the
        // upper-case form.
        EXPECT_EQ(r.json()["error"], "Bus not found: " + kId);
        EXPECT_TRUE(h.controller.calls.empty());
    }
    {
        TestClient client(h.port);
        // Queued while the bus list is still empty from the first case, which does no harm because
        // the list is read later.
        ASSERT_TRUE(sendAndWait(client, "/mute", R"j({"muted": true})j"));
        // Brings back the bus that the first case removed, this time unmuted; the next line then
        // mutes it.
        resetController(h.controller);
        h.controller.buses.mutate([](auto& buses) { buses[0].isMuted = true; });  // muted meanwhile: nothing left to change
        const auto r = client.read([&] { h.main.runPending(); });
        EXPECT_EQ(r.status, 200);
        // A decision based on the unmuted bus would have recorded toggleBusMute, and running that
        // now would have unmuted a bus the client asked to mute.
        EXPECT_TRUE(h.controller.calls.empty());
    }
}

// Shows where the 503 sits in the order of checks: after the body has been validated and in place
// of the call to the controller.
TEST(BusRoutes, WithoutAControllerEveryRouteAnswers503) {
    ControlAPIHarness h;
    // An empty set of groups leaves the server running with no controller to hand requests to.
    h.server->setGroups({});
    // Each route comes with a body that passes validation, since a bad one would be answered with
    // 400 first. The crossover route gets an empty body, which it accepts because its fields are
    // all optional.
    const std::pair<std::string, std::string> routes[] = {
        {"/volume", R"j({"volumeDb": 1})j"}, {"/mute", R"j({"muted": true})j"},
        {"/eq", R"j({"bands": []})j"},       {"/delay", R"j({"ms": 1})j"},
        {"/crossover", ""},                {"/enabled", R"j({"enabled": true})j"},
        {"/name", R"j({"name": "x"})j"},     {"/device", R"j({"deviceUID": "usb:1"})j"},
        {"/device-channel-offset", R"j({"deviceChannelOffset": 0})j"},
        {"/channel-routing", R"j({"routing": "stereo"})j"},
        {"/polarity", R"j({"inverted": true})j"},
        {"/solo", R"j({"soloed": true})j"},
        {"/output-cap", "{}"},
    };
    for (const auto& [suffix, body] : routes) {
        SCOPED_TRACE(suffix);
        const auto r = h.request(requestText(h.host(), "POST", "/bus/" + kId + suffix, body));
        EXPECT_EQ(r.status, 503);
        // Compared as raw text, so the routes must share one message down to the byte.
        EXPECT_EQ(r.body, R"j({"error":"DSP engine not available"})j");
    }
    // DELETE takes no body and no suffix, so it is checked apart from the loop.
    const auto r = h.request(requestText(h.host(), "DELETE", "/bus/" + kId, std::nullopt));
    EXPECT_EQ(r.status, 503);
    // Validation still answers from the server thread.
    EXPECT_EQ(h.request(requestText(h.host(), "POST", "/bus/" + kId + "/volume", std::nullopt)).status, 400);
    // The harness still owns its fake controller after the groups are removed; an empty list shows
    // that none of the requests reached it.
    EXPECT_TRUE(h.controller.calls.empty());
}

}  // namespace
}  // namespace veltro
