#pragma once
// An independent PipeWire client for the real-audio tests: plays a signal into
// a sink (or the default sink) and records sink monitors, with every block's
// time on CLOCK_MONOTONIC from pw_stream_get_time_n, all in one process so
// that played and recorded times share one clock.

#include <time.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Audio/PipeWire/PipeWireIncludes.hpp"
#include "Platform/Realtime/RealtimeThread.hpp"

namespace veltro::testing {

class PipeWireProbe {
public:
    static constexpr std::uint32_t kChannels = 2;
    static constexpr std::uint32_t kRate = 48000;

    struct Block {
        std::uint64_t frame = 0;   // index of its first frame in the recording or signal
        std::int64_t hostNs = 0;   // when that frame was (or will be) presented at the sink
    };

    class Stream {
    public:
        // Frames recorded so far (recorders) or played so far (players).
        std::uint64_t frames() const { return frames_.load(); }
        std::vector<float> samples() const {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(frames_.load(), capacity_));
            return std::vector<float>(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(n * kChannels));
        }
        std::vector<Block> blocks() const {
            const std::size_t n = std::min<std::size_t>(blockCount_.load(), blocks_.size());
            return std::vector<Block>(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(n));
        }
        // Host time of a frame, from the block that holds it.
        std::optional<double> hostSecondsOfFrame(double frame) const {
            const auto list = blocks();
            for (std::size_t i = list.size(); i-- > 0;)
                if (static_cast<double>(list[i].frame) <= frame)
                    return static_cast<double>(list[i].hostNs) * 1e-9 + (frame - static_cast<double>(list[i].frame)) / kRate;
            return std::nullopt;
        }
        bool streaming() const { return streaming_.load(); }
        // Graph cycles that passed without this stream while it played or recorded
        // (the graph position moved by more than one cycle between two callbacks),
        // or in which a recorder was handed an empty buffer.
        std::uint64_t lostCycles() const { return lostCycles_.load(); }
        // Of those, the cycles in which it was called with no buffer or an empty one.
        std::uint64_t emptyCycles() const { return emptyCycles_.load(); }
        // The latest its callback was entered after its cycle began, in seconds.
        double latestWakeUp() const { return static_cast<double>(latestWakeUpNs_.load()) * 1e-9; }

    private:
        friend class PipeWireProbe;
        pw_stream* stream = nullptr;
        spa_hook listener{};
        bool capture = false;
        std::vector<float> data_;
        std::size_t capacity_ = 0;  // frames
        std::vector<Block> blocks_;
        std::atomic<std::size_t> blockCount_{0};
        std::atomic<std::uint64_t> frames_{0};
        std::atomic<bool> streaming_{false};
        std::atomic<bool> armed_{false};
        std::atomic<std::uint64_t> lostCycles_{0};
        std::atomic<std::uint64_t> emptyCycles_{0};
        std::atomic<std::int64_t> latestWakeUpNs_{0};
        std::uint64_t lastTicks_ = 0;   // data thread
        std::uint32_t lastFrames_ = 0;  // data thread
    };

    explicit PipeWireProbe(std::uint32_t latencyFrames = 256) : latency_(std::to_string(latencyFrames) + "/48000") {
        pw_init(nullptr, nullptr);
        loop_ = pw_thread_loop_new("probe", nullptr);
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        pw_thread_loop_start(loop_);
        pw_thread_loop_lock(loop_);
        core_ = pw_context_connect(context_, nullptr, 0);
        pw_thread_loop_unlock(loop_);
    }

    ~PipeWireProbe() {
        pw_thread_loop_lock(loop_);
        for (auto& s : streams_) {
            if (!s->stream) continue;
            pw_stream_disconnect(s->stream);  // off the data thread before the hook goes
            spa_hook_remove(&s->listener);
            pw_stream_destroy(s->stream);
        }
        if (core_) pw_core_disconnect(core_);
        pw_thread_loop_unlock(loop_);
        pw_thread_loop_stop(loop_);
        pw_context_destroy(context_);
        pw_thread_loop_destroy(loop_);
    }

    bool connected() const { return core_ != nullptr; }

    // Records the monitor of the sink named `sink` for up to `seconds`.
    Stream& record(const std::string& sink, double seconds) {
        auto& s = add(true, static_cast<std::size_t>(seconds * kRate));
        connect(s, sink);
        return s;
    }

    // Plays `signal` (interleaved stereo) once `start(...)` is called; silence before and after.
    Stream& player(const std::string& sink, std::vector<float> signal) {
        auto& s = add(false, signal.size() / kChannels);
        std::copy(signal.begin(), signal.end(), s.data_.begin());
        connect(s, sink);
        return s;
    }
    static void start(Stream& s) { s.armed_.store(true); }

private:
    Stream& add(bool capture, std::size_t frames) {
        auto s = std::make_unique<Stream>();
        s->capture = capture;
        s->capacity_ = frames;
        s->data_.assign(frames * kChannels, 0.0f);
        s->blocks_.assign(frames / 16 + 64, Block{});
        streams_.push_back(std::move(s));
        return *streams_.back();
    }

    void connect(Stream& s, const std::string& target) {
        pw_thread_loop_lock(loop_);
        pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY,
                                                 s.capture ? "Capture" : "Playback", PW_KEY_NODE_LATENCY, latency_.c_str(),
                                                 PW_KEY_APP_NAME, "veltro-test-probe", nullptr);
        if (!target.empty()) {
            pw_properties_set(props, PW_KEY_TARGET_OBJECT, target.c_str());
            pw_properties_set(props, PW_KEY_NODE_DONT_RECONNECT, "true");
        }
        if (s.capture) pw_properties_set(props, PW_KEY_STREAM_CAPTURE_SINK, "true");
        s.stream = pw_stream_new(core_, s.capture ? "probe-record" : "probe-play", props);
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = [](void* data, pw_stream_state, pw_stream_state state, const char*) {
                static_cast<Stream*>(data)->streaming_.store(state == PW_STREAM_STATE_STREAMING);
            };
            e.process = &PipeWireProbe::process;
            return e;
        }();
        pw_stream_add_listener(s.stream, &s.listener, &events, &s);
        std::uint8_t storage[512];
        spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_F32;
        info.channels = kChannels;
        info.rate = kRate;
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
        const spa_pod* params[1] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
        pw_stream_connect(s.stream, s.capture ? PW_DIRECTION_INPUT : PW_DIRECTION_OUTPUT, PW_ID_ANY,
                          static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                       PW_STREAM_FLAG_RT_PROCESS),
                          params, 1);
        pw_thread_loop_unlock(loop_);
    }

    static void process(void* data) {
        auto& s = *static_cast<Stream*>(data);
        // The probe stands for the desktop's other players and recorders: real-time where allowed.
        static thread_local bool schedulingRequested = false;
        if (!schedulingRequested) schedulingRequested = true, realtime::requestRealtimeScheduling(83);
        const std::uint64_t done = s.frames_.load();
        const bool active = s.capture ? done > 0 && done < s.capacity_ : s.armed_.load() && done < s.capacity_;
        // A callback without a buffer leaves lastTicks_ behind: the next one counts its cycle as lost.
        pw_buffer* b = pw_stream_dequeue_buffer(s.stream);
        if (!b) {
            if (active) s.emptyCycles_.fetch_add(1);
            return;
        }
        spa_data& d = b->buffer->datas[0];
        if (!d.data || !d.chunk) {
            if (active) s.emptyCycles_.fetch_add(1);
            pw_stream_queue_buffer(s.stream, b);
            return;
        }
        constexpr std::uint32_t stride = kChannels * sizeof(float);
        pw_time t{};
        pw_stream_get_time_n(s.stream, &t, sizeof t);
        const double rate = t.rate.num > 0 && t.rate.denom > 0 ? double(t.rate.denom) / t.rate.num : kRate;
        if (active && t.now > 0) {
            timespec ts{};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            const std::int64_t late = std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec - t.now;
            if (late > s.latestWakeUpNs_.load()) s.latestWakeUpNs_.store(late);
        }
        if (active && s.lastTicks_ > 0 && s.lastFrames_ > 0 && t.ticks > s.lastTicks_) {
            const double cycles = double(t.ticks - s.lastTicks_) / s.lastFrames_;
            if (cycles > 1.5) s.lostCycles_.fetch_add(static_cast<std::uint64_t>(std::llround(cycles - 1.0)));
        }
        s.lastTicks_ = t.ticks;
        if (s.capture) {
            const std::uint32_t offset = std::min(d.chunk->offset, d.maxsize);
            const std::uint32_t frames = std::min(d.chunk->size, d.maxsize - offset) / stride;
            if (frames == 0 && active) s.emptyCycles_.fetch_add(1), s.lostCycles_.fetch_add(1);
            const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(frames, s.capacity_ - std::min(done, std::uint64_t(s.capacity_))));
            if (keep > 0) {
                std::memcpy(&s.data_[done * kChannels], static_cast<std::uint8_t*>(d.data) + offset, keep * stride);
                note(s, done, t.now - std::llround((double(t.delay) + double(t.buffered)) * 1e9 / rate));
                s.frames_.store(done + keep);
            }
            if (frames > 0) s.lastFrames_ = frames;
        } else {
            std::uint32_t frames = d.maxsize / stride;
            if (b->requested > 0) frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, b->requested));
            std::memset(d.data, 0, frames * stride);
            if (s.armed_.load() && done < s.capacity_) {
                const std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(frames, s.capacity_ - done));
                std::memcpy(d.data, &s.data_[done * kChannels], keep * stride);
                // A playback stream's buffer reaches the sink one cycle after it is filled.
                note(s, done,
                     t.now + std::llround((double(t.delay) + double(t.buffered) + double(t.queued) + frames) * 1e9 /
                                          rate));
                s.frames_.store(done + keep);
            }
            d.chunk->offset = 0;
            d.chunk->stride = stride;
            d.chunk->size = frames * stride;
            b->size = frames;
            s.lastFrames_ = frames;
        }
        pw_stream_queue_buffer(s.stream, b);
    }

    static void note(Stream& s, std::uint64_t frame, std::int64_t hostNs) {
        const std::size_t i = s.blockCount_.load();
        if (i >= s.blocks_.size()) return;
        s.blocks_[i] = Block{frame, hostNs};
        s.blockCount_.store(i + 1);
    }

    std::string latency_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    std::vector<std::unique_ptr<Stream>> streams_;
};

// Where `pattern` (mono) best matches channel `channel` of an interleaved
// stereo recording: the frame offset (with a parabolic sub-frame refinement)
// and the normalised correlation there (negative for an inverted copy).
struct Match {
    double frame = 0;
    double correlation = 0;
    double gain = 0;  // least-squares scale of the pattern at that offset
};

inline Match findPattern(const std::vector<float>& recording, std::uint32_t channels, std::uint32_t channel,
                         const std::vector<float>& pattern) {
    const std::size_t frames = recording.size() / channels;
    Match best;
    if (frames < pattern.size()) return best;
    double patternEnergy = 0;
    for (float p : pattern) patternEnergy += double(p) * double(p);
    std::vector<double> score(frames - pattern.size() + 1, 0.0);
    std::size_t bestAt = 0;
    double bestAbs = -1;
    for (std::size_t k = 0; k < score.size(); ++k) {
        double dot = 0, energy = 0;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            const double x = recording[(k + i) * channels + channel];
            dot += x * double(pattern[i]);
            energy += x * x;
        }
        const double c = (energy > 0 && patternEnergy > 0) ? dot / std::sqrt(energy * patternEnergy) : 0.0;
        score[k] = dot;
        if (std::fabs(c) > bestAbs) {
            bestAbs = std::fabs(c);
            bestAt = k;
            best.correlation = c;
            best.gain = patternEnergy > 0 ? dot / patternEnergy : 0.0;
        }
    }
    double refine = 0;
    if (bestAt > 0 && bestAt + 1 < score.size()) {
        const double a = std::fabs(score[bestAt - 1]), b = std::fabs(score[bestAt]), c = std::fabs(score[bestAt + 1]);
        const double denom = a - 2 * b + c;
        if (denom < 0) refine = 0.5 * (a - c) / denom;
    }
    best.frame = static_cast<double>(bestAt) + refine;
    return best;
}

// A band-limited noise burst: a distinct, sharp correlation peak.
inline std::vector<float> noiseBurst(std::size_t frames, float amplitude, std::uint32_t seed = 7) {
    std::vector<float> out(frames);
    std::uint32_t x = seed;
    for (auto& v : out) {
        x = x * 1664525u + 1013904223u;
        v = amplitude * (static_cast<float>(x >> 8) / 8388608.0f - 1.0f);
    }
    return out;
}

// Noise kept well below the Nyquist frequency (zero-phase one-pole low-pass,
// about 4 kHz), so that resampling on the way passes it unchanged.
inline std::vector<float> smoothNoiseBurst(std::size_t frames, float amplitude, std::uint32_t seed = 7) {
    auto x = noiseBurst(frames, 1.0f, seed);
    const float a = 0.6f;
    for (int pass = 0; pass < 2; ++pass) {
        float y = 0;
        for (auto& v : x) v = y = a * y + (1 - a) * v;
        y = 0;
        for (auto it = x.rbegin(); it != x.rend(); ++it) *it = y = a * y + (1 - a) * *it;
    }
    float peak = 0;
    for (float v : x) peak = std::max(peak, std::fabs(v));
    for (auto& v : x) v *= amplitude / peak;
    return x;
}

}  // namespace veltro::testing
