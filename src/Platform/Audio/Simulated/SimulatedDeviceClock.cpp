/*
 * Runs the I/O cycles of simulated devices, with runCycle as the core that two drivers share. In
 * virtual timing scheduleVirtual books one executor timer per cycle and books the next when it
 * fires; otherwise threadLoop runs cycles on the device's own thread and sleeps between them. Each
 * cycle takes its sample time and the next deadline from an epoch plus a cycle count, and a change
 * of configGen starts a new epoch. Within a cycle, capture buffers are filled, running slots are
 * called, and their output is mixed and handed to the recorder and the observers.
 */
#include "Platform/Audio/Simulated/SimulatedDeviceClock.hpp"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <chrono>
#include <cmath>
#include <thread>

#include "Platform/Async/Clock.hpp"
#include "Platform/Core/Logger.hpp"
#include "Platform/Async/ManualExecutor.hpp"
#include "Platform/Realtime/RealtimeThread.hpp"
#include "Platform/Audio/Simulated/SimulatedDevice.hpp"
#include "Platform/Audio/Simulated/SimulatedSignal.hpp"

namespace veltro {

namespace {

// One xorshift step per call. The state must not be zero, because shifts and XORs of zero stay
// zero.
double nextJitter(std::uint64_t& state, double amount) {
    // Written as a negated test so that a NaN amount also means no jitter. The state does not
    // advance here.
    if (!(amount > 0)) return 0.0;
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // The top 53 bits scaled by 2^-53 give u in [0, 1), so the result lies in [-amount, amount).
    // With u = 0.75 and amount 0.001 it is +0.0005.
    const double u = static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
    return (2.0 * u - 1.0) * amount;
}

}  // namespace

void SimulatedDeviceClock::start(SimulatedDevice& d) {
    d.clockRunning = true;
    d.configGen.fetch_add(1);  // the first cycle re-bases the clock at its own time
    if (manual_) {
        scheduleVirtual(d, clock_.monotonicNanos());
    } else {
        // Cleared before the thread exists, or a restarted device would see the old quit flag and
        // leave its loop at once.
        d.quit.store(false);
        d.thread = std::thread([this, &d] { threadLoop(d); });
    }
}

void SimulatedDeviceClock::stop(SimulatedDevice& d) {
    if (!d.clockRunning) return;
    // Cleared first, so that a stop from inside a virtual cycle works: the timer is already 0
    // then, and the callback sees the false flag and books nothing more.
    d.clockRunning = false;
    if (manual_) {
        if (d.timer) manual_->cancel(d.timer);
        d.timer = 0;
    } else {
        // The loop reads quit only between cycles, so the join waits out the current cycle and its
        // sleep. A callback on the device's own thread cannot call this, since a thread cannot
        // join itself.
        d.quit.store(true);
        if (d.thread.joinable()) d.thread.join();
    }
}

void SimulatedDeviceClock::waitOutsideCycle(SimulatedDevice& d) {
    if (manual_ || !d.thread.joinable()) return;
    // Waits for the epoch to differ from the odd value seen, not for it to be even. A new cycle
    // may have begun by then, but the one that was running is over, and the short even gap cannot
    // be missed.
    const std::uint64_t e = d.cycleEpoch.load();
    if ((e & 1u) == 0) return;
    while (d.cycleEpoch.load() == e) std::this_thread::sleep_for(std::chrono::microseconds(20));
}

void SimulatedDeviceClock::scheduleVirtual(SimulatedDevice& d, std::int64_t at) {
    d.timer = manual_->scheduleAt(
        at,
        [this, &d, at] {
            // This timer has fired, so a stop during the cycle must not cancel it.
            d.timer = 0;
            const std::int64_t next = runCycle(d, at);
            if (d.clockRunning) scheduleVirtual(d, next);
        },
        ManualExecutor::Lane::Realtime);
}

void SimulatedDeviceClock::threadLoop(SimulatedDevice& d) {
    std::int64_t t = clock_.monotonicNanos();
    while (!d.quit.load(std::memory_order_acquire)) {
        const std::int64_t next = runCycle(d, t);
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(next / 1'000'000'000);
        ts.tv_nsec = static_cast<long>(next % 1'000'000'000);
        int rc = 0;
        // The deadline is absolute, so a sleep cut short by a signal is simply repeated. The call
        // returns its error number instead of setting errno.
        while ((rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr)) == EINTR) {
        }
        if (rc != 0) {
            // An unusable deadline (a device rate without a period): the clock stops here.
            Logger("SimulatedAudioHardware")
                .error("Device '" + d.spec.uid + "' clock stopped: cannot sleep until its next cycle (" +
                       std::strerror(rc) + ")");
            return;
        }
        t = next;
    }
}

std::int64_t SimulatedDeviceClock::runCycle(SimulatedDevice& d, std::int64_t now) {
    const std::uint64_t gen = d.configGen.load();
    // Rate and buffer size are latched here and hold until configGen changes again. The sample
    // count carries on: a switch from 512 to 256 frames at sample 5120 restarts at cycle 0 with
    // epochSample 5120.
    if (gen != d.seenGen) {
        d.seenGen = gen;
        d.runRate = d.nominalRate.load() * (1.0 + d.spec.driftPpm * 1e-6);
        d.runFrames = d.effectiveFrames();
        d.epochNanos = now;
        d.epochSample = d.nextSample;
        d.cycle = 0;
    }
    const std::uint32_t frames = d.runFrames;
    const double period = 1.0 / d.runRate;
    const double sampleTime = d.epochSample + static_cast<double>(d.cycle) * frames;

    bool losing = false;
    if (std::uint32_t lose = d.cyclesToLose.load(std::memory_order_relaxed); lose > 0) {
        // If another thread changes the count in between, the exchange fails and this cycle runs
        // normally.
        losing = d.cyclesToLose.compare_exchange_strong(lose, lose - 1);
        if (losing) ++d.lostCycles;
    }
    // A dead or stalled device skips the I/O, but the cycle count below still advances, so its
    // sample time moves on.
    if (d.alive.load(std::memory_order_relaxed) && !d.stalled.load(std::memory_order_relaxed)) {
        realtime::RealtimeScope realtimeScope;
        d.cycleEpoch.fetch_add(1);  // odd: inside a cycle
        const double nominal = d.nominalRate.load(std::memory_order_relaxed);
        std::uint32_t flags = AudioTimeStamp::kSampleTimeValid | AudioTimeStamp::kHostTimeValid;
        if (d.spec.rateScalarValid) flags |= AudioTimeStamp::kRateScalarValid;
        const double scalar = d.runRate / nominal;
        // A time before the clock's origin has no host time.
        const auto stamp = [&](double offsetSeconds) {
            const double j = nextJitter(d.rng, d.spec.jitterSeconds);
            const std::int64_t t = now + std::llround((offsetSeconds + j) * 1e9);
            return t > 0 && d.spec.hostTimeValid ? AudioTimeStamp{sampleTime, static_cast<std::uint64_t>(t), scalar, flags}
                         : AudioTimeStamp{sampleTime, 0, scalar, flags & ~AudioTimeStamp::kHostTimeValid};
        };
        // The cycle's own time carries no jitter. Clamping at 0 keeps a negative time from
        // wrapping to a huge unsigned one.
        const AudioTimeStamp nowTs{sampleTime, static_cast<std::uint64_t>(std::max<std::int64_t>(now, 0)), scalar,
                                   flags};
        // Output lies one buffer plus the safety offset ahead, input one buffer back: 512 frames
        // at 48000 Hz without an offset give about +10.67 ms and -10.67 ms. The output stamp draws
        // its jitter first, so swapping these lines changes a seeded run.
        const AudioTimeStamp outTs = stamp((frames + d.spec.safetyOffsetFrames) * period);
        const AudioTimeStamp inTs = stamp(-static_cast<double>(frames) * period);

        AudioIOCycle cycle;
        cycle.now = &nowTs;
        if (!losing) {
            // Losses add up until a cycle gets through: after three lost in a row, the next one
            // reports 3.
            cycle.xruns = d.lostCycles;
            d.lostCycles = 0;
        }
        if (d.isCapture) {
            const SimulatedSignal* signal = captureSignal_.load(std::memory_order_acquire);
            if (d.planarInput) {
                for (std::uint32_t c = 0; c < d.inputChannels; ++c) {
                    DeviceBuffer& b = d.inBuffers[c];
                    b.dataByteSize = static_cast<std::uint32_t>(frames * sizeof(float));
                    if (b.data == nullptr) continue;
                    for (std::uint32_t i = 0; i < frames; ++i)
                        b.data[i] = signal ? signal->sample(static_cast<std::int64_t>(sampleTime) + i, c, nominal) : 0.0f;
                }
            } else {
                const std::size_t n = static_cast<std::size_t>(frames) * d.inputChannels;
                if (d.inBuffers[0].data != nullptr) {
                    if (signal) {
                        signal->render(static_cast<std::int64_t>(sampleTime), d.input.data(), frames,
                                       d.inputChannels, nominal);
                    } else {
                        std::fill_n(d.input.data(), n, 0.0f);
                    }
                }
                d.inBuffers[0].dataByteSize = static_cast<std::uint32_t>(n * sizeof(float));
            }
            cycle.input = std::span<const DeviceBuffer>(d.inBuffers);
            cycle.inputTime = &inTs;
        }
        cycle.outputTime = &outTs;

        const std::size_t ch = d.outputChannels;
        std::fill_n(d.mix.data(), static_cast<std::size_t>(frames) * ch, 0.0f);
        bool ran = false;
        for (auto& slot : d.slots) {
            if (slot.state.load() != SimulatedDevice::Running) continue;
            // A lost cycle plays silence, as a server does that ran the cycle without the stream.
            if (losing) {
                ran = true;
                continue;
            }
            for (std::size_t s = 0; s < slot.buffers.size(); ++s) {
                auto& b = slot.buffers[s];
                // Buffers are cleared every cycle, so a block that writes nothing plays silence
                // and not its previous samples.
                b.dataByteSize = static_cast<std::uint32_t>(frames * b.numberChannels * sizeof(float));
                std::fill_n(b.data, static_cast<std::size_t>(frames) * b.numberChannels, 0.0f);
            }
            cycle.output = std::span<DeviceBuffer>(slot.buffers);
            slot.block(cycle);
            ran = true;
            for (std::size_t s = 0; s < slot.buffers.size(); ++s) {
                const auto& b = slot.buffers[s];
                // Maps a stream's channel into the device's interleaved frame. With 4 device
                // channels and streamStart 2, channel 0 of frame 3 lands at 3 * 4 + 2 = 14.
                const std::size_t start = d.streamStart[s];
                for (std::uint32_t i = 0; i < frames; ++i)
                    for (std::uint32_t c = 0; c < b.numberChannels; ++c)
                        d.mix[i * ch + start + c] += b.data[static_cast<std::size_t>(i) * b.numberChannels + c];
            }
        }
        if (ran) {
            // A lost cycle is left out of the callback count, yet its silence still reaches the
            // recorder and observers.
            if (!losing) d.callbacks.fetch_add(1, std::memory_order_relaxed);
            d.lastSampleTime.store(sampleTime, std::memory_order_relaxed);
            if (d.recorder.enabled() && ch > 0)
                d.recorder.record(d.mix.data(), frames, d.outputChannels,
                                  SimulatedRecordedBlock{0, 0, sampleTime, outTs.mHostTime, period});
            if (ch > 0) {
                const SimulatedOutputBlock block{d.id,          d.spec.uid, d.mix.data(),    frames,
                                                 d.outputChannels, sampleTime, outTs.mHostTime, period,
                                                 nominal,        d.channelLatency.data()};
                for (const auto& o : observers_)
                    if (SimulatedOutputObserver* observer = o.load(std::memory_order_acquire))
                        observer->outputBlock(block);
            }
        }
        d.cycleEpoch.fetch_add(1);  // even: outside
    }

    ++d.cycle;
    d.nextSample = d.epochSample + static_cast<double>(d.cycle) * frames;
    // Counted from the epoch so that rounding does not add up: 512 frames at 48000 Hz put cycle 3
    // at 32,000,000 ns, where summing rounded periods would give 32,000,001.
    return d.epochNanos + std::llround(static_cast<double>(d.cycle) * frames * period * 1e9);
}

}  // namespace veltro
