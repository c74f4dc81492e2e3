#pragma once
// A virtual source made by a real-audio test, fed from the left speaker's monitor.

#include <string>

#include "PipeWireTestSession.hpp"

namespace veltro::testing {

inline constexpr const char* kMicrophone = "veltro-test-microphone";

// A virtual source of the session (a null sink of class "Audio/Source/Virtual"),
// fed with what is played into the left speaker through that speaker's monitor.
class VirtualMicrophone {
public:
    VirtualMicrophone() {
        runTool(std::string("pw-cli create-node adapter '{ factory.name=support.null-audio-sink node.name=") +
                kMicrophone +
                " node.description=\"Test microphone\" media.class=Audio/Source/Virtual audio.position=[FL FR]"
                " audio.rate=48000 object.linger=true }'");
    }
    ~VirtualMicrophone() { destroy(); }
    // Links the left speaker's monitor to the source's inputs; true when both links stand.
    bool feedFromLeftSpeaker() {
        for (const char* side : {"FL", "FR"})
            runTool(std::string("pw-link ") + kLeftSpeaker + ":monitor_" + side + " " + kMicrophone + ":input_" + side);
        const std::string links = runTool(std::string("pw-link -l ") + kMicrophone);
        return links.find(std::string(kLeftSpeaker) + ":monitor_FL") != std::string::npos &&
               links.find(std::string(kLeftSpeaker) + ":monitor_FR") != std::string::npos;
    }
    void destroy() {
        if (destroyed_) return;
        destroyed_ = true;
        runTool(std::string("pw-cli destroy ") + kMicrophone);
    }

private:
    bool destroyed_ = false;
};

}  // namespace veltro::testing
