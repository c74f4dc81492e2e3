/*
 * Checks the stored record of whether processing was running and how it last stopped, from which
 * the next launch learns that it was interrupted. Construction reads the record, or older separate
 * keys when the record cannot be used, and turns "running without a clean stop" into a crash.
 * After that, started, stopped, deviceRecovery and terminated each change the record and store it.
 * The tests compare the record in memory with the stored bytes, first on in-memory settings and
 * then across launches on a real file.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Controller/ProcessingLifecycle.hpp"
#include "Models/UserPreferences.hpp"
#include "Platform/Async/Clock.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Files/Paths.hpp"

using namespace veltro;
using Record = ProcessingLifecycle::Record;

namespace {

namespace Key = UserPreferences::Key;

// Decodes the raw bytes from the settings, so a change made only in memory is noticed. When
// nothing usable is stored, the test is marked as failed and a default record is returned, which
// lets the caller go on.
Record stored(const Settings& s) {
    auto bytes = s.getBytes(ProcessingLifecycle::kKey);
    EXPECT_TRUE(bytes.has_value()) << "no record stored";
    auto record = bytes ? ProcessingLifecycle::decode(*bytes) : std::nullopt;
    EXPECT_TRUE(record.has_value()) << "stored record does not decode";
    return record.value_or(Record{});
}

// Stores the text as bytes, the form the record is read in. A string value under the same key does
// not count as a record, as one of the cases below shows.
void storeJson(Settings& s, const std::string& text) { s.setBytes(ProcessingLifecycle::kKey, SettingBytes(text.begin(), text.end())); }

}  // namespace

TEST(ProcessingLifecycle, CreationReadsTheRecordOrTheOlderKeys) {
    struct Case {
        const char* what;
        std::function<void(Settings&)> prepare;
        Record expected;
        bool interrupted;
    };
    const Case cases[] = {
        {"first launch", [](Settings&) {}, {false, false, "none", "none"}, false},
        {"older keys after a crash",
         [](Settings& s) {
             // Running without a clean termination is a crash, so the stored reason "user" gives
             // way to "crash" in both reason members.
             s.setBool(Key::processingWasRunning, true);
             s.setBool(Key::didCleanTerminate, false);
             s.setString(Key::lastStopReason, "user");
         },
         {true, false, "crash", "crash"}, true},
        {"older keys after quitting while processing",
         [](Settings& s) {
             // Differs from the crash case only in the clean flag. Running stays true, so quitting
             // in the middle of processing remains distinguishable from having stopped first.
             s.setBool(Key::processingWasRunning, true);
             s.setBool(Key::didCleanTerminate, true);
             s.setString(Key::lastStopReason, "user");
         },
         {true, true, "user", "none"}, false},
        {"record wins over older keys",
         [](Settings& s) {
             // Would give running if the older keys were consulted. The extra member "x" in the
             // record must not make it unusable.
             s.setBool(Key::processingWasRunning, true);
             storeJson(s, R"({"running":false,"cleanStop":true,"reason":"user","reasonBeforeDeviceLoss":"none","x":1})");
         },
         {false, true, "user", "none"}, false},
        {"unknown reason kept",
         [](Settings& s) {
             storeJson(s, R"({"running":false,"cleanStop":true,"reason":"later","reasonBeforeDeviceLoss":"other"})");
         },
         {false, true, "later", "other"}, false},
        {"record missing a member",
         [](Settings& s) {
             // The record lacks reasonBeforeDeviceLoss and is dropped whole: its running and
             // cleanStop values are not taken over, and the reason comes from this older key.
             s.setString(Key::lastStopReason, "user");
             storeJson(s, R"({"running":true,"cleanStop":true,"reason":"deviceLoss"})");
         },
         {false, false, "user", "none"}, false},
        {"member of the wrong type",
         [](Settings& s) { storeJson(s, R"({"running":1,"cleanStop":true,"reason":"x","reasonBeforeDeviceLoss":"y"})"); },
         {false, false, "none", "none"}, false},
        {"not JSON", [](Settings& s) { storeJson(s, "running=true"); }, {false, false, "none", "none"}, false},
        {"record stored as text",
         [](Settings& s) {
             s.setString(ProcessingLifecycle::kKey,
                         R"({"running":true,"cleanStop":false,"reason":"user","reasonBeforeDeviceLoss":"none"})");
         },
         {false, false, "none", "none"}, false},
        {"crash recorded in the record",
         [](Settings& s) {
             // A crash during a device loss also loses the remembered reason: "deviceLoss" and
             // "user" both become "crash".
             storeJson(s, R"({"running":true,"cleanStop":false,"reason":"deviceLoss","reasonBeforeDeviceLoss":"user"})");
         },
         {true, false, "crash", "crash"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InMemorySettings s;
        c.prepare(s);
        // Taken before construction, to show that the older keys are only read and never rewritten
        // or removed.
        const auto legacyBefore = std::make_tuple(s.value(Key::processingWasRunning), s.value(Key::didCleanTerminate),
                                                  s.value(Key::lastStopReason));
        ProcessingLifecycle lifecycle(s);
        EXPECT_EQ(lifecycle.record(), c.expected);
        EXPECT_EQ(lifecycle.interrupted(), c.interrupted);
        EXPECT_EQ(stored(s), c.expected);  // written back complete at once
        EXPECT_EQ(legacyBefore, std::make_tuple(s.value(Key::processingWasRunning), s.value(Key::didCleanTerminate),
                                                s.value(Key::lastStopReason)));
    }
}

TEST(ProcessingLifecycle, StoredFormIsOneCompactJsonObject) {
    InMemorySettings s;
    ProcessingLifecycle lifecycle(s);
    lifecycle.started();
    const auto bytes = s.getBytes(ProcessingLifecycle::kKey).value();
    const std::string text(bytes.begin(), bytes.end());
    // None of the member names or values contains a space, so one found here could only come from
    // formatting.
    EXPECT_EQ(text.find_first_of(" \n"), std::string::npos) << text;
    // Compares parsed values, so the order of the members in the text does not matter.
    EXPECT_EQ(nlohmann::json::parse(text),
              nlohmann::json::parse(R"({"running":true,"cleanStop":false,"reason":"none","reasonBeforeDeviceLoss":"none"})"));
}

TEST(ProcessingLifecycle, OperationsChangeTheRecordAndStoreIt) {
    InMemorySettings s;
    ProcessingLifecycle lifecycle(s);
    struct Step {
        const char* what;
        std::function<void()> apply;
        Record expected;
    };
    // The steps share one lifecycle, so each expected record builds on the step before and the
    // order cannot be changed. A loss moves the current reason "user" aside and a second loss must
    // not overwrite it with "deviceLoss"; the end of the loss puts it back. A stop by the user
    // during the loss sets the reason itself, so the later end of the loss changes nothing.
    const Step steps[] = {
        {"started", [&] { lifecycle.started(); }, {true, false, "none", "none"}},
        {"stopped by the user", [&] { lifecycle.stopped(true); }, {false, true, "user", "none"}},
        {"started again", [&] { lifecycle.started(); }, {true, false, "user", "none"}},
        {"device lost", [&] { lifecycle.deviceRecovery(true); }, {true, false, "deviceLoss", "user"}},
        {"another loss keeps the first reason", [&] { lifecycle.deviceRecovery(true); }, {true, false, "deviceLoss", "user"}},
        {"loss over", [&] { lifecycle.deviceRecovery(false); }, {true, false, "user", "user"}},
        {"no loss again", [&] { lifecycle.deviceRecovery(false); }, {true, false, "user", "user"}},
        {"stopped by a profile load", [&] { lifecycle.stopped(false); }, {false, true, "user", "user"}},
        {"started", [&] { lifecycle.started(); }, {true, false, "user", "user"}},
        {"device lost", [&] { lifecycle.deviceRecovery(true); }, {true, false, "deviceLoss", "user"}},
        {"user stop during the loss", [&] { lifecycle.stopped(true); }, {false, true, "user", "user"}},
        {"loss over after the stop", [&] { lifecycle.deviceRecovery(false); }, {false, true, "user", "user"}},
        {"terminated while processing", [&] { lifecycle.terminated(true); }, {true, true, "user", "user"}},
        {"terminated while stopped", [&] { lifecycle.terminated(false); }, {false, true, "user", "user"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.apply();
        EXPECT_EQ(lifecycle.record(), step.expected);
        EXPECT_EQ(stored(s), step.expected);
    }
    // Tells how the launch before ended, not the current one: several steps above stored running
    // without a clean stop, and it is still false.
    EXPECT_FALSE(lifecycle.interrupted());
}

TEST(ProcessingLifecycle, AcrossLaunchesOnTheSettingsFile) {
    TemporaryDirectory dir;
    const auto file = dir.path() / "settings.json";
    {
        // Each launch has its own scope, so the settings object is gone before the next one opens
        // the file and the record can only travel through the disk.
        JsonFileSettings s(file);
        ProcessingLifecycle first(s);
        first.started();
        // the process ends here without termination handling: a crash
    }
    {
        JsonFileSettings s(file);
        ProcessingLifecycle second(s);
        EXPECT_TRUE(second.interrupted());
        // Running stays true and cleanStop false after the crash is noted. That is why the third
        // launch, with nothing done in between, is interrupted again.
        EXPECT_EQ(second.record(), (Record{true, false, "crash", "crash"}));
        // crashes again before any start, stop or termination
    }
    {
        JsonFileSettings s(file);
        ProcessingLifecycle third(s);
        EXPECT_TRUE(third.interrupted());
        third.terminated(true);  // quit while processing
    }
    JsonFileSettings s(file);
    ProcessingLifecycle fourth(s);
    EXPECT_FALSE(fourth.interrupted());
    // The clean quit ends the run of crashes although running is still true. The reason is "user"
    // again, while the older "crash" remains in the last member.
    EXPECT_EQ(fourth.record(), (Record{true, true, "user", "crash"}));
}

TEST(ProcessingLifecycle, EveryChangeIsInTheFileBeforeItReturns) {
    // A settings file that coalesces its writes on the executor, which never runs here.
    TemporaryDirectory dir;
    const auto file = dir.path() / "settings.json";
    VirtualClock clock;
    ManualExecutor executor(clock);
    // Because the executor is never run, a write left to it would never reach the file; each
    // change has to be forced out before the call returns.
    JsonFileSettings s(file, &executor);
    ProcessingLifecycle lifecycle(s);
    const auto onDisk = [&] {
        // Opens the file afresh for every check, since asking s would only show its values in
        // memory.
        JsonFileSettings reread(file);
        return stored(reread);
    };
    // Nothing has been called on the lifecycle yet, so construction alone must have written this.
    EXPECT_EQ(onDisk(), (Record{false, false, "none", "none"}));
    lifecycle.started();
    EXPECT_EQ(onDisk(), (Record{true, false, "none", "none"}));
    lifecycle.deviceRecovery(true);
    // The reason moved aside is "none", as nothing had been stopped before the loss.
    EXPECT_EQ(onDisk(), (Record{true, false, "deviceLoss", "none"}));
    lifecycle.stopped(true);
    EXPECT_EQ(onDisk(), (Record{false, true, "user", "none"}));
}
