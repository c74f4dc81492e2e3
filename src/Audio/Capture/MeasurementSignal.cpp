#include "Audio/Capture/MeasurementSignal.hpp"

#include <algorithm>
#include <chrono>

#include "Platform/Clock.hpp"

namespace veltro {

MeasurementSignal::RenderResult MeasurementSignal::render(float* into, std::uint32_t frames,
                                                          std::uint32_t channels) noexcept {
    std::int32_t expected = 0;
    if (!access_.compare_exchange_strong(expected, 1)) {
        contention_.fetch_or(1);
        std::fill_n(into, static_cast<std::size_t>(frames) * channels, 0.0f);
        return {true, std::nullopt};
    }
    if (!owner_) {
        release();
        return {false, std::nullopt};
    }
    const auto length = static_cast<std::int64_t>(samples_.size());
    const std::int64_t stop = length + tail_;
    for (std::uint32_t f = 0; f < frames; ++f) {
        const float s = (armed_ && cursor_ < length) ? samples_[static_cast<std::size_t>(cursor_)] : 0.0f;
        float* frame = into + static_cast<std::size_t>(f) * channels;
        for (std::uint32_t c = 0; c < channels; ++c) frame[c] = s;
        if (armed_ && cursor_ < stop) ++cursor_;
    }
    publishedCursor_.store(cursor_);
    RenderResult result{true, bus_};
    release();
    return result;
}

void MeasurementSignal::acquire() {
    std::int32_t expected = 0;
    while (!access_.compare_exchange_strong(expected, 1)) {
        expected = 0;
        Clock::shared().sleepFor(std::chrono::microseconds(50));
    }
}

void MeasurementSignal::clear(std::vector<float>& dropped) {
    armed_ = false;
    dropped.swap(samples_);
    cursor_ = 0;
    tail_ = 0;
    publishedCursor_.store(0);
    publishedEnd_.store(0);
}

void MeasurementSignal::end(const std::optional<Uuid>& owner) {
    std::vector<float> dropped;
    acquire();
    if (!owner || owner == owner_) {
        owner_.reset();
        bus_.reset();
        clear(dropped);
    }
    release();
}

bool MeasurementSignal::claim(const Uuid& owner, const Uuid& bus) {
    std::vector<float> dropped;
    acquire();
    const bool ok = !owner_ || *owner_ == owner;
    if (ok) {
        owner_ = owner;
        bus_ = bus;
        clear(dropped);
    }
    release();
    return ok;
}

bool MeasurementSignal::load(const Uuid& owner, std::vector<float> samples, std::int64_t tailFrames) {
    acquire();
    const bool ok = owner_ && *owner_ == owner;
    if (ok) {
        samples_.swap(samples);
        tail_ = std::max<std::int64_t>(tailFrames, 0);
        cursor_ = 0;
        armed_ = true;
        publishedCursor_.store(0);
        publishedEnd_.store(static_cast<std::int64_t>(samples_.size()) + tail_);
    }
    release();
    return ok;  // the previous signal (now in `samples`) is freed here, on the main thread
}

bool MeasurementSignal::finished() const {
    const std::int64_t end = publishedEnd_.load();
    return end > 0 && publishedCursor_.load() >= end;
}

}  // namespace veltro
