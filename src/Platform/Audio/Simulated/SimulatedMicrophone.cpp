/*
 * Turns the blocks that simulated output devices play into the blocks a microphone in the same
 * room would record. outputBlock, on the device's clock, sums the heard channels into a staging
 * buffer for each matching path. The delivery side, driven by a timer under virtual time or by its
 * own thread otherwise, swaps those buffers, then convolves, scales and resamples the sound and
 * adds it to a ring indexed by absolute mic sample. Blocks that have come due are then read from
 * the ring, given noise, clipping and gain, and handed to the consumers. Mixing has to come before
 * delivery, because sound placed earlier than nextSample_ is dropped.
 */
#include "Platform/Audio/Simulated/SimulatedMicrophone.hpp"

#include <soxr.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "Platform/Async/Clock.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Audio/Simulated/FractionalDelay.hpp"
#include "Platform/Audio/Simulated/SimulatedAudioHardware.hpp"
#include "Platform/Audio/SoxrLibrary.hpp"
#include "filters/fir_conv.hpp"

namespace veltro {

namespace {

// Must stay a power of two, since ring slots are found by masking with kRoomFrames - 1. At 48000
// Hz it spans about 5.4 seconds.
constexpr std::size_t kRoomFrames = std::size_t{1} << 18;  // heard sound kept ahead of delivery
constexpr std::size_t kStagedFrames = std::size_t{1} << 16;
// Small blocks run out of headers before samples: 256 blocks of 128 frames fill just 32768 of the
// 65536 staged frames.
constexpr std::size_t kStagedBlocks = 256;
constexpr double kWholeSampleTolerance = 1e-3;
// A placement this far off the device's time stamps starts afresh; less is followed by at most
// kFollowPerFrame of a sample per frame heard (a drift of up to 1000 ppm).
constexpr double kReplaceFrames = 32.0;
constexpr double kFollowPerFrame = 1e-3;

// A converter made with libsoxr's functions, which it keeps.
struct SoxrDeleter {
    // May stay null in an empty Resampler, as unique_ptr calls its deleter for a non-null pointer
    // alone.
    const SoxrFunctions* functions = nullptr;
    void operator()(soxr* s) const { functions->destroy(s); }
};
using Resampler = std::unique_ptr<soxr, SoxrDeleter>;

// Null when libsoxr cannot be loaded or refuses the rates.
Resampler makeResampler(double from, double to) {
    const SoxrFunctions* f = soxrFunctions();
    if (f == nullptr) return nullptr;
    const soxr_io_spec_t io = f->ioSpec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = f->qualitySpec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = f->runtimeSpec(1);
    soxr_error_t error = nullptr;
    Resampler r(f->create(from, to, 1, &error, &io, &quality, &runtime), SoxrDeleter{f});
    if (error) r.reset();
    return r;
}

// Runs `count` samples through the converter; appends its output to `out`.
void resample(Resampler& r, const float* in, std::size_t count, std::vector<float>& out) {
    // A null `in` marks the end of input: the loop then drains the converter until a pass neither
    // takes nor makes anything. With input it ends once all samples are taken, and what the
    // converter still holds comes out in later calls.
    std::array<float, 4096> chunk{};
    std::size_t used = 0;
    do {
        std::size_t taken = 0;
        std::size_t made = 0;
        if (r.get_deleter().functions->process(r.get(), in ? in + used : nullptr, in ? count - used : 0, &taken,
                                               chunk.data(), chunk.size(), &made))
            return;
        used += taken;
        out.insert(out.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(made));
        if (made == 0 && taken == 0) return;
    } while (in ? used < count : true);
}

// The converter's delay in output samples, measured on an impulse (sub-sample by a parabola).
double resamplerDelay(double from, double to) {
    Resampler r = makeResampler(from, to);
    if (!r) return 0.0;
    // The impulse sits in the middle of the input, so the filter's response has room on both sides
    // of the peak.
    constexpr std::size_t kAt = 4096;
    std::vector<float> in(2 * kAt, 0.0f);
    in[kAt] = 1.0f;
    std::vector<float> out;
    resample(r, in.data(), in.size(), out);
    resample(r, nullptr, 0, out);
    if (out.size() < 3) return 0.0;
    std::size_t peak = 1;
    for (std::size_t i = 1; i + 1 < out.size(); ++i)
        if (std::fabs(out[i]) > std::fabs(out[peak])) peak = i;
    // A parabola through the peak and its neighbours gives the sub-sample position. With 0.5, 1.0
    // and 0.7 the denominator is -0.8 and the fraction 0.5 * -0.2 / -0.8 = 0.125, a shift towards
    // the larger neighbour.
    const double a = out[peak - 1];
    const double b = out[peak];
    const double c = out[peak + 1];
    const double denominator = a - 2.0 * b + c;
    const double fraction = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    // Without delay the impulse would come out at kAt * to / from, about 4458.23 when going from
    // 44100 to 48000 Hz; whatever the peak lies beyond that is the delay.
    return static_cast<double>(peak) + fraction - static_cast<double>(kAt) * to / from;
}

}  // namespace

// One room path with its processing state. The fields up to delayTaps belong to the delivery side;
// the staging below them is shared with the device's clock through `busy`.
struct SimulatedMicrophone::Path {
    struct Header {
        std::uint32_t frames = 0;
        std::uint64_t hostNanos = 0;   // output time stamp of the first frame
        double latencySeconds = 0;     // device and stream latency of the heard channel
        double nominalRate = 0;
    };
    // Samples of successive blocks lie end to end, and the headers, in the same order, tell where
    // each block stops and when it was played.
    struct Staged {
        std::vector<float> samples = std::vector<float>(kStagedFrames);
        std::size_t count = 0;
        std::array<Header, kStagedBlocks> headers{};
        std::size_t headerCount = 0;
    };

    SimulatedRoomPath spec;
    std::unique_ptr<dsp::FirConvolver> convolver;
    Resampler resampler;
    double rate = 0;      // device rate the conversion is set up for
    double ratio = 1.0;   // mic rate / device rate
    double latency = 0;   // mic samples from a frame's input to its output
    bool anchored = false;
    // Input position and output position are both counted from here in mic samples, so moving the
    // anchor shifts all later sound of the path.
    double anchor = 0;    // mic sample of input position 0
    double fed = 0;       // input fed, in mic samples
    double made = 0;      // output made
    std::vector<float> converted;
    // Starts at -1, which no real fraction equals, so the first fractional placement computes the
    // taps.
    double delayFraction = -1.0;  // the fraction delayTaps are made for
    std::array<float, kFractionalDelayTaps> delayTaps{};

    // Device clock → delivery: the device writes staged[active] while it holds `busy`.
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    // Double buffer: one half fills while the other is mixed, so `busy` need be held by the
    // delivery side just for the swap.
    std::array<Staged, 2> staged;
    int active = 0;
    std::atomic<std::uint64_t> dropped{0};
};

// spec_ is declared ahead of noise_ and so is already set when the seed is read from it. out_ is
// not resized after this, which keeps the addresses in outPointers_ valid.
SimulatedMicrophone::SimulatedMicrophone(SimulatedAudioHardware& hardware, SimulatedMicrophoneSpec spec)
    : hardware_(hardware),
      manual_(hardware.manualExecutor()),
      clock_(hardware.executor().clock()),
      spec_(std::move(spec)),
      noise_(spec_.noiseSeed) {
    spec_.channels = std::max<std::uint32_t>(spec_.channels, 1);
    out_.assign(spec_.channels, std::vector<float>(kBlockFrames, 0.0f));
    for (const auto& c : out_) outPointers_.push_back(c.data());
    if (!spec_.seats.empty()) spec_.room = spec_.seats.front();
    // The paths and the heard sound are made at the first start: a microphone nothing records
    // from holds none of their memory.
}

SimulatedMicrophone::~SimulatedMicrophone() {
    // stop() also unregisters the observer and joins the thread; destroying a joinable std::thread
    // would end the program.
    if (running_) stop();
}

std::vector<std::unique_ptr<SimulatedMicrophone::Path>> SimulatedMicrophone::makePaths(
    const std::vector<SimulatedRoomPath>& room) const {
    std::vector<std::unique_ptr<Path>> paths;
    for (const auto& r : room) {
        auto p = std::make_unique<Path>();
        p->spec = r;
        // An empty response becomes a single zero tap, so such a path is silent.
        if (p->spec.impulseResponse.empty()) p->spec.impulseResponse = {0.0f};
        p->convolver = std::make_unique<dsp::FirConvolver>(p->spec.impulseResponse.data(),
                                                           p->spec.impulseResponse.size());
        paths.push_back(std::move(p));
    }
    return paths;
}

// ---------------------------------------------------------------------------
// Control (main thread)

void SimulatedMicrophone::attach(SimulatedMicrophoneConsumer* consumer) {
    {
        std::lock_guard lock(mutex_);
        // A consumer attached twice is kept once and so gets each block once.
        if (std::find(consumers_.begin(), consumers_.end(), consumer) != consumers_.end()) return;
        consumers_.push_back(consumer);
    }
    if (!running_) start();
}

void SimulatedMicrophone::detach(SimulatedMicrophoneConsumer* consumer) {
    bool none = false;
    {
        std::lock_guard lock(mutex_);
        std::erase(consumers_, consumer);
        none = consumers_.empty();
    }
    // Called after mutex_ is released: stop() joins the delivery thread, which needs that mutex to
    // finish its run.
    if (none && running_) stop();
}

void SimulatedMicrophone::setRoom(std::vector<SimulatedRoomPath> room) {
    // Made now only while running; else at the next start.
    auto paths = running_ ? makePaths(room) : std::vector<std::unique_ptr<Path>>{};
    // outputBlock walks paths_ without taking mutex_, so the observer is taken off before the
    // vector is replaced and put back afterwards. Sound the old paths had staged but not mixed
    // goes with them; what is already in room_ is still delivered.
    if (running_) hardware_.removeOutputObserver(this);
    {
        std::lock_guard lock(mutex_);
        spec_.room = std::move(room);
        paths_ = std::move(paths);
    }
    if (running_) hardware_.addOutputObserver(this);
}

void SimulatedMicrophone::setNoise(double rms, std::uint64_t seed) {
    std::lock_guard lock(mutex_);
    spec_.noiseRms = rms;
    spec_.noiseSeed = seed;
    noise_.seed(seed);
    // The distribution may hold back a second value from its last draw; without the reset the
    // first sample after reseeding could depend on the old seed.
    gauss_.reset();
}

double SimulatedMicrophone::sampleTimeAt(std::int64_t nanos) const {
    // Before the first start there is no epoch, and the present moment stands in for it. One
    // second after the epoch, a 48000 Hz microphone with a drift of 100 ppm is at sample 48004.8.
    const std::int64_t epoch = epoch_ ? *epoch_ : clock_.monotonicNanos();
    return static_cast<double>(nanos - epoch) * 1e-9 * clockRate();
}

void SimulatedMicrophone::setStalled(bool stalled) { stalled_.store(stalled); }
void SimulatedMicrophone::offsetSampleTimes(std::int64_t frames) { timeOffset_.fetch_add(frames); }
void SimulatedMicrophone::deliverNextBlockAtRate(double rate) { oneBlockRate_.store(rate); }
void SimulatedMicrophone::setSampleTimesValid(bool valid) { timesValid_.store(valid); }
void SimulatedMicrophone::setGain(double gain) { gain_.store(gain); }
void SimulatedMicrophone::setClipLevel(double level) { clipLevel_.store(level); }
void SimulatedMicrophone::remove() { removed_.store(true); }

// Rebuilds the state that depends on time, then begins hearing and delivery. With several seats a
// restart overwrites spec_.room with the next seat's, including a room given to setRoom.
void SimulatedMicrophone::start() {
    // Moved to the next seat between two recordings; nothing hears the paths while stopped.
    if (startedBefore_ && spec_.seats.size() > 1) {
        seat_ = (seat_ + 1) % spec_.seats.size();
        auto paths = makePaths(spec_.seats[seat_]);
        std::lock_guard lock(mutex_);
        spec_.room = spec_.seats[seat_];
        paths_ = std::move(paths);
    } else if (paths_.empty() && !spec_.room.empty()) {
        auto paths = makePaths(spec_.room);
        std::lock_guard lock(mutex_);
        paths_ = std::move(paths);
    }
    startedBefore_ = true;
    const std::int64_t now = clock_.monotonicNanos();
    // Kept over restarts, so sample times carry on: a restart two seconds after the epoch at 48000
    // Hz begins at sample 96000.
    if (!epoch_) epoch_ = now;
    {
        std::lock_guard lock(mutex_);
        nextSample_ = std::llround(static_cast<double>(now - *epoch_) * 1e-9 * clockRate());
        // nextSample_ has just jumped, so sound left in the ring would otherwise be heard at wrong
        // times.
        room_.assign(kRoomFrames, 0.0f);
        for (auto& p : paths_) {
            // The totals `fed` and `made` are kept; the next block's placement subtracts `fed`, so
            // they need no reset.
            p->anchored = false;
            for (auto& s : p->staged) s.count = s.headerCount = 0;
        }
    }
    running_ = true;
    hardware_.addOutputObserver(this);
    if (manual_) {
        scheduleVirtual(deliveryTime(nextSample_));
    } else {
        quit_.store(false);
        thread_ = std::thread([this] { threadLoop(); });
    }
}

void SimulatedMicrophone::stop() {
    // Cleared first, for a consumer may detach within a virtual-time delivery. timer_ is then 0
    // with nothing to cancel, and the callback finds running_ false and books no further delivery.
    running_ = false;
    hardware_.removeOutputObserver(this);
    if (manual_) {
        if (timer_) manual_->cancel(timer_);
        timer_ = 0;
    } else {
        quit_.store(true);
        if (thread_.joinable()) thread_.join();
    }
}

// ---------------------------------------------------------------------------
// Hearing (device clock: no allocation, lock or wait)

void SimulatedMicrophone::outputBlock(const SimulatedOutputBlock& block) noexcept {
    // Several paths may hear the same device, and each stages its own copy, so the loop goes on
    // after a match.
    for (const auto& pathPtr : paths_) {
        Path& p = *pathPtr;
        if (p.spec.deviceUID != block.uid) continue;
        // One try without waiting: if the delivery side is swapping at this moment, the block is
        // dropped for this path.
        if (p.busy.test_and_set(std::memory_order_acquire)) {
            p.dropped.fetch_add(block.frames, std::memory_order_relaxed);
            continue;
        }
        Path::Staged& s = p.staged[static_cast<std::size_t>(p.active)];
        // A block that does not fit is dropped whole. The next header's time stamp then runs ahead
        // of the samples fed, and a gap of 512 frames at equal rates exceeds kReplaceFrames, so
        // the path is placed afresh.
        if (s.headerCount == s.headers.size() || s.count + block.frames > s.samples.size()) {
            p.dropped.fetch_add(block.frames, std::memory_order_relaxed);
            p.busy.clear(std::memory_order_release);
            continue;
        }
        std::uint32_t first = 0;
        // The heard channels become one signal with one latency, that of the first listed channel,
        // or of channel 0 when none is listed or the device lacks it.
        if (!p.spec.channels.empty()) first = p.spec.channels.front() < block.channels ? p.spec.channels.front() : 0;
        float* dst = s.samples.data() + s.count;
        for (std::uint32_t i = 0; i < block.frames; ++i) {
            const float* frame = block.samples + static_cast<std::size_t>(i) * block.channels;
            float sum = 0.0f;
            if (p.spec.channels.empty()) {
                for (std::uint32_t c = 0; c < block.channels; ++c) sum += frame[c];
            } else {
                for (std::uint32_t c : p.spec.channels)
                    if (c < block.channels) sum += frame[c];
            }
            dst[i] = sum;
        }
        const double latency = block.nominalRate > 0 && block.channelLatencyFrames
                                   ? static_cast<double>(block.channelLatencyFrames[first]) / block.nominalRate
                                   : 0.0;
        s.headers[s.headerCount++] = Path::Header{block.frames, block.outputHostTime, latency, block.nominalRate};
        s.count += block.frames;
        p.busy.clear(std::memory_order_release);
    }
}

// ---------------------------------------------------------------------------
// Delivery

std::int64_t SimulatedMicrophone::deliveryTime(std::int64_t firstSample) const {
    // Rounded up so that a block is not due before its last frame has passed. From sample 0 at
    // 48000 Hz, 1024 frames take 21,333,334 ns, and with the delivery delay the block is due
    // 121,333,334 ns after the epoch.
    const double end = static_cast<double>(firstSample + kBlockFrames) / clockRate();
    return *epoch_ + static_cast<std::int64_t>(std::ceil(end * 1e9)) +
           std::chrono::duration_cast<std::chrono::nanoseconds>(kDeliveryDelay).count();
}

void SimulatedMicrophone::scheduleVirtual(std::int64_t at) {
    timer_ = manual_->scheduleAt(
        at,
        [this] {
            // The timer has fired, so its id must no longer be cancelled by stop().
            timer_ = 0;
            const std::int64_t next = runDelivery(clock_.monotonicNanos());
            if (running_) scheduleVirtual(next);
        },
        ManualExecutor::Lane::Realtime);
}

void SimulatedMicrophone::threadLoop() {
    while (!quit_.load()) {
        std::int64_t due = 0;
        {
            std::lock_guard lock(mutex_);
            due = deliveryTime(nextSample_);
        }
        const std::int64_t now = clock_.monotonicNanos();
        if (now < due) {
            // Sleeps are cut to 10 ms so that quit_ is looked at often and stop() need not wait
            // for a whole block.
            clock_.sleepFor(std::chrono::nanoseconds(std::min<std::int64_t>(due - now, 10'000'000)));
            continue;
        }
        runDelivery(now);
    }
}

// Catches up when late: 50 ms after a due time at 48000 Hz, three blocks go out in one run. The
// returned time lies after `now`, so a timer set to it moves forward.
std::int64_t SimulatedMicrophone::runDelivery(std::int64_t now) {
    std::lock_guard lock(mutex_);
    mixPaths();
    while (deliveryTime(nextSample_) <= now) deliverBlock();
    return deliveryTime(nextSample_);
}

void SimulatedMicrophone::mixPaths() {
    const double micRate = spec_.sampleRate;
    const double epochSeconds = static_cast<double>(*epoch_) * 1e-9;
    for (auto& pathPtr : paths_) {
        Path& p = *pathPtr;
        while (p.busy.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
        // From the swap on, the device writes to the other half, and this one can be worked on
        // without the flag.
        const int taken = p.active;
        p.active ^= 1;
        p.busy.clear(std::memory_order_release);
        Path::Staged& s = p.staged[static_cast<std::size_t>(taken)];

        float* samples = s.samples.data();
        for (std::size_t h = 0; h < s.headerCount; ++h) {
            const Path::Header& header = s.headers[h];
            // `rate` starts at 0, so the first block with a real rate sets up the conversion; a
            // later change of rate does it again and forces a fresh placement.
            if (header.nominalRate != p.rate) {
                p.rate = header.nominalRate;
                p.ratio = micRate / p.rate;
                p.resampler.reset();
                double converterDelay = 0.0;
                // At equal rates no converter is made and samples go straight to the room.
                if (std::fabs(p.ratio - 1.0) > 1e-12) {
                    p.resampler = makeResampler(p.rate, micRate);
                    converterDelay = resamplerDelay(p.rate, micRate);
                }
                // Convolver delay is one of its blocks at the device's rate, hence the ratio to
                // bring it to mic samples.
                p.latency = static_cast<double>(dsp::FirConvolver::kBlockSize) * p.ratio + converterDelay;
                p.anchored = false;
            }
            // Where this block's first frame belongs, in mic samples. Played 1 s after the epoch
            // with 0.01 s latency and 0.003 s path delay, it is heard at 1.013 * 48000 = 48624.
            const double heard =
                (static_cast<double>(header.hostNanos) * 1e-9 - epochSeconds + header.latencySeconds +
                 p.spec.delaySeconds) * clockRate();
            // The device's clock drifting against the microphone's parts its time stamps from
            // the samples it handed over: the placement follows at a bounded pace, as a converter
            // between two clocks does, so that the sound arrives steadily later or earlier and
            // never slips by a whole sample; a break (a restart, lost cycles) places afresh.
            const double off = heard - (p.anchor + p.fed);
            if (!p.anchored || std::fabs(off) >= kReplaceFrames) {
                p.anchor = heard - p.fed;
                p.anchored = true;
            } else {
                // For 512 frames the pace is 0.512 samples: an offset of 0.05 is taken up at once,
                // one of 3 samples over about six blocks.
                const double pace = kFollowPerFrame * static_cast<double>(header.frames);
                p.anchor += std::clamp(off, -pace, pace);
            }
            p.convolver->process(samples, header.frames);
            const auto gain = static_cast<float>(p.spec.gain);
            for (std::uint32_t i = 0; i < header.frames; ++i) samples[i] *= gain;
            const float* output = samples;
            std::size_t outputCount = header.frames;
            if (p.resampler) {
                p.converted.clear();
                resample(p.resampler, samples, header.frames, p.converted);
                output = p.converted.data();
                outputCount = p.converted.size();
            }
            // The block's output starts at output position `made`, which carries sound that went
            // in `latency` samples earlier. The converter may return more or fewer samples than
            // the block is worth, so `made` counts real output while `fed` counts input times the
            // ratio.
            placeHeard(p, p.anchor + p.made - p.latency, output, outputCount);
            p.made += static_cast<double>(outputCount);
            p.fed += static_cast<double>(header.frames) * p.ratio;
            samples += header.frames;
        }
        s.count = 0;
        s.headerCount = 0;
    }
}

void SimulatedMicrophone::placeHeard(Path& p, double base, const float* output, std::size_t count) {
    const auto end = nextSample_ + static_cast<std::int64_t>(kRoomFrames);
    const auto add = [&](std::int64_t at, float value) {
        // The window check guards the mask: a sample before nextSample_ or kRoomFrames beyond it
        // would land in the slot of a different time. Paths add up in the same slots.
        if (at >= nextSample_ && at < end) room_[static_cast<std::size_t>(at) & (kRoomFrames - 1)] += value;
    };
    // Within a thousandth of a sample is on the sample (host times are whole nanoseconds).
    const double whole = std::floor(base);
    const double fraction = base - whole;
    const auto first = static_cast<std::int64_t>(whole);
    if (fraction < kWholeSampleTolerance || fraction > 1.0 - kWholeSampleTolerance) {
        // Base 99.9995 floors to 99 and goes to sample 100; base 100.0004 goes to 100 as well.
        const std::int64_t at = fraction < 0.5 ? first : first + 1;
        for (std::size_t k = 0; k < count; ++k) add(at + static_cast<std::int64_t>(k), output[k]);
        return;
    }
    if (fraction != p.delayFraction) {
        p.delayFraction = fraction;
        p.delayTaps = fractionalDelayTaps(fraction);
    }
    // Each sample is spread over the taps, starting `lead` samples early. Taps at a block's edges
    // overlap those of its neighbours, and adding them in the ring joins the blocks without a
    // seam.
    const std::int64_t lead = static_cast<std::int64_t>(kFractionalDelayLead);
    for (std::size_t k = 0; k < count; ++k) {
        const std::int64_t at = first + static_cast<std::int64_t>(k) - lead;
        for (std::size_t i = 0; i < kFractionalDelayTaps; ++i)
            add(at + static_cast<std::int64_t>(i), output[k] * p.delayTaps[i]);
    }
}

// Reads the ring, frees its slots and moves time on before deciding whether anyone receives the
// block.
void SimulatedMicrophone::deliverBlock() {
    const std::int64_t first = nextSample_;
    const float gain = static_cast<float>(gain_.load());
    const double clip = clipLevel_.load();
    for (std::uint32_t c = 0; c < spec_.channels; ++c) {
        float* out = out_[c].data();
        for (std::uint32_t i = 0; i < kBlockFrames; ++i) {
            const std::size_t slot = static_cast<std::size_t>(first + i) & (kRoomFrames - 1);
            double x = room_[slot];
            // Drawn per channel, a whole block at a time; another loop order would give different
            // samples for the same seed.
            if (spec_.noiseRms > 0) x += spec_.noiseRms * gauss_(noise_);
            // Cuts sound and noise before the gain: at level 0.5 and gain 2, an input of 0.8
            // becomes 0.5 and leaves as 1.0.
            if (clip > 0.0) x = std::clamp(x, -clip, clip);
            out[i] = std::clamp(static_cast<float>(x) * gain, -1.0f, 1.0f);
        }
    }
    // Done after all channels have read the slots, which next serve samples kRoomFrames later and
    // must start from zero.
    for (std::uint32_t i = 0; i < kBlockFrames; ++i)
        room_[static_cast<std::size_t>(first + i) & (kRoomFrames - 1)] = 0.0f;
    nextSample_ += kBlockFrames;
    // Returning here, after the advance, leaves a gap in the sample times once a stall ends. A
    // rate set for one block is not used up meanwhile, since it is taken further down.
    if (stalled_.load() || removed_.load()) return;

    SimulatedMicrophoneBlock block;
    // These buffers are refilled by the next block, so a consumer that needs the samples longer
    // must copy them.
    block.channels = outPointers_.data();
    block.channelCount = spec_.channels;
    block.frames = kBlockFrames;
    // The exchange puts the value back to 0, so one delivered block alone carries the other rate;
    // its samples are unchanged.
    const double other = oneBlockRate_.exchange(0.0);
    block.sampleRate = other > 0 ? other : spec_.sampleRate;
    if (timesValid_.load()) block.sampleTime = first + timeOffset_.load();
    // Computed from the absolute sample index, so rounding does not build up from block to block,
    // and not shifted by timeOffset_. Sample 1024 at 48000 Hz is 21,333,333 ns after the epoch.
    block.hostTime = static_cast<std::uint64_t>(
        *epoch_ + std::llround(static_cast<double>(first) * 1e9 / clockRate()));
    // Index-based: a consumer may detach (itself or another) while this runs.
    for (std::size_t i = 0; i < consumers_.size(); ++i) consumers_[i]->microphoneBlock(block);
}

}  // namespace veltro
