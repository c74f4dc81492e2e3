/*
 * Exercises UpdateChecker over real HTTP against a loopback server, while time, settings, URL
 * opening and logging are in-memory fakes owned by a Rig. A check starts on the test thread and
 * ends through work the test itself runs on the manual executor, so waiting means pumping that
 * executor. Results are read from the checker's observable fields, the stored settings, the
 * server's request count and the log. Settings a test wants restored have to be written before
 * make(), because the checker reads them while it is built.
 */
#include "Network/UpdateChecker.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ConnectionBag.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Desktop/UrlOpener.hpp"
#include "Platform/Files/Settings.hpp"
#include "support/LoopbackHttpServer.hpp"
#include "support/UpdateCheckerTestAccess.hpp"

using namespace veltro;
using namespace std::chrono_literals;
using veltro::testing::LoopbackHttpServer;

namespace {

// Records each address instead of launching anything and reports success every time, so a test can
// compare exactly what was handed over.
class OpenedUrls final : public UrlOpener {
public:
    bool open(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    std::vector<std::string> opened;
};

// Builds a complete version record. The text in extra goes in just before the closing brace, so it
// has to be empty or start with a comma: ,"minimumVersion":"0.2" becomes the last member. Nothing
// is escaped, so the version may not contain quotes or backslashes.
std::string record(const std::string& version, const std::string& extra = "") {
    return R"({"version":")" + version +
           R"(","build":"42","releaseNotes":"Fixes","downloadURL":"https://example.org/get","releaseDate":"2027-01-15")" +
           extra + "}";
}

// Member order matters. The clock comes before the executor that is built on it, and the checker
// comes last so that it is destroyed first, while the objects it holds pointers to still exist.
struct Rig {
    VirtualClock clock;
    ManualExecutor executor{clock};
    InMemorySettings settings;
    OpenedUrls urls;
    LoopbackHttpServer server;
    ScopedMemoryLog log;
    std::unique_ptr<UpdateChecker> checker;

    // The old checker goes before the new one is built, so two never work on the same fakes at
    // once, and references from an earlier make() dangle. No base means the loopback server,
    // whereas an empty string is passed on as it is and means no endpoint.
    UpdateChecker& make(std::optional<std::string> base = std::nullopt) {
        checker.reset();
        checker = std::make_unique<UpdateChecker>(
            UpdateChecker::Surroundings{&settings, &executor, &clock, &urls, base ? *base : server.baseURL()});
        return *checker;
    }
    // Runs the executor until the check in flight has ended; false when it did not within the bound.
    bool settle() {
        // The bound is real time because the answer crosses a real socket; the virtual clock does
        // not move by waiting. With no check in flight the loop is skipped and the result is true
        // at once, so callers that expect a request also look at the server's count.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (checker->isChecking.get()) {
            executor.runPending();
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }
    // Waits without running the executor, so anything the check has posted back stays queued. The
    // count runs over the server's whole life, which is why a second check waits for 2.
    bool serverSaw(int count) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (server.requests() < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }
    // Matches the whole message, so a test can demand that a line appeared exactly once.
    std::size_t logged(LogLevel level, const std::string& message) {
        std::size_t n = 0;
        for (const auto& r : log.sink().records())
            if (r.category == "UpdateChecker" && r.level == level && r.message == message) ++n;
        return n;
    }
    // Counts by level alone, for failures whose wording the tests leave open.
    std::size_t loggedFrom(LogLevel level) {
        std::size_t n = 0;
        for (const auto& r : log.sink().records())
            if (r.category == "UpdateChecker" && r.level == level) ++n;
        return n;
    }
};

}  // namespace

TEST(UpdateChecker, ComparesVersionsPieceByPiece) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Together the rows fix the rule: a piece that is not a whole signed 64-bit number is dropped,
    // not read as zero, and the shorter list is padded with zeros. So "1.x.3" becomes 1, 3 and
    // equals "1.3", while "1.2.3-beta" becomes 1, 2 and sorts below "1.2.3". The number one past
    // the 64-bit maximum is dropped too, which leaves 5 against 5.
    const Case cases[] = {
        {"1.2", "1.2.0", 0},         {"1.10", "1.9", 1},          {"2", "1.9.9", 1},
        {"1.2.3-beta", "1.2", 0},    {"1.2.3-beta", "1.2.3", -1}, {"r1.2", "2", 0},
        {"", "", 0},                 {"", "0.0.1", -1},           {"", "0", 0},
        {"1.x.3", "1.3", 0},         {"+1", "1", 0},              {"1..2", "1.2", 0},
        {"-1", "0", -1},             {"+-1", "0", 0},             {"9223372036854775808.5", "5", 0},
        {"9223372036854775807", "1", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(UpdateChecker::compareVersions(c.a, c.b), c.expected);
        // Swapping the arguments has to flip the sign exactly, so one row covers both directions.
        EXPECT_EQ(UpdateChecker::compareVersions(c.b, c.a), -c.expected);
    }
}

TEST(UpdateChecker, DecodesTheRecordStrictly) {
    // Kept without braces so that members can be added in front of it or behind it.
    const std::string full = R"("version":"1.3.0","build":"7","releaseNotes":"n","downloadURL":"https://x","releaseDate":"d")";
    EXPECT_TRUE(VersionInfo::fromJSONText("{" + full + "}").ok());
    for (const std::string key : {"version", "build", "releaseNotes", "downloadURL", "releaseDate"}) {
        // Three ways to spoil one required member: leave it out, make it null, or give it a
        // number.
        for (const std::string& replacement : {std::string(""), "\"" + key + "\":null", "\"" + key + "\":1"}) {
            nlohmann::json document = nlohmann::json::parse("{" + full + "}");
            // The good member is removed first; otherwise the text would hold the key twice and
            // the result would depend on how duplicates are handled.
            document.erase(key);
            std::string text = document.dump();
            // Position 1 is just behind the opening brace. The added comma is valid because four
            // other members still follow.
            if (!replacement.empty()) text.insert(1, replacement + ",");
            SCOPED_TRACE(text);
            EXPECT_FALSE(VersionInfo::fromJSONText(text).ok());
        }
    }
    struct Minimum {
        std::string member;
        std::optional<std::string> expected;
    };
    // An absent, null or empty minimum all decode to no minimum, and the last row shows that an
    // unknown member is ignored.
    const Minimum minimums[] = {{"", std::nullopt},
                                {R"(,"minimumVersion":null)", std::nullopt},
                                {R"(,"minimumVersion":"")", std::nullopt},
                                {R"(,"minimumVersion":"1.1")", "1.1"},
                                {R"(,"extra":[1,2],"minimumVersion":"2")", "2"}};
    for (const auto& m : minimums) {
        SCOPED_TRACE(m.member);
        const auto decoded = VersionInfo::fromJSONText("{" + full + m.member + "}");
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        EXPECT_EQ(decoded->minimumVersion, m.expected);
        EXPECT_EQ(decoded->version, "1.3.0");
    }
    // A minimum of the wrong type fails the whole record and is not treated as absent. The next
    // two inputs are valid JSON that is no object, and text that is not JSON.
    EXPECT_FALSE(VersionInfo::fromJSONText(R"({"minimumVersion":1,)" + full + "}").ok());
    EXPECT_FALSE(VersionInfo::fromJSONText("[1]").ok());
    EXPECT_FALSE(VersionInfo::fromJSONText("{").ok());
}

// Each check starts from an earlier offer of 0.5.0 checked at a known time.
TEST(UpdateChecker, OneCheckSetsTheFieldsAsTheRecordDecides) {
    struct Case {
        const char* name;
        LoopbackHttpServer::Response response;
        std::optional<std::string> skipped;
        bool available;
        std::optional<std::string> offered;  // the version on offer afterwards
        bool mandatory;
        bool checked;  // lastChecked and its key moved
        LogLevel level;
        // Left empty where the wording is not pinned; the row then asks only for exactly one
        // error.
        std::string line;
    };
    const std::string json = "Content-Type: application/json";
    // One byte over the limit: 1048576 + 1. The body would not decode either, so it is the
    // expected log line that proves the size ended the check.
    const LoopbackHttpServer::Response tooLarge{200, std::string((1u << 20) + 1, ' '), {}};
    // The rows rest on the running app comparing equal to 0.1.0, so another app version means
    // revisiting them. A minimum above the app wins over both "not newer" and a stored skip. The
    // skip is matched as text: "1.3" does not silence 1.3.0, although the two compare as equal
    // versions. A skipped version leaves the earlier offer in place but still moves the check
    // time, and the 404 row carries a good record to show that the status decides before the body.
    const std::vector<Case> cases = {
        {"newer", {200, record("1.0.0"), {json}}, {}, true, "1.0.0", false, true, LogLevel::Info,
         "Update available: 1.0.0"},
        {"equal", {200, record("0.1.0"), {}}, {}, false, std::nullopt, false, true, LogLevel::Info, "App is up to date"},
        {"minimum above, not newer", {200, record("0.1.0", R"(,"minimumVersion":"0.2")"), {}}, {}, true, "0.1.0", true,
         true, LogLevel::Error, "Mandatory update required (minimum: 0.2)"},
        {"minimum above, skipped", {200, record("1.0.0", R"(,"minimumVersion":"0.2")"), {}}, "1.0.0", true, "1.0.0",
         true, true, LogLevel::Error, "Mandatory update required (minimum: 0.2)"},
        {"minimum absent", {200, record("0.1.0"), {}}, {}, false, std::nullopt, false, true, LogLevel::Info,
         "App is up to date"},
        {"minimum null", {200, record("0.1.0", R"(,"minimumVersion":null)"), {}}, {}, false, std::nullopt, false, true,
         LogLevel::Info, "App is up to date"},
        {"minimum empty", {200, record("0.1.0", R"(,"minimumVersion":"")"), {}}, {}, false, std::nullopt, false, true,
         LogLevel::Info, "App is up to date"},
        {"minimum equal", {200, record("0.1.0", R"(,"minimumVersion":"0.1.0")"), {}}, {}, false, std::nullopt, false,
         true, LogLevel::Info, "App is up to date"},
        {"skip differs in form", {200, record("1.3.0"), {}}, "1.3", true, "1.3.0", false, true, LogLevel::Info,
         "Update available: 1.3.0"},
        {"skipped", {200, record("1.3.0"), {}}, "1.3.0", true, "0.5.0", false, true, LogLevel::Debug,
         "Version 1.3.0 skipped by user"},
        {"extra key", {200, record("1.0.0", R"(,"channel":{"a":1})"), {}}, {}, true, "1.0.0", false, true,
         LogLevel::Info, "Update available: 1.0.0"},
        {"204", {204, "", {}}, {}, true, "0.5.0", false, false, LogLevel::Error, "Server returned HTTP 204"},
        {"304", {304, "", {}}, {}, true, "0.5.0", false, false, LogLevel::Error, "Server returned HTTP 304"},
        {"404", {404, record("1.0.0"), {}}, {}, true, "0.5.0", false, false, LogLevel::Error,
         "Server returned HTTP 404"},
        {"no releaseDate",
         {200, R"({"version":"1.0","build":"1","releaseNotes":"","downloadURL":"https://x"})", {}}, {}, true, "0.5.0",
         false, false, LogLevel::Error, ""},
        {"version a number",
         {200, R"({"version":1,"build":"1","releaseNotes":"","downloadURL":"https://x","releaseDate":"d"})", {}}, {},
         true, "0.5.0", false, false, LogLevel::Error, ""},
        {"body over the cap", tooLarge, {}, true, "0.5.0", false, false, LogLevel::Error,
         "Failed: the response is larger than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.server.respond(c.response);
        // The skip and the earlier check time are stored before make(), as they would be from a
        // previous run.
        if (c.skipped) rig.settings.setString(UpdateChecker::kSkipVersionKey, *c.skipped);
        const std::string earlier = "2026-12-01T10:00:00.000Z";
        rig.settings.setString(UpdateChecker::kLastCheckKey, earlier);
        UpdateChecker& checker = rig.make();
        const auto before = checker.lastChecked.get();
        ASSERT_TRUE(before.has_value());
        // Plants an earlier offer so that the three outcomes can be told apart: replaced, cleared,
        // or left alone. With empty fields, cleared and left alone would look the same.
        UpdateCheckerTestAccess::set(checker.latestVersion, VersionInfo::fromJSONText(record("0.5.0")).value());
        UpdateCheckerTestAccess::set(checker.updateAvailable, true);

        checker.checkForUpdates();
        // The flag is up before the executor has run anything. settle() depends on this, since it
        // would otherwise return before the check had begun.
        EXPECT_TRUE(checker.isChecking.get());
        ASSERT_TRUE(rig.settle());
        EXPECT_EQ(rig.server.requests(), 1);
        EXPECT_EQ(checker.updateAvailable.get(), c.available);
        EXPECT_EQ(checker.latestVersion.get() ? std::optional(checker.latestVersion.get()->version) : std::nullopt,
                  c.offered);
        EXPECT_EQ(checker.requiresMandatoryUpdate.get(), c.mandatory);
        // The test never advances the virtual clock, so the time read here is also the time at
        // which the check ended.
        const std::string now = UpdateChecker::isoTimeText(rig.clock.wallSeconds());
        EXPECT_EQ(rig.settings.getString(UpdateChecker::kLastCheckKey), c.checked ? now : earlier);
        // Compared through the stored text, not with the raw clock value, because the text keeps
        // only milliseconds.
        if (c.checked)
            EXPECT_EQ(checker.lastChecked.get(), UpdateChecker::parseIsoTime(now));
        else
            EXPECT_EQ(checker.lastChecked.get(), before);
        if (c.line.empty())
            EXPECT_EQ(rig.loggedFrom(LogLevel::Error), 1u);
        else
            EXPECT_EQ(rig.logged(c.level, c.line), 1u);
    }
}

TEST(UpdateChecker, RequestIsOnePlainGetAndRedirectsOnlyToHttps) {
    Rig rig;
    // The redirect points back at this same server, so following it would show up as a second
    // request.
    rig.server.respond({302, "", {"Location: " + rig.server.baseURL() + "/elsewhere"}});
    UpdateChecker& checker = rig.make(rig.server.baseURL() + "/");  // a trailing slash is not doubled
    checker.checkForUpdates();
    ASSERT_TRUE(rig.settle());
    ASSERT_EQ(rig.server.requests(), 1);  // the plain-http target is never asked
    const std::string head = rig.server.requestHeads().front();
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test of the request line.
    EXPECT_EQ(head.rfind("GET /api/dsp-version.json HTTP/1.1\r\n", 0), 0u) << head;
    EXPECT_EQ(head.find("User-Agent"), std::string::npos) << head;
    // A refused redirect counts as a failed check, so no check time is recorded.
    EXPECT_FALSE(checker.lastChecked.get().has_value());
    EXPECT_EQ(rig.logged(LogLevel::Info, "Fetching " + rig.server.baseURL() + "/api/dsp-version.json"), 1u);
    EXPECT_EQ(rig.loggedFrom(LogLevel::Error), 1u);
    EXPECT_TRUE(rig.log.sink().containsSubstring("Failed: "));
}

TEST(UpdateChecker, ACheckInFlightSendsNoSecondRequestAndADestroyedCheckerDropsItsResult) {
    Rig rig;
    rig.server.respondJSON(record("1.0.0"));
    // The server takes the request but keeps the answer back, which holds the check in flight for
    // as long as the test needs.
    rig.server.hold();
    UpdateChecker& checker = rig.make();
    int notices = 0;
    auto connection = checker.isChecking.changed.connect([&](const bool&) { ++notices; });
    checker.checkForUpdates();
    // Once the request has arrived, the next call is certain to overlap the first check.
    ASSERT_TRUE(rig.serverSaw(1));
    checker.checkForUpdates();
    rig.executor.runPending();
    EXPECT_TRUE(checker.isChecking.get());
    // The single notice is the change from false to true; the second call did not set the flag
    // again.
    EXPECT_EQ(notices, 1);
    rig.server.release();
    ASSERT_TRUE(rig.settle());
    EXPECT_EQ(rig.server.requests(), 1);
    EXPECT_TRUE(checker.updateAvailable.get());

    const auto stored = rig.settings.getString(UpdateChecker::kLastCheckKey);
    // Moves the wall clock a minute on, so a result handled by mistake would store a different
    // text. Without the step, the comparison at the end could pass either way.
    rig.clock.stepWall(60.0);
    rig.server.hold();
    checker.checkForUpdates();
    ASSERT_TRUE(rig.serverSaw(2));
    // The checker reference dangles after this, so the remaining lines use only the rig's own
    // fakes.
    rig.checker.reset();  // ends the transfer and joins the worker while the answer is held
    rig.server.release();
    // Runs whatever the ended check may have left in the queue; none of it may write the settings.
    rig.executor.runPending();
    EXPECT_EQ(rig.settings.getString(UpdateChecker::kLastCheckKey), stored);
}

TEST(UpdateChecker, AutomaticCheckKeepsTheCooldownOnTheWallClock) {
    struct Case {
        const char* name;
        std::optional<double> lastCheckAgo;  // seconds before now; negative: in the future
        bool autoCheck;
        bool runs;
        std::string line;
    };
    // The cooldown is 43200 s, or 12 hours, and a check exactly that old already runs. At 43199 s
    // the age is 11.9997 h, which the log rounds to 12.0h although the check is skipped. The
    // negative value puts the last check 400 days ahead; such a time does not block, or a clock
    // once set wrong could stop automatic checks for over a year.
    const Case cases[] = {
        {"never checked", std::nullopt, true, true, "Starting automatic update check"},
        {"exactly the cooldown ago", 43200.0, true, true, "Starting automatic update check"},
        {"a second short of it", 43199.0, true, false, "Skipping -- last checked 12.0h ago"},
        {"ninety minutes ago", 5400.0, true, false, "Skipping -- last checked 1.5h ago"},
        {"in the future", -86400.0 * 400, true, true, "Starting automatic update check"},
        {"switched off", std::nullopt, false, false, "Auto-check disabled by user preference"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.server.respondJSON(record("0.1.0"));
        if (c.lastCheckAgo)
            rig.settings.setString(UpdateChecker::kLastCheckKey,
                                   UpdateChecker::isoTimeText(rig.clock.wallSeconds() - *c.lastCheckAgo));
        rig.settings.setBool(UpdateChecker::kAutoCheckKey, c.autoCheck);
        UpdateChecker& checker = rig.make();
        checker.checkForUpdatesIfNeeded();
        // Returns at once in the rows where no check was started.
        ASSERT_TRUE(rig.settle());
        EXPECT_EQ(rig.server.requests(), c.runs ? 1 : 0);
        EXPECT_TRUE(rig.log.sink().containsSubstring(c.line));
        // The user's own check runs whatever the switch and the cooldown say.
        checker.checkForUpdates();
        ASSERT_TRUE(rig.settle());
        // The count includes the automatic check, hence 2 where that one ran and 1 where it did
        // not.
        EXPECT_EQ(rig.server.requests(), c.runs ? 2 : 1);
    }
}

TEST(UpdateChecker, WithoutAnEndpointNothingIsSentOrChanged) {
    Rig rig;
    // An empty string is needed here, since leaving the argument out would select the loopback
    // server.
    UpdateChecker& checker = rig.make("");
    int notices = 0;
    // Declared after the rig, so the connections are released before the checker whose fields they
    // watch.
    ConnectionBag counting;
    for (auto* field : {&checker.updateAvailable, &checker.isChecking, &checker.requiresMandatoryUpdate})
        counting += field->changed.connect([&](const bool&) { ++notices; });
    counting += checker.lastChecked.changed.connect([&](const std::optional<double>&) { ++notices; });
    checker.checkForUpdatesIfNeeded();
    checker.checkForUpdates();
    rig.executor.runPending();
    EXPECT_EQ(rig.server.requests(), 0);
    EXPECT_EQ(notices, 0);
    EXPECT_FALSE(rig.settings.contains(UpdateChecker::kLastCheckKey));
    // Both the automatic and the manual call were made, yet this line appears once in total.
    EXPECT_EQ(rig.logged(LogLevel::Info, "Update check skipped: no update endpoint configured"), 1u);
}

TEST(UpdateChecker, StoredSettingsAreRestoredQuietlyAndKeptOnEveryAssignment) {
    Rig rig;
    EXPECT_TRUE(rig.make().autoCheckOnStartup.get());  // absent: on
    // The default is only assumed, not written back, so an absent key stays absent.
    EXPECT_FALSE(rig.settings.contains(UpdateChecker::kAutoCheckKey));

    rig.settings.setBool(UpdateChecker::kAutoCheckKey, false);
    rig.settings.setString(UpdateChecker::kLastCheckKey, "2027-01-15T08:00:00.000Z");
    // Connected after the two writes above, so the count covers only what building the checker
    // does.
    int writes = 0;
    auto connection3 = rig.settings.changed.connect([&](const std::string&) { ++writes; });
    UpdateChecker& checker = rig.make();
    EXPECT_EQ(writes, 0);
    EXPECT_FALSE(checker.autoCheckOnStartup.get());
    ASSERT_TRUE(checker.lastChecked.get().has_value());
    EXPECT_EQ(UpdateChecker::isoTimeText(*checker.lastChecked.get()), "2027-01-15T08:00:00.000Z");
    // With the key removed, the value read back can come only from the assignment. Left in place,
    // the old false would hide a missing write.
    rig.settings.remove(UpdateChecker::kAutoCheckKey);
    checker.setAutoCheckOnStartup(false);  // an equal value is stored too
    EXPECT_EQ(rig.settings.getBool(UpdateChecker::kAutoCheckKey), false);
    checker.setAutoCheckOnStartup(true);
    EXPECT_EQ(rig.settings.getBool(UpdateChecker::kAutoCheckKey), true);

    // None of these restores a time: a number even though it would be a plausible count of
    // seconds, text that is no date, and 30 February, which has the right shape but does not
    // exist.
    for (const SettingValue& stored : {SettingValue{std::int64_t{1800000000}}, SettingValue{std::string("yesterday")},
                                      SettingValue{std::string("2027-02-30T08:00:00.000Z")}}) {
        rig.settings.set(UpdateChecker::kLastCheckKey, stored);
        EXPECT_FALSE(rig.make().lastChecked.get().has_value());
    }
    // Three decimals are written, so a quarter of a second becomes .250.
    EXPECT_EQ(UpdateChecker::isoTimeText(1'800'000'000.25), "2027-01-15T08:00:00.250Z");
}

TEST(UpdateChecker, SkippingStoresTheOfferedVersionUnlessTheUpdateIsMandatory) {
    Rig rig;
    UpdateChecker& checker = rig.make();
    // The fields are set directly, so skipping can be tested without any exchange with the server.
    UpdateCheckerTestAccess::set(checker.updateAvailable, true);
    checker.skipVersion();  // no record: nothing stored, the offer still cleared
    EXPECT_FALSE(checker.updateAvailable.get());
    EXPECT_FALSE(rig.settings.contains(UpdateChecker::kSkipVersionKey));

    UpdateCheckerTestAccess::set(checker.latestVersion, VersionInfo::fromJSONText(record("1.4")).value());
    UpdateCheckerTestAccess::set(checker.updateAvailable, true);
    // A mandatory update cannot be skipped: the call leaves the offer standing and stores nothing.
    UpdateCheckerTestAccess::set(checker.requiresMandatoryUpdate, true);
    checker.skipVersion();
    EXPECT_TRUE(checker.updateAvailable.get());
    EXPECT_TRUE(checker.latestVersion.get().has_value());
    EXPECT_FALSE(rig.settings.contains(UpdateChecker::kSkipVersionKey));

    // Only this flag changes before the second attempt, so it alone explains the different
    // outcome.
    UpdateCheckerTestAccess::set(checker.requiresMandatoryUpdate, false);
    checker.skipVersion();
    EXPECT_FALSE(checker.updateAvailable.get());
    EXPECT_FALSE(checker.latestVersion.get().has_value());
    EXPECT_EQ(rig.settings.getString(UpdateChecker::kSkipVersionKey), "1.4");
    EXPECT_EQ(rig.logged(LogLevel::Info, "User skipped version 1.4"), 1u);
}

TEST(UpdateChecker, DownloadOpensOnlyHttpsAddresses) {
    struct Case {
        std::string url;
        bool opened;
    };
    // The scheme is matched without regard to case, and https by itself is not enough: an address
    // with a space in it is refused.
    const Case cases[] = {{"https://example.org/get", true},
                          {"HTTPS://example.org/get", true},
                          {"file:///etc/passwd", false},
                          {"mailto:x", false},
                          {"veltro-helper://run", false},
                          {"http://example.org/get", false},
                          {"https://example.org/a b", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Rig rig;
        UpdateChecker& checker = rig.make();
        VersionInfo info = VersionInfo::fromJSONText(record("1.0")).value();
        // Replaced after decoding, so each address reaches downloadUpdate() whatever the decoder
        // would say to it.
        info.downloadURL = c.url;
        UpdateCheckerTestAccess::set(checker.latestVersion, info);
        checker.downloadUpdate();
        // An accepted address is passed on unchanged, so the upper-case scheme stays upper case.
        EXPECT_EQ(rig.urls.opened, c.opened ? std::vector<std::string>{c.url} : std::vector<std::string>{});
        EXPECT_EQ(rig.loggedFrom(LogLevel::Error), c.opened ? 0u : 1u);
    }
    // Built by hand because make() always supplies an opener. Having none is logged as a notice,
    // not as an error.
    Rig headless;
    UpdateChecker checker(UpdateChecker::Surroundings{&headless.settings, &headless.executor, &headless.clock, nullptr,
                                                      ""});
    UpdateCheckerTestAccess::set(checker.latestVersion, VersionInfo::fromJSONText(record("1.0")).value());
    checker.downloadUpdate();
    EXPECT_EQ(headless.loggedFrom(LogLevel::Notice), 1u);
}

// A checker made without a clock of its own reads the shared clock in place when asked, so one that
// outlives the clock it was made under (the process's checker across tests) never reads a gone one.
TEST(UpdateChecker, WithoutAClockItReadsTheSharedClockInPlace) {
    InMemorySettings settings;
    // Lives outside the block below so that it outlasts the first clock.
    std::unique_ptr<UpdateChecker> checker;
    {
        VirtualClock first{0, 1'000.0};
        Clock::setShared(&first);
        // Only the settings are filled in, which leaves the checker without a clock of its own.
        UpdateChecker::Surroundings surroundings;
        surroundings.settings = &settings;
        checker = std::make_unique<UpdateChecker>(std::move(surroundings));
        EXPECT_EQ(&checker->clock(), &first);
    }
    // The first clock is gone but still registered as shared, so nothing may ask for the time
    // until the next line replaces it. The different wall time shows which clock was read.
    VirtualClock second{0, 2'000.0};
    Clock::setShared(&second);
    EXPECT_EQ(checker->clock().wallSeconds(), 2'000.0);
    // Unregisters the local clock before it goes out of scope, so later tests do not inherit a
    // pointer to it.
    Clock::setShared(nullptr);
    EXPECT_NE(&checker->clock(), &second);
}
