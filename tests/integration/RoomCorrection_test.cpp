// Room correction end to end with the real controller on simulated devices and
// a simulated microphone, in virtual time: three positions in a room with
// reflections and a strong 63 Hz resonance, the correction designed from them
// and appended to the running bus, a bus at 44.1 kHz, the positions kept
// as files from which an inverse FIR flattens the room, a correction filter on
// one of two buses that leaves them arriving together, and the same path read
// at the same arrival on every measurement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "Audio/Capture/MeasurementSignal.hpp"
#include "Audio/Router/AudioRouter.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/ControllerMeasurementDelegate.hpp"
#include "Controller/ControllerTestFixture.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Measurement/MeasurementSessionTestAccess.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Measurement/ResponseChecks.hpp"
#include "Models/PEQBandText.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioInput.hpp"
#include "Platform/Audio/Simulated/SimulatedMicrophone.hpp"
#include "Platform/Audio/Simulated/SimulatedSignal.hpp"
#include "Platform/Async/WorkerPool.hpp"
#include "support/TestWrite.hpp"
#include "veltro_dsp.h"

namespace veltro {
namespace {

using testing::convolve;
using testing::levelAt;
using testing::peakIndex;
using testing::thirdOctaveSpread;

constexpr double kRoomRate = 48000.0;
constexpr double kPathGain = 0.5;
constexpr double kPathDelay = 0.0125;           // 600 samples at 48 kHz
constexpr double kReflectionTimes[] = {1.0 / 300, 3.0 / 300, 7.0 / 300};  // whole samples at 48 and 44.1 kHz
constexpr float kReflections[3][3] = {{0.35f, -0.25f, 0.15f}, {0.3f, -0.2f, 0.2f}, {0.4f, -0.3f, 0.1f}};

// The room as heard at one position, at `rate`: direct sound, three
// reflections and a decaying 63 Hz mode of the same strength at every rate.
std::vector<float> roomAt(double rate, int position) {
    std::vector<float> ir(static_cast<std::size_t>(0.45 * rate), 0.0f);
    const double tau = 0.04;
    const double amplitude = 0.003 * kRoomRate / rate;
    for (std::size_t n = 0; n < ir.size(); ++n) {
        const double t = static_cast<double>(n) / rate;
        ir[n] = static_cast<float>(amplitude * std::exp(-t / tau) * std::cos(2.0 * std::numbers::pi * 63.0 * t));
    }
    ir[0] += 1.0f;
    for (int k = 0; k < 3; ++k) ir[static_cast<std::size_t>(std::lround(kReflectionTimes[k] * rate))] += kReflections[position][k];
    return ir;
}

std::vector<float> padded(std::vector<float> v, std::size_t length) {
    v.resize(length, 0.0f);
    return v;
}

struct RoomRig : testing::ControllerFixture {
    SimulatedAudioInput input{hardware};
    ExecutorWorkerPool pool{executor};
    DspAppState* state = nullptr;
    std::shared_ptr<ControllerMeasurementDelegate> delegate;
    std::shared_ptr<MeasurementSession> session;
    AudioObjectID mic = 0;
    double roomRate;

    explicit RoomRig(double rate = kRoomRate, float sweepSeconds = 5.0f, double micRate = 0) : roomRate(rate) {
        testing::DeviceOptions options;
        options.rate = rate;
        addDevice("sim:speaker", options);
        addDevice("sim:other");
        play(0.0);  // nothing else playing: what the device played before the claim reaches the recording
        state = &makeController();
        TestWrite::set(state->buses().outputBusConfigs, {bus("Speaker", "sim:speaker"), bus("Other", "sim:other")});
        state->processing().startProcessing();
        // Buses stay silent until the latency target is published.
        EXPECT_TRUE(runUntilPublished(10.0));
        delegate = std::make_shared<ControllerMeasurementDelegate>(*state);
        SimulatedInputDeviceSpec spec;
        spec.uid = "sim:mic";
        spec.name = "Measurement Mic";
        spec.nominalRate = micRate > 0 ? micRate : rate;
        spec.noiseRms = 1e-4;  // -80 dBFS
        mic = input.addDevice(spec);
        session = freshSession(sweepSeconds);
    }

    std::shared_ptr<MeasurementSession> freshSession(float sweepSeconds) {
        auto s = MeasurementSession::make(input);
        s->setController(delegate);
        s->setTaskSurroundings(executor, pool);
        MeasurementSessionTestAccess::set(s->selectedBusID(), speaker().id);
        MeasurementSessionTestAccess::set(s->sweepDurationSecs(), sweepSeconds);
        s->refreshInputDevices();
        MeasurementSessionTestAccess::set(s->selectedInputDevice(), s->inputDevices().get().front());
        return s;
    }

    const OutputBusConfig& speaker() const { return state->buses().outputBusConfigs.get()[0]; }

    void placeMicrophone(int position) {
        input.microphone(mic)->setRoom({SimulatedRoomPath{"sim:speaker", roomAt(roomRate, position), kPathGain,
                                                          kPathDelay, {0}}});
    }

    bool runToEnd(Task<void> operation) {
        auto done = std::make_shared<bool>(false);
        startTask(finishing(std::move(operation), done), TaskContext::make(executor, pool));
        for (int i = 0; i < 6000 && !*done; ++i) {
            executor.advance(std::chrono::milliseconds(10));
            if (i % 5 == 4) state->router().pollDiagnostics();
        }
        return *done;
    }

    static Task<void> finishing(Task<void> operation, std::shared_ptr<bool> done) {
        co_await std::move(operation);
        *done = true;
    }
};

// The room band-limited by the sweep: the room convolved with the sweep's own
// deconvolution, from kPulseLead samples before its direct sound. The pulse rings on
// both sides of its peak, so what comes before the direct sound stays until the
// band-pass below has seen it.
constexpr std::size_t kPulseLead = static_cast<std::size_t>(kRoomRate);
std::vector<float> bandLimitedRoom(MeasurementSession& s, const std::vector<float>& room) {
    const MeasurementEngine& e = s.engine();
    const auto sweep = e.generateLogSweep(s.sweepStartFreq().get(), s.sweepEndFreq().get(),
                                          s.sweepDurationSecs().get(), static_cast<float>(kRoomRate));
    const auto played = MeasurementSignal::attenuated(sweep.sweep, s.signalLevelDb().get(), kRoomRate);
    const auto inverse =
        MeasurementSession::scaledInverseFilter(sweep.sweep, played, sweep.inverseFilter, s.signalLevelDb().get(), kRoomRate);
    const auto self = e.deconvolve(played, inverse);
    const std::size_t at = peakIndex(self);
    const std::vector<float> pulse(self.begin() + static_cast<std::ptrdiff_t>(at - kPulseLead),
                                   self.begin() + static_cast<std::ptrdiff_t>(std::min(self.size(), at + kPulseLead)));
    return e.deconvolve(room, pulse);  // twice the convolution; the scale is fitted below
}

// Linear-phase band-pass from 25 Hz to 20 kHz (windowed sincs, 8191 taps, delay 4095):
// the sweep plays past both ends of its band, and the playback chain's own limits
// there (its resampling near half the rate, a high-pass below 20 Hz) are not in the
// reference.
constexpr std::size_t kBandPassDelay = 4095;
std::vector<float> withinTheBand(const MeasurementEngine& e, const std::vector<float>& v) {
    constexpr int half = static_cast<int>(kBandPassDelay);
    const auto sinc = [](double cutoff, double x) { return x == 0.0 ? 2.0 * cutoff : std::sin(2.0 * cutoff * x) / x; };
    std::vector<float> taps(2 * kBandPassDelay + 1);
    for (int i = -half; i <= half; ++i) {
        const double x = std::numbers::pi * i;
        const double window = 0.5 + 0.5 * std::cos(x / half);
        const double band = sinc(20000.0 / kRoomRate, x) - sinc(25.0 / kRoomRate, x);
        taps[static_cast<std::size_t>(i + half)] = static_cast<float>(0.5 * band * window);  // deconvolve doubles
    }
    return e.deconvolve(v, taps);
}

struct Fit {
    double nrmseDb;
    std::size_t direct;
};

// `measured` aligned with `reference` (starting at its direct sound) by
// cross-correlation and scaled to it; the error over the 200 ms after the direct sound.
Fit fitToReference(const std::vector<float>& measured, const std::vector<float>& reference) {
    const std::size_t direct = peakIndex(measured);
    const std::size_t span = static_cast<std::size_t>(0.2 * kRoomRate);
    const std::size_t lead = 2000;
    EXPECT_GE(direct, lead + 64);
    EXPECT_LE(direct + span + 64, measured.size());
    std::size_t best = 0;
    double bestCorrelation = -1e300;
    for (std::size_t lag = direct - 64; lag <= direct + 64; ++lag) {
        double c = 0;
        for (std::size_t i = 0; i < span + lead && i < reference.size(); ++i)
            c += static_cast<double>(measured[lag - lead + i]) *
                 static_cast<double>(i >= lead ? reference[i - lead] : 0.0f);
        if (c > bestCorrelation) bestCorrelation = c, best = lag;
    }
    double mr = 0, rr = 0;
    for (std::size_t i = 0; i < span; ++i) {
        const auto m = static_cast<double>(measured[best + i]);
        const auto r = static_cast<double>(reference[i]);
        mr += m * r;
        rr += r * r;
    }
    const double scale = mr / rr;
    double error = 0;
    for (std::size_t i = 0; i < span; ++i) {
        const double d = static_cast<double>(measured[best + i]) - scale * static_cast<double>(reference[i]);
        error += d * d;
    }
    return {10.0 * std::log10(error / (scale * scale * rr)), best};
}

// Largest deviation of a response's level from `reference` between 100 Hz and
// 10 kHz after taking out the mean difference.
float deviationDb(const FrequencyResponse& a, const FrequencyResponse& reference) {
    EXPECT_EQ(a.binCount(), reference.binCount());
    std::vector<float> d;
    for (std::size_t i = 0; i < std::min(a.binCount(), reference.binCount()); ++i)
        if (a.frequencies[i] >= 100.0f && a.frequencies[i] <= 10000.0f)
            d.push_back(a.magnitudesDb[i] - reference.magnitudesDb[i]);
    return testing::worstDeviationFromMean(d);
}

const CorrectionBand& deepestCut(const std::vector<CorrectionBand>& bands) {
    return *std::min_element(bands.begin(), bands.end(),
                             [](const CorrectionBand& a, const CorrectionBand& b) { return a.gainDb() < b.gainDb(); });
}

TEST(RoomCorrection, ThreePositionsMeasureTheRoomAndTheirCorrectionGoesIntoTheRunningBus) {
    RoomRig rig;
    MeasurementSession& s = *rig.session;
    const MeasurementEngine& e = s.engine();
    const std::vector<std::string> labels = {"Seat A", "L/R", ".front"};
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(labels[static_cast<std::size_t>(p)]);
        rig.placeMicrophone(p);
        ASSERT_TRUE(rig.runToEnd(s.runMeasurement(labels[static_cast<std::size_t>(p)])));
        ASSERT_EQ(s.phase().get(), MeasurementPhase::analysisReady()) << s.phase().get().message();
        ASSERT_GE(*s.lastCaptureSNRDb().get(), 20.0f);
    }
    ASSERT_EQ(s.positions().get().size(), 3u);

    std::vector<FrequencyResponse> trueRaw;
    for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        const MeasurementPosition& position = s.positions().get()[static_cast<std::size_t>(p)];
        const std::vector<float>& ir = position.impulseResponse().samples();
        const std::vector<float> room = roomAt(kRoomRate, p);
        const std::vector<float> reference = withinTheBand(e, bandLimitedRoom(s, room));
        const std::vector<float> measured = withinTheBand(e, ir);
        const Fit fit = fitToReference(
            measured,
            std::vector<float>(reference.begin() + static_cast<std::ptrdiff_t>(kPulseLead + kBandPassDelay), reference.end()));
        EXPECT_LT(fit.nrmseDb, -40.0);
        for (const double t : kReflectionTimes) {
            const std::size_t expected = fit.direct - kBandPassDelay + static_cast<std::size_t>(std::lround(t * kRoomRate));
            std::size_t found = expected - 5;
            for (std::size_t i = expected - 5; i <= expected + 5; ++i)
                if (std::fabs(ir[i]) > std::fabs(ir[found])) found = i;
            EXPECT_LE(std::max(found, expected) - std::min(found, expected), 1u) << t;
        }
        trueRaw.push_back(e.computeFrequencyResponse(padded(room, ir.size()), kRoomRate));
        EXPECT_LT(deviationDb(position.smoothedFrequencyResponse(), e.smoothOctave(trueRaw.back(), 3.0f)), 1.0f);
    }

    ASSERT_TRUE(rig.runToEnd(s.computeCorrection()));
    ASSERT_EQ(s.phase().get(), MeasurementPhase::correctionReady()) << s.phase().get().message();
    ASSERT_TRUE(s.correctionPEQBands().get() && !s.correctionPEQBands().get()->empty());
    const CorrectionBand& cut = deepestCut(*s.correctionPEQBands().get());
    EXPECT_LE(std::fabs(std::log2(cut.frequency() / 63.0f)), 1.0f / 12.0f) << cut.frequency();
    // The same design from the true responses over the same passband, unsmoothed as the
    // session hands its average over.
    const auto trueAverage = e.averageFrequencyResponses(trueRaw);
    ASSERT_TRUE(trueAverage);
    FrequencyResponse truePassband({}, {}, kRoomRate);
    for (std::size_t i = 0; i < trueAverage->binCount(); ++i)
        if (trueAverage->frequencies[i] >= 20.0f && trueAverage->frequencies[i] <= 20000.0f) {
            truePassband.frequencies.push_back(trueAverage->frequencies[i]);
            truePassband.magnitudesDb.push_back(trueAverage->magnitudesDb[i]);
        }
    const auto trueBands = e.computeCorrectionPEQ(truePassband, kRoomRate, s.correctionConfig().get());
    ASSERT_FALSE(trueBands.empty());
    EXPECT_NEAR(cut.gainDb(), deepestCut(trueBands).gainDb(), 1.0f);

    // Applied once into the running bus's EQ.
    ASSERT_TRUE(s.applyMeasuredCorrection()) << s.phase().get().message();
    EXPECT_TRUE(s.hasAppliedCorrection().get());
    const std::optional<PEQBandText> applied = rig.speaker().userBands;
    ASSERT_TRUE(applied);
    EXPECT_NE(applied->text().find("-"), std::string::npos);
    // The running bus plays it: measured again, the mode is lower by about the cut.
    const float before = levelAt(s.positions().get()[0].smoothedFrequencyResponse(), cut.frequency());
    const auto again = rig.freshSession(5.0f);
    rig.placeMicrophone(0);
    ASSERT_TRUE(rig.runToEnd(again->runMeasurement("")));
    ASSERT_EQ(again->positions().get().size(), 1u) << again->phase().get().message();
    const float after = levelAt(again->positions().get()[0].smoothedFrequencyResponse(), cut.frequency());
    EXPECT_LT(after - before, cut.gainDb() / 2.0f);
    EXPECT_FALSE(s.applyMeasuredCorrection());
    EXPECT_EQ(s.phase().get(), MeasurementPhase::error("This correction has already been applied (bus “Speaker”)"));
    EXPECT_EQ(rig.speaker().userBands, applied);

    // Kept as files: the same samples come back, and their inverse FIR flattens the room.
    TemporaryDirectory folder;
    s.saveImpulseResponses(folder.path());
    const auto loaded = rig.freshSession(5.0f);
    loaded->loadImpulseResponses(folder.path());
    ASSERT_EQ(loaded->positions().get().size(), 3u);
    for (const MeasurementPosition& p : loaded->positions().get()) {
        const auto same = std::find_if(s.positions().get().begin(), s.positions().get().end(),
                                       [&](const MeasurementPosition& q) { return q.label() == p.label(); });
        ASSERT_NE(same, s.positions().get().end()) << p.label();
        EXPECT_EQ(p.impulseResponse().samples(), same->impulseResponse().samples());
    }
    MeasurementSessionTestAccess::set(loaded->correctionType(), CorrectionType::fir);
    ASSERT_TRUE(rig.runToEnd(loaded->computeCorrection()));
    ASSERT_TRUE(loaded->correctionFIR().get()) << loaded->phase().get().message();
    std::vector<float> averageRoom(roomAt(kRoomRate, 0).size(), 0.0f);
    for (int p = 0; p < 3; ++p) {
        const auto room = roomAt(kRoomRate, p);
        for (std::size_t i = 0; i < room.size(); ++i) averageRoom[i] += room[i] / 3.0f;
    }
    EXPECT_GT(thirdOctaveSpread(e, averageRoom), 2.0f);
    EXPECT_LE(thirdOctaveSpread(e, convolve(averageRoom, *loaded->correctionFIR().get())), 1.0f);
}

// One block stream of a microphone, kept by sample time.
struct MicrophoneTape final : SimulatedMicrophoneConsumer {
    std::vector<float> samples;
    std::optional<std::int64_t> first;
    void microphoneBlock(const SimulatedMicrophoneBlock& block) override {
        if (!block.sampleTime || block.channelCount == 0) return;
        if (!first) first = *block.sampleTime;
        const auto at = static_cast<std::size_t>(*block.sampleTime - *first);
        if (samples.size() < at + block.frames) samples.resize(at + block.frames, 0.0f);
        std::copy_n(block.channels[0], block.frames, samples.begin() + static_cast<std::ptrdiff_t>(at));
    }
};

// How much later, in seconds, `late` hears what `early` heard: the peak of their cross-correlation,
// interpolated between samples.
double arrivalDifference(const MicrophoneTape& early, const MicrophoneTape& late, double rate) {
    const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(*late.first - *early.first);
    const std::ptrdiff_t maxLag = static_cast<std::ptrdiff_t>(0.1 * rate);
    const std::ptrdiff_t start = maxLag + std::max<std::ptrdiff_t>(0, offset);
    const std::ptrdiff_t span = static_cast<std::ptrdiff_t>(0.2 * rate);
    EXPECT_GE(static_cast<std::ptrdiff_t>(early.samples.size()), start + span + maxLag);
    std::vector<double> c;
    for (std::ptrdiff_t lag = -maxLag; lag <= maxLag; ++lag) {
        double sum = 0;
        for (std::ptrdiff_t i = start; i < start + span; ++i) {
            const std::ptrdiff_t j = i + lag - offset;  // the same moment in `late`, `lag` later
            if (j >= 0 && j < static_cast<std::ptrdiff_t>(late.samples.size()))
                sum += static_cast<double>(early.samples[static_cast<std::size_t>(i)]) *
                       static_cast<double>(late.samples[static_cast<std::size_t>(j)]);
        }
        c.push_back(sum);
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < c.size(); ++i)
        if (std::fabs(c[i]) > std::fabs(c[best])) best = i;
    double fraction = 0;
    if (best > 0 && best + 1 < c.size()) {
        const double a = c[best - 1], b = c[best], d = c[best + 1];
        const double den = a - 2 * b + d;
        if (den != 0) fraction = 0.5 * (a - d) / den;
    }
    return (static_cast<double>(best) - static_cast<double>(maxLag) + fraction) / rate;
}

TEST(RoomCorrection, ACorrectionFilterOnOneBusKeepsBothBusesArrivingTogether) {
    RoomRig rig(kRoomRate, 1.0f);
    SimulatedSignalSpec noise;
    noise.kind = SimulatedSignalSpec::Kind::Noise;
    noise.amplitude = 0.25;
    rig.hardware.setCaptureSignal(SimulatedSignal::make(noise));
    // One microphone per speaker, the same path to each.
    SimulatedMicrophone& a = *rig.input.microphone(rig.mic);
    SimulatedInputDeviceSpec other;
    other.uid = "sim:mic2";
    other.name = "Second Mic";
    SimulatedMicrophone& b = *rig.input.microphone(rig.input.addDevice(other));
    a.setRoom({SimulatedRoomPath{"sim:speaker", {1.0f}, kPathGain, kPathDelay, {0}}});
    b.setRoom({SimulatedRoomPath{"sim:other", {1.0f}, kPathGain, kPathDelay, {0}}});
    a.setNoise(0.0, 1);
    const auto listen = [&] {
        MicrophoneTape ta, tb;
        a.attach(&ta);
        b.attach(&tb);
        rig.run(1.0);
        a.detach(&ta);
        b.detach(&tb);
        return arrivalDifference(tb, ta, kRoomRate);
    };
    rig.run(0.5);
    const double before = listen();
    EXPECT_LT(std::fabs(before), 1e-4) << before;

    const auto taps = rig.session->engine().computeCorrectionFIR(roomAt(kRoomRate, 0), kRoomRate, CorrectionConfig{});
    ASSERT_EQ(taps.size(), 4096u);
    ASSERT_TRUE(rig.state->buses().applyCorrectionFIR(rig.speaker().id, "Room correction", taps, kRoomRate));
    rig.run(0.5);
    const double after = listen();
    EXPECT_LT(std::fabs(after), 1e-4) << after;

    // Started again, the stored correction loads and the buses start aligned; taken off, the
    // other bus loses its padding.
    rig.state->processing().stopProcessing(true);
    rig.state->processing().startProcessing();
    ASSERT_TRUE(rig.runUntilPublished(10.0));
    const double restarted = listen();
    EXPECT_LT(std::fabs(restarted), 1e-4) << restarted;
    EXPECT_EQ(rig.state->router().alignedLatency(), 4096u / 2 + VELTRO_DSP_FIR_LATENCY_FRAMES);
    rig.state->buses().removeCorrectionFIR(rig.speaker().id);
    rig.run(0.5);
    const double removed = listen();
    EXPECT_LT(std::fabs(removed), 1e-4) << removed;
    EXPECT_EQ(rig.state->router().alignedLatency(), 0u);
}

// The sweep starts at the capture's next chunk, the recording at the microphone's next block;
// the response's time runs from the sweep's entry into the capture, whatever their phases.
TEST(RoomCorrection, TheSamePathReadsTheSameArrivalEveryTime) {
    RoomRig rig(kRoomRate, 1.0f);
    rig.placeMicrophone(0);
    std::vector<std::size_t> arrivals;
    for (int i = 0; i < 3; ++i) {
        const auto s = rig.freshSession(1.0f);
        ASSERT_TRUE(rig.runToEnd(s->runMeasurement("")));
        ASSERT_EQ(s->positions().get().size(), 1u) << s->phase().get().message();
        arrivals.push_back(peakIndex(s->positions().get()[0].impulseResponse().samples()));
    }
    EXPECT_EQ(arrivals[1], arrivals[0]);
    EXPECT_EQ(arrivals[2], arrivals[0]);
}

TEST(RoomCorrection, AFreshSessionRefusesToApplyAfterTheBusDelayChanged) {
    RoomRig rig(kRoomRate, 1.0f);
    MeasurementSession& s = *rig.session;
    rig.placeMicrophone(0);
    ASSERT_TRUE(rig.runToEnd(s.runMeasurement("Seat")));
    ASSERT_TRUE(rig.runToEnd(s.computeCorrection()));
    ASSERT_EQ(s.phase().get(), MeasurementPhase::correctionReady()) << s.phase().get().message();
    rig.state->buses().updateBusDelay(rig.speaker().id, 2.5);
    const auto before = rig.speaker().userBands;
    EXPECT_FALSE(s.applyMeasuredCorrection());
    EXPECT_EQ(s.phase().get(), MeasurementPhase::error("The measured output or its settings changed; measure again "
                                             "before applying (bus “Speaker”)"));
    EXPECT_EQ(rig.speaker().userBands, before);
}

TEST(RoomCorrection, ABusAndMicrophoneAt44100HzMeasureTheSameRoomAsAt48000Hz) {
    std::vector<FrequencyResponse> smoothed;
    for (const double rate : {48000.0, 44100.0}) {
        SCOPED_TRACE(rate);
        RoomRig rig(rate, 2.0f);
        EXPECT_EQ(rig.state->router().capture().captureSampleRate(), kRoomRate);
        rig.placeMicrophone(0);
        ASSERT_TRUE(rig.runToEnd(rig.session->runMeasurement("")));
        ASSERT_EQ(rig.session->phase().get(), MeasurementPhase::analysisReady()) << rig.session->phase().get().message();
        smoothed.push_back(rig.session->positions().get().front().smoothedFrequencyResponse());
    }
    const FrequencyResponse& a = smoothed[0];
    const FrequencyResponse& b = smoothed[1];
    ASSERT_EQ(a.binCount(), b.binCount());
    float worst = 0;
    for (std::size_t i = 0; i < a.binCount(); ++i)
        if (a.frequencies[i] >= 100.0f && a.frequencies[i] <= 10000.0f)
            worst = std::max(worst, std::fabs(a.magnitudesDb[i] - b.magnitudesDb[i]));
    EXPECT_LT(worst, 1.0f);
}

}  // namespace
}  // namespace veltro
