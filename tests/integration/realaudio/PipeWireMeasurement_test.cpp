// A position measured on PipeWire against a private headless session: a bus on
// a null sink whose monitor feeds a virtual source that serves as the
// microphone; the loop is a wire, so the response reads flat.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "Measurement/FakeMeasurementController.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "PipeWireRouterTest.hpp"
#include "Platform/Audio/PipeWire/PipeWireAudioInput.hpp"
#include "VirtualMicrophone.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

using PipeWireMeasurement = PipeWireRouterTest;

// Runs the operation to its end, the session's timers on virtual time kept in
// step with the real time that passes; false after `limit`.
bool runInRealTime(ManualExecutor& executor, AudioRouter& router, ExecutorWorkerPool& pool, Task<void> operation,
                   std::chrono::seconds limit) {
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
    }
    return *done;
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
    auto controller = std::make_shared<FakeController>(*router);
    controller->buses = {router->outputBuses().front()->config()};
    ExecutorWorkerPool pool(executor);
    auto session = MeasurementSession::make(input);
    session->setController(controller);
    session->setTaskSurroundings(executor, pool);
    session->selectedBusID().set(controller->buses.front().id);
    session->sweepDurationSecs().set(1.0f);
    session->refreshInputDevices();
    const auto& devices = session->inputDevices().get();
    const auto mic = std::find_if(devices.begin(), devices.end(),
                                  [](const AudioInputDevice& d) { return d.uid == kMicrophone; });
    ASSERT_NE(mic, devices.end());
    session->selectedInputDevice().set(*mic);

    // A take that a loaded machine spoils (a stall, a lost cycle) is taken again.
    std::string outcome;
    for (int attempt = 0; attempt < 10 && session->positions().get().empty(); ++attempt) {
        controller->buses.front().isMuted = false;  // a failed take mutes the bus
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

}  // namespace
