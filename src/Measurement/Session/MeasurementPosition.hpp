#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "Measurement/Analysis/FrequencyResponse.hpp"
#include "Measurement/Analysis/ImpulseResponse.hpp"
#include "Models/Uuid.hpp"

namespace veltro {

// A closed band of frequencies, lower ... upper in Hz.
struct FrequencyRange {
    float lower = 0.0f;
    float upper = 0.0f;

    bool operator==(const FrequencyRange&) const = default;
};

// One measured or loaded microphone position. Its identity is its id: two
// positions with the same content are still two positions.
class MeasurementPosition {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    MeasurementPosition(Uuid id, std::string label, ImpulseResponse impulseResponse,
                        FrequencyResponse rawFrequencyResponse, FrequencyResponse smoothedFrequencyResponse,
                        TimePoint recordedAt, std::optional<FrequencyRange> correctionRange = std::nullopt,
                        std::optional<Uuid> sourceBusID = std::nullopt)
        : id_(id),
          label_(std::move(label)),
          impulseResponse_(std::move(impulseResponse)),
          rawFrequencyResponse_(std::move(rawFrequencyResponse)),
          smoothedFrequencyResponse_(std::move(smoothedFrequencyResponse)),
          recordedAt_(recordedAt),
          correctionRange_(correctionRange),
          sourceBusID_(sourceBusID) {}

    const Uuid& id() const { return id_; }
    const std::string& label() const { return label_; }
    const ImpulseResponse& impulseResponse() const { return impulseResponse_; }
    const FrequencyResponse& rawFrequencyResponse() const { return rawFrequencyResponse_; }
    const FrequencyResponse& smoothedFrequencyResponse() const { return smoothedFrequencyResponse_; }
    TimePoint recordedAt() const { return recordedAt_; }

    // The band this measurement may correct; none for positions loaded from files.
    const std::optional<FrequencyRange>& correctionRange() const { return correctionRange_; }
    void setCorrectionRange(std::optional<FrequencyRange> range) { correctionRange_ = range; }
    // The measured output bus; none for positions loaded from files.
    const std::optional<Uuid>& sourceBusID() const { return sourceBusID_; }
    void setSourceBusID(std::optional<Uuid> busID) { sourceBusID_ = busID; }

private:
    Uuid id_;
    std::string label_;
    ImpulseResponse impulseResponse_;
    FrequencyResponse rawFrequencyResponse_;
    FrequencyResponse smoothedFrequencyResponse_;
    TimePoint recordedAt_;
    std::optional<FrequencyRange> correctionRange_;
    std::optional<Uuid> sourceBusID_;
};

}  // namespace veltro
