/*
 * Checks that a position keeps the values it was built with, that its correction range and source
 * bus may be absent and can be set later, and that the id alone tells otherwise matching entries
 * apart. The helpers fix the label, levels and recording time, so the tests can compare against
 * known values.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Measurement/Session/MeasurementPosition.hpp"

using namespace veltro;

namespace {

const auto kRecordedAt = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));

// The id is drawn anew on each call, so two positions never share one impulse response.
ImpulseResponse impulse() { return ImpulseResponse(Uuid::random(), "Sofa", 48000.0, {1.0f, 0.5f}, kRecordedAt); }
FrequencyResponse response(float level) { return FrequencyResponse({20.0f, 20000.0f}, {level, level}, 48000.0); }

// Raw and smoothed get different levels, -3 and -2, so swapping the two would be noticed.
MeasurementPosition position(Uuid id) {
    return MeasurementPosition(id, "Sofa", impulse(), response(-3.0f), response(-2.0f), kRecordedAt);
}

}  // namespace

TEST(MeasurementPosition, RangeAndSourceBusAreAbsentUnlessGiven) {
    const Uuid id = Uuid::random();
    MeasurementPosition plain = position(id);
    EXPECT_EQ(plain.id(), id);
    EXPECT_EQ(plain.label(), "Sofa");
    EXPECT_EQ(plain.rawFrequencyResponse(), response(-3.0f));
    EXPECT_EQ(plain.smoothedFrequencyResponse(), response(-2.0f));
    EXPECT_EQ(plain.recordedAt(), kRecordedAt);
    EXPECT_FALSE(plain.correctionRange());
    EXPECT_FALSE(plain.sourceBusID());

    const Uuid bus = Uuid::random();
    const MeasurementPosition measured(id, "Sofa", impulse(), response(0), response(0), kRecordedAt,
                                       FrequencyRange{40.0f, 16000.0f}, bus);
    EXPECT_EQ(measured.correctionRange(), (FrequencyRange{40.0f, 16000.0f}));
    EXPECT_EQ(measured.sourceBusID(), bus);

    plain.setCorrectionRange(FrequencyRange{20.0f, 500.0f});
    plain.setSourceBusID(bus);
    EXPECT_EQ(plain.correctionRange(), (FrequencyRange{20.0f, 500.0f}));
    EXPECT_EQ(plain.sourceBusID(), bus);
}

TEST(MeasurementPosition, EqualContentWithAnotherIdIsAnotherEntry) {
    const Uuid first = Uuid::random();
    std::vector<MeasurementPosition> positions{position(first), position(Uuid::random())};
    // Label, both responses and time match in the two entries; a removal by those would leave
    // none.
    std::erase_if(positions, [&](const MeasurementPosition& p) { return p.id() == first; });
    ASSERT_EQ(positions.size(), 1u);
    EXPECT_NE(positions[0].id(), first);
}
