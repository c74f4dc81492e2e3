#pragma once

namespace veltro {

// The processing routes' commands; the processing control implements them.
// Main thread. Whether processing runs, and why not, is read through StatusReadings.
class ProcessingCommands {
public:
    virtual ~ProcessingCommands() = default;

    virtual void startProcessing() = 0;
    // userInitiated is false only for the stop inside a profile load.
    virtual void stopProcessing(bool userInitiated) = 0;
};

}  // namespace veltro
