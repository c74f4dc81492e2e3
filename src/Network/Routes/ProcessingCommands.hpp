#pragma once

namespace veltro {

// The processing routes' commands; the processing control implements them.
// Main thread. Whether processing runs, and why not, is read through StatusReadings.
class ProcessingCommands {
public:
    virtual ~ProcessingCommands() = default;

    virtual void startProcessing() = 0;
    // userInitiated is true for every stop a person or a client asks for; a stop the program
    // follows with its own start (a profile load) is no stop here but the controller's restart.
    virtual void stopProcessing(bool userInitiated) = 0;
};

}  // namespace veltro
