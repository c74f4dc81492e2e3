#pragma once

#include <optional>
#include <string>

#include "Models/TimingReadout.hpp"

namespace veltro {

// The console's timing table and sample rate read back from measurement document text.
struct TimingRecords {
    // Each absent when the text leaves it unchanged.
    std::optional<TimingTable> timing;
    std::optional<double> sampleRate;

    // A document that is not an object with an array of objects under "buses" gives
    // neither. Records without a UUID id are skipped; a repeated id keeps its last
    // record. The rate is the first record's positive "sourceRate". Fields of another
    // kind read as absent; "events" that is not a list of objects reads as none.
    static TimingRecords read(const std::string& measurement);
};

}  // namespace veltro
