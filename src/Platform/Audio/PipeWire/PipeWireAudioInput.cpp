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
#include "Platform/Text/NumberText.hpp"
#include "Platform/Audio/PipeWire/PipeWireAudioHardware.hpp"
#include "Platform/Audio/PipeWire/PipeWireGraph.hpp"
#include "Platform/Audio/PipeWire/PipeWireIncludes.hpp"
#include "Platform/Realtime/RealtimeThread.hpp"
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
constexpr std::size_t kFrames = 0, kChannels = 1, kTimeValid = 2, kTimeLow = 3, kTimeHigh = 4, kRate = 5;
constexpr std::size_t kHeaderWords = 6;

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

std::optional<double> nodeRate(const PipeWireNode& n) {
    if (n.rate > 0) return n.rate;
    if (n.formatRate > 0) return n.formatRate;
    return std::nullopt;
}

}  // namespace

// A recording engine: one capture stream of its own on the bound source.
class PipeWireAudioInput::Engine final : public AudioRecordingEngine {
public:
    explicit Engine(PipeWireGraph& graph) : graph_(graph) {}
    ~Engine() override {
        stop();
        PipeWireGraph::Lock lock(graph_);
        disconnect();
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    bool hasCaptureNode() const override { return true; }

    AudioStatus bindDevice(AudioObjectID device) override {
        if (running_) return st::kBusy;
        PipeWireGraph::Lock lock(graph_);
        PipeWireNode* n = graph_.liveSource(device);
        if (!n) return st::kNoDevice;
        disconnect();
        device_ = device;
        uid_ = n->name;
        channels_ = std::max<std::uint32_t>(1, n->channels);
        rate_ = nodeRate(*n).value_or(graph_.graphRate());
        negotiated_.reset();
        return st::kOK;
    }

    // Connects the stream, so that its format is negotiated; its blocks are dropped until start().
    void prepare() override {
        PipeWireGraph::Lock lock(graph_);
        if (stream_ || device_ == 0 || !graph_.liveSource(device_)) return;
        const auto ringSamples = static_cast<std::int64_t>(
            static_cast<double>(channels_) * (192000.0 * kRingSeconds) + static_cast<double>(kHeaderWords) * 512.0);
        if (!ring_ || ring_->capacity() < ringSamples) ring_ = std::make_unique<SPSCRingBuffer>(ringSamples);
        ring_->reset();
        block_.assign(kHeaderWords + static_cast<std::size_t>(channels_) * kMaxBlockFrames, 0.0f);
        connect();
    }

    AudioTapFormat inputFormat() override {
        PipeWireGraph::Lock lock(graph_);
        return negotiated_.value_or(AudioTapFormat{0, 0, AudioSampleFormat::Other, false});
    }

    AudioTapFormat outputFormat() override {
        if (device_ == 0) return AudioTapFormat{0, 0, AudioSampleFormat::Other, false};
        return AudioTapFormat{rate_, channels_, AudioSampleFormat::Float32, false};
    }

    void installTap(std::uint32_t framesPerBuffer, const AudioTapFormat& format, AudioTapBlock block) override {
        std::lock_guard lock(tapMutex_);
        if (tap_) throw AudioBackendException("TapAlreadyInstalled", std::string("A tap is already installed on bus 0"));
        if (device_ == 0 || framesPerBuffer == 0 || !block || format != outputFormat())
            throw AudioBackendException("FormatMismatch",
                                        std::string("The tap format does not match the input's capture format"));
        tap_ = std::move(block);
    }

    void removeTap() override {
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
            if (!n || !stream_) return failure;
            quit_ = false;
            tapThread_ = std::thread([this] { tapLoop(); });
            running_ = true;
            delivering_.store(true);
            const bool answered = graph_.waitFor([&] {
                return state_ == PW_STREAM_STATE_STREAMING || state_ == PW_STREAM_STATE_ERROR ||
                       state_ == PW_STREAM_STATE_UNCONNECTED || !n->present;
            });
            if (answered && state_ == PW_STREAM_STATE_STREAMING) return std::nullopt;
            Logger("PipeWireAudioInput")
                .error("Capture of " + uid_ + " did not start" + (error_.empty() ? "" : ": " + error_));
            if (n->present) {
                failure.code = st::kIO;
                failure.description = "The input device did not start" + (error_.empty() ? "" : ": " + error_);
            }
        }
        stop();
        return failure;
    }

    void stop() override {
        if (!running_) return;
        {
            PipeWireGraph::Lock lock(graph_);
            delivering_.store(false);
            // Disconnecting takes the stream off the data thread before it goes.
            disconnect();
        }
        {
            std::lock_guard lock(quitMutex_);
            quit_ = true;
        }
        quitSignal_.notify_all();
        tapThread_.join();
        running_ = false;
    }

private:
    // Lock held.
    void connect() {
        const std::string latency = numtext::integer(kRequestedFrames) + "/" + numtext::integer(std::llround(rate_));
        pw_properties* props = pw_properties_new(
            PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_TARGET_OBJECT, uid_.c_str(),
            PW_KEY_NODE_DONT_RECONNECT, "true", PW_KEY_NODE_LATENCY, latency.c_str(), PW_KEY_NODE_NAME,
            "veltro-dsp-microphone", PW_KEY_NODE_DESCRIPTION, "Veltro DSP microphone", nullptr);
        stream_ = pw_stream_new(graph_.core, "veltro-dsp-microphone", props);
        if (!stream_) return;
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = &Engine::onState;
            e.param_changed = &Engine::onParam;
            e.process = &Engine::onProcess;
            return e;
        }();
        pw_stream_add_listener(stream_, &listener_, &events, this);
        std::uint8_t storage[1024];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_F32P;
        info.channels = channels_;
        info.rate = static_cast<std::uint32_t>(std::llround(rate_));
        if (PipeWireNode* n = graph_.liveSource(device_); n && n->positions.size() == channels_) {
            for (std::uint32_t c = 0; c < channels_; ++c) info.position[c] = n->positions[c];
        } else if (channels_ == 1) {
            info.position[0] = SPA_AUDIO_CHANNEL_MONO;
        } else if (channels_ == 2) {
            info.position[0] = SPA_AUDIO_CHANNEL_FL;
            info.position[1] = SPA_AUDIO_CHANNEL_FR;
        } else {
            info.flags = SPA_AUDIO_FLAG_UNPOSITIONED;
        }
        const spa_pod* params[1] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
        state_ = PW_STREAM_STATE_CONNECTING;
        error_.clear();
        nextSample_ = -1;
        const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                        PW_STREAM_FLAG_RT_PROCESS);
        if (pw_stream_connect(stream_, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1) < 0) disconnect();
    }

    // Lock held.
    void disconnect() {
        if (!stream_) return;
        pw_stream_disconnect(stream_);
        spa_hook_remove(&listener_);
        pw_stream_destroy(stream_);
        stream_ = nullptr;
        state_ = PW_STREAM_STATE_UNCONNECTED;
        negotiated_.reset();
    }

    static void onState(void* data, pw_stream_state, pw_stream_state state, const char* message) noexcept {
        auto* e = static_cast<Engine*>(data);
        e->state_ = state;
        try {
            if (message) e->error_ = message;
        } catch (...) {
            e->state_ = PW_STREAM_STATE_ERROR;
        }
        pw_thread_loop_signal(e->graph_.loop, false);
    }

    static void onParam(void* data, std::uint32_t id, const spa_pod* param) noexcept {
        auto* e = static_cast<Engine*>(data);
        if (id != SPA_PARAM_Format) return;
        spa_audio_info_raw info{};
        if (!param || spa_format_audio_raw_parse(param, &info) < 0 || info.rate == 0 || info.channels == 0) {
            e->negotiated_.reset();
        } else {
            const bool planarFloat = info.format == SPA_AUDIO_FORMAT_F32P;
            e->negotiated_ = AudioTapFormat{static_cast<double>(info.rate), info.channels,
                                            planarFloat ? AudioSampleFormat::Float32 : AudioSampleFormat::Other,
                                            !planarFloat};
            e->streamRate_.store(static_cast<double>(info.rate));
        }
        pw_thread_loop_signal(e->graph_.loop, false);
    }

    // Data thread: copies the block into the ring, nothing else.
    static void onProcess(void* data) noexcept {
        auto* e = static_cast<Engine*>(data);
        pw_buffer* b = pw_stream_dequeue_buffer(e->stream_);
        if (!b) return;
        if (e->delivering_.load()) e->keep(*b->buffer);
        pw_stream_queue_buffer(e->stream_, b);
    }

    void keep(const spa_buffer& buf) noexcept {
        realtime::RealtimeScope scope;
        if (buf.n_datas == 0 || !buf.datas[0].chunk || !buf.datas[0].data) return;
        const spa_data& first = buf.datas[0];
        const std::uint32_t offset = std::min(first.chunk->offset, first.maxsize);
        const auto frames = static_cast<std::uint32_t>(std::min(first.chunk->size, first.maxsize - offset) / sizeof(float));
        if (frames == 0) return;
        const double rate = streamRate_.load() > 0 ? streamRate_.load() : rate_;

        // The graph's position, in frames at the stream's rate; a lost cycle shows as a jump.
        pw_time t{};
        std::optional<std::int64_t> position;
        if (pw_stream_get_time_n(stream_, &t, sizeof t) == 0 && t.rate.num > 0 && t.rate.denom > 0) {
            if (nextSample_ < 0) firstTicks_ = t.ticks;
            const double seconds = static_cast<double>(t.ticks - firstTicks_) * t.rate.num / t.rate.denom;
            position = std::llround(seconds * rate);
        }
        std::int64_t sampleTime = nextSample_ < 0 ? 0 : nextSample_;
        // Within half a block of the count the frames are continuous (a resampler varies block sizes).
        if (position && nextSample_ >= 0 && std::llabs(*position - nextSample_) > static_cast<std::int64_t>(frames / 2)) sampleTime = *position;

        for (std::uint32_t done = 0; done < frames;) {
            const std::uint32_t n = std::min(frames - done, kMaxBlockFrames);
            const std::int64_t at = sampleTime + done;
            block_[kFrames] = wordBits(n);
            block_[kChannels] = wordBits(channels_);
            block_[kTimeValid] = wordBits(position ? 1u : 0u);
            block_[kTimeLow] = wordBits(static_cast<std::uint32_t>(static_cast<std::uint64_t>(at) & 0xFFFFFFFFu));
            block_[kTimeHigh] = wordBits(static_cast<std::uint32_t>(static_cast<std::uint64_t>(at) >> 32));
            block_[kRate] = static_cast<float>(rate);
            for (std::uint32_t c = 0; c < channels_; ++c) {
                float* to = block_.data() + kHeaderWords + static_cast<std::size_t>(c) * n;
                const spa_data* d = c < buf.n_datas ? &buf.datas[c] : nullptr;
                if (d && d->data && d->chunk) {
                    const std::uint32_t o = std::min(d->chunk->offset, d->maxsize);
                    const auto have = static_cast<std::uint32_t>(std::min(d->chunk->size, d->maxsize - o) / sizeof(float));
                    const auto* from = reinterpret_cast<const float*>(static_cast<const std::uint8_t*>(d->data) + o);
                    const std::uint32_t k = have > done ? std::min(n, have - done) : 0;
                    std::memcpy(to, from + done, k * sizeof(float));
                    std::fill(to + k, to + n, 0.0f);
                } else {
                    std::fill(to, to + n, 0.0f);
                }
            }
            const auto words = static_cast<std::int64_t>(kHeaderWords + static_cast<std::size_t>(channels_) * n);
            // A full ring drops the block whole; the next one's time shows the gap.
            if (ring_->availableForWriting() >= words) ring_->write(block_.data(), words);
            done += n;
        }
        nextSample_ = sampleTime + frames;
    }

    // Tap thread: hands every block in the ring to the tap.
    void tapLoop() {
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
                if (bitsWord(block[kTimeValid]) != 0)
                    buffer.sampleTime = static_cast<std::int64_t>(static_cast<std::uint64_t>(bitsWord(block[kTimeLow])) |
                                                                  static_cast<std::uint64_t>(bitsWord(block[kTimeHigh]))
                                                                      << 32);
                std::lock_guard lock(tapMutex_);
                if (tap_) tap_(buffer);
            }
            std::unique_lock lock(quitMutex_);
            if (quit_) return;
            quitSignal_.wait_for(lock, kTapPoll, [&] { return quit_; });
            if (quit_ && ring_->availableForReading() < static_cast<std::int64_t>(kHeaderWords)) return;
        }
    }

    PipeWireGraph& graph_;
    AudioObjectID device_ = 0;
    std::string uid_;
    std::uint32_t channels_ = 1;
    double rate_ = 48000;
    bool running_ = false;

    // Guarded by the loop lock.
    pw_stream* stream_ = nullptr;
    spa_hook listener_{};
    pw_stream_state state_ = PW_STREAM_STATE_UNCONNECTED;
    std::string error_;
    std::optional<AudioTapFormat> negotiated_;

    // The data thread's side; set up before the stream connects.
    std::unique_ptr<SPSCRingBuffer> ring_;
    std::vector<float> block_;
    std::atomic<bool> delivering_{false};
    std::atomic<double> streamRate_{0};
    std::int64_t nextSample_ = -1;
    std::uint64_t firstTicks_ = 0;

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
    graph_.inputListeners = &listeners_;
}

PipeWireAudioInput::~PipeWireAudioInput() {
    PipeWireGraph::Lock lock(graph_);
    graph_.inputListeners = nullptr;
}

std::optional<AudioObjectID> PipeWireAudioInput::deviceWithUID(const std::string& uid) {
    PipeWireGraph::Lock lock(graph_);
    for (AudioObjectID id : graph_.sourceOrder)
        if (PipeWireNode* n = graph_.liveSource(id); n && n->name == uid) return id;
    return std::nullopt;
}

AudioResult<std::vector<AudioObjectID>> PipeWireAudioInput::inputDevices() {
    PipeWireGraph::Lock lock(graph_);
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
    if (n->description.empty()) return {st::kNoData, {}};
    return {st::kOK, n->description};
}

AudioResult<double> PipeWireAudioInput::nominalSampleRate(AudioObjectID device) {
    PipeWireGraph::Lock lock(graph_);
    PipeWireNode* n = graph_.liveSource(device);
    if (!n) return {st::kNoDevice, 0.0};
    const auto rate = nodeRate(*n);
    if (!rate) return {st::kNoData, 0.0};
    return {st::kOK, *rate};
}

AudioResult<std::uint32_t> PipeWireAudioInput::transportType(AudioObjectID device) {
    PipeWireGraph::Lock lock(graph_);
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
    std::weak_ptr<const char> alive = lifetime_;
    executor_.post([alive, answer = std::move(answer)] {
        if (!alive.expired() && answer) answer(true);
    });
}

std::unique_ptr<AudioRecordingEngine> PipeWireAudioInput::makeEngine() { return std::make_unique<Engine>(graph_); }

}  // namespace veltro
