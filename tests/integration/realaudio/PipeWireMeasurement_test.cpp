// A position measured on PipeWire against a private headless session: a bus on
// a null sink whose monitor feeds a virtual source that serves as the
// microphone; the loop is a wire, so the response reads flat. A sweep that
// loses audio on the way plays to its end and is discarded, saying how much.
#include "Measurement/MeasurementSessionTestAccess.hpp"
#include "VirtualMicrophone.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Measurement/FakeMeasurementController.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "PipeWireRouterTest.hpp"
#include "Platform/Audio/PipeWire/PipeWireAudioInput.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

using PipeWireMeasurement = PipeWireRouterTest;

// Runs the operation to its end, the session's timers on virtual time kept in
// step with the real time that passes; false after `limit`.
bool runInRealTime(ManualExecutor& executor, AudioRouter& router, ExecutorWorkerPool& pool, Task<void> operation,
                   std::chrono::seconds limit, const std::function<void()>& meanwhile = {}) {
    auto done = std::make_shared<bool>(false);
    auto finishing = [](Task<void> op, std::shared_ptr<bool> flag) -> Task<void> {
        co_await std::move(op);
        *flag = true;
    };
    startTask(finishing(std::move(operation), done), TaskContext::make(executor, pool));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto last = std::chrono::steady_clock::now();
    while (!*done && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const auto now = std::chrono::steady_clock::now();
        executor.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(now - last));
        last = now;
        router.pollDiagnostics();
        if (meanwhile) meanwhile();
    }
    return *done;
}

// The session on the router's one bus, recording the virtual microphone.
struct MeasuringRig {
    std::shared_ptr<FakeController> controller;
    std::shared_ptr<MeasurementSession> session;
};

MeasuringRig measuringRig(AudioRouter& router, PipeWireAudioInput& input, ManualExecutor& executor,
                          ExecutorWorkerPool& pool, float sweepSeconds) {
    MeasuringRig rig;
    rig.controller = std::make_shared<FakeController>(router);
    rig.controller->buses = {router.outputBuses().front()->config()};
    rig.session = MeasurementSession::make(input);
    rig.session->setController(rig.controller);
    rig.session->setTaskSurroundings(executor, pool);
    MeasurementSessionTestAccess::set(rig.session->selectedBusID(), rig.controller->buses.front().id);
    MeasurementSessionTestAccess::set(rig.session->sweepDurationSecs(), sweepSeconds);
    rig.session->refreshInputDevices();
    const auto& devices = rig.session->inputDevices().get();
    const auto mic = std::find_if(devices.begin(), devices.end(),
                                  [](const AudioInputDevice& d) { return d.uid == kMicrophone; });
    if (mic != devices.end()) MeasurementSessionTestAccess::set(rig.session->selectedInputDevice(), *mic);
    return rig;
}

TEST_F(PipeWireMeasurement, APositionThroughALoopedNullSinkPassesTheGatesAndReadsFlat) {
    VirtualMicrophone source;
    ASSERT_TRUE(source.feedFromLeftSpeaker());
    PipeWireAudioInput input(*hw, executor);
    ASSERT_TRUE(pumpUntil(executor, [&] { return input.deviceWithUID(kMicrophone).has_value(); }));

    // The desktop's default quantum: a loaded machine wakes real-time threads
    // too late for smaller ones.
    router->start({bus("Left", kLeftSpeaker)}, false, 40.0, 1024);
    ASSERT_EQ(router->outputBuses().size(), 1u);
    ASSERT_TRUE(runUntil([&] { return router->acquisitionComplete(); }));
    ExecutorWorkerPool pool(executor);
    MeasuringRig rig = measuringRig(*router, input, executor, pool, 1.0f);
    ASSERT_TRUE(rig.session->selectedInputDevice().get());
    const auto& controller = rig.controller;
    const auto& session = rig.session;

    // A take that a loaded machine spoils (a stall, a lost cycle) is taken again.
    std::string outcome;
    for (int attempt = 0; attempt < 10 && session->positions().get().empty(); ++attempt) {
        controller->buses.front().isMuted = false;  // a take cut short mutes the bus
        ASSERT_TRUE(runInRealTime(executor, *router, pool, session->runMeasurement(""), std::chrono::seconds(30)));
        outcome = session->phase().get().message();
    }
    ASSERT_EQ(session->positions().get().size(), 1u) << outcome;
    ASSERT_TRUE(session->lastCaptureSNRDb().get());
    EXPECT_GE(*session->lastCaptureSNRDb().get(), 20.0f);

    const FrequencyResponse& r = session->positions().get().front().smoothedFrequencyResponse();
    float low = 1e9f, high = -1e9f;
    for (std::size_t i = 0; i < r.binCount(); ++i)
        if (r.frequencies[i] >= 100.0f && r.frequencies[i] <= 10000.0f) {
            low = std::min(low, r.magnitudesDb[i]);
            high = std::max(high, r.magnitudesDb[i]);
        }
    EXPECT_LE(high - low, 2.0f) << low << " .. " << high;  // within ±1 dB
    router->stop();
}

TEST_F(PipeWireMeasurement, ASweepThatLostAudioPlaysToItsEndIsDiscardedSayingHowMuchAndLeavesTheBusUnmuted) {
    VirtualMicrophone source;
    ASSERT_TRUE(source.feedFromLeftSpeaker());
    PipeWireAudioInput input(*hw, executor);
    ASSERT_TRUE(pumpUntil(executor, [&] { return input.deviceWithUID(kMicrophone).has_value(); }));
    router->start({bus("Left", kLeftSpeaker)}, false, 40.0, 1024);
    ASSERT_EQ(router->outputBuses().size(), 1u);
    ASSERT_TRUE(runUntil([&] { return router->acquisitionComplete(); }));
    ExecutorWorkerPool pool(executor);
    MeasuringRig rig = measuringRig(*router, input, executor, pool, 2.0f);
    ASSERT_TRUE(rig.session->selectedInputDevice().get());

    // The audio server stops for a third of a second while the sweep plays:
    // every stream of the graph loses those cycles, as on a desktop too busy to run it.
    const pid_t server = sessionDaemonPid("pipewire");
    ASSERT_GT(server, 0);
    bool frozen = false;
    double reached = 0;
    auto connection = rig.session->phase().changed.connect([&](const MeasurementPhase& p) {
        if (p.isActive()) reached = std::max(reached, p.progress());
    });
    // A take that ends before the sweep is a quarter through (the machine broke it
    // first) is taken again.
    for (int attempt = 0; attempt < 5 && !frozen; ++attempt) {
        reached = 0;
        rig.controller->buses.front().isMuted = false;
        ASSERT_TRUE(runInRealTime(executor, *router, pool, rig.session->runMeasurement(""), std::chrono::seconds(30), [&] {
            if (frozen || !(reached > 0.2)) return;
            frozen = true;
            ASSERT_EQ(::kill(server, SIGSTOP), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(330));
            ASSERT_EQ(::kill(server, SIGCONT), 0);
        }));
    }
    ASSERT_TRUE(frozen);
    const std::string message = rig.session->phase().get().message();
    const bool output = message.rfind("Measurement failed: Selected output ran out of audio; measurement discarded (", 0) == 0;
    const bool microphone =
        message.rfind("Measurement failed: Microphone capture has missing or overlapping samples; retry the measurement (", 0) == 0;
    EXPECT_TRUE(output || microphone) << message;
    EXPECT_NE(message.find(" samples, "), std::string::npos) << message;
    EXPECT_NE(message.find(" ms missing)"), std::string::npos) << message;
    EXPECT_TRUE(rig.session->positions().get().empty());
    EXPECT_EQ(reached, 1.0);  // the sweep and its tail played to the end
    EXPECT_FALSE(rig.controller->buses.front().isMuted);
    router->stop();
}

}  // namespace
