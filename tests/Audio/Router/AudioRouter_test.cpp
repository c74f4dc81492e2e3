/*
 * Drives AudioRouter on simulated hardware and checks what starts, stops, failed buses and changed
 * device maps leave behind. After a start, a dry run prepares a latency target, which is then
 * published to the locks of the running buses; the tests step through these phases with rig.run
 * and runUntilPublished. Some tests bypass the devices and hand chunks straight to routeAudio or
 * to the spectrum analyser. Each test declares the rig before the router, which is built on
 * rig.hardware, so the router is destroyed first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Audio/Router/AudioRouter.hpp"
#include "support/RouterTestRig.hpp"
#include "Models/DSPError.hpp"
#include "Platform/Core/Logger.hpp"

using namespace veltro;
using veltro::testing::DeviceOptions;
using veltro::testing::RouterRig;

namespace {

// The whole text of what(), prefix included, because startError returns it unchanged.
constexpr const char* kNoBus = "Audio format error: No output bus could start; capture was stopped";

// Turns a start into a comparable string: "" when it did not throw, otherwise the text of the
// DSPError. Other exception types pass through and fail the calling test. The defaults of 40 ms,
// 256 frames and 3.5 ms margin are values the router stores unchanged.
std::string startError(AudioRouter& router, const std::vector<OutputBusConfig>& buses, double target = 40.0,
                       std::int64_t frames = 256, double margin = 3.5) {
    try {
        router.start(buses, false, target, frames, margin);
    } catch (const DSPError& e) {
        return e.what();
    }
    return "";
}

// Interleaved stereo, so `frames` frames take twice as many floats.
std::vector<float> chunk(std::uint32_t frames, float value) { return std::vector<float>(frames * 2, value); }

}  // namespace

TEST(AudioRouter, StartClampsAndSnapsItsSettings) {
    struct Case {
        double target, margin;
        std::int64_t frames;
        double storedTarget, storedMargin;
        std::int64_t storedFrames;
    };
    // The target is limited to 10 ... 1000 ms and the margin to 0.5 ... 20 ms. Frame counts go to
    // the nearest power of two: 100 is closer to 128 than to 64, while 96 and 768 lie exactly half
    // way and take the lower one, 64 and 512.
    const Case cases[] = {
        {5, 0.1, 100, 10, 0.5, 128},
        {2000, 50, 96, 1000, 20, 64},
        {40, 3.5, 768, 40, 3.5, 512},
    };
    for (const auto& c : cases) {
        RouterRig rig;
        const auto device = rig.addDevice("a");
        AudioRouter router(rig.hardware);
        ASSERT_EQ(startError(router, {RouterRig::bus("A", device)}, c.target, c.frames, c.margin), "");
        EXPECT_EQ(router.latencyTargetMs(), c.storedTarget);
        EXPECT_EQ(router.latencyMarginMs(), c.storedMargin);
        EXPECT_EQ(router.ioBufferFrames(), c.storedFrames);
        EXPECT_TRUE(router.isRunning());
        EXPECT_EQ(router.routingGate(), 1);

        // A second start changes nothing.
        ASSERT_EQ(startError(router, {}, 500, 1024, 10), "");
        EXPECT_EQ(router.latencyTargetMs(), c.storedTarget);
        EXPECT_EQ(router.outputBuses().size(), 1u);
    }
}

TEST(AudioRouter, NothingToStartStopsTheCaptureAgain) {
    RouterRig rig;
    const auto device = rig.addDevice("a");
    auto disabled = RouterRig::bus("Disabled", device);
    disabled.isEnabled = false;
    // Device 0 means that no device was found for the bus.
    auto unresolved = RouterRig::bus("Unresolved", 0);
    AudioRouter router(rig.hardware);
    EXPECT_EQ(startError(router, {disabled, unresolved}), kNoBus);
    EXPECT_FALSE(router.isRunning());
    EXPECT_EQ(router.routingGate(), 0);
    // Capture comes up before the buses are tried, so the failed start has to take down the tap
    // and the capture device as well.
    EXPECT_EQ(rig.hardware.liveTapCount(), 0u);
    EXPECT_EQ(rig.hardware.liveCaptureDeviceCount(), 0u);
    // A disabled bus and a bus without a device are skipped and not counted as failures, so
    // neither leaves an entry here.
    EXPECT_TRUE(router.busStartErrors().empty());
}

TEST(AudioRouter, AStartThatThrowsLeavesNothingRunning) {
    // The second device reports an infinite rate: its bus starts, then its spectrum
    // analyser refuses the rate while the first bus and the capture already run.
    RouterRig rig;
    const auto good = rig.addDevice("good");
    SimulatedDeviceSpec broken;
    broken.uid = "broken";
    broken.nominalRate = INFINITY;
    broken.availableRates = {{INFINITY, INFINITY}};
    const auto bad = rig.hardware.addDevice(broken);
    AudioRouter router(rig.hardware);
    // Calls start directly and expects the general std::exception, because startError turns only a
    // DSPError into text.
    EXPECT_THROW(router.start({RouterRig::bus("Good", good), RouterRig::bus("Broken", bad)}), std::exception);
    EXPECT_FALSE(router.isRunning());
    EXPECT_EQ(router.routingGate(), 0);
    EXPECT_TRUE(router.outputBuses().empty());
    EXPECT_EQ(rig.hardware.liveTapCount(), 0u);
    EXPECT_EQ(rig.hardware.liveCaptureDeviceCount(), 0u);
    // The good bus was already running when the second one threw, so its device must be stopped
    // too and not just dropped from the list.
    EXPECT_FALSE(rig.hardware.isDeviceRunning(good));
    EXPECT_FALSE(rig.hardware.isDeviceRunning(bad));
    EXPECT_EQ(rig.hardware.liveIOProcCount(), 0u);

    // A later start with working devices runs normally.
    ASSERT_EQ(startError(router, {RouterRig::bus("Good", good)}), "");
    EXPECT_TRUE(router.isRunning());
    EXPECT_EQ(router.outputBuses().size(), 1u);
}

TEST(AudioRouter, FailedBusesAreReportedAndTheOthersRun) {
    RouterRig rig;
    const auto good = rig.addDevice("good");
    const auto bad = rig.addDevice("bad");
    auto refused = RouterRig::bus("Offset", bad);
    // Offset 1 plus two channels needs three, and the device has two. This configuration fails
    // however often it is tried, unlike the busy device below.
    refused.deviceChannelOffset = 1;
    auto transient = RouterRig::bus("Busy", bad);
    rig.hardware.injectFault(SimulatedFault::StartDevice, audiostatus::kBusy, bad);

    AudioRouter router(rig.hardware);
    ASSERT_EQ(startError(router, {RouterRig::bus("Good", good), refused, transient}), "");
    ASSERT_EQ(router.outputBuses().size(), 1u);
    EXPECT_EQ(router.outputBuses()[0]->config().name, "Good");
    ASSERT_EQ(router.busStartErrors().size(), 2u);
    EXPECT_EQ(router.busStartErrors()[0].name, "Offset");
    EXPECT_EQ(router.busStartErrors()[0].error,
              "Audio format error: Output channel offset 1 cannot route 2 channels on a 2-channel device.");
    EXPECT_EQ(router.busStartErrors()[1].error, "Failed to start audio device (status: -16)");
    // The refused bus keeps its requested device (a reconnection would not
    // change it); the transient failure is recorded with device 0 and retried.
    EXPECT_EQ(router.resolvedDevices().at(refused.id), bad);
    // Device 0 differs from the requested device, so the next reconnection sees a changed map and
    // tries this bus again.
    EXPECT_EQ(router.resolvedDevices().at(transient.id), 0u);
}

TEST(AudioRouter, SoloMutesEveryOtherBusAtStart) {
    RouterRig rig;
    // Six channels give each of the three stereo buses a pair of its own, at offsets 0, 2 and 4.
    const auto device = rig.addDevice("a", DeviceOptions{48000, 0, {6}});
    auto a = RouterRig::bus("A", device), b = RouterRig::bus("B", device), c = RouterRig::bus("C", device);
    b.deviceChannelOffset = 2;
    c.deviceChannelOffset = 4;
    for (bool solo : {true, false}) {
        a.isSoloed = solo;
        c.isMuted = true;
        AudioRouter router(rig.hardware);
        ASSERT_EQ(startError(router, {a, b, c}), "");
        ASSERT_EQ(router.outputBuses().size(), 3u);
        EXPECT_EQ(router.outputBuses()[0]->outputMuteFlag(), 0);
        // A solo elsewhere sets the same bit as the bus's own mute, and without the solo this bus
        // plays. The third bus is muted in both passes because of its own flag.
        EXPECT_EQ(router.outputBuses()[1]->outputMuteFlag(), solo ? OutputBus::kUserMuteBit : 0);
        EXPECT_EQ(router.outputBuses()[2]->outputMuteFlag(), OutputBus::kUserMuteBit);
    }
}

TEST(AudioRouter, RouteStepMasterGainAndMeasurementIsolation) {
    RouterRig rig;
    const auto device = rig.addDevice("a", DeviceOptions{48000, 0, {4}});
    auto a = RouterRig::bus("A", device), b = RouterRig::bus("B", device);
    b.deviceChannelOffset = 2;
    AudioRouter router(rig.hardware);
    ASSERT_EQ(startError(router, {a, b}), "");
    const auto& buses = router.outputBuses();

    // Unity master gain passes the samples bit for bit; another gain scales them.
    auto buffer = chunk(64, 0.1f);
    router.routeAudio(buffer.data(), 64, 2, nullptr, nullptr);
    EXPECT_EQ(buffer, chunk(64, 0.1f));
    router.setMasterVolume(0.5f);
    router.routeAudio(buffer.data(), 64, 2, nullptr, nullptr);
    // Exact comparison holds because halving a float changes only its exponent, so 0.1f * 0.5f is
    // 0.05f to the last bit.
    EXPECT_EQ(buffer, chunk(64, 0.05f));

    // While a measurement isolates B, every other bus is silenced by bit 1.
    const Uuid owner = router.measurementSignal().begin(b.id);
    // The mute bits are brought up to date by routeAudio, so a chunk has to pass before begin()
    // shows in the flags.
    router.routeAudio(buffer.data(), 64, 2, nullptr, nullptr);
    EXPECT_EQ(buses[0]->outputMuteFlag(), OutputBus::kMeasurementMuteBit);
    EXPECT_EQ(buses[1]->outputMuteFlag(), 0);

    // A chunk above the scratch capacity is dropped whole: the bits stay.
    router.measurementSignal().end(owner);
    std::vector<float> oversize(4097 * 2, 0.1f);
    router.routeAudio(oversize.data(), 4097, 2, nullptr, nullptr);
    // end() has already run, yet the bit is still set: 4097 frames are one more than the router
    // takes, so the chunk that would have cleared it was dropped. The following chunk of exactly
    // 4096 frames goes through and clears it.
    EXPECT_EQ(buses[0]->outputMuteFlag(), OutputBus::kMeasurementMuteBit);
    std::vector<float> largest(4096 * 2, 0.1f);
    router.routeAudio(largest.data(), 4096, 2, nullptr, nullptr);
    EXPECT_EQ(buses[0]->outputMuteFlag(), 0);

    // While the signal is busy on the main thread every bus is isolated.
    {
        MeasurementSignal::Hold hold(router.measurementSignal());
        router.routeAudio(buffer.data(), 64, 2, nullptr, nullptr);
        EXPECT_EQ(buses[0]->outputMuteFlag(), OutputBus::kMeasurementMuteBit);
        EXPECT_EQ(buses[1]->outputMuteFlag(), OutputBus::kMeasurementMuteBit);
    }
    // With every bus isolated the chunk itself is zeroed as well, not just flagged.
    EXPECT_EQ(buffer, chunk(64, 0.0f));
    router.routeAudio(buffer.data(), 64, 2, nullptr, nullptr);
    EXPECT_EQ(buses[1]->outputMuteFlag(), 0);

    router.stop();
    // A second stop must be harmless and leave the same stopped state.
    router.stop();
    EXPECT_FALSE(router.isRunning());
    EXPECT_EQ(router.routingGate(), 0);
    EXPECT_TRUE(router.resolvedDevices().empty());
    EXPECT_EQ(rig.hardware.liveIOProcCount(), 0u);
    // A closed gate drops the chunk untouched.
    buffer = chunk(64, 0.1f);
    // The gain was last set to 0.5, so samples still at 0.1 show that no gain was applied behind
    // the closed gate.
    router.routeAudio(buffer.data(), 64, 2, nullptr, nullptr);
    EXPECT_EQ(buffer, chunk(64, 0.1f));
}

TEST(AudioRouter, AcquisitionPublishesOneTargetWithMargin) {
    RouterRig rig;
    rig.setSine(0.5, 250, 1000);
    const auto a = rig.addDevice("a", DeviceOptions{48000, -120});
    const auto b = rig.addDevice("b", DeviceOptions{44100, 150, {2}, 32});
    ScopedMemoryLog log;
    AudioRouter router(rig.hardware);
    ASSERT_EQ(startError(router, {RouterRig::bus("A", a), RouterRig::bus("B", b)}), "");

    // One short step is not enough to collect the timing readings a target is based on, so nothing
    // may be prepared yet.
    rig.run(router, 0.05);
    EXPECT_FALSE(router.acquisitionTargetPrepared());
    ASSERT_TRUE(rig.runUntilPublished(router));
    EXPECT_TRUE(log.sink().containsSubstring("Session latency target dry run started at"));
    EXPECT_TRUE(log.sink().containsSubstring("tap drift compensation false)"));
    EXPECT_TRUE(log.sink().containsSubstring("Session latency target published at"));
    const double target = router.latencyTargetMs();
    EXPECT_GE(target, 10.0);
    EXPECT_LE(target, 1000.0);
    // Targets lie on a grid of half milliseconds. Multiples of 0.5 are exact in a double, so the
    // remainder can be compared with 0.
    EXPECT_EQ(std::fmod(target, 0.5), 0.0);
    for (const auto& bus : router.outputBuses()) {
        EXPECT_TRUE(bus->latencyLock().acquisitionReady());
        // The router keeps its target in milliseconds and the lock in seconds: 40 ms is stored as
        // 0.04. Both buses must hold the same value, or their devices would play at different
        // delays.
        EXPECT_DOUBLE_EQ(bus->latencyLock().target().value(), target / 1000.0);
    }

    rig.run(router, 1.0);
    for (const auto& bus : router.outputBuses()) {
        EXPECT_EQ(bus->ioDiagnostics().underrunSamples, 0) << bus->config().name;
        // The single relock is the acquisition itself; a second one would mean that a bus lost its
        // target during the following second.
        EXPECT_EQ(bus->latencyLock().relocks().value(), 1.0) << bus->config().name;
        EXPECT_NEAR(bus->latencyLock().measured().value() * 1000.0, router.latencyTargetMs(), 0.1);
    }

    // The readings hold 64 bands; the holds keep the loudest level of each band
    // after the programme stops.
    SpectrumReadings snapshot = router.spectrumReadings();
    EXPECT_EQ(snapshot.master.size(), 64u);
    EXPECT_EQ(snapshot.buses.size(), 2u);
    const std::vector<double> held = snapshot.peakHold.at("master");
    ASSERT_EQ(held.size(), 64u);
    EXPECT_GT(*std::max_element(held.begin(), held.end()), -20.0);
    // The default signal is silence. One second lets the smoothed levels fall back to the floor,
    // while the held peaks have to stay exactly as they were.
    rig.hardware.setCaptureSignal(SimulatedSignal::make(SimulatedSignalSpec{}));
    rig.run(router, 1.0);
    snapshot = router.spectrumReadings();
    EXPECT_LT(*std::max_element(snapshot.master.begin(), snapshot.master.end()), -79.0f);
    EXPECT_EQ(snapshot.peakHold.at("master"), held);
    EXPECT_GT(snapshot.ts, 0.0);

    // A stopped bus keeps its last write-lag summary; its output lead is cleared.
    auto bus = router.outputBuses()[0];
    // Without any recorded write lag, the comparison after the stop would hold trivially for two
    // empty summaries.
    ASSERT_GT(bus->writeLag().count, 0);
    const auto writeLag = bus->writeLag();
    router.stopStalledBus(bus);
    EXPECT_EQ(bus->outputLead(), RTMetricWindow::Summary::empty());
    EXPECT_EQ(bus->writeLag(), writeLag);

    // Stopping empties the holds.
    router.stop();
    EXPECT_TRUE(router.spectrumPeakHold().empty());
    EXPECT_TRUE(router.spectrumReadings().buses.empty());
}

// Readings are known equal without comparing them only while no analyser moved and no hold was
// replaced; every change in between makes them differ.
TEST(AudioRouter, SpectrumReadingsStayEqualOnlyWhileNothingMoved) {
    RouterRig rig;
    rig.setSine(0.5, 250, 1000);
    const auto a = rig.addDevice("a");
    AudioRouter router(rig.hardware);
    router.pollDiagnostics();
    const SpectrumReadings idle = router.spectrumReadings();
    for (int poll = 0; poll < 3; ++poll) router.pollDiagnostics();
    // spectrumLevelsEqual asks the router whether its present levels match the readings, while
    // sameLevels below compares two sets of readings by value. Both have to agree here.
    EXPECT_TRUE(router.spectrumLevelsEqual(idle)) << "idle polls change no level";
    EXPECT_TRUE(router.spectrumReadings().sameLevels(idle));

    // Fed outside a poll: the levels moved before any poll saw them.
    const std::vector<float> loud = chunk(2048, 0.5f);
    router.spectrumAnalyzer().processInterleaved(loud.data(), 2048, 2);
    // The answer must already be right before the next poll: the hold has not been raised yet, but
    // the analyser has moved.
    EXPECT_FALSE(router.spectrumLevelsEqual(idle));
    router.pollDiagnostics();
    const SpectrumReadings fed = router.spectrumReadings();
    EXPECT_FALSE(router.spectrumLevelsEqual(idle));
    EXPECT_NE(fed.peakHold.at("master"), idle.peakHold.at("master")) << "the hold rose";
    router.pollDiagnostics();
    // The poll before this one brought no new audio, so the hold and the levels are those that
    // `fed` recorded.
    EXPECT_TRUE(router.spectrumLevelsEqual(fed));

    // Readings whose version is unknown are compared by value.
    SpectrumReadings copy = fed;
    // Version 0 marks the version as unknown, which forces the comparison of values. The copy is
    // still equal, and lowering a single held band by 1 dB must then be noticed.
    copy.levelsVersion = 0;
    EXPECT_TRUE(router.spectrumLevelsEqual(copy));
    copy.peakHold.at("master")[0] -= 1.0;
    EXPECT_FALSE(router.spectrumLevelsEqual(copy));

    // Starting and stopping replace the holds, also with no poll between.
    ASSERT_EQ(startError(router, {RouterRig::bus("A", a)}), "");
    EXPECT_FALSE(router.spectrumLevelsEqual(fed));
    // Taken without a poll after the start, so the readings already list the new bus.
    const SpectrumReadings running = router.spectrumReadings();
    EXPECT_EQ(running.buses.size(), 1u);
    router.stop();
    EXPECT_FALSE(router.spectrumLevelsEqual(running));
    EXPECT_TRUE(router.spectrumReadings().buses.empty());
}

// Stopped, the poll says that a reading may have moved until it has read the timing windows empty,
// and again after the levels moved or a start; in between only the spectrum's time stamp moves.
TEST(AudioRouter, AStoppedRouterPollsAgainOnlyWhenSomethingCanMove) {
    RouterRig rig;
    rig.setSine(0.5, 250, 1000);
    const auto a = rig.addDevice("a");
    AudioRouter router(rig.hardware);
    // One step of 50 ms in simulated time followed by a poll, which makes twenty polls a second.
    // The result is true while a reading may still have moved.
    const auto poll = [&] {
        rig.executor.advance(std::chrono::milliseconds(50));
        return router.pollDiagnostics();
    };
    // Counts the polls that report movement until the first that does not. A router that never
    // settles gives 22 instead of looping for ever, which then fails the upper limit of 21.
    const auto settle = [&] {
        int moved = 0;
        while (poll()) {
            if (++moved > 21) return moved;  // a window ends within the second
        }
        return moved;
    };
    ASSERT_EQ(startError(router, {RouterRig::bus("A", a)}), "");
    rig.run(router, 1.5);
    // The capture window must hold readings before the stop, or finding it empty afterwards would
    // prove nothing.
    ASSERT_GT(router.capture().captureLag().count, 0);
    EXPECT_TRUE(poll()) << "running";

    router.stop();
    const int moved = settle();
    EXPECT_GE(moved, 2) << "the window that ends, then the empty one read";
    EXPECT_LE(moved, 21);
    EXPECT_EQ(router.capture().captureLag(), RTMetricWindow::Summary::empty());
    EXPECT_EQ(router.capture().callbackDuration(), RTMetricWindow::Summary::empty());
    const double ts = router.spectrumTimestamp();
    const SpectrumReadings settled = router.spectrumReadings();
    // Forty polls cover two seconds, longer than a timing window, so a late window end would show
    // up here.
    for (int i = 0; i < 40; ++i) ASSERT_FALSE(poll()) << i;
    EXPECT_GT(router.spectrumTimestamp(), ts);
    EXPECT_TRUE(router.spectrumLevelsEqual(settled));

    // Fed outside a poll.
    const std::vector<float> loud = chunk(2048, 0.5f);
    router.spectrumAnalyzer().processInterleaved(loud.data(), 2048, 2);
    // One poll is enough this time: the timing windows were already read empty, so only the levels
    // and the hold have to be taken over.
    EXPECT_TRUE(poll());
    EXPECT_FALSE(router.spectrumLevelsEqual(settled)) << "the hold rose";
    EXPECT_FALSE(poll());

    ASSERT_EQ(startError(router, {RouterRig::bus("A", a)}), "");
    EXPECT_TRUE(poll());
    router.stop();
    EXPECT_GE(settle(), 2) << "each stop settles anew";
}

TEST(AudioRouter, AcquisitionLeavesOutAStoppedBus) {
    RouterRig rig;
    rig.setSine(0.5, 250, 1000);
    const auto a = rig.addDevice("a");
    const auto b = rig.addDevice("b");
    ScopedMemoryLog log;
    AudioRouter router(rig.hardware);
    ASSERT_EQ(startError(router, {RouterRig::bus("A", a), RouterRig::bus("B", b)}), "");
    // The stalled device delivers no more output leads, and acquisition needs those from each
    // running bus. Stopping the bus is what lets the other one go on alone.
    rig.hardware.stall(b);
    router.stopStalledBus(router.outputBuses()[1]);
    ASSERT_TRUE(rig.runUntilPublished(router));
    EXPECT_TRUE(log.sink().containsSubstring("leaves out stopped bus 'B'"));
    EXPECT_TRUE(router.outputBuses()[0]->latencyLock().acquisitionReady());
}

TEST(AudioRouter, AcquisitionWaitsForFiveOutputLeadsInTheWindow) {
    // 1024-frame blocks at 4 kHz: at most four device callbacks per one-second window.
    RouterRig rig;
    rig.setSine(0.5, 250, 1000);
    const auto fast = rig.addDevice("fast");
    // 1024 / 4000 = 0.256 s per block, so a one-second window holds at most four output leads, one
    // short of the five that acquisition needs.
    const auto slow = rig.addDevice("slow", DeviceOptions{4000});
    AudioRouter router(rig.hardware);
    ASSERT_EQ(startError(router, {RouterRig::bus("Fast", fast), RouterRig::bus("Slow", slow)}, 40.0, 1024), "");
    std::int64_t most = 0;
    for (int poll = 0; poll < 60; ++poll) {
        rig.run(router, 0.05);
        most = std::max(most, router.outputBuses()[1]->outputLead().count);
        ASSERT_FALSE(router.acquisitionTargetPrepared()) << "poll " << poll;
    }
    // Exactly four shows that the slow bus did run. The two checks below show that the capture and
    // the fast bus had enough readings, so the slow bus alone held the target back.
    EXPECT_EQ(most, 4);
    EXPECT_GE(router.capture().captureLag().count, 20);
    EXPECT_GE(router.outputBuses()[0]->outputLead().count, 5);
}

TEST(AudioRouter, StalledBusRestartDuringTheDryRunPublishesWithMargin) {
    RouterRig rig;
    rig.setSine(0.5, 250, 1000);
    const auto a = rig.addDevice("a");
    const auto b = rig.addDevice("b");
    AudioRouter router(rig.hardware);
    // A target below the devices' need, so that the need with its margin is published.
    ASSERT_EQ(startError(router, {RouterRig::bus("A", a), RouterRig::bus("B", b)}, 10.0), "");
    while (!router.acquisitionTargetPrepared()) rig.run(router, 0.05);
    // Between prepared and complete lies the dry run, and the bus has to be restarted within it.
    // The pending target read next does not yet contain the margin.
    ASSERT_FALSE(router.acquisitionComplete());
    const double pending = router.latencyTargetMs();

    auto stalled = router.outputBuses()[1];
    router.stopStalledBus(stalled);
    EXPECT_FALSE(stalled->isRunning());
    router.restartStalledBus(stalled, b);
    EXPECT_TRUE(stalled->isRunning());
    EXPECT_TRUE(router.acquisitionComplete());
    EXPECT_GT(pending + 3.5, 10.0);
    // The default margin of 3.5 ms is added and the sum rounded up to half a millisecond. A
    // pending 12.2 ms would give 15.7, then ceil(31.4) / 2 = 16.0 ms.
    EXPECT_EQ(router.latencyTargetMs(), std::ceil((pending + 3.5) * 2.0) / 2.0);
    for (const auto& bus : router.outputBuses()) {
        EXPECT_TRUE(bus->latencyLock().acquisitionReady());
        EXPECT_DOUBLE_EQ(bus->latencyLock().target().value(), router.latencyTargetMs() / 1000.0);
    }
    EXPECT_TRUE(router.safetyRaiseAvailable());

    // A bus object that is no longer part of the run is left alone.
    auto moved = RouterRig::bus("A", b);
    // Keeps the id of bus A but asks for device b, so the device map changes and the reconnection
    // builds new bus objects. `stalled` still refers to the object from before.
    moved.id = router.outputBuses()[0]->id();
    auto keep = router.outputBuses()[1]->config();
    ASSERT_TRUE(router.reconnectOutputs({moved, keep}));
    router.restartStalledBus(stalled, b);
    EXPECT_FALSE(stalled->isRunning());
}

TEST(AudioRouter, ReconnectionRebuildsOnlyWhenTheDeviceMapChanges) {
    RouterRig rig;
    const auto a = rig.addDevice("a");
    const auto b = rig.addDevice("b");
    auto busA = RouterRig::bus("A", a), busB = RouterRig::bus("B", b);
    AudioRouter router(rig.hardware);
    EXPECT_FALSE(router.reconnectOutputs({busA, busB}));  // not running
    ASSERT_EQ(startError(router, {busA, busB}), "");
    ASSERT_TRUE(rig.runUntilPublished(router));
    // A copy of the list, so the old bus objects can be compared with those the router holds after
    // each reconnection.
    const auto before = router.outputBuses();

    EXPECT_FALSE(router.reconnectOutputs({busA, busB}));
    EXPECT_EQ(router.outputBuses(), before);
    EXPECT_TRUE(router.acquisitionComplete());

    // Only B's entry in the device map changes, yet A is rebuilt as well and acquisition starts
    // over. The gate must be open again afterwards, while the new locks wait for their target.
    busB.deviceID = a;
    busB.deviceChannelOffset = 0;
    EXPECT_TRUE(router.reconnectOutputs({busA, busB}));
    ASSERT_EQ(router.outputBuses().size(), 2u);
    EXPECT_NE(router.outputBuses()[0], before[0]);  // every bus rebuilt
    EXPECT_FALSE(router.acquisitionComplete());
    EXPECT_FALSE(router.acquisitionTargetPrepared());
    EXPECT_EQ(router.routingGate(), 1);
    for (const auto& bus : router.outputBuses()) EXPECT_FALSE(bus->latencyLock().acquisitionReady());
}

TEST(AudioRouter, ARefusedBusDoesNotMakeEveryReconnectionRebuild) {
    RouterRig rig;
    const auto a = rig.addDevice("a");
    const auto b = rig.addDevice("b");
    auto good = RouterRig::bus("Good", a);
    auto refused = RouterRig::bus("Refused", b);
    refused.deviceChannelOffset = 1;
    auto beyond = RouterRig::bus("Beyond", b);  // past the device's last channel
    beyond.deviceChannelOffset = 2;
    auto flaky = RouterRig::bus("Flaky", b);
    AudioRouter router(rig.hardware);
    ASSERT_EQ(startError(router, {good, refused, beyond}), "");
    ASSERT_EQ(router.outputBuses().size(), 1u);
    // A refused bus is recorded with the device it asked for, so the same request matches the
    // record and the reconnection below leaves the running bus alone.
    EXPECT_EQ(router.resolvedDevices().at(beyond.id), b);
    const auto running = router.outputBuses()[0];
    EXPECT_FALSE(router.reconnectOutputs({good, refused, beyond}));
    EXPECT_EQ(router.outputBuses()[0], running);

    // Its configuration changed: the controller retries that bus alone.
    refused.deviceChannelOffset = 0;
    EXPECT_TRUE(router.retryBus(refused));
    ASSERT_EQ(router.outputBuses().size(), 2u);
    // The same object as before: retryBus starts the one bus without touching those that run. Its
    // error entry goes too, which leaves Beyond as the single one.
    EXPECT_EQ(router.outputBuses()[0], running);
    ASSERT_EQ(router.busStartErrors().size(), 1u);
    EXPECT_EQ(router.busStartErrors()[0].name, "Beyond");
    EXPECT_EQ(router.resolvedDevices().at(refused.id), b);
    EXPECT_FALSE(router.retryBus(refused));  // already running

    // A transient failure keeps the periodic retry by reconnection.
    rig.hardware.injectFault(SimulatedFault::StartDevice, audiostatus::kBusy, b);
    EXPECT_TRUE(router.reconnectOutputs({good, refused, flaky}));
    EXPECT_EQ(router.resolvedDevices().at(flaky.id), 0u);
    // Flaky was recorded with device 0, which does not match the requested b, so even an identical
    // request rebuilds.
    EXPECT_TRUE(router.reconnectOutputs({good, refused, flaky}));
}

TEST(AudioRouter, MasterMetersFollowTheCaptureRate) {
    RouterRig rig;
    const auto clock = rig.addDevice("system-44k", DeviceOptions{44100});
    // Capture takes its rate from the default output device, so 44100 Hz here differs from both
    // the bus device and the analyser's initial 48000 Hz.
    rig.hardware.setDefaultOutputDevice(clock);
    const auto device = rig.addDevice("a");
    AudioRouter router(rig.hardware);
    router.spectrumAnalyzer().setSmoothingAlpha(0.3f);
    EXPECT_EQ(router.spectrumAnalyzer().sampleRate(), 48000.0);

    ASSERT_EQ(startError(router, {RouterRig::bus("A", device)}), "");
    EXPECT_EQ(router.capture().captureSampleRate(), 44100.0);
    EXPECT_EQ(router.spectrumAnalyzer().sampleRate(), 44100.0);
    EXPECT_EQ(router.loudnessMeter().sampleRate(), 44100.0);
    // Adapting the analyser to 44100 Hz must carry over the smoothing that was set before the
    // start.
    EXPECT_FLOAT_EQ(router.spectrumAnalyzer().smoothingAlpha(), 0.3f);
    EXPECT_TRUE(router.spectrumAnalyzer().isEnabled());
    // The bus works at the capture rate and its device at its own, so the conversion from 44100 to
    // 48000 Hz happens on the way out of the bus.
    EXPECT_EQ(router.outputBuses()[0]->sampleRate(), 44100.0);
    EXPECT_EQ(router.outputBuses()[0]->deviceSampleRate(), 48000.0);

    // A restart at the same rate keeps the meters (integrated loudness spans runs).
    const auto* meter = &router.loudnessMeter();
    router.stop();
    ASSERT_EQ(startError(router, {RouterRig::bus("A", device)}), "");
    EXPECT_EQ(&router.loudnessMeter(), meter);
}

// The bus peaks are what each device plays: a muted, a solo-muted and a
// disabled bus read 0, and the master's mute silences them all.
TEST(AudioRouter, PeaksAreTakenAfterMuteSoloEnableAndTheMaster) {
    RouterRig rig;
    rig.setSine(0.5, 1000.0, 1000.0);
    const auto device = rig.addDevice("a", DeviceOptions{48000, 0, {6}});
    auto soloed = RouterRig::bus("Soloed", device), other = RouterRig::bus("Other", device),
         muted = RouterRig::bus("Muted", device);
    other.deviceChannelOffset = 2;
    muted.deviceChannelOffset = 4;
    soloed.isSoloed = true;
    muted.isMuted = true;
    AudioRouter router(rig.hardware);
    ASSERT_EQ(startError(router, {soloed, other, muted}), "");
    const auto& buses = router.outputBuses();
    // One value per bus, the louder of its two channels, in the order soloed, other, muted.
    const auto peaks = [&] {
        std::vector<float> levels;
        for (const auto& bus : buses) levels.push_back(std::max(bus->dsp().peakLevel(0), bus->dsp().peakLevel(1)));
        return levels;
    };
    rig.run(router, 0.5);
    auto levels = peaks();
    EXPECT_NEAR(levels[0], 0.5f, 0.05f);
    EXPECT_EQ(levels[1], 0.0f) << "solo-muted";
    EXPECT_EQ(levels[2], 0.0f) << "muted";

    // The controller mutes a bus it disables; an unmute shows the level again.
    buses[0]->setVolume(0.0f, true);
    // No audio runs between the mute and this reading, so setVolume itself has to clear the peak.
    EXPECT_EQ(peaks()[0], 0.0f) << "disabled, at once";
    // Volume 0.0f is not silence here: the bus reads its full 0.5 afterwards, while
    // setMasterVolume(0.0f) below silences everything. The mute argument also replaces the mute
    // chosen at the start, so this bus plays although another one is soloed.
    buses[2]->setVolume(0.0f, false);
    rig.run(router, 0.2);
    levels = peaks();
    EXPECT_EQ(levels[0], 0.0f);
    EXPECT_NEAR(levels[2], 0.5f, 0.05f);

    // Master mute and panic reach the router as gain 0.
    router.setMasterVolume(0.0f);
    rig.run(router, 0.2);
    EXPECT_EQ(peaks(), (std::vector<float>{0.0f, 0.0f, 0.0f}));
    router.setMasterVolume(1.0f);
    rig.run(router, 0.2);
    // Raising the master brings the level back without touching the bus, because the master's gain
    // leaves the bus's own mute state as it was.
    EXPECT_NEAR(peaks()[2], 0.5f, 0.05f);
}
