// The protected playback with the real controller whose 20 Hz tick runs
// throughout (stall watch, diagnostics poll, meter reads): long playbacks one
// after another all complete, and the measured bus never drops a DSP block.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/ControllerMeasurementDelegate.hpp"
#include "Controller/ControllerTestFixture.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Controller/Processing/StallMonitor.hpp"
#include "Measurement/MeasurementSessionTestAccess.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Models/MeasurementFailure.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "support/TestWrite.hpp"

namespace veltro {
namespace {

using namespace std::chrono_literals;

// The machine plays nothing, so every level the meters read comes from the test signal.
struct TickPlaybackRig : testing::ControllerFixture {
    AudioObjectID a = addDevice("sim:a");
    AudioObjectID b = addDevice("sim:b");
    SimulatedAudioInput input{hardware};
    DspAppState& state = makeController();
    std::shared_ptr<ControllerMeasurementDelegate> delegate = std::make_shared<ControllerMeasurementDelegate>(state);
    std::shared_ptr<MeasurementSession> session = MeasurementSession::make(input);
    ExecutorWorkerPool pool{executor};

    TickPlaybackRig() {
        TestWrite::set(state.buses().outputBusConfigs, {bus("A", "sim:a"), bus("B", "sim:b")});
        state.processing().startProcessing();
        DspAppStateTestAccess::startTick(state);
        executor.advance(500ms);
        SimulatedInputDeviceSpec spec;
        spec.uid = "sim:mic";
        spec.name = "Mic";
        spec.room = {SimulatedRoomPath{"sim:a", {1.0f}, 0.5, 0.004, {0}}};
        spec.noiseRms = 1e-4;
        input.addDevice(spec);
        session->setController(delegate);
        session->setTaskSurroundings(executor, pool);
        MeasurementSessionTestAccess::set(session->selectedBusID(), busA());
        session->refreshInputDevices();
        MeasurementSessionTestAccess::set(session->selectedInputDevice(), session->inputDevices().get().front());
    }
    Uuid busA() const { return state.buses().outputBusConfigs.get()[0].id; }
};

struct Outcome {
    bool finished = false;
    std::size_t samples = 0;
    std::string error;
};

Task<void> playOnce(std::shared_ptr<MeasurementSession> s, AudioRouter& router, std::vector<float> signal,
                    Uuid operation, Outcome& out) {
    // Built beforehand: g++ 12 frees temporaries of a co_await's argument list twice.
    const std::optional<AudioInputDevice> input = s->selectedInputDevice().get();
    const Uuid bus = *s->selectedBusID().get();
    try {
        const std::vector<float> recording =
            co_await s->playProtectedSignal(std::move(signal), 48000.0, router, bus, input, operation, 20000.0f);
        out.samples = recording.size();
    } catch (const MeasurementFailure& f) {
        out.error = f.text();
    } catch (const std::exception& e) {
        out.error = std::string("other: ") + e.what();
    }
    out.finished = true;
}

TEST(MeasurementPlaybackWithTheControllerTick, TenTenSecondPlaybacksInARowComplete) {
    TickPlaybackRig rig;
    AudioRouter& router = rig.state.router();
    const auto sweep = rig.session->engine().generateLogSweep(20.0f, 20000.0f, 10.0f, 48000.0f).sweep;
    const std::vector<float> signal = MeasurementSignal::attenuated(sweep, -24.0f, 48000.0);
    const auto measured = router.bus(rig.busA());
    ASSERT_NE(measured, nullptr);
    const std::int64_t droppedBefore = measured->dsp().droppedProcessingBlocks();

    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE("playback " + std::to_string(run + 1));
        Outcome outcome;
        const Uuid operation = Uuid::random();
        MeasurementSessionTestAccess::set(rig.session->operationID(), operation);
        startTask(playOnce(rig.session, router, signal, operation, outcome), TaskContext::make(rig.executor, rig.pool));
        // Start wait, settle, signal, tail and some slack; the controller's tick
        // runs from the executor all the while.
        float loudestMeterRead = 0.0f;
        for (int i = 0; i < 1600 && !outcome.finished; ++i) {
            rig.executor.advance(10ms);
            const auto peak = rig.state.meters().peakLevels.find(rig.busA());
            if (peak != rig.state.meters().peakLevels.end()) loudestMeterRead = std::max(loudestMeterRead, peak->second.first);
        }
        ASSERT_TRUE(outcome.finished);
        EXPECT_GT(loudestMeterRead, 0.01f);  // the tick read the measured bus's meter while the sweep played
        EXPECT_EQ(outcome.error, "");
        EXPECT_GT(outcome.samples, static_cast<std::size_t>(11.5 * 48000));
        MeasurementSessionTestAccess::set(rig.session->operationID(), std::nullopt);
        rig.executor.advance(200ms);
    }
    EXPECT_EQ(router.bus(rig.busA()), measured);  // the same bus all along
    EXPECT_EQ(measured->dsp().droppedProcessingBlocks(), droppedBefore);
    EXPECT_FALSE(rig.state.buses().outputBusConfigs.get()[0].isMuted);
    EXPECT_TRUE(rig.state.stalls().stalledBuses.get().empty());
}

}  // namespace
}  // namespace veltro
