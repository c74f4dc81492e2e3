// The tick runs while something it drives moves and sleeps otherwise: one row per reason it has
// to run, and one per file that reads what it copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Processing/ProcessingTick.hpp"
#include "ControllerTestFixture.hpp"
#include "support/SourceTree.hpp"
#include "support/TestWrite.hpp"

using namespace veltro;
using namespace veltro::testing;
using namespace std::chrono_literals;
using Reason = ProcessingTick::Reason;

namespace {

struct Sleeper : ControllerFixture {
    AudioObjectID a = addDevice("sim:a");
    DspAppState* s = nullptr;

    Sleeper() {
        ControllerEnvironment env = environment();
        s = &makeController(env);
        TestWrite::set(s->buses().outputBusConfigs, {bus("A", "sim:a")});
        play(0.5);
    }
    ProcessingTick& tick() { return s->tick(); }
    bool asleep() { return !tick().running() && !serverCalls->live; }
};

// How each reason comes to hold in a stopped, sleeping controller, and how it ends.
struct ReasonRow {
    Reason reason;
    const char* name;
    std::function<void(Sleeper&)> begin;
    std::function<void(Sleeper&)> end;  // none: it holds for good
};

std::vector<ReasonRow> reasonRows() {
    return {
        {Reason::processing, "processing runs", [](Sleeper& f) { f.s->processing().startProcessing(); },
         [](Sleeper& f) { f.s->processing().stopProcessing(true); }},
        {Reason::rateRecovery, "a rate recovery outlives a stop",
         [](Sleeper& f) {
             DspAppStateTestAccess::rateRecoveries(*f.s).insert_or_assign(Uuid::random(), StallRateRecovery(48000.0, 44100.0));
             f.tick().wake();
         },
         [](Sleeper& f) { DspAppStateTestAccess::rateRecoveries(*f.s).clear(); }},
        {Reason::deviceChangeWaiting, "a device change waits for a recovery",
         [](Sleeper& f) {
             DspAppStateTestAccess::rateRecoveries(*f.s).insert_or_assign(Uuid::random(), StallRateRecovery(48000.0, 44100.0));
             DspAppStateTestAccess::deviceChangePending(*f.s) = true;
             f.tick().wake();
         },
         // The recovery ends; the next tick handles the change.
         [](Sleeper& f) { DspAppStateTestAccess::rateRecoveries(*f.s).clear(); }},
        {Reason::engineSettling, "a stop's last readings",
         [](Sleeper& f) {
             f.s->processing().startProcessing();
             f.executor.advance(1s);
             f.s->processing().stopProcessing(true);
         },
         {}},
        {Reason::simulatedMeters, "the review mode's meters", [](Sleeper& f) { DspAppStateTestAccess::enterReviewMode(*f.s); },
         {}},
    };
}

}  // namespace

TEST(ControllerTickSleep, EachReasonKeepsTheTickRunningAndWithNoneItSleeps) {
    std::set<Reason> covered;
    for (const ReasonRow& row : reasonRows()) {
        SCOPED_TRACE(row.name);
        covered.insert(row.reason);
        Sleeper f;
        f.executor.advance(2s);
        ASSERT_TRUE(f.asleep()) << "stopped and still";
        EXPECT_TRUE(f.tick().reasons().empty());
        const int refreshes = f.serverCalls->ticks();
        f.executor.advance(10s);
        EXPECT_EQ(f.serverCalls->ticks(), refreshes) << "no tick while asleep";
        EXPECT_EQ(f.executor.pendingCount(), 0u) << "nothing else is scheduled either";

        row.begin(f);
        const std::vector<Reason> held = f.tick().reasons();
        EXPECT_NE(std::find(held.begin(), held.end(), row.reason), held.end());
        EXPECT_TRUE(f.tick().running());
        EXPECT_TRUE(f.serverCalls->live) << "the tick keeps the documents";
        f.executor.advance(500ms);
        if (!row.end) {
            if (row.reason == Reason::simulatedMeters) {
                f.executor.advance(10s);
                EXPECT_TRUE(f.tick().running()) << "the review mode's meters never rest";
                continue;
            }
        } else {
            row.end(f);
        }
        f.executor.advance(3s);
        EXPECT_TRUE(f.asleep()) << "asleep again once the reason ended";
    }
    for (const Reason reason : ProcessingTick::kReasons)
        EXPECT_TRUE(covered.contains(reason)) << "reason " << static_cast<int>(reason) << " has no row in reasonRows()";
}

// Every file that reads what the tick copies (the meters, the spectrum, the loudness, the timing
// table, the documents) with the reasons whose tick moves it. With none of them holding, what it
// reads stands still. A new reader gets its row here.
TEST(ControllerTickSleep, EveryReaderOfTheTicksReadingsHasItsRow) {
    const std::vector<Reason> live{Reason::processing, Reason::engineSettling};
    const std::vector<Reason> meters{Reason::processing, Reason::engineSettling, Reason::simulatedMeters};
    const std::map<std::string, std::vector<Reason>> readers{
        // The control API's documents: refreshed by the tick while it runs, by each read while it sleeps.
        {"src/Network/Documents/APIReadings.hpp", live},
        {"src/Views/EQEditor/InteractiveEQCurve.cpp", live},
        {"src/Views/EQEditor/ParametricEQView.cpp", live},
        {"src/Views/MixerPages/Common/Core/LockWord.cpp", {Reason::processing, Reason::rateRecovery}},
        {"src/Views/MixerPages/Crossover/Core/ConsoleCrossoverPresenter.cpp", live},
        {"src/Views/MixerPages/Mixer/ConsoleMixer.cpp", meters},
        {"src/Views/MixerPages/Mixer/Core/ConsoleMixerPresenter.cpp", meters},
        {"src/Views/MixerPages/Timing/ConsoleTiming.cpp", live},
        {"src/Views/MixerPages/Timing/Core/ConsoleTimingPresenter.cpp", live},
        {"src/Views/OperatorWindow/LoudnessReadout.cpp", live},
        {"src/Views/TrayPanel/LiveSpectrumView.cpp", live},
        {"src/Views/Widgets/LiveViews/BusMeterView.cpp", meters},
        {"src/Views/Widgets/LiveViews/ConsoleLiveViews.cpp", meters},
        {"src/Views/Widgets/LiveViews/Core/ConsoleMeter.cpp", meters},
        // They hand the readings to the views above.
        {"src/App/OperatorWindowAssembly.cpp", meters},
        {"src/App/TrayPanelFaces.hpp", meters},
    };
    for (const auto& [file, reasons] : readers) EXPECT_FALSE(reasons.empty()) << file;
    // The tick's own folder and the controller's root write the readings.
    const auto writer = [](const std::string& file) {
        return file.rfind("src/Controller/", 0) == 0 || file == "src/Network/Documents/MeterReadings.hpp";
    };
    const int scanned = test::forEachSourceFile([&](const std::string& relative, const std::string& text) {
        if (relative.rfind("src/", 0) != 0 || writer(relative)) return;
        const bool reads = text.find("#include \"Network/Documents/MeterReadings.hpp\"") != std::string::npos ||
                           text.find("#include \"Controller/Processing/Meters.hpp\"") != std::string::npos;
        if (reads) {
            EXPECT_TRUE(readers.contains(relative)) << relative << " reads the tick's readings: give it a row";
        }
    });
    EXPECT_GT(scanned, 300) << "the source tree was not found";
}

// Stopped and settled, nothing moves what the readers read: the tick sleeps, and a start wakes it.
TEST(ControllerTickSleep, WhileItSleepsTheReadingsStandStillAndAStartWakesIt) {
    Sleeper f;
    f.s->processing().startProcessing();
    f.executor.advance(2s);
    f.s->processing().stopProcessing(true);
    f.executor.advance(2s);
    ASSERT_TRUE(f.asleep());
    const Meters& m = f.s->meters();
    const auto spectrum = m.consoleSpectrum;
    const auto peaks = m.peakLevels;
    const auto bands = m.spectrumBands;
    const float momentary = m.loudnessMomentary;
    const auto timing = m.consoleTiming;
    f.executor.advance(10s);
    EXPECT_EQ(m.consoleSpectrum, spectrum);
    EXPECT_EQ(m.peakLevels, peaks);
    EXPECT_EQ(m.spectrumBands, bands);
    EXPECT_EQ(m.loudnessMomentary, momentary);
    EXPECT_EQ(m.consoleTiming, timing);
    EXPECT_EQ(f.s->router().spectrumReadings().master, spectrum.master) << "nor does the router's";

    f.s->processing().startProcessing();
    EXPECT_TRUE(f.tick().running());
    EXPECT_TRUE(f.serverCalls->live);
}
