#pragma once

#include <string>
#include <utility>

#include "Measurement/Analysis/FrequencyResponse.hpp"
#include "Measurement/Analysis/ImpulseResponse.hpp"
#include "Models/Uuid.hpp"

namespace veltro {

// The outcome of measuring one bus during a bus sweep. Identity is `id`.
class BusSweepResult {
public:
    BusSweepResult(Uuid id, Uuid busID, std::string busName, ImpulseResponse impulseResponse,
                   FrequencyResponse sixthOctave, float snrDb)
        : id_(id),
          busID_(busID),
          busName_(std::move(busName)),
          impulseResponse_(std::move(impulseResponse)),
          sixthOctave_(std::move(sixthOctave)),
          snrDb_(snrDb) {}

    const Uuid& id() const { return id_; }
    const Uuid& busID() const { return busID_; }
    // The bus's name at the time of the sweep.
    const std::string& busName() const { return busName_; }
    const ImpulseResponse& impulseResponse() const { return impulseResponse_; }
    // The response smoothed to a sixth of an octave.
    const FrequencyResponse& sixthOctave() const { return sixthOctave_; }
    float snrDb() const { return snrDb_; }

private:
    Uuid id_;
    Uuid busID_;
    std::string busName_;
    ImpulseResponse impulseResponse_;
    FrequencyResponse sixthOctave_;
    float snrDb_;
};

}  // namespace veltro
