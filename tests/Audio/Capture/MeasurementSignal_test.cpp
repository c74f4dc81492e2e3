#include <gtest/gtest.h>

#include <vector>

#include "Audio/Capture/MeasurementSignal.hpp"

using veltro::MeasurementSignal;
using veltro::Uuid;

namespace {
std::vector<float> chunk(std::size_t frames, std::size_t channels, float value) {
    return std::vector<float>(frames * channels, value);
}
}  // namespace

TEST(MeasurementSignal, WithoutOwnerLeavesCaptureUntouched) {
    MeasurementSignal signal;
    auto buffer = chunk(4, 2, 0.25f);
    const auto r = signal.render(buffer.data(), 4, 2);
    EXPECT_FALSE(r.isolating);
    EXPECT_FALSE(r.busID.has_value());
    EXPECT_EQ(buffer, chunk(4, 2, 0.25f));
}

TEST(MeasurementSignal, PlaysSignalThenTailOnEveryChannelAndStops) {
    MeasurementSignal signal;
    const Uuid owner = Uuid::random(), bus = Uuid::random();
    ASSERT_TRUE(signal.claim(owner, bus));

    // Claimed but not armed: silence that still isolates the bus.
    auto buffer = chunk(2, 2, 0.5f);
    auto r = signal.render(buffer.data(), 2, 2);
    EXPECT_TRUE(r.isolating);
    EXPECT_EQ(r.busID, bus);
    EXPECT_EQ(buffer, chunk(2, 2, 0.0f));

    ASSERT_TRUE(signal.load(owner, {0.1f, 0.2f, 0.3f}, 2));
    buffer = chunk(4, 3, 0.9f);
    r = signal.render(buffer.data(), 4, 3);
    EXPECT_EQ(r.busID, bus);
    EXPECT_EQ(buffer, (std::vector<float>{0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f, 0.3f, 0.3f, 0.3f, 0, 0, 0}));
    EXPECT_EQ(signal.publishedCursor(), 4);
    EXPECT_FALSE(signal.finished());

    buffer = chunk(3, 3, 0.9f);
    signal.render(buffer.data(), 3, 3);
    EXPECT_EQ(buffer, chunk(3, 3, 0.0f));
    EXPECT_EQ(signal.publishedCursor(), 5);  // signal length plus tail
    EXPECT_TRUE(signal.finished());
}

TEST(MeasurementSignal, OwnershipAndEnd) {
    MeasurementSignal signal;
    const Uuid a = Uuid::random(), b = Uuid::random(), bus = Uuid::random();
    ASSERT_TRUE(signal.claim(a, bus));
    EXPECT_FALSE(signal.claim(b, bus));
    EXPECT_FALSE(signal.load(b, {1.0f}, 0));

    signal.end(b);  // another owner changes nothing
    auto buffer = chunk(1, 2, 0.5f);
    EXPECT_TRUE(signal.render(buffer.data(), 1, 2).isolating);

    signal.end(a);
    buffer = chunk(1, 2, 0.5f);
    EXPECT_FALSE(signal.render(buffer.data(), 1, 2).isolating);
    EXPECT_EQ(buffer, chunk(1, 2, 0.5f));

    ASSERT_TRUE(signal.claim(b, bus));
    ASSERT_TRUE(signal.load(b, {1.0f, 1.0f}, 0));
    signal.end(std::nullopt);  // the router's stop ends any signal
    EXPECT_EQ(signal.publishedCursor(), 0);
    EXPECT_FALSE(signal.render(buffer.data(), 1, 2).isolating);
}

TEST(MeasurementSignal, ContentionRendersSilenceAndIsolatesEveryBus) {
    MeasurementSignal signal;
    auto buffer = chunk(3, 2, 0.5f);
    {
        MeasurementSignal::Hold hold(signal);
        const auto r = signal.render(buffer.data(), 3, 2);
        EXPECT_TRUE(r.isolating);
        EXPECT_FALSE(r.busID.has_value());
    }
    EXPECT_EQ(buffer, chunk(3, 2, 0.0f));
    EXPECT_TRUE(signal.takeContention());
    EXPECT_FALSE(signal.takeContention());
    buffer = chunk(3, 2, 0.5f);
    EXPECT_FALSE(signal.render(buffer.data(), 3, 2).isolating);  // free again, no owner
}
