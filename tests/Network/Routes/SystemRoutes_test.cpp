/*
 * Sends requests to the control API's system routes and checks the status, the JSON reply and the
 * calls that reach a fake controller. Most cases are rows of a table: a runner puts the fake into
 * a known state, lets the row adjust it, sends the request and compares the three results. An
 * empty call list in a row therefore shows that the request was answered without a recorded call
 * to the controller. The two tests at the end work without the runner: one lets state carry over
 * from call to call, the other takes the controller away from the server.
 */
#include "Network/Routes/SystemRoutes.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Network/ControlAPIHarness.hpp"
#include "Network/RouteRows.hpp"

namespace veltro {
namespace {

using nlohmann::json;
using testing::ControlAPIHarness;
using testing::FakeControllerRecord;
using testing::f32;
using testing::requestText;
using Row = testing::RouteRow;

// Gives the fake the starting state the table rows are written against. The runner calls it before
// each row, so what one row does to these fields does not reach the next. A change to a value here
// changes what the rows without a setup of their own must expect.
void resetSystemDelegate(FakeControllerRecord& d) {
    d.calls.clear();
    // Processing starts off. The plain "/profile/load" row expects "processing":false and the
    // first "/bus/add" row expects the wait for the next start, both because of this line.
    d.processing = false;
    d.canStart = true;
    // Mute and comparison both start off, so a single toggle in a row must report true.
    d.masterMuted = false;
    d.abComparing = false;
    // True lets changes succeed. Rows for refused changes turn it off, and the route must then
    // work out which status the refusal deserves.
    d.result = true;
    // No bus to hand out means the device lookup fails. The rows that expect "Device not found"
    // need this empty, and the rows that add a bus set an id in their setup.
    d.addedBus.reset();
    // Empty means that no copy was made. With the source "Desk" listed the route answers 500, with
    // the unlisted "Gone" it answers 404.
    d.duplicateName.reset();
    d.deleteFails = false;
    // The names matter to the rows. "My Desk" has a space, so the delete path must decode "%20" to
    // find it. "50%zz" holds a percent sign that starts no valid escape, and its delete row
    // expects the text to reach the controller unchanged.
    d.profiles = {"Desk", "My Desk", "50%zz"};
    d.unreadable.clear();
    // An empty list keeps "/bus/add" below its limit of 64. The row for the full list fills in 64
    // buses itself, so that the one asked for would be the 65th.
    d.buses = std::vector<OutputBusConfig>{};
    // With no failure text the replies fall back to a general sentence such as "Failed to save
    // profile". A row that sets a text expects it at the end of a sentence that names the profile.
    d.profileFailure.clear();
    d.listingProblem.reset();
    // The row where processing cannot start and no error is set expects a reply with no "error"
    // key at all, so a text left from an earlier row would make it fail.
    d.error = std::nullopt;
}

// The "Broken" profile is listed but does not read.
void withBrokenProfile(FakeControllerRecord& d) {
    // Appends to the list, so it has to run after the reset. Called twice without one, it would
    // list the name twice.
    d.profiles.push_back("Broken");
    d.unreadable = {{"Broken", "the file Broken.json is JSON but no profile: id: required value is missing"}};
}
// Ends with the same reason that withBrokenProfile stores, so the two texts must be changed
// together. Load, rename and duplicate share this reply, each with status 422.
constexpr const char* kBrokenReply =
    R"j({"error":"Profile 'Broken' could not be loaded: the file Broken.json is JSON but no profile: id: required value is missing"})j";

// Runs the rows in order on one harness. The checks are EXPECTs, so a failing row is reported and
// the rows after it still run.
void runSystemRows(ControlAPIHarness& h, const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        // Names the request in each failure message. The "<no body>" text appears only there; the
        // request itself is built from the optional, so a missing body stays different from an
        // empty one.
        SCOPED_TRACE(row.method + " " + row.path + " " + row.body.value_or("<no body>"));
        resetSystemDelegate(h.controller);
        // Must come after the reset, which would otherwise overwrite what the row has just
        // arranged.
        if (row.setup) row.setup(h.controller);
        const auto r = h.request(requestText(h.host(), row.method, row.path, row.body));
        EXPECT_EQ(r.status, row.status);
        // Compares parsed JSON, not text, so key order and spacing do not count. Numbers compare
        // by value, which lets a row write 12 where the reply holds 12.0. The raw body is printed
        // on failure.
        EXPECT_EQ(r.json(), json::parse(row.reply)) << r.body;
        // Compares the whole list in order. An extra call, a missing one or a differently written
        // argument fails the row.
        EXPECT_EQ(h.controller.calls, row.calls);
    }
}

// In upper case on purpose for the comparison: the setups parse this text into an id and the
// replies must print it back letter for letter, so a reply in lower case would fail.
const std::string kBusId = "6F9619FF-8B86-D011-B42D-00CF4FC964FF";
// The answer to a JSON object without one of these fields, such as "{}". A request with no body,
// or with an array, gets "Missing JSON body" instead.
const std::string kNoMetadata =
    R"j({"error":"At least one metadata field required (title, artist, album, genre, bpm, mood, isrc)"})j";

// Each row reads method, path, body, status, reply, expected calls and an optional setup. The
// volume rows show the two roundings: -12.345 reaches the controller as the nearest float,
// unrounded, while the reply gives -12.35 as a float, which reads -12.350000381469727 once widened
// to double. The values 20 and -200 are clamped to 12 and -80 before the call.
TEST(SystemRoutes, EveryRouteValidatesCallsAndReplies) {
    ControlAPIHarness h;
    const std::vector<Row> rows = {
        // master volume: clamped in double, narrowed, the reply rounded in single precision
        {"POST", "/master-volume", R"j({"volumeDb": 20})j", 200, R"j({"masterVolumeDb":12,"ok":true})j",
         {"setMasterVolume 12.0"}},
        {"POST", "/master-volume", R"j({"volumeDb": -200})j", 200, R"j({"masterVolumeDb":-80,"ok":true})j",
         {"setMasterVolume -80.0"}},
        {"POST", "/master-volume", R"j({"volumeDb": -80})j", 200, R"j({"masterVolumeDb":-80,"ok":true})j",
         {"setMasterVolume -80.0"}},
        {"POST", "/master-volume", R"j({"volumeDb": -12.345})j", 200,
         R"j({"masterVolumeDb":-12.350000381469727,"ok":true})j", {"setMasterVolume " + f32(-12.345f)}},
        {"POST", "/master-volume", R"j({"volumeDb": false})j", 400, R"j({"error":"Missing required field: volumeDb (float)"})j", {}},
        {"POST", "/master-volume", R"j({"volumeDb": "-6"})j", 400,
         R"j({"error":"Missing required field: volumeDb (float)"})j", {}},
        {"POST", "/master-volume", "{}", 400, R"j({"error":"Missing required field: volumeDb (float)"})j", {}},
        {"POST", "/master-volume", std::nullopt, 400, R"j({"error":"Missing JSON body"})j", {}},
        {"POST", "/master-volume", "[-6]", 400, R"j({"error":"Missing JSON body"})j", {}},

        // state values are read after the call
        {"POST", "/master-mute", std::nullopt, 200, R"j({"muted":true,"ok":true})j", {"toggleMasterMute"}},
        {"POST", "/processing/start", std::nullopt, 200, R"j({"ok":true,"processing":true})j", {"startProcessing"}},
        {"POST", "/processing/start", std::nullopt, 200, R"j({"ok":true,"processing":false})j", {"startProcessing"},
         [](FakeControllerRecord& d) { d.canStart = false; }},
        {"POST", "/processing/start", std::nullopt, 200,
         R"j({"error":"Left Speaker: device 'Gone' is not connected","ok":true,"processing":false})j", {"startProcessing"},
         [](FakeControllerRecord& d) {
             // The row above fails to start in the same way but has no error, and its reply has no
             // "error" key. With an error set the reply carries it, still as status 200 with
             // "ok":true; "processing":false is what tells the client that nothing runs.
             d.canStart = false;
             d.error = "Left Speaker: device 'Gone' is not connected";
         }},
        {"POST", "/processing/stop", "{}", 200, R"j({"ok":true,"processing":false})j", {"stopProcessing"},
         [](FakeControllerRecord& d) { d.processing = true; }},
        {"POST", "/processing/ab-compare", std::nullopt, 200, R"j({"ok":true,"userVoicingBypassed":true})j",
         {"toggleABCompare"}},
        {"POST", "/processing/ab-compare", std::nullopt, 400,
         R"j({"error":"Invalid voicing settings; comparison was not changed","ok":false,"userVoicingBypassed":true})j",
         {"toggleABCompare"}, [](FakeControllerRecord& d) {
             // Makes the toggle fail, which turns the reply into a 400 with "ok":false.
             d.result = false;
             // Starts with the comparison on, so the true in the reply can only be the state kept
             // from before. From the usual false, a toggle that went through despite the failure
             // would also read true.
             d.abComparing = true;
         }},

        // add a bus
        {"POST", "/bus/add", R"j({"deviceUID": "usb:1"})j", 200,
         R"j({"busId":")j" + kBusId + R"j(","ok":true,"running":false,"waiting":"It plays from the next start of processing."})j",
         {"addBusByDeviceUID usb:1"}, [](FakeControllerRecord& d) { d.addedBus = Uuid::parse(kBusId); }},
        // while processing runs, a bus with no running output says why
        {"POST", "/bus/add", R"j({"deviceUID": "usb:1"})j", 200,
         R"j({"busId":")j" + kBusId +
             R"j(","ok":true,"running":false,"waiting":"The bus could not start in the running session: no stream"})j",
         {"addBusByDeviceUID usb:1"}, [](FakeControllerRecord& d) {
             // The bus is added, so the status stays 200. As processing is on, the reply cannot
             // point to the next start and gives the controller's error, "no stream", as the
             // reason for waiting.
             d.addedBus = Uuid::parse(kBusId);
             d.processing = true;
             d.error = "no stream";
         }},
        {"POST", "/bus/add", R"j({"deviceUID": "usb:gone"})j", 404, R"j({"error":"Device not found: usb:gone"})j",
         {"addBusByDeviceUID usb:gone"}},
        {"POST", "/bus/add", R"j({"deviceUID": ""})j", 404, R"j({"error":"Device not found: "})j",
         {"addBusByDeviceUID "}},
        {"POST", "/bus/add", R"j({"deviceUID": 5})j", 400, R"j({"error":"Missing 'deviceUID'"})j", {}},
        {"POST", "/bus/add", std::nullopt, 400, R"j({"error":"Missing 'deviceUID'"})j", {}},
        // a full bus list is refused before any device is looked for
        {"POST", "/bus/add", R"j({"deviceUID": "usb:1"})j", 409,
         R"j({"error":"Cannot add a bus: 65 buses, more than the 64 one computer can play (one stream per bus on a device's channel pair)"})j",
         {}, [](FakeControllerRecord& d) { d.buses = std::vector<OutputBusConfig>(64, OutputBusConfig("Full", "usb:1")); }},

        // panic: "panicked" is the route's constant
        {"POST", "/panic", std::nullopt, 200, R"j({"ok":true,"panicked":true})j", {"triggerPanic"}},
        {"POST", "/panic/clear", std::nullopt, 200, R"j({"ok":true,"panicked":false})j", {"clearPanic"}},

        // profile save: a failed write is not "ok"
        // a stored profile of the name is written over at once, and the answer says so
        {"POST", "/profile/save", R"j({"name": "Desk"})j", 200, R"j({"name":"Desk","ok":true,"replaced":true})j", {"saveProfile Desk"}},
        // one rule for names: nothing visible, or an invisible character, is refused with why
        {"POST", "/profile/save", R"j({"name": " "})j", 400, R"j({"error":"Invalid profile name: the name has nothing visible in it"})j", {}},
        {"POST", "/profile/save", R"j({"name": "\u200b"})j", 400, R"j({"error":"Invalid profile name: the name has nothing visible in it"})j", {}},
        {"POST", "/profile/save", R"j({"name": "Desk\u200b"})j", 400,
         R"j({"error":"Invalid profile name: the name contains an invisible character (U+200B), which would make it look like another name"})j", {}},
        // "replace": false asks first: the stored profile, compared as names are, is named
        {"POST", "/profile/save", R"j({"name": "My Desk ", "replace": false})j", 409,
         R"j({"error":"Profile 'My Desk ' could not be saved: the name differs from the profile 'My Desk' only in surrounding spaces or invisible characters"})j", {}},
        {"POST", "/profile/save", R"j({"name": "My Desk", "replace": false})j", 409,
         R"j({"error":"A profile named 'My Desk' already exists","existing":"My Desk"})j", {}},
        {"POST", "/profile/save", R"j({"name": "Den", "replace": false})j", 200, R"j({"name":"Den","ok":true,"replaced":false})j",
         {"saveProfile Den"}},
        // "replace" is true or false: anything else says neither and replaces nothing
        {"POST", "/profile/save", R"j({"name": "Y", "replace": "false"})j", 400, R"j({"error":"'replace' must be true or false"})j", {}},
        {"POST", "/profile/save", R"j({"name": "Y", "replace": "no"})j", 400, R"j({"error":"'replace' must be true or false"})j", {}},
        {"POST", "/profile/save", R"j({"name": "Y", "replace": null})j", 400, R"j({"error":"'replace' must be true or false"})j", {}},
        {"POST", "/profile/save", R"j({"name": "Y", "replace": []})j", 400, R"j({"error":"'replace' must be true or false"})j", {}},
        {"POST", "/profile/save", R"j({"name": "Desk"})j", 500, R"j({"error":"Failed to save profile"})j",
         {"saveProfile Desk"}, testing::refuseChanges},
        {"POST", "/profile/save", R"j({"name": "Desk"})j", 500,
         R"j({"error":"Profile 'Desk' could not be saved: cannot write /p/.veltro-write-1: No space left on device"})j",
         {"saveProfile Desk"}, [](FakeControllerRecord& d) {
             // The row before it fails with no text and gets the general sentence. Here the text
             // below is added after "could not be saved: ".
             d.result = false;
             d.profileFailure = "cannot write /p/.veltro-write-1: No space left on device";
         }},
        // a name that differs from a stored one only in surrounding spaces looks like it in every list
        {"POST", "/profile/save", R"j({"name": "Desk "})j", 409,
         R"j({"error":"Profile 'Desk ' could not be saved: the name differs from the profile 'Desk' only in surrounding spaces or invisible characters"})j",
         {}},
        {"POST", "/profile/save", R"j({"name": ""})j", 400, R"j({"error":"Missing 'name'"})j", {}},
        {"POST", "/profile/save", R"j({"name": 5})j", 400, R"j({"error":"Missing 'name'"})j", {}},
        {"POST", "/profile/save", std::nullopt, 400, R"j({"error":"Missing 'name'"})j", {}},

        // profile load: only a stored profile
        {"POST", "/profile/load", R"j({"name": "My Desk"})j", 200, R"j({"name":"My Desk","ok":true,"processing":false,"replacedProfile":null,"unsavedChangesReplaced":false})j",
         {"loadProfile My Desk"}},
        // while processing: it runs again, or the profile is loaded and the answer says why processing is off
        {"POST", "/profile/load", R"j({"name": "My Desk"})j", 200, R"j({"name":"My Desk","ok":true,"processing":true,"replacedProfile":null,"unsavedChangesReplaced":false})j",
         {"loadProfile My Desk"}, [](FakeControllerRecord& d) { d.processing = true; }},
        {"POST", "/profile/load", R"j({"name": "My Desk"})j", 200,
         R"j({"error":"Processing is off: it could not start again after loading the profile 'My Desk': no device","name":"My Desk","ok":true,"processing":false,"replacedProfile":null,"unsavedChangesReplaced":false})j",
         {"loadProfile My Desk"}, [](FakeControllerRecord& d) {
             // Processing was on before the load, so the route has to report whether it came back.
             // The profile itself is loaded, which is why the reply is a 200 with "ok":true and an
             // "error" beside it.
             d.processing = true;
             d.canStart = false;
         }},
        {"POST", "/profile/load", R"j({"name": "Gone"})j", 404, R"j({"error":"Profile 'Gone' not found"})j", {}},
        {"POST", "/profile/load", R"j({"name": "desk"})j", 404, R"j({"error":"Profile 'desk' not found"})j", {}},
        {"POST", "/profile/load", R"j({"name": ""})j", 400, R"j({"error":"Invalid profile name: the name is empty"})j", {}},
        {"POST", "/profile/load", "{}", 400, R"j({"error":"Missing 'name'"})j", {}},
        {"POST", "/profile/load", R"j({"name": "Broken"})j", 422, kBrokenReply, {"loadProfile Broken"}, withBrokenProfile},

        // profile rename: the controller decides about equal and taken names
        {"POST", "/profile/rename", R"j({"from": "Desk", "to": "Den"})j", 200,
         R"j({"from":"Desk","ok":true,"to":"Den"})j", {"renameProfile Desk Den"}},
        {"POST", "/profile/rename", R"j({"from": "Desk", "to": "Desk"})j", 409,
         R"j({"error":"The new name is the old name"})j", {"renameProfile Desk Desk"}, testing::refuseChanges},
        {"POST", "/profile/rename", R"j({"from": "Desk", "to": "My Desk"})j", 409,
         R"j({"error":"A profile named 'My Desk' already exists"})j", {"renameProfile Desk My Desk"},
         testing::refuseChanges},
        {"POST", "/profile/rename", R"j({"from": "Desk", "to": " My Desk"})j", 409,
         R"j({"error":"Profile 'Desk' could not be renamed: the name differs from the profile 'My Desk' only in surrounding spaces or invisible characters"})j",
         {"renameProfile Desk  My Desk"}, testing::refuseChanges},
        {"POST", "/profile/rename", R"j({"from": "Desk", "to": "\u00a0"})j", 400,
         R"j({"error":"Invalid profile name: the name has nothing visible in it"})j", {}},
        {"POST", "/profile/rename", R"j({"from": "Gone", "to": "Den"})j", 404, R"j({"error":"Profile 'Gone' not found"})j",
         {"renameProfile Gone Den"}, testing::refuseChanges},
        {"POST", "/profile/rename", R"j({"from": "Broken", "to": "Den"})j", 422, kBrokenReply,
         {"renameProfile Broken Den"}, [](FakeControllerRecord& d) {
             // The controller only says that the rename failed; the names decide the status. An
             // unreadable source gives 422, an unlisted one ("Gone") 404, a new name that is
             // equal, taken or a near match 409, and a listed source with a free new name ("Desk"
             // to "Den") 500.
             withBrokenProfile(d);
             d.result = false;
         }},
        {"POST", "/profile/rename", R"j({"from": "Desk", "to": "Den"})j", 500, R"j({"error":"Failed to save profile"})j",
         {"renameProfile Desk Den"}, testing::refuseChanges},
        {"POST", "/profile/rename", R"j({"from": "Desk", "to": "Den"})j", 500,
         R"j({"error":"Profile 'Desk' could not be renamed: Permission denied"})j", {"renameProfile Desk Den"},
         [](FakeControllerRecord& d) {
             d.result = false;
             d.profileFailure = "Permission denied";
         }},
        {"POST", "/profile/rename", R"j({"from": "Desk", "to": ""})j", 400,
         R"j({"error":"Missing 'from' / 'to' profile names"})j", {}},
        {"POST", "/profile/rename", R"j({"from": "Desk"})j", 400, R"j({"error":"Missing 'from' / 'to' profile names"})j",
         {}},
        {"POST", "/profile/rename", std::nullopt, 400, R"j({"error":"Missing 'from' / 'to' profile names"})j", {}},

        // profile duplicate: a listed source without a copy is a failed write
        {"POST", "/profile/duplicate", R"j({"name": "Desk"})j", 200,
         R"j({"duplicate":"Desk copy 2","ok":true,"source":"Desk"})j", {"duplicateProfile Desk"},
         [](FakeControllerRecord& d) { d.duplicateName = "Desk copy 2"; }},
        {"POST", "/profile/duplicate", R"j({"name": "Desk"})j", 500, R"j({"error":"Failed to save profile"})j",
         {"duplicateProfile Desk"}},
        {"POST", "/profile/duplicate", R"j({"name": "Desk"})j", 500,
         R"j({"error":"Profile 'Desk' could not be duplicated: No space left on device"})j", {"duplicateProfile Desk"},
         [](FakeControllerRecord& d) { d.profileFailure = "No space left on device"; }},
        {"POST", "/profile/duplicate", R"j({"name": "Broken"})j", 422, kBrokenReply, {"duplicateProfile Broken"},
         withBrokenProfile},
        {"POST", "/profile/duplicate", R"j({"name": "Gone"})j", 404, R"j({"error":"Source profile not found: Gone"})j",
         {"duplicateProfile Gone"}},
        {"POST", "/profile/duplicate", R"j({"name": ""})j", 400, R"j({"error":"Missing 'name'"})j", {}},

        // profile delete: idempotent, but a profile still listed afterwards was not deleted
        {"DELETE", "/profile/My%20Desk", std::nullopt, 200, R"j({"ok":true})j", {"deleteProfile My Desk"}},
        {"POST", "/profile/restore", R"j({"name": "My Desk"})j", 404,
         R"j({"error":"The deleted profile 'My Desk' is no longer kept"})j", {}},
        {"POST", "/profile/restore", "{}", 400, R"j({"error":"Missing 'name'"})j", {}},
        {"DELETE", "/profile/50%zz", std::nullopt, 200, R"j({"ok":true})j", {"deleteProfile 50%zz"}},
        {"DELETE", "/profile/Never", std::nullopt, 200, R"j({"ok":true})j", {"deleteProfile Never"}},
        {"DELETE", "/profile/Desk", std::nullopt, 500, R"j({"error":"Failed to delete profile"})j",
         {"deleteProfile Desk"}, [](FakeControllerRecord& d) { d.deleteFails = true; }},
        {"DELETE", "/profile/Desk", std::nullopt, 500,
         R"j({"error":"Profile 'Desk' could not be deleted: cannot remove /p/Desk.json: Read-only file system"})j",
         {"deleteProfile Desk"}, [](FakeControllerRecord& d) {
             // Makes the delete fail. Without this flag even "Never", which is not in the list,
             // answers 200, so a missing profile alone is no error here.
             d.deleteFails = true;
             d.profileFailure = "cannot remove /p/Desk.json: Read-only file system";
         }},

        // metadata: exactly the fields read come back
        {"POST", "/metadata", R"j({"bpm": 120})j", 200, R"j({"bpm":120,"ok":true})j",
         {R"j(didReceiveNowPlayingMetadata {"bpm":120.0})j"}},
        {"POST", "/metadata", R"j({"title": ""})j", 200, R"j({"ok":true,"title":""})j",
         {R"j(didReceiveNowPlayingMetadata {"title":""})j"}},
        {"POST", "/metadata",
         R"j({"title": "T", "artist": null, "album": "A", "genre": "Jazz", "bpm": 1, "mood": null, "isrc": "X1",
             "extra": 1})j",
         200, R"j({"album":"A","bpm":1,"genre":"Jazz","isrc":"X1","ok":true,"title":"T"})j",
         {R"j(didReceiveNowPlayingMetadata {"title":"T","album":"A","genre":"Jazz","bpm":1.0,"isrc":"X1"})j"}},
        // a field of another kind is refused, never dropped unsaid
        {"POST", "/metadata", R"j({"title": "T", "mood": 3})j", 400, R"j({"error":"'mood' must be a text"})j", {}},
        {"POST", "/metadata", R"j({"bpm": "120"})j", 400, R"j({"error":"'bpm' must be a number"})j", {}},
        {"POST", "/metadata", "{}", 400, kNoMetadata, {}},
        {"POST", "/metadata", std::nullopt, 400, R"j({"error":"Missing JSON body"})j", {}},
        {"POST", "/metadata", R"j([{"title": "T"}])j", 400, R"j({"error":"Missing JSON body"})j", {}},

        {"POST", "/window/show", std::nullopt, 200, R"j({"ok":true,"shown":true})j", {"showOperatorWindow"}},
        {"POST", "/window/show", std::nullopt, 200,
         R"j({"message":"This run has no windows","ok":true,"shown":false})j", {"showOperatorWindow"},
         [](FakeControllerRecord& d) { d.hasWindow = false; }},
        {"POST", "/working-set/dismiss-report", std::nullopt, 200, R"j({"ok":true})j", {"dismissUnreadableWorkingSet"}},
        {"POST", "/master-volume", R"j({"volumeDb": 1e400})j", 400,
         R"j({"error":"'volumeDb' must be a finite number"})j", {}},
    };
    runSystemRows(h, rows);
}

// Names the profile store refuses never reach the controller; the refusal says what is wrong.
TEST(SystemRoutes, ProfileNamesThatAreNoFileNamesAreRefusedWithTheirReason) {
    ControlAPIHarness h;
    // Builds the expected reply through the JSON library because some reasons contain quotation
    // marks, as in the one for "/". They must be escaped, or the runner could not parse the reply.
    const auto refused = [](const std::string& why) { return json{{"error", "Invalid profile name: " + why}}.dump(); };
    const std::string slash = "the name contains \"/\"", dots = "the name is \".\" or \"..\"";
    std::vector<Row> rows;
    const std::vector<std::pair<std::string, std::string>> names = {
        {"../x", slash},
        {"..", dots},
        {".", dots},
        {"a/b", slash},
        {"/etc/passwd", slash},
        {"tab\there", "the name contains a control character"},
        {"bell\u0085", "the name contains a control character"},
        {std::string(251, 'n'), "the name is longer than 250 bytes"},
    };
    // Gives five rows for each of the eight names, 40 in all, so save, load, duplicate and both
    // ends of a rename must answer with the same words.
    for (const auto& [name, why] : names) {
        // Adds the quotation marks and escapes the content: the tab becomes \t, since a raw one is
        // not allowed inside a JSON string. The bodies below therefore add no quotes of their own.
        const auto quoted = json(name).dump();
        rows.push_back({"POST", "/profile/save", R"j({"name": )j" + quoted + "}", 400, refused(why), {}});
        rows.push_back({"POST", "/profile/load", R"j({"name": )j" + quoted + "}", 400, refused(why), {}});
        rows.push_back({"POST", "/profile/duplicate", R"j({"name": )j" + quoted + "}", 400, refused(why), {}});
        rows.push_back({"POST", "/profile/rename", R"j({"from": "Desk", "to": )j" + quoted + "}", 400, refused(why), {}});
        // The old name is checked by the same rule as the new one. A bad "from" is a 400 before
        // the controller is asked, not the 404 of a well-formed name that is not stored.
        rows.push_back({"POST", "/profile/rename", R"j({"to": "Desk", "from": )j" + quoted + "}", 400, refused(why), {}});
    }
    // For a delete the name comes from the path, so it must be decoded before it is checked:
    // "a%2Fb" becomes "a/b", "%2E%2E" becomes "..", and "%00" becomes a NUL character. A check of
    // the undecoded text would find nothing wrong with these.
    for (const auto& [path, why] : std::vector<std::pair<std::string, std::string>>{
             {"..%2F..%2Fvictim", slash}, {"..", dots}, {"a%2Fb", slash}, {"x%00y", "the name contains a NUL character"},
             {"%2E%2E", dots}}) {
        rows.push_back({"DELETE", "/profile/" + path, std::nullopt, 400, refused(why), {}});
    }
    // A new name is stored composed: 250 bytes that compose to more are refused with why, before
    // any store sees them (U+0958 composes to two characters, 3 bytes to 6).
    std::string growing = "x";
    // One byte for "x" and 83 times 3 bytes make 250, exactly at the limit. Composed, the name
    // takes 1 + 83 * 6 = 499 bytes.
    for (int i = 0; i < 83; ++i) growing += "\u0958";
    // Stops the test if the name does not have the size it needs. At 251 bytes the plain length
    // check would refuse it, with another reason, and the rows below would no longer reach the
    // composed length.
    ASSERT_EQ(growing.size(), 250u);
    const std::string composedTooLong = "the name is longer than 250 bytes once its characters are composed (NFC)";
    // Tried on save and on the target of a rename, the two requests here in which the client
    // chooses a new name.
    rows.push_back({"POST", "/profile/save", json{{"name", growing}}.dump(), 400, refused(composedTooLong), {}});
    rows.push_back({"POST", "/profile/rename", json{{"from", "Desk"}, {"to", growing}}.dump(), 400, refused(composedTooLong), {}});
    // 250 bytes is still a name.
    const std::string longest(250, 'n');
    // The list set by the reset does not hold this name, so "replaced" is false. It has only plain
    // letters, so it can be put between quotes without escaping.
    rows.push_back({"POST", "/profile/save", R"j({"name": ")j" + longest + "\"}", 200,
                    R"j({"ok":true,"replaced":false,"name":")j" + longest + "\"}", {"saveProfile " + longest}});
    runSystemRows(h, rows);
}

// Replies tell the state after each call, so a sequence shows the controller's rules.
TEST(SystemRoutes, RepliesReadTheStateAfterTheCall) {
    ControlAPIHarness h;
    // Reset once and not again between the calls, because each expectation below depends on the
    // state the calls before it left.
    resetSystemDelegate(h.controller);
    // Returns only the parsed reply. The status is not looked at in this test.
    const auto post = [&](const std::string& path) { return h.request(requestText(h.host(), "POST", path, std::nullopt)).json(); };
    EXPECT_EQ(post("/master-mute")["muted"], true);
    EXPECT_EQ(post("/master-mute")["muted"], false);
    // The third toggle leaves the master muted, which the check after "/panic/clear" needs: it
    // shows that clearing a panic also lifts the mute.
    EXPECT_EQ(post("/master-mute")["muted"], true);
    EXPECT_EQ(post("/panic/clear")["panicked"], false);
    EXPECT_FALSE(h.controller.masterMuted);
    EXPECT_EQ(post("/processing/start")["processing"], true);
    // A second start leaves processing on, unlike the mute and the comparison, which flip with
    // each call.
    EXPECT_EQ(post("/processing/start")["processing"], true);
    EXPECT_EQ(post("/processing/ab-compare")["userVoicingBypassed"], true);
    EXPECT_EQ(post("/processing/ab-compare")["userVoicingBypassed"], false);
}

TEST(SystemRoutes, WithoutAControllerEveryRouteAnswers503) {
    ControlAPIHarness h;
    // Leaves the server without its route groups, while the fake controller stays in the harness
    // so that its call list can still be checked at the end.
    h.server->setGroups({});
    // The bodies and names are valid on purpose. Validation comes before the search for a
    // controller, so a bad body would answer 400 and the row would not show the 503.
    const std::tuple<std::string, std::string, std::string> routes[] = {
        {"POST", "/master-volume", R"j({"volumeDb": 1})j"},
        {"POST", "/master-mute", ""},
        {"POST", "/processing/start", ""},
        {"POST", "/processing/stop", ""},
        {"POST", "/processing/ab-compare", ""},
        {"POST", "/bus/add", R"j({"deviceUID": "usb:1"})j"},
        {"POST", "/panic", ""},
        {"POST", "/panic/clear", ""},
        {"POST", "/profile/save", R"j({"name": "Desk"})j"},
        {"POST", "/profile/load", R"j({"name": "Desk"})j"},
        {"POST", "/profile/rename", R"j({"from": "Desk", "to": "Den"})j"},
        {"POST", "/profile/duplicate", R"j({"name": "Desk"})j"},
        {"DELETE", "/profile/Desk", ""},
        {"POST", "/metadata", R"j({"title": "T"})j"},
        {"POST", "/window/show", ""},
        {"POST", "/working-set/dismiss-report", ""},
    };
    for (const auto& [method, path, body] : routes) {
        SCOPED_TRACE(path);
        const auto r = h.request(requestText(h.host(), method, path, body));
        EXPECT_EQ(r.status, 503);
        // Compares the exact text, so each of these routes must give the same reply, down to the
        // spacing.
        EXPECT_EQ(r.body, R"j({"error":"DSP engine not available"})j");
    }
    // Validation still answers from the server thread.
    EXPECT_EQ(h.request(requestText(h.host(), "POST", "/metadata", std::nullopt)).status, 400);
    // The name is refused before the missing controller matters, so this is a 400 although a
    // delete with a valid name got a 503 above.
    EXPECT_EQ(h.request(requestText(h.host(), "DELETE", "/profile/..", std::nullopt)).status, 400);
    // Covers the whole test: neither the 503 replies nor the refusals left a call behind.
    EXPECT_TRUE(h.controller.calls.empty());
}

}  // namespace
}  // namespace veltro
