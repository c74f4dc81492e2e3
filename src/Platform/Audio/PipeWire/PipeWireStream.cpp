/*
 * Runs one audio callback as a PipeWire stream: start() creates and connects it, onState and
 * onParam report its progress under the loop lock, and onProcess hands each buffer to the block on
 * the data thread. The loop side and the data thread meet in a few atomics: `running` lets blocks
 * through, and `epoch` shows whether a callback is inside. In each callback lostCycles() compares
 * graph positions first, then blockSampleTime() places the block on the sample line. teardown()
 * closes `running`, waits for a callback in progress and only then destroys the stream, so it can
 * be started again.
 */
#include "Platform/Audio/PipeWire/PipeWireStream.hpp"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "Platform/Core/ApplicationIdentity.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Audio/PipeWire/PipeWireGraph.hpp"
#include "Platform/Realtime/RealtimeThread.hpp"

namespace veltro {

namespace st = audiostatus;

namespace {

// Below the daemon's own data thread, as the desktop's real-time clients run.
constexpr int kDataThreadPriority = 83;

// Channel `c` of a planar buffer, at most `frames` long; no data when the buffer lacks it.
DeviceBuffer plane(const spa_buffer& buf, std::uint32_t c, std::uint32_t frames) noexcept {
    DeviceBuffer out{1, 0, nullptr};
    if (c >= buf.n_datas) return out;
    const spa_data& d = buf.datas[c];
    if (!d.data || !d.chunk) return out;
    // Offset and size are clamped to the mapped memory. With a maxsize of 4096, an offset of 1024
    // and a size of 4096 leave 3072 bytes.
    const std::uint32_t offset = std::min(d.chunk->offset, d.maxsize);
    const std::uint32_t size = std::min(d.chunk->size, d.maxsize - offset);
    out.data = reinterpret_cast<float*>(static_cast<std::uint8_t*>(d.data) + offset);
    // No channel offers more than the frame count taken from the first one; a shorter channel
    // stays shorter.
    out.dataByteSize = std::min(size, frames * static_cast<std::uint32_t>(sizeof(float)));
    return out;
}

// Nanoseconds on the monotonic clock, the one pw_time's `now` is also taken from, so host times
// from both can be compared.
std::int64_t monotonicNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

AudioStatus PipeWireStream::start(PipeWireNode& n, bool wait) {
    PipeWireGraph& g = *graph;
    // A microphone keeps the rate its caller set; other streams take the node's.
    const double nodeRate = source ? rate : g.nodeRate(n);
    rate = nodeRate;
    // At least one channel, because onProcess divides by the frame size computed from this.
    channels = std::max<std::uint32_t>(1, n.channels);
    // Sized here, before any callback can run, so that the data thread never has to allocate. The
    // cycle bookkeeping below is reset for the same reason at this point; framesDone is not, so
    // sample time carries on across a restart.
    planes.assign(source ? channels : 0, DeviceBuffer{});
    format.reset();
    formatRate.store(0);
    lastTicks = 0;
    lastAdvance = 0;
    blocksAhead = 0;
    repeated = false;
    lostBefore = false;
    const std::uint32_t frames = quantum ? *quantum : n.requestedFrames.value_or(g.clockSetting("clock.quantum", 1024));
    // Frames over rate, for example "1024/48000".
    const std::string latency = numtext::integer(frames) + "/" + numtext::integer(std::llround(nodeRate));
    const char* nodeName = source ? "veltro-dsp-microphone" : capture ? "veltro-dsp-capture" : "veltro-dsp-output";
    const std::string description = this->description();
    // The program's name, icon and role on every stream, so that mixers and patchbays group them.
    pw_properties* props = pw().propertiesNew(
        PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, capture ? "Capture" : "Playback", PW_KEY_MEDIA_ROLE, "DSP",
        PW_KEY_TARGET_OBJECT, n.name.c_str(), PW_KEY_NODE_DONT_RECONNECT, "true", PW_KEY_NODE_LATENCY,
        latency.c_str(), PW_KEY_NODE_NAME, nodeName, PW_KEY_NODE_DESCRIPTION, description.c_str(), PW_KEY_MEDIA_NAME,
        description.c_str(), PW_KEY_APP_NAME, kApplicationName, PW_KEY_APP_ICON_NAME, kApplicationIconName, nullptr);
    // Makes the capture attach to the sink's monitor instead of looking for a source.
    if (capture && !source) pw().propertiesSet(props, PW_KEY_STREAM_CAPTURE_SINK, "true");
    // The stream takes over the properties, also when creation fails, so they are not freed here.
    stream = pw().streamNew(g.core, nodeName, props);
    if (!stream) return st::kIO;
    // Static because the listener keeps a pointer to this table, not a copy.
    static const pw_stream_events events = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = &PipeWireStream::onState;
        e.param_changed = &PipeWireStream::onParam;
        e.process = &PipeWireStream::onProcess;
        return e;
    }();
    pw().streamAddListener(stream, &listener, &events, this);

    std::uint8_t storage[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    spa_audio_info_raw info{};
    // Planar for a microphone, interleaved otherwise; onProcess reads its buffers by the same
    // distinction.
    info.format = source ? SPA_AUDIO_FORMAT_F32P : SPA_AUDIO_FORMAT_F32;
    info.channels = channels;
    info.rate = static_cast<std::uint32_t>(std::llround(nodeRate));
    // The node's positions are used only when there is one for each channel. Otherwise stereo and
    // mono get their usual layout, and other counts are declared unpositioned.
    if (n.positions.size() == channels) {
        for (std::uint32_t c = 0; c < channels; ++c) info.position[c] = n.positions[c];
    } else if (channels == 2) {
        info.position[0] = SPA_AUDIO_CHANNEL_FL;
        info.position[1] = SPA_AUDIO_CHANNEL_FR;
    } else if (channels == 1) {
        info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    } else {
        info.flags = SPA_AUDIO_FLAG_UNPOSITIONED;
    }
    const spa_pod* params[1] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
    // Set before connecting: a leftover UNCONNECTED would make awaitStreaming() give up at once.
    state = PW_STREAM_STATE_CONNECTING;
    error.clear();
    // Opened before the connect, since callbacks may begin as soon as the graph links the stream.
    running.store(1);
    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                    PW_STREAM_FLAG_RT_PROCESS);
    // No node id is given, because the target is named by the PW_KEY_TARGET_OBJECT property.
    if (pw().streamConnect(stream, capture ? PW_DIRECTION_INPUT : PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) <
        0) {
        teardown();
        return st::kIO;
    }
    return wait ? awaitStreaming(n) : st::kOK;
}

AudioStatus PipeWireStream::awaitStreaming(PipeWireNode& n) {
    if (!stream) return st::kIO;
    // Failure, disconnection and the node's disappearance end the wait as well, so the state is
    // checked again afterwards.
    const bool streaming = graph->waitFor([&] {
        return state == PW_STREAM_STATE_STREAMING || state == PW_STREAM_STATE_ERROR ||
               state == PW_STREAM_STATE_UNCONNECTED || !n.present;
    });
    if (streaming && state == PW_STREAM_STATE_STREAMING) return st::kOK;
    Logger("PipeWireAudioHardware")
        .error("Stream to " + n.name + " did not start" + (error.empty() ? "" : ": " + error));
    // Read before teardown(), which may release the loop lock and let the node's state change.
    const bool gone = !n.present;
    teardown();
    return gone ? st::kNoDevice : st::kIO;
}

void PipeWireStream::teardown() {
    running.store(0);
    // The callback raises `epoch` before it reads `running`, and here `running` is cleared before
    // `epoch` is read. So either the callback shows up as an odd epoch, or it sees 0 and skips the
    // block. With an epoch of 7 the wait ends at 8; a callback entering later finds `running`
    // closed.
    const std::uint64_t e = epoch.load();
    if (e & 1u) {
        // The loop lock is released during the wait, so whatever the caller read under it may have
        // changed on return.
        pw().threadLoopUnlock(graph->loop);
        while (epoch.load() == e) std::this_thread::sleep_for(std::chrono::microseconds(20));
        pw().threadLoopLock(graph->loop);
    }
    if (stream) {
        // Disconnecting takes the stream off the data thread (and waits for it) before its hook goes.
        pw().streamDisconnect(stream);
        spa_hook_remove(&listener);
        pw().streamDestroy(stream);
        // A null stream makes a second teardown() harmless and turns setName() and setLatency()
        // away from the library.
        stream = nullptr;
    }
    state = PW_STREAM_STATE_UNCONNECTED;
    format.reset();
}

std::string PipeWireStream::description() const {
    const std::string program = kApplicationName;
    if (!name.empty()) return program + " \u2014 " + name;
    return program + (source ? " microphone" : capture ? " capture" : " output");
}

void PipeWireStream::setName(const std::string& streamName) {
    // Kept even without a stream, so the next start() uses it.
    name = streamName;
    if (!stream) return;
    const std::string text = description();
    const spa_dict_item items[] = {SPA_DICT_ITEM_INIT(PW_KEY_NODE_DESCRIPTION, text.c_str()),
                                   SPA_DICT_ITEM_INIT(PW_KEY_MEDIA_NAME, text.c_str())};
    const spa_dict dict = SPA_DICT_INIT(items, 2);
    pw().streamUpdateProperties(stream, &dict);
}

void PipeWireStream::setLatency(const std::string& latency) {
    // Nothing is remembered here: without a stream the request is dropped, and start() works out
    // its own latency.
    if (!stream) return;
    spa_dict_item item = SPA_DICT_ITEM_INIT(PW_KEY_NODE_LATENCY, latency.c_str());
    spa_dict dict = SPA_DICT_INIT(&item, 1);
    pw().streamUpdateProperties(stream, &dict);
}

void PipeWireStream::onState(void* data, pw_stream_state, pw_stream_state newState, const char* message) noexcept {
    auto* p = static_cast<PipeWireStream*>(data);
    p->state = newState;
    try {
        if (message) p->error = message;
    } catch (...) {
        // The message could not be kept: the stream counts as failed.
        p->state = PW_STREAM_STATE_ERROR;
    }
    // Wakes a thread waiting on the loop, such as awaitStreaming(), to look at the state again.
    pw().threadLoopSignal(p->graph->loop, false);
}

void PipeWireStream::onParam(void* data, std::uint32_t id, const spa_pod* param) noexcept {
    auto* p = static_cast<PipeWireStream*>(data);
    if (id != SPA_PARAM_Format) return;
    spa_audio_info_raw info{};
    // A null param means the format was withdrawn; one that cannot be parsed, or has no rate or
    // channels, is treated alike.
    if (!param || spa_format_audio_raw_parse(param, &info) < 0 || info.rate == 0 || info.channels == 0) {
        p->format.reset();
    } else {
        p->format = Format{static_cast<double>(info.rate), info.channels, info.format == SPA_AUDIO_FORMAT_F32P};
        // The data thread reads this atomic copy, since `format` itself is only guarded by the
        // loop lock.
        p->formatRate.store(static_cast<double>(info.rate));
    }
    pw().threadLoopSignal(p->graph->loop, false);
}

// A playback stream asked again within one cycle (it catches up after a
// stall) queues that block for the next cycle, which then passes without a
// callback: the cycles our queued blocks served are not lost.
std::uint32_t PipeWireStream::lostCycles(const pw_time& t) noexcept {
    std::uint32_t lost = 0;
    // Before the first measured cycle lastAdvance is 0, so the first callback is neither a repeat
    // nor a loss.
    repeated = lastAdvance > 0 && t.ticks == lastTicks;
    if (repeated && !capture) {
        ++blocksAhead;
        return 0;
    }
    if (lastAdvance > 0 && t.ticks > lastTicks) {
        // With a lastAdvance of 1024, a step of 3072 ticks is 3 cycles: 2 passed without a
        // callback, and if one block was queued ahead, 1 was lost.
        const double cycles = static_cast<double>(t.ticks - lastTicks) / lastAdvance;
        const long missed = std::lround(cycles - 1.0) - static_cast<long>(blocksAhead);
        // Up to one and a half cycles counts as jitter, not loss. The cap keeps the count within
        // its type after a huge jump.
        if (cycles > 1.5 && missed > 0) lost = static_cast<std::uint32_t>(std::min(missed, 1L << 20));
    }
    blocksAhead = 0;
    lastTicks = t.ticks;
    return lost;
}

std::optional<double> PipeWireStream::blockSampleTime(std::uint32_t frames, std::uint32_t xruns) noexcept {
    // True for the second capture call at the graph position where a loss was reported. lostBefore
    // is renewed right after, so one loss drops at most one block.
    const bool again = capture && lostBefore && repeated;
    lostBefore = xruns > 0;
    repeated = false;  // a callback without the graph's time leaves it unset
    if (again) return std::nullopt;
    // Lost cycles advance the sample time as they advanced the graph, so the
    // timeline sees the break however late or early the next cycle comes.
    framesDone += static_cast<std::uint64_t>(xruns) * lastFrames.load();
    const double start = static_cast<double>(framesDone);
    framesDone += frames;
    return start;
}

// Data thread: no allocation, lock, log or wait.
void PipeWireStream::onProcess(void* data) noexcept {
    auto* p = static_cast<PipeWireStream*>(data);
    pw_buffer* b = pw().streamDequeueBuffer(p->stream);
    if (!b) return;
    spa_buffer* buf = b->buffer;
    spa_data& d = buf->datas[0];
    const std::uint32_t stride = p->channels * static_cast<std::uint32_t>(sizeof(float));
    if (!d.data || !d.chunk) {
        // The buffer goes back even though it cannot be used, or the stream would run short of
        // buffers. This exit comes before `epoch` is touched, so its parity holds.
        pw().streamQueueBuffer(p->stream, b);
        return;
    }
    realtime::RealtimeScope scope;
    // The client library leaves its data thread at normal priority: raise it
    // once where the system allows, else stay as it is.
    static thread_local bool schedulingRequested = false;
    // The flag belongs to the thread, so streams sharing one data thread make the request once.
    if (!schedulingRequested) {
        schedulingRequested = true;
        realtime::requestRealtimeScheduling(kDataThreadPriority);
    }
    // Odd from here on. No return may come between this and the second increment, or teardown()
    // would wait forever.
    p->epoch.fetch_add(1);
    const bool running = p->running.load() == 1;
    pw_time t{};
    // Both halves of the rate must be positive because they are divided below. A stopped stream
    // asks for no time and so counts no losses.
    const bool haveTime = running && pw().streamGetTimeN(p->stream, &t, sizeof t) == 0 && t.rate.denom > 0 &&
                          t.rate.num > 0 && t.now > 0;
    const double rate = haveTime ? static_cast<double>(t.rate.denom) / static_cast<double>(t.rate.num) : p->rate;
    AudioTimeStamp now{};
    now.mHostTime = static_cast<std::uint64_t>(monotonicNow());
    now.mFlags = AudioTimeStamp::kHostTimeValid;
    AudioIOCycle cycle;
    cycle.now = &now;
    // Has to run before blockSampleTime(), which needs both the count and the `repeated` flag it
    // sets.
    if (haveTime) cycle.xruns = p->lostCycles(t);
    AudioTimeStamp stamp{};
    stamp.mFlags = AudioTimeStamp::kSampleTimeValid;
    DeviceBuffer db{};
    db.numberChannels = p->channels;

    std::uint32_t frames = 0;
    if (p->capture) {
        // A source's buffers hold one channel each; a monitor's, every channel interleaved.
        const std::uint32_t frameBytes = p->source ? static_cast<std::uint32_t>(sizeof(float)) : stride;
        const std::uint32_t offset = std::min(d.chunk->offset, d.maxsize);
        const std::uint32_t size = std::min(d.chunk->size, d.maxsize - offset);
        // 4096 bytes of one planar channel are 1024 frames, as are 8192 bytes of interleaved
        // stereo.
        frames = size / frameBytes;
        const auto start = p->blockSampleTime(frames, cycle.xruns);
        stamp.mSampleTime = start.value_or(0.0);
        if (haveTime) {
            // The block's first frame was presented at the captured node `delay` before this cycle.
            const double ahead = static_cast<double>(t.delay) + static_cast<double>(t.buffered);
            // A delay of 480 frames at 48000 puts the host time 10 ms before the cycle.
            stamp.mHostTime = static_cast<std::uint64_t>(t.now - std::llround(ahead * 1e9 / rate));
            stamp.mFlags |= AudioTimeStamp::kHostTimeValid;
        }
        if (p->source) {
            for (std::uint32_t c = 0; c < p->planes.size(); ++c) p->planes[c] = plane(*buf, c, frames);
            cycle.input = std::span<const DeviceBuffer>(p->planes.data(), p->planes.size());
        } else {
            db.data = reinterpret_cast<float*>(static_cast<std::uint8_t*>(d.data) + offset);
            db.dataByteSize = frames * stride;
            cycle.input = std::span<const DeviceBuffer>(&db, 1);
        }
        // Without a start time the block is a dropped repeat, and its data is not passed on.
        if (running && frames > 0 && start) {
            cycle.inputTime = &stamp;
            p->block(cycle);
        }
    } else {
        // The buffer's capacity, reduced to what the graph requests; a request of 0 sets no limit.
        frames = d.maxsize / stride;
        if (b->requested > 0) frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, b->requested));
        stamp.mSampleTime = p->blockSampleTime(frames, cycle.xruns).value_or(0.0);
        // Silence first, so a stopped stream, or samples the block leaves unwritten, play as
        // zeros.
        std::memset(d.data, 0, static_cast<std::size_t>(frames) * stride);
        if (haveTime) {
            // Frames ahead of ours: the graph delay down to the device, the resampler, queued
            // buffers, and this cycle's (a filled buffer reaches the device one cycle later).
            // A second block in one cycle waits behind the first, which the stream holds apart from its queue.
            const double first = p->blocksAhead > 0 ? static_cast<double>(p->lastFrames.load()) : 0.0;
            const double ahead = static_cast<double>(t.delay) + static_cast<double>(t.buffered) +
                                 static_cast<double>(t.queued) + first + static_cast<double>(frames);
            // With a delay of 256, nothing buffered or queued and a block of 1024, the first frame
            // is due 1280 frames after `now`, about 26.7 ms at 48000.
            stamp.mHostTime = static_cast<std::uint64_t>(t.now + std::llround(ahead * 1e9 / rate));
            stamp.mFlags |= AudioTimeStamp::kHostTimeValid;
        }
        db.data = static_cast<float*>(d.data);
        db.dataByteSize = frames * stride;
        if (running && frames > 0) {
            cycle.output = std::span<DeviceBuffer>(&db, 1);
            cycle.outputTime = &stamp;
            p->block(cycle);
        }
        // Filled in even when the block did not run, so that the silence is played as a full
        // cycle.
        d.chunk->offset = 0;
        d.chunk->stride = static_cast<std::int32_t>(stride);
        d.chunk->size = frames * stride;
        b->size = frames;
    }
    // Converts stream frames to graph ticks: 512 frames at 24000 move a 48000 graph by 1024. The
    // next lostCycles() measures against this.
    if (haveTime) p->lastAdvance = static_cast<double>(frames) * rate / p->rate;
    p->lastFrames.store(frames);
    // Even again: teardown() may go on now, and its disconnect still waits for the queueing below.
    p->epoch.fetch_add(1);
    pw().streamQueueBuffer(p->stream, b);
}

}  // namespace veltro
