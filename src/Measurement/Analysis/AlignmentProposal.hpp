#pragma once

#include <map>
#include <string>
#include <vector>

#include "Measurement/Analysis/CorrectionBand.hpp"
#include "Models/Uuid.hpp"

namespace veltro {

// The level and EQ alignment proposed for all buses after a bus sweep. Has no
// identity and no equality: every write of it counts as a change.
struct AlignmentProposal {
    std::map<Uuid, float> gainOffsetsDb;                // level change per bus, dB
    std::map<Uuid, std::vector<CorrectionBand>> peqCuts;  // cut-only bands per bus
    std::vector<std::string> notes;                      // explanations shown with the proposal
};

}  // namespace veltro
