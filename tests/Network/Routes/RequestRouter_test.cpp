/*
 * Sends raw HTTP request texts to a running control API server and checks the status, body and
 * headers that come back, together with what the recording controller was asked to do.
 * ControlAPIHarness holds the server, that controller, a clock moved by hand and a main queue that
 * runs only when a test pumps it. unpumped() leaves the queue alone, so an answer it reads was
 * produced without the main thread, while h.request() lets the queue run for routes that need it.
 * Tests that put their own handlers into the router do so before starting the server. The
 * measurement tests at the end add a fake session and a controller that hands it out.
 */
#include "Network/Routes/RequestRouter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "Network/ControlAPIHarness.hpp"
#include "Network/DiagnosticsSessionPort.hpp"
#include "Network/Routes/BodyField.hpp"
#include "Platform/Files/Paths.hpp"
#include "support/SourceTree.hpp"

namespace veltro {
namespace {

using namespace std::chrono_literals;
using Route = RequestRouter::Route;
using testing::ControlAPIHarness;
using testing::Response;
using testing::TestClient;
using testing::waitUntil;

// Builds a complete HTTP/1.1 request. An empty body sends no Content-Length at all, so a bodiless
// request looks like one from a client that never meant to send a body, not like one of length 0.
std::string requestWithBody(const ControlAPIHarness& h, const std::string& method, const std::string& target,
                            const std::string& body = "") {
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: " + h.host() + "\r\n";
    if (!body.empty()) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

// Sends without running the main queue; a request line without headers gets the Host every request needs.
Response unpumped(ControlAPIHarness& h, std::string raw) {
    // Only raw texts written out by hand lack a Host. It goes in right after the first line end,
    // so "GET\r\n\r\n" becomes "GET\r\nHost: ...\r\n\r\n": the request line under test stays byte
    // for byte as written and the blank line still ends the headers.
    if (raw.find("\r\nHost: ") == std::string::npos) {
        const auto lineEnd = raw.find("\r\n");
        if (lineEnd != std::string::npos) raw.insert(lineEnd + 2, "Host: " + h.host() + "\r\n");
    }
    // The read has no pump callback, so a route that waits for the main queue gets no answer
    // through here.
    TestClient client(h.port);
    client.send(raw);
    return client.read();
}

// Pins how a request line is split and matched. Since unpumped() never runs the main queue, a row
// that began to need the main thread would fail here.
TEST(RequestRouter, DispatchEdgesAnsweredOnTheServerThread) {
    ControlAPIHarness h;
    struct Row {
        std::string raw;
        int status;
        std::string body;
        // Compared for every row, also where it is left empty: an answer that gains an Allow
        // header without its row saying so fails.
        std::string allow = {};
    };
    // The line is split at spaces only, and empty parts are skipped. "GET\t/status HTTP/1.1"
    // therefore has the method "GET\t/status", upper-cased in the answer, and the path "HTTP/1.1",
    // which gains a leading slash. With no second part the line is malformed, while a missing
    // version is accepted. Methods match in either case, paths do not. Empty path segments vanish,
    // so "/bus//x/volume" is reported as "/bus/x/volume". "/bus/add" allows DELETE too, because
    // "add" also fits the id of DELETE /bus/{id}.
    const Row rows[] = {
        {"get /status HTTP/1.1\r\n\r\n", 200, "{}"},
        {requestWithBody(h, "GET", "/Status"), 404, R"({"error":"Not found: GET /Status"})"},
        {requestWithBody(h, "GET", "/status/"), 200, "{}"},
        {requestWithBody(h, "GET", "//status"), 200, "{}"},
        {requestWithBody(h, "GET", "/status?verbose=1"), 200, "{}"},
        {requestWithBody(h, "GET", "?status"), 200, "{}"},
        {requestWithBody(h, "GET", "/status/extra"), 404, R"({"error":"Not found: GET /status/extra"})"},
        // A known path with another method: 405 and the methods it has (a HEAD answer has no body).
        {requestWithBody(h, "HEAD", "/status"), 405, "", "GET, OPTIONS"},
        {requestWithBody(h, "HEAD", "/nowhere"), 404, R"({"error":"Not found: HEAD /nowhere"})"},
        {requestWithBody(h, "OPTIONS", "/status"), 204, ""},
        {requestWithBody(h, "OPTIONS", "/nowhere/at/all"), 204, ""},
        {requestWithBody(h, "GET", "/"), 308, ""},
        {requestWithBody(h, "HEAD", "/?x=1"), 308, ""},
        {requestWithBody(h, "POST", "/"), 404, R"({"error":"Not found: POST /"})"},
        {"GET\r\n\r\n", 400, R"({"error":"Malformed request line"})"},
        {"GET\t/status\r\n\r\n", 400, R"({"error":"Malformed request line"})"},
        {"GET\t/status HTTP/1.1\r\n\r\n", 404, "{\"error\":\"Not found: GET\\t/STATUS /HTTP/1.1\"}"},
        {"GET  /status HTTP/1.1\r\n\r\n", 200, "{}"},
        {"  GET /status\r\n\r\n", 200, "{}"},
        {requestWithBody(h, "POST", "/status", "{}"), 405, R"({"error":"Method not allowed: POST /status"})", "GET, OPTIONS"},
        {requestWithBody(h, "GET", "/bus/abc/mute"), 405, R"({"error":"Method not allowed: GET /bus/abc/mute"})",
         "POST, OPTIONS"},
        {requestWithBody(h, "GET", "/bus/add"), 405, R"({"error":"Method not allowed: GET /bus/add"})",
         "POST, DELETE, OPTIONS"},
        {requestWithBody(h, "PUT", "/bus"), 404, R"({"error":"Not found: PUT /bus"})"},
        {requestWithBody(h, "GET", "/bus/abc/nothing"), 404, R"({"error":"Not found: GET /bus/abc/nothing"})"},
        {requestWithBody(h, "GET", "/bus//x/volume"), 405, R"({"error":"Method not allowed: GET /bus/x/volume"})",
         "POST, OPTIONS"},
        {requestWithBody(h, "GET", "/measurement"), 200, R"({"result":{},"inputs":[],"buses":[]})"},
        {requestWithBody(h, "GET", "/spectrum"), 200, R"({"ts":0,"bandsHz":[],"master":[],"buses":{},"peakHold":{}})"},
        {requestWithBody(h, "GET", "/consolex"), 404, R"({"error":"Not found: GET /consolex"})"},
        {requestWithBody(h, "GET", "/console"), 308, ""},
        {requestWithBody(h, "POST", "/console"), 405, "Console asset unavailable"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.raw);
        const auto r = unpumped(h, row.raw);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.body, row.body);
        EXPECT_EQ(r.header("Allow"), row.allow);
        // The root and the bare console path share one target, and a query such as "/?x=1" is not
        // carried over to it.
        if (row.status == 308) {
            EXPECT_EQ(r.header("Location"), "/console/");
        }
    }
    // The flag is set on the server's snapshots, and the next status answer shows it with the main
    // queue still unpumped and the controller still uncalled.
    h.server->snapshots().setRebuilding(true);
    EXPECT_EQ(unpumped(h, h.get("/status")).body, R"({"rebuilding":true})");
    EXPECT_TRUE(h.controller.calls.empty());
}

// Uptime counts from the start of the process, not from the start of the server, and the answer
// needs neither a controller nor the main queue.
TEST(RequestRouter, HealthNeedsNoController) {
    ControlAPIHarness h;
    h.server->setGroups({});
    // The part of the uptime that had passed when the server was initialized. It differs from run
    // to run, so it is read from the server instead of being assumed to be zero.
    const double before = h.server->initializedAt() - h.server->processStartTime();
    h.clock.advance(5s);
    auto r = unpumped(h, h.get("/health")).json();
    // Cut to whole seconds, not rounded: if 0.7 s had passed before, 5.7 gives 5.
    const auto seconds = static_cast<long long>(before + 5.0);
    EXPECT_EQ(r["uptimeSeconds"], seconds);
    EXPECT_EQ(r["service"], "veltro-dsp");
    EXPECT_EQ(r["version"], "0.1.0");
    // The port it is bound to, though it was asked for any free port.
    EXPECT_EQ(r["port"], h.port);
    char expected[32];
    // Two digits are a minimum width, not a limit: 5 s gives "00:00:05", and hours are not wrapped
    // into days.
    std::snprintf(expected, sizeof expected, "%02lld:%02lld:%02lld", seconds / 3600, (seconds % 3600) / 60,
                  seconds % 60);
    EXPECT_EQ(r["uptime"], expected);
    // 100 h are exactly 360000 s, so the fraction cut off above stays the same and the sum matches
    // to the second.
    h.clock.advance(100h);
    r = unpumped(h, h.get("/health")).json();
    EXPECT_EQ(r["uptimeSeconds"], seconds + 360000);
    // Searched in the raw text because parsing would lose the order of the members: the keys come
    // sorted and without spaces.
    EXPECT_NE(unpumped(h, h.get("/health"))
                  .body.find("{\"audioBackend\":\"simulated\",\"port\":" + std::to_string(h.port) +
                             ",\"service\":\"veltro-dsp\",\"uptime\":\""),
              std::string::npos);
}

// Every row reaches its handler with the id text, the decoded name and the body.
TEST(RequestRouter, EveryRowReachesItsHandler) {
    // Deferred, so that the handlers are in place before the server takes its first request.
    ControlAPIHarness h(ControlAPIHarness::deferred());
    // Guards seen: the handlers add to it off the test's thread while the test reads it.
    std::mutex m;
    std::vector<RequestRouter::Call> seen;
    // Route values start at 1, so the last one equals kRouteCount and the loop includes it.
    for (int r = 1; r <= static_cast<int>(RequestRouter::kRouteCount); ++r) {
        // The server's own router keeps this handler. A shared pointer to the server in it would
        // form a cycle that keeps the server alive for good, hence the weak one, locked for each
        // call.
        h.server->router().setHandler(static_cast<Route>(r), [&, weak = std::weak_ptr(h.server)](RequestRouter::Call c) {
            if (auto s = weak.lock()) s->sendResponse(c.connection, 200, std::nullopt);
            std::lock_guard lock(m);
            seen.push_back(std::move(c));
        });
    }
    h.startServer();
    const std::string id = "6F9619FF-8B86-D011-B42D-00CF4FC964FF";
    struct Row {
        std::string method;
        std::string path;
        Route route;
        std::string busId;
        std::string name;
    };
    // The id reaches the handler as it was sent: its case is kept, "%41" is not decoded, and "add"
    // is an id once something follows it. A profile name is decoded, but a broken escape as in
    // "50%zz" leaves it whole, and "+" stays a plus instead of becoming a space.
    const Row rows[] = {
        {"GET", "/measurement", Route::Measurement, "", ""},
        {"GET", "/spectrum", Route::Spectrum, "", ""},
        {"POST", "/measurement/run", Route::MeasurementRun, "", ""},
        {"GET", "/status", Route::Status, "", ""},
        {"POST", "/keyboard-volume/refresh", Route::KeyboardVolumeRefresh, "", ""},
        {"GET", "/devices", Route::Devices, "", ""},
        {"GET", "/profiles", Route::Profiles, "", ""},
        {"GET", "/health", Route::Health, "", ""},
        {"POST", "/master-volume", Route::MasterVolume, "", ""},
        {"POST", "/master-mute", Route::MasterMute, "", ""},
        {"POST", "/processing/start", Route::ProcessingStart, "", ""},
        {"POST", "/processing/stop", Route::ProcessingStop, "", ""},
        {"POST", "/processing/ab-compare", Route::ABCompare, "", ""},
        {"POST", "/bus/add", Route::BusAdd, "", ""},
        {"POST", "/bus/" + id + "/volume", Route::BusVolume, id, ""},
        {"POST", "/bus/add/volume", Route::BusVolume, "add", ""},
        {"POST", "/bus/x/mute", Route::BusMute, "x", ""},
        {"POST", "/bus/x/eq", Route::BusEQ, "x", ""},
        {"POST", "/bus/x/delay", Route::BusDelay, "x", ""},
        {"POST", "/bus/x/crossover", Route::BusCrossover, "x", ""},
        {"POST", "/bus/x/enabled", Route::BusEnabled, "x", ""},
        {"POST", "/bus/x/name", Route::BusName, "x", ""},
        {"POST", "/bus/x/device", Route::BusDevice, "x", ""},
        {"POST", "/bus/x/device-channel-offset", Route::BusDeviceChannelOffset, "x", ""},
        {"POST", "/bus/x/channel-routing", Route::BusChannelRouting, "x", ""},
        {"POST", "/bus/x/polarity", Route::BusPolarity, "x", ""},
        {"POST", "/bus/x/solo", Route::BusSolo, "x", ""},
        {"POST", "/bus/%41/output-cap", Route::BusOutputCap, "%41", ""},
        {"POST", "/panic", Route::Panic, "", ""},
        {"POST", "/panic/clear", Route::PanicClear, "", ""},
        {"DELETE", "/bus/" + id, Route::BusDelete, id, ""},
        {"POST", "/profile/save", Route::ProfileSave, "", ""},
        {"POST", "/profile/load", Route::ProfileLoad, "", ""},
        {"POST", "/profile/rename", Route::ProfileRename, "", ""},
        {"POST", "/profile/duplicate", Route::ProfileDuplicate, "", ""},
        {"DELETE", "/profile/Living%20Room", Route::ProfileDelete, "", "Living Room"},
        {"DELETE", "/profile/50%zz", Route::ProfileDelete, "", "50%zz"},
        {"DELETE", "/profile/a+b", Route::ProfileDelete, "", "a+b"},
        {"POST", "/metadata", Route::Metadata, "", ""},
        {"POST", "/window/show", Route::WindowShow, "", ""},
        {"POST", "/working-set/dismiss-report", Route::WorkingSetReportDismiss, "", ""},
    };
    // Only a JSON object counts as a body. An array, a number, no text and broken JSON all reach
    // the handler as no body, and the request is not refused for it.
    const std::pair<std::string, bool> bodies[] = {
        {R"({"db": -6, "name": "x"})", true}, {"[1,2]", false}, {"5", false}, {"", false}, {"{bad", false}};
    std::size_t n = 0;
    for (const auto& row : rows) {
        // The rows take the bodies in turn: the first row gets the object, the second "[1,2]", and
        // the sixth starts over with the object.
        const auto& [bodyText, present] = bodies[n++ % std::size(bodies)];
        SCOPED_TRACE(row.method + " " + row.path + " body " + bodyText);
        const auto r = unpumped(h, requestWithBody(h, row.method, row.path, bodyText));
        EXPECT_EQ(r.status, 200);
        std::lock_guard lock(m);
        ASSERT_FALSE(seen.empty());
        const auto& call = seen.back();
        EXPECT_EQ(call.route, row.route);
        EXPECT_EQ(call.busId, row.busId);
        EXPECT_EQ(call.name, row.name);
        EXPECT_EQ(call.method, row.method);
        EXPECT_EQ(call.body.has_value(), present);
        if (present) {
            EXPECT_EQ(*call.body, nlohmann::json::parse(bodyText));
        }
    }
    // One call for each request: none was handled twice or by a second route.
    EXPECT_EQ(seen.size(), std::size(rows));
}

// A field a route defaults when it is left out is refused when it has another kind, before the
// route sees the request: every such field of the route table, with a value of each other kind.
TEST(RequestRouter, ADefaultedFieldOfAnotherKindIsRefused) {
    ControlAPIHarness h(ControlAPIHarness::deferred());
    // Atomic because the handlers count off the test's thread.
    std::atomic<int> reached = 0;
    for (int r = 1; r <= static_cast<int>(RequestRouter::kRouteCount); ++r) {
        h.server->router().setHandler(static_cast<Route>(r), [&, weak = std::weak_ptr(h.server)](RequestRouter::Call c) {
            // Counted before the reply goes out, so once the client has read its answer the count
            // includes that request.
            ++reached;
            if (auto s = weak.lock()) s->sendResponse(c.connection, 200, std::nullopt);
        });
    }
    h.startServer();
    using Kind = BodyField::Kind;
    struct Wrong {
        Kind kind;
        std::vector<std::string> values;  // JSON texts of other kinds
        std::string says;
    };
    // One entry for each kind of field. Numbers and whole numbers both list true, since a JSON
    // boolean must not pass as 1, and whole numbers list 2.5, which must not be cut to 2. Null is
    // missing here because its outcome depends on the field; it is sent separately below.
    const Wrong wrong[] = {
        {Kind::number, {R"("loud")", "[1]", R"({"a":1})", "true", "false"}, "must be a number"},
        {Kind::flag, {R"("no")", "2", "[true]"}, "must be true or false"},
        {Kind::integer, {"2.5", "true", R"("4")"}, "must be a whole number"},
        {Kind::text, {"5", "false", R"(["a"])"}, "must be a text"},
    };
    const std::vector<std::string> texts = RequestRouter::routeTexts();
    std::size_t fields = 0;
    std::size_t nullRefused = 0;
    std::set<std::string> named;
    for (int r = 1; r <= static_cast<int>(RequestRouter::kRouteCount); ++r) {
        // routeTexts() counts from 0 and routes from 1, hence the shift by one.
        std::string text = texts[static_cast<std::size_t>(r - 1)];
        const std::string method = text.substr(0, text.find(' '));
        std::string path = text.substr(text.find(' ') + 1);
        // The placeholder is four characters long. The id only has to fill the path segment, since
        // the handlers installed above look up no bus.
        if (const auto at = path.find("{id}"); at != std::string::npos) path.replace(at, 4, "6F9619FF-8B86-D011-B42D-00CF4FC964FF");
        for (const BodyField::Optional& field : RequestRouter::optionalFields(static_cast<Route>(r))) {
            ++fields;
            if (field.nullRefused) ++nullRefused;
            named.insert(text + " " + std::string(field.key));
            for (const Wrong& w : wrong) {
                // Picks the entry that matches the field's kind. A field whose kind has no entry
                // would send no request at all, which the count after the loops can reveal.
                if (w.kind != field.kind) continue;
                for (const std::string& value : w.values) {
                    const std::string body = "{\"" + std::string(field.key) + "\": " + value + "}";
                    SCOPED_TRACE(text + " " + body);
                    const auto response = unpumped(h, requestWithBody(h, method, path, body));
                    EXPECT_EQ(response.status, 400);
                    // The message is the quoted key and the text for its kind, for example
                    // "'levelDb' must be a number".
                    EXPECT_EQ(response.json()["error"], "'" + std::string(field.key) + "' " + w.says);
                }
                // Left out or null, it takes its default; null is refused where it is said to be.
                const auto left = unpumped(h, requestWithBody(h, method, path, "{\"" + std::string(field.key) + "\": null}"));
                // Null is the one value sent here that may get through to the handler, and it does
                // so once for each field that does not refuse it.
                EXPECT_EQ(left.status, field.nullRefused ? 400 : 200) << text;
                if (field.nullRefused) {
                    EXPECT_EQ(left.json()["error"], "'" + std::string(field.key) + "' " + w.says) << text;
                }
            }
        }
    }
    // Only the accepted nulls may have reached a handler. A wrong value that slips through makes
    // the count too high; a field that takes null but whose kind is missing from the table above
    // makes it too low.
    EXPECT_EQ(reached.load(), static_cast<int>(fields - nullRefused));
    // The loops would pass just as well over a table that had lost its fields, so some that must
    // be there are named.
    for (const char* expected : {"POST /measurement/run levelDb", "POST /measurement/run startHz", "POST /bus/{id}/crossover freq",
                                 "POST /bus/{id}/crossover order", "POST /bus/{id}/crossover enabled", "POST /metadata bpm",
                                 "POST /profile/save replace"})
        EXPECT_TRUE(named.contains(expected)) << expected;
}

// The request is parked on the main queue and does not hold up the server: another client gets its
// answer in between.
TEST(RequestRouter, MainQueueRoutesWaitForTheMainThread) {
    ControlAPIHarness h;
    h.controller.keyboardStatus = "Keyboard volume active";
    TestClient client(h.port);
    client.send(requestWithBody(h, "POST", "/keyboard-volume/refresh", "[1]"));
    // The status document answers while the main queue is never pumped.
    EXPECT_EQ(unpumped(h, h.get("/status")).status, 200);
    // The client has only sent so far. Waiting for the queued step makes the next check
    // meaningful: the request has arrived and still nothing has been called.
    ASSERT_TRUE(waitUntil([&] { return h.main.pendingCount() == 1; }));
    EXPECT_TRUE(h.controller.calls.empty());
    // The callback runs the queue while the client waits, which lets the parked request finish.
    const auto r = client.read([&] { h.main.runPending(); });
    EXPECT_EQ(r.body, R"({"keyboardVolumeStatus":"Keyboard volume active"})");
    EXPECT_EQ(h.controller.calls, std::vector<std::string>{"refreshKeyboardVolumeControl"});
}

TEST(RequestRouter, NoReplyWhenTheServerIsGoneAnd503WithoutAController) {
    {
        auto h = std::make_unique<ControlAPIHarness>();
        TestClient client(h->port);
        client.send(h->get("/devices"));
        ASSERT_TRUE(waitUntil([&] { return h->main.pendingCount() == 1; }));
        // The server goes away while its step is still queued. Running that step afterwards must
        // neither call the controller nor send anything, so the client reads an empty answer.
        h->server.reset();
        h->main.runPending();
        EXPECT_TRUE(h->controller.calls.empty());
        const auto r = client.read();
        EXPECT_EQ(r.raw, "");
    }
    ControlAPIHarness h;
    h.server->setGroups({});
    // These routes ask the controller and answer 503 once the groups are empty. The status, health
    // and console requests below do without it and keep their usual answers.
    for (const auto& raw : {h.get("/devices"), h.get("/profiles"), requestWithBody(h, "POST", "/keyboard-volume/refresh"),
                            requestWithBody(h, "POST", "/measurement/run")}) {
        SCOPED_TRACE(raw);
        const auto r = h.request(raw);
        EXPECT_EQ(r.status, 503);
        EXPECT_EQ(r.body, R"({"error":"DSP engine not available"})");
    }
    EXPECT_EQ(h.request(h.get("/status")).status, 200);
    EXPECT_EQ(h.request(h.get("/health")).status, 200);
    EXPECT_EQ(h.request(h.get("/console")).status, 308);
}

TEST(RequestRouter, DevicesAndProfiles) {
    ControlAPIHarness h;
    EXPECT_EQ(h.request(h.get("/devices")).body, R"({"devices":[]})");
    // Two devices with the same name: the label has to tell them apart, so it is worked out
    // against the whole list and cannot be the bare name.
    h.controller.devices = {{1, "usb:1234:abcd:0001:out", "Speaker", 2, 48000.0},
                          {2, "usb:9999:beef:0002:out", "Speaker", 8, 44100.0}};
    const auto devices = h.request(h.get("/devices")).json()["devices"];
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0]["label"], h.controller.devices[0].label(h.controller.devices));
    EXPECT_NE(devices[0]["label"], "Speaker");
    EXPECT_EQ(devices[1]["channels"], 8);
    EXPECT_EQ(devices[1]["sampleRate"], 44100.0);
    EXPECT_EQ(devices[1]["uid"], "usb:9999:beef:0002:out");
    EXPECT_EQ(devices[1]["name"], "Speaker");
    // Listing the devices also refreshes them, and the refresh is the last call the request makes.
    EXPECT_EQ(h.controller.calls.back(), "refreshDevices");
    EXPECT_EQ(h.request(h.get("/profiles")).body, R"({"active":null,"deleted":[],"profiles":[],"unreadable":[]})");
    h.controller.profiles = {"A", "B"};
    h.controller.activeProfile = "B";
    EXPECT_EQ(h.request(h.get("/profiles")).body, R"({"active":"B","deleted":[],"profiles":["A","B"],"unreadable":[]})");
    // An unreadable profile stays listed and is marked with why.
    h.controller.unreadable = {{"A", "the file A.json is empty"}};
    const auto marked = h.request(h.get("/profiles"));
    EXPECT_EQ(marked.body,
              R"({"active":"B","deleted":[],"profiles":["A","B"],"unreadable":[{"name":"A","reason":"the file A.json is empty"}]})");
    // docs/API.md names every member of the reply, the marks' too.
    std::ifstream in(test::sourceRoot() / "docs" / "API.md", std::ios::binary);
    const std::string reference{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto start = reference.find("### GET /profiles\n");
    ASSERT_NE(start, std::string::npos);
    // The section runs to the next heading of the same level. If it is the last one, find() gives
    // npos, the length becomes larger than the rest, and substr() stops at the end of the text.
    const std::string section = reference.substr(start, reference.find("\n### ", start + 1) - start);
    const auto reply = marked.json();
    // Checks the members of the reply itself and those of its first mark, so a member added to
    // either fails until the reference names it.
    for (const auto* object : {&reply, &reply["unreadable"][0]})
        for (const auto& [key, value] : object->items())
            EXPECT_NE(section.find("\"" + key + "\""), std::string::npos) << "docs/API.md, GET /profiles: " << key;
    // A folder that cannot be read is no empty list.
    h.controller.listingProblem = "the profiles folder /p cannot be read: Too many levels of symbolic links";
    const auto refused = h.request(h.get("/profiles"));
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(refused.body,
              R"({"error":"Profiles could not be listed: the profiles folder /p cannot be read: Too many levels of symbolic links"})");
}

// HEAD must give the headers of GET without the content, and the folder path must serve the same
// file as its index.html.
TEST(RequestRouter, ConsoleHeadCarriesTheContentLengthOfGet) {
    TemporaryDirectory dir;
    std::filesystem::create_directories(dir.path() / "console");
    { std::ofstream(dir.path() / "console" / "index.html") << "<html>hello</html>"; }
    ControlAPIHarness::Options options;
    options.consoleRoot = dir.path() / "console";
    ControlAPIHarness h(options);
    const auto get = unpumped(h, requestWithBody(h, "GET", "/console/"));
    const auto head = unpumped(h, requestWithBody(h, "HEAD", "/console/index.html"));
    EXPECT_EQ(get.status, 200);
    EXPECT_EQ(get.body, "<html>hello</html>");
    EXPECT_EQ(get.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(head.status, 200);
    // Compares the whole head, not just the length, so a difference in any header shows.
    EXPECT_EQ(head.head, get.head);
    EXPECT_EQ(head.body, "");
    const auto redirect = unpumped(h, requestWithBody(h, "GET", "/console?x=1"));
    EXPECT_EQ(redirect.status, 308);
    EXPECT_EQ(redirect.header("Location"), "/console/");
    // Pins the order of the two headers as well as their values.
    EXPECT_NE(redirect.head.find("\r\nLocation: /console/\r\nContent-Type: text/plain; charset=utf-8\r\n"),
              std::string::npos);
}

// The controller with a diagnostics session.
class FakeSession final : public DiagnosticsSessionPort {
public:
    // The record of calls that change something, in order. The const queries leave no trace in it,
    // so a test can tell a request that only looked from one that acted.
    std::vector<std::string> events;
    bool busy = false;
    std::filesystem::path root = "/home/u/.local/share/Veltro DSP/tmp/Measurements";

    void refreshInputDevices() override { events.push_back("refreshInputDevices"); }
    bool isBusy() const override { return busy; }
    std::filesystem::path measurementRoot() const override { return root; }
    // A path in the result means the directory is accepted; a text is the refusal, which the route
    // passes on as the error of a 400. No directory gives the root itself, and one that is given
    // must begin with the root's text: "/tmp" does not.
    std::variant<std::filesystem::path, std::string> resolveDirectory(const std::optional<std::string>& directory,
                                                                     const std::filesystem::path& r) const override {
        if (!directory) return r;
        if (directory->rfind(r.string(), 0) == 0) return std::filesystem::path(*directory);
        return "Measurement directory must be inside " + r.string() +
               ". Leave out \"directory\" to use that Measurements folder.";
    }
    std::optional<std::string> runDiagnostic(const nlohmann::json& options) override {
        events.push_back("run " + options.dump());
        // The number is the count of events so far, this run included. After events.clear() the
        // next run is "run-1" again.
        return "run-" + std::to_string(events.size());
    }
    const nlohmann::json& diagnosticResult() const override { return result; }
    nlohmann::json result = nlohmann::json::object();
    const std::vector<InputDevice>& inputDevices() const override { return devices; }
    std::vector<InputDevice> devices;
};

// The controller's readings: the recording readings with a diagnostics session.
class FakeController final : public testing::FakeControllerRecord, public testing::RecordingReadings {
public:
    // Bases are built in the order they are declared, so the record exists by the time the
    // readings are given a reference to it. Keep it first in the list.
    FakeController() : RecordingReadings(static_cast<FakeControllerRecord&>(*this)) {}
};

// Goes through the refusals in turn, no session, a busy one and a directory outside its root, and
// then through runs that are accepted.
TEST(RequestRouter, MeasurementRun) {
    ControlAPIHarness h;
    FakeSession session;
    FakeController controller;
    h.server->setGroups(h.controller.groups(&controller));
    const auto run = [&](const std::string& body) {
        return h.request(requestWithBody(h, "POST", "/measurement/run", body));
    };

    // Readings without a session (the plain recording readings), and the controller before it has one.
    h.server->setGroups(h.controller.groups());
    EXPECT_EQ(run("").status, 503);
    h.server->setGroups(h.controller.groups(&controller));
    EXPECT_EQ(run("").body, R"({"error":"DSP engine not available"})");
    // The groups are not set again: the route asks the controller for its session on each request,
    // so one that appears later is found.
    controller.session = &session;

    session.busy = true;
    const auto busy = run(R"({"mode":"tone"})");
    EXPECT_EQ(busy.status, 409);
    EXPECT_EQ(busy.body, R"({"error":"Measurement is active"})");
    EXPECT_TRUE(session.events.empty());  // the session is bound already: a request touches nothing
    session.busy = false;

    // The directory is checked before the run starts, and the session's own text becomes the
    // error.
    const auto outside = run(R"({"directory":"/tmp"})");
    EXPECT_EQ(outside.status, 400);
    EXPECT_EQ(outside.json()["error"], "Measurement directory must be inside " + session.root.string() +
                                           ". Leave out \"directory\" to use that Measurements folder.");

    // The session takes the run with the body unchanged in the route's main step, and the
    // reply names the run.
    session.events.clear();
    // A null directory counts as left out when it is resolved, yet it stays in the body given to
    // the session, as the recorded event shows.
    const std::string body = R"({"directory":null,"inputUID":"mic:1","mode":"music","path":"/music/song.flac"})";
    TestClient client(h.port);
    client.send(requestWithBody(h, "POST", "/measurement/run", body));
    // Exactly one step is queued and the queue is run once. The read below has no pump, so the run
    // must have started and been answered within that single step.
    ASSERT_TRUE(waitUntil([&] { return h.main.pendingCount() == 1; }));
    h.main.runPending();
    const auto accepted = client.read();
    EXPECT_EQ(accepted.body, R"({"accepted":true,"id":"run-1"})");
    EXPECT_EQ(session.events,
              (std::vector<std::string>{"run " + nlohmann::json::parse(body).dump()}));

    session.events.clear();
    // A body that is no object does not stop the run: the session gets an empty object as its
    // options.
    EXPECT_EQ(run("[1]").status, 200);
    EXPECT_EQ(session.events.back(), "run {}");
    // Accepted or refused, none of these requests made a recorded call on the controller; a run
    // goes to the session alone.
    EXPECT_TRUE(controller.calls.empty());
}

}  // namespace
}  // namespace veltro
