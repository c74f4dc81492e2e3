/*
 * Lists the live source nodes of a PipeWire graph, answers questions about them and makes engines
 * that record from one. An engine learns its channels and rate in bindDevice, connects its stream
 * in prepare() and lets blocks through from start() on. From there sound crosses two threads:
 * keep() packs each block into the ring on the data thread, and tapLoop() unpacks it and calls the
 * tap. Node and stream state is reached under the graph's lock, the tap under a mutex of its own.
 * Bind a device before installing a tap or starting, since both depend on what binding stores.
 */
#include "Platform/Audio/PipeWire/PipeWireAudioInput.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "Platform/Async/Executor.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Audio/PipeWire/PipeWireAudioHardware.hpp"
#include "Platform/Audio/PipeWire/PipeWireGraph.hpp"
#include "Platform/Audio/PipeWire/PipeWireStream.hpp"
#include "Platform/Realtime/SPSCRingBuffer.hpp"

namespace veltro {

namespace st = audiostatus;

namespace {

constexpr std::uint32_t kRequestedFrames = 1024;
// Longest block copied at once; a longer one is passed on in pieces.
constexpr std::uint32_t kMaxBlockFrames = 8192;
// What the ring holds: half a second at the highest usable rate.
constexpr double kRingSeconds = 0.5;
// How often the tap thread looks for blocks.
constexpr auto kTapPoll = std::chrono::milliseconds(5);

// Every block in the ring is a header of kHeaderWords words, then its samples
// channel after channel. The ring carries floats: the header's integers travel
// as their bit patterns, copied, never computed with.
constexpr std::size_t kFrames = 0, kChannels = 1, kTimeLow = 2, kTimeHigh = 3, kRate = 4, kHostLow = 5,
                      kHostHigh = 6;  // host time of the first frame; 0 when unknown
// One more than the last index above; samples start at this offset on both sides of the ring, so a
// new header word must raise it.
constexpr std::size_t kHeaderWords = 7;

// Copies bits, not the value: 1024 becomes a tiny subnormal float, which arithmetic or flushing to
// zero could change. bitsWord undoes it.
float wordBits(std::uint32_t v) {
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
}

std::uint32_t bitsWord(float f) {
    std::uint32_t v;
    std::memcpy(&v, &f, sizeof v);
    return v;
}

// The rate the node states wins over the one in its format. With neither, nominalSampleRate
// reports no data, while bindDevice falls back to the graph's rate.
std::optional<double> nodeRate(const PipeWireNode& n) {
    if (n.rate > 0) return n.rate;
    if (n.formatRate > 0) return n.formatRate;
    return std::nullopt;
}

}  // namespace

// A recording engine: one capture stream of its own on the bound source.
class PipeWireAudioInput::Engine final : public AudioRecordingEngine {
public:
    explicit Engine(PipeWireGraph& graph) : graph_(graph) {
        stream_.graph = &graph_;
        stream_.capture = true;
        stream_.source = true;
        stream_.quantum = kRequestedFrames;
        // The callback captures this engine, so the stream must be down before the ring and
        // scratch block it uses go away.
        stream_.block = [this](const AudioIOCycle& cycle) { keep(cycle); };
    }
    ~Engine() override {
        // stop() does nothing for an engine that was prepared but never started, so the stream is
        // torn down below in every case.
        stop();
        PipeWireGraph::Lock lock(graph_);
        stream_.teardown();
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    bool hasCaptureNode() const override { return true; }

    AudioStatus bindDevice(AudioObjectID device) override {
        // The data and tap threads read channels_ without a lock; refusing a new device while
        // running keeps it fixed for them.
        if (running_) return st::kBusy;
        PipeWireGraph::Lock lock(graph_);
        PipeWireNode* n = graph_.liveSource(device);
        if (!n) return st::kNoDevice;
        // A stream prepared for the earlier device goes first, so that no callback uses the old
        // channel count and prepare() can connect anew.
        stream_.teardown();
        device_ = device;
        uid_ = n->name;
        // A node that states no channels counts as mono, so blocks and the tap's pointer list are
        // never empty.
        channels_ = std::max<std::uint32_t>(1, n->channels);
        rate_ = nodeRate(*n).value_or(graph_.graphRate());
        return st::kOK;
    }

    // Connects the stream, so that its format is negotiated; its blocks are dropped until start().
    void prepare() override {
        PipeWireGraph::Lock lock(graph_);
        PipeWireNode* n = device_ == 0 ? nullptr : graph_.liveSource(device_);
        // Lets start() call this again after an explicit prepare(): a connected stream keeps its
        // ring and buffers, which its callback may be using.
        if (stream_.stream || !n) return;
        // Half a second at 192 kHz plus room for 512 headers. Stereo gives 2 × 96000 + 7 × 512 =
        // 195584 floats.
        const auto ringSamples = static_cast<std::int64_t>(
            static_cast<double>(channels_) * (192000.0 * kRingSeconds) + static_cast<double>(kHeaderWords) * 512.0);
        if (!ring_ || ring_->capacity() < ringSamples) ring_ = std::make_unique<SPSCRingBuffer>(ringSamples);
        ring_->reset();
        // Sized for the largest piece, so the data thread never allocates: stereo takes 7 + 2 ×
        // 8192 = 16391 floats.
        block_.assign(kHeaderWords + static_cast<std::size_t>(channels_) * kMaxBlockFrames, 0.0f);
        // Negative means no block has been delivered yet; keep() then takes the first block's time
        // as zero.
        origin_ = -1;
        stream_.rate = rate_;
        if (stream_.start(*n, false) != st::kOK)
            Logger("PipeWireAudioInput").error("Cannot connect a capture stream to " + uid_);
    }

    AudioTapFormat inputFormat() override {
        PipeWireGraph::Lock lock(graph_);
        // Until a format is negotiated the answer is all zeros, even with a device bound.
        if (!stream_.format) return AudioTapFormat{0, 0, AudioSampleFormat::Other, false};
        const PipeWireStream::Format& f = *stream_.format;
        return AudioTapFormat{f.rate, f.channels,
                              f.planarFloat ? AudioSampleFormat::Float32 : AudioSampleFormat::Other, !f.planarFloat};
    }

    // What the tap is given, known from binding alone and so available before the stream connects.
    // It is the format installTap demands.
    AudioTapFormat outputFormat() override {
        if (device_ == 0) return AudioTapFormat{0, 0, AudioSampleFormat::Other, false};
        return AudioTapFormat{rate_, channels_, AudioSampleFormat::Float32, false};
    }

    void installTap(std::uint32_t framesPerBuffer, const AudioTapFormat& format, AudioTapBlock block) override {
        std::lock_guard lock(tapMutex_);
        if (tap_) throw AudioBackendException("TapAlreadyInstalled", std::string("A tap is already installed on bus 0"));
        // framesPerBuffer is only checked for zero; block lengths follow the stream's cycles. The
        // format must equal outputFormat(), so a device has to be bound first.
        if (device_ == 0 || framesPerBuffer == 0 || !block || format != outputFormat())
            throw AudioBackendException("FormatMismatch",
                                        std::string("The tap format does not match the input's capture format"));
        tap_ = std::move(block);
    }

    void removeTap() override {
        // The tap thread holds this mutex while it calls the tap, so this waits for a call in
        // progress and none follows. Calling it from inside the tap would lock the mutex twice on
        // one thread.
        std::lock_guard lock(tapMutex_);
        tap_ = nullptr;
    }

    std::optional<PlatformError> start() override {
        if (running_) return std::nullopt;
        prepare();
        PlatformError failure{kAudioInputErrorDomain, st::kNoDevice, "The input device is not available", {}};
        {
            PipeWireGraph::Lock lock(graph_);
            PipeWireNode* n = graph_.liveSource(device_);
            if (!n || !stream_.stream) return failure;
            // Needs no quitMutex_, as no tap thread exists at this point.
            quit_ = false;
            tapThread_ = std::thread([this] { tapLoop(); });
            // Set before the wait below, so that stop() does its full clean-up if the stream fails
            // to start.
            running_ = true;
            // Opened before waiting, so blocks that arrive while the stream is still starting are
            // kept.
            delivering_.store(true);
            const AudioStatus started = stream_.awaitStreaming(*n);
            if (started == st::kOK) return std::nullopt;
            // A device that vanished during the wait keeps the "not available" failure; other
            // errors become an I/O failure with the stream's own text, if it has one.
            if (started != st::kNoDevice) {
                failure.code = st::kIO;
                failure.description =
                    "The input device did not start" + (stream_.error.empty() ? "" : ": " + stream_.error);
            }
        }
        // Called outside the scope above because stop() takes the graph lock itself and joins the
        // tap thread.
        stop();
        return failure;
    }

    // Stops the writer before the reader: the stream goes down first, then the tap thread is told
    // to quit and joined. Must not be called from the tap, which runs on the very thread being
    // joined.
    void stop() override {
        if (!running_) return;
        {
            PipeWireGraph::Lock lock(graph_);
            delivering_.store(false);
            // When the stream is down no callback runs.
            stream_.teardown();
        }
        {
            std::lock_guard lock(quitMutex_);
            // Set under the mutex so the tap thread cannot miss it between testing the flag and
            // going to sleep.
            quit_ = true;
        }
        quitSignal_.notify_all();
        tapThread_.join();
        running_ = false;
    }

private:
    // Data thread: copies the block into the ring, nothing else. Sample times
    // count from the first block delivered; lost cycles show as a jump.
    void keep(const AudioIOCycle& cycle) noexcept {
        // Blocks from before start() are dropped here, ahead of origin_, so time zero is the first
        // block that passes and not the first one captured.
        if (!delivering_.load() || cycle.input.empty() || !cycle.inputTime) return;
        // The first channel's buffer sets the frame count for the whole block; the other channels
        // are cut or padded to it.
        const auto frames = static_cast<std::uint32_t>(cycle.input[0].dataByteSize / sizeof(float));
        if (frames == 0) return;
        const double negotiated = stream_.formatRate.load();
        // The negotiated rate may differ from the bound one, which serves only until negotiation
        // has stored a value.
        const double rate = negotiated > 0 ? negotiated : rate_;
        const double time = cycle.inputTime->mSampleTime;
        if (origin_ < 0) origin_ = time;
        const std::int64_t sampleTime = std::llround(time - origin_);

        // A block of 10000 frames goes out as 8192 and then 1808, the second with a sample time
        // 8192 higher.
        for (std::uint32_t done = 0; done < frames;) {
            const std::uint32_t n = std::min(frames - done, kMaxBlockFrames);
            const std::int64_t at = sampleTime + done;
            block_[kFrames] = wordBits(n);
            block_[kChannels] = wordBits(channels_);
            // The 64-bit time is split into two words: 4294967298 travels as low 2, high 1.
            // Passing through unsigned keeps the bits of a negative time intact.
            block_[kTimeLow] = wordBits(static_cast<std::uint32_t>(static_cast<std::uint64_t>(at) & 0xFFFFFFFFu));
            block_[kTimeHigh] = wordBits(static_cast<std::uint32_t>(static_cast<std::uint64_t>(at) >> 32));
            // Stored as a plain value, unlike the other words; a float holds whole rates exactly
            // up to 16777216.
            block_[kRate] = static_cast<float>(rate);
            std::uint64_t host = 0;
            // A later piece's host time moves on by the frames before it: 8192 frames at 48000 Hz
            // add 170666667 ns. Without a valid time or rate it stays 0, meaning unknown.
            if (cycle.inputTime->hostTimeValid() && rate > 0)
                host = cycle.inputTime->mHostTime + static_cast<std::uint64_t>(std::llround(done * 1e9 / rate));
            block_[kHostLow] = wordBits(static_cast<std::uint32_t>(host & 0xFFFFFFFFu));
            block_[kHostHigh] = wordBits(static_cast<std::uint32_t>(host >> 32));
            for (std::uint32_t c = 0; c < channels_; ++c) {
                // Channels lie n frames apart, with n the length of this piece and not
                // kMaxBlockFrames; tapLoop() steps by the same distance.
                float* to = block_.data() + kHeaderWords + static_cast<std::size_t>(c) * n;
                const DeviceBuffer* from = c < cycle.input.size() ? &cycle.input[c] : nullptr;
                const auto have = from && from->data ? static_cast<std::uint32_t>(from->dataByteSize / sizeof(float)) : 0u;
                // Counts what this channel still has past the frames already sent. With 9000 of
                // 10000 frames present, the second piece copies 808 and the fill below silences
                // the other 1000. A missing channel becomes silence throughout.
                const std::uint32_t k = have > done ? std::min(n, have - done) : 0;
                if (k > 0) std::memcpy(to, from->data + done, k * sizeof(float));
                std::fill(to + k, to + n, 0.0f);
            }
            // Header and samples go in with a single write, because tapLoop() checks only for a
            // header before it reads both.
            const auto words = static_cast<std::int64_t>(kHeaderWords + static_cast<std::size_t>(channels_) * n);
            // A full ring drops the block whole; the next one's time shows the gap.
            if (ring_->availableForWriting() >= words) ring_->write(block_.data(), words);
            done += n;
        }
    }

    // Tap thread: hands every block in the ring to the tap.
    void tapLoop() {
        // Reused for each block, so the pointers given to the tap hold good only during the call;
        // a tap must copy what it wants to keep.
        std::vector<float> block(kHeaderWords + static_cast<std::size_t>(channels_) * kMaxBlockFrames);
        std::vector<const float*> pointers(channels_);
        for (;;) {
            while (ring_->availableForReading() >= static_cast<std::int64_t>(kHeaderWords)) {
                ring_->read(block.data(), kHeaderWords);
                const std::uint32_t frames = bitsWord(block[kFrames]);
                const std::uint32_t channels = bitsWord(block[kChannels]);
                ring_->read(block.data() + kHeaderWords, static_cast<std::int64_t>(frames) * channels);
                AudioTapBuffer buffer;
                for (std::uint32_t c = 0; c < channels; ++c)
                    pointers[c] = block.data() + kHeaderWords + static_cast<std::size_t>(c) * frames;
                buffer.channels = pointers.data();
                buffer.channelCount = channels;
                buffer.frames = frames;
                buffer.sampleRate = static_cast<double>(block[kRate]);
                buffer.sampleTime = static_cast<std::int64_t>(static_cast<std::uint64_t>(bitsWord(block[kTimeLow])) |
                                                              static_cast<std::uint64_t>(bitsWord(block[kTimeHigh]))
                                                                  << 32);
                const std::uint64_t host = static_cast<std::uint64_t>(bitsWord(block[kHostLow])) |
                                           static_cast<std::uint64_t>(bitsWord(block[kHostHigh])) << 32;
                if (host != 0) buffer.hostTime = host;
                // Held throughout the call, so a slow tap delays installTap and removeTap but not
                // the data thread, which goes on filling the ring.
                std::lock_guard lock(tapMutex_);
                if (tap_) tap_(buffer);
            }
            std::unique_lock lock(quitMutex_);
            if (quit_) return;
            // The data thread signals nobody, which spares it a lock, so new blocks are found by
            // polling; the signal only cuts the wait short on stop.
            quitSignal_.wait_for(lock, kTapPoll, [&] { return quit_; });
            // If blocks are left when the quit arrives during the wait, the loop goes round once
            // more to hand them over, then leaves at the check above.
            if (quit_ && ring_->availableForReading() < static_cast<std::int64_t>(kHeaderWords)) return;
        }
    }

    PipeWireGraph& graph_;
    AudioObjectID device_ = 0;
    std::string uid_;
    std::uint32_t channels_ = 1;
    double rate_ = 48000;
    bool running_ = false;

    // The capture stream; guarded by the loop lock, but for its data-thread side.
    PipeWireStream stream_;

    // The data thread's side; set up before the stream connects.
    std::unique_ptr<SPSCRingBuffer> ring_;
    std::vector<float> block_;
    // Written by the main thread and read by the data thread, hence atomic.
    std::atomic<bool> delivering_{false};
    double origin_ = -1;

    std::thread tapThread_;
    std::mutex quitMutex_;
    std::condition_variable quitSignal_;
    bool quit_ = false;
    std::mutex tapMutex_;
    AudioTapBlock tap_;
};

// ---------------------------------------------------------------------------

PipeWireAudioInput::PipeWireAudioInput(PipeWireAudioHardware& hardware, Executor& mainExecutor)
    : graph_(hardware.graph()), executor_(mainExecutor), listeners_(mainExecutor) {
    PipeWireGraph::Lock lock(graph_);
    // The graph has room for one listener table, so a second input object on the same graph would
    // take this one's place.
    graph_.inputListeners = &listeners_;
}

PipeWireAudioInput::~PipeWireAudioInput() {
    PipeWireGraph::Lock lock(graph_);
    // Cleared under the lock, so the graph is not left pointing at a table about to be destroyed.
    graph_.inputListeners = nullptr;
}

std::optional<AudioObjectID> PipeWireAudioInput::deviceWithUID(const std::string& uid) {
    PipeWireGraph::Lock lock(graph_);
    // Numbers in sourceOrder that liveSource does not resolve are skipped, here and in
    // inputDevices.
    for (AudioObjectID id : graph_.sourceOrder)
        if (PipeWireNode* n = graph_.liveSource(id); n && n->name == uid) return id;
    return std::nullopt;
}

AudioResult<std::vector<AudioObjectID>> PipeWireAudioInput::inputDevices() {
    PipeWireGraph::Lock lock(graph_);
    // Tells a failed connection apart from a working one that has no sources, which gives an empty
    // list and kOK.
    if (graph_.coreFailed) return {st::kIO, {}};
    std::vector<AudioObjectID> out;
    for (AudioObjectID id : graph_.sourceOrder)
        if (graph_.liveSource(id)) out.push_back(id);
    return {st::kOK, out};
}

AudioResult<std::vector<std::uint32_t>> PipeWireAudioInput::inputStreamChannels(AudioObjectID device) {
    PipeWireGraph::Lock lock(graph_);
    PipeWireNode* n = graph_.liveSource(device);
    if (!n) return {st::kNoDevice, {}};
    return {st::kOK, {n->channels}};
}

AudioResult<std::string> PipeWireAudioInput::deviceUID(AudioObjectID device) {
    PipeWireGraph::Lock lock(graph_);
    PipeWireNode* n = graph_.liveSource(device);
    if (!n) return {st::kNoDevice, {}};
    return {st::kOK, n->name};
}

AudioResult<std::string> PipeWireAudioInput::deviceName(AudioObjectID device) {
    PipeWireGraph::Lock lock(graph_);
    PipeWireNode* n = graph_.liveSource(device);
    if (!n) return {st::kNoDevice, {}};
    // A live node without a description is no data, not a missing device, so callers can tell the
    // two apart.
    if (n->description.empty()) return {st::kNoData, {}};
    return {st::kOK, n->description};
}

AudioResult<double> PipeWireAudioInput::nominalSampleRate(AudioObjectID device) {
    PipeWireGraph::Lock lock(graph_);
    PipeWireNode* n = graph_.liveSource(device);
    if (!n) return {st::kNoDevice, 0.0};
    const auto rate = nodeRate(*n);
    // Unlike bindDevice, no fallback to the graph's rate: the caller learns that the node states
    // none.
    if (!rate) return {st::kNoData, 0.0};
    return {st::kOK, *rate};
}

AudioResult<std::uint32_t> PipeWireAudioInput::transportType(AudioObjectID device) {
    PipeWireGraph::Lock lock(graph_);
    // The node is looked up only so that an unknown device still gives an error.
    if (!graph_.liveSource(device)) return {st::kNoDevice, 0};
    return {st::kOK, 0};
}

AudioResult<AudioListenerID> PipeWireAudioInput::addDeviceListListener(AudioListener listener) {
    if (!listener) return {st::kInvalid, 0};
    return {st::kOK, listeners_.add(AudioListenerTopic::DeviceList, 0, std::move(listener))};
}

AudioStatus PipeWireAudioInput::removeListener(AudioListenerID id) {
    return listeners_.remove(id) ? st::kOK : st::kInvalid;
}

void PipeWireAudioInput::requestPermission(std::function<void(bool granted)> answer) {
    // lifetime_ expires with this object, so an answer still queued at that time is dropped
    // instead of reaching a caller that may be gone too.
    std::weak_ptr<const char> alive = lifetime_;
    executor_.post([alive, answer = std::move(answer)] {
        if (!alive.expired() && answer) answer(true);
    });
}

// The engine refers to the graph and not to this object, so it is the graph that must outlive it.
std::unique_ptr<AudioRecordingEngine> PipeWireAudioInput::makeEngine() { return std::make_unique<Engine>(graph_); }

}  // namespace veltro
