/*
 * Copies each block a device plays into a fixed sample buffer and block table, then unrolls both
 * into a recording whose frames can be turned into host times. The writer keeps running totals
 * that grow across blocks, and a position in either store is its total modulo the store's size.
 * The reader derives the oldest frame still held from the same totals and shifts the blocks so
 * that this frame becomes index 0.
 */
#include "Platform/Audio/Simulated/SimulatedRecorder.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace veltro {

void SimulatedRecorder::configure(std::size_t capacityFrames, bool ring, std::uint32_t channels,
                                  double minBlockFrames) {
    const std::size_t width = std::max<std::uint32_t>(channels, 1);
    samples_.assign(capacityFrames * width, 0.0f);
    capacity_ = capacityFrames;
    ring_ = ring;
    // For 48000 frames in blocks of at least 512, 93.75 truncates to 93 and the table gets 95
    // entries; the extra two leave room for the lost fraction and for a block cut by the ring's
    // start.
    blocks_.assign(static_cast<std::size_t>(static_cast<double>(capacityFrames) / minBlockFrames) + 2, {});
    frames_.store(0);
    blockCount_.store(0);
    dropped_.store(0);
}

void SimulatedRecorder::record(const float* mix, std::uint32_t frames, std::uint32_t channels,
                               SimulatedRecordedBlock block) {
    const std::size_t ch = channels;
    const std::uint64_t written = frames_.load(std::memory_order_relaxed);
    std::uint32_t keep = frames;
    if (!ring_) {
        const std::uint64_t room = capacity_ > written ? capacity_ - written : 0;
        keep = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, room));
        if (keep < frames) dropped_.fetch_add(frames - keep, std::memory_order_relaxed);
    } else if (written + frames > capacity_) {
        // With capacity 1000, 900 written and 200 arriving, 100 old frames are lost; the next 200
        // give an excess of 300, capped at 200 because the other 100 were already counted.
        const std::uint64_t over = written + frames - capacity_;
        dropped_.fetch_add(std::min<std::uint64_t>(over, frames), std::memory_order_relaxed);
    }
    for (std::uint32_t i = 0; i < keep; ++i) {
        const std::size_t dst = static_cast<std::size_t>((written + i) % capacity_) * ch;
        std::memcpy(&samples_[dst], &mix[static_cast<std::size_t>(i) * ch], ch * sizeof(float));
    }
    if (keep > 0) {
        const std::uint64_t b = blockCount_.load(std::memory_order_relaxed);
        if (ring_ || b < blocks_.size()) {
            // A running index since configure(), which read() rebases.
            block.frame = written;
            block.frames = keep;
            blocks_[static_cast<std::size_t>(b % blocks_.size())] = block;
            blockCount_.store(b + 1, std::memory_order_release);
        }
        // Stored with release order after the copies, so a reader that acquires this total sees
        // the samples it counts.
        frames_.store(written + keep, std::memory_order_release);
    }
}

// Blocks are appended to r.blocks, so it must arrive empty for their indexes to match the samples.
// Without capacity or channels only droppedFrames is set.
void SimulatedRecorder::read(SimulatedRecording& r) const {
    const std::uint64_t written = frames_.load(std::memory_order_acquire);
    const std::uint64_t blocks = blockCount_.load(std::memory_order_acquire);
    r.droppedFrames = dropped_.load();
    if (capacity_ == 0 || r.channels == 0) return;
    const std::size_t ch = r.channels;
    std::uint64_t first = 0;
    std::uint64_t count = written;
    if (ring_ && written > capacity_) {
        first = written - capacity_;
        count = capacity_;
    }
    r.samples.resize(static_cast<std::size_t>(count) * ch);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::size_t src = static_cast<std::size_t>((first + i) % capacity_) * ch;
        std::memcpy(&r.samples[static_cast<std::size_t>(i) * ch], &samples_[src], ch * sizeof(float));
    }
    const std::uint64_t blockCap = blocks_.size();
    const std::uint64_t firstBlock = blocks > blockCap ? blocks - blockCap : 0;
    for (std::uint64_t b = firstBlock; b < blocks; ++b) {
        SimulatedRecordedBlock blk = blocks_[static_cast<std::size_t>(b % blockCap)];
        if (blk.frame + blk.frames <= first) continue;
        if (blk.frame < first) {  // partly overwritten
            // With first = 300, a 200-frame block at 200 loses 100 frames: it keeps 100, its times
            // advance by 100 frames, and it ends up at index 0.
            const std::uint64_t cut = first - blk.frame;
            blk.frames -= static_cast<std::uint32_t>(cut);
            blk.sampleTime += static_cast<double>(cut);
            blk.outputHostTime +=
                static_cast<std::uint64_t>(std::llround(static_cast<double>(cut) * blk.secondsPerFrame * 1e9));
            blk.frame = first;
        }
        blk.frame -= first;
        r.blocks.push_back(blk);
    }
}

std::optional<double> SimulatedRecording::presentationSeconds(std::uint64_t frame, std::uint32_t channel) const {
    if (channel >= channelLatencyFrames.size() || !(nominalRate > 0)) return std::nullopt;
    // Blocks ascend by frame, so the only candidate is the one before the first that starts later:
    // with starts 0 and 512, frame 600 falls in the second at offset 88.
    auto it = std::upper_bound(blocks.begin(), blocks.end(), frame,
                               [](std::uint64_t f, const SimulatedRecordedBlock& b) { return f < b.frame; });
    if (it == blocks.begin()) return std::nullopt;
    --it;
    if (frame >= it->frame + it->frames) return std::nullopt;
    return static_cast<double>(it->outputHostTime) * 1e-9 +
           static_cast<double>(frame - it->frame) * it->secondsPerFrame +
           static_cast<double>(channelLatencyFrames[channel]) / nominalRate;
}

}  // namespace veltro
