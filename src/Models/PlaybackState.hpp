#pragma once

#include <string>
#include <vector>

namespace veltro {

// What processing plays, as every window, the browser console and the control API say it: stopped,
// playing, waiting (for the audio server or for the buses' devices) or stalled, with the reason in
// words. One value, published by the controller; every surface reads it.
struct PlaybackState {
    enum class Kind { stopped, playing, waiting, stalled };

    // What decides it, as the controller knows it at one moment.
    struct Inputs {
        bool processing = false;
        bool serverReachable = true;
        std::vector<std::string> playing;  // the buses that play
        std::vector<std::string> waiting;  // enabled buses whose device is not listed
        std::vector<std::string> failed;   // buses that failed to start
        std::vector<std::string> stalled;  // playing buses without output progress
    };

    Kind kind = Kind::stopped;
    // Why it is not simply playing or stopped; what does not play while the rest does; empty otherwise.
    std::string reason;

    static PlaybackState of(const Inputs& inputs);
    // "stopped", "playing", "waiting", "stalled".
    static const char* kindText(Kind kind);
    const char* kindText() const { return kindText(kind); }
    // Processing is on but nothing of it, or not all of it, plays.
    bool troubled() const { return kind == Kind::waiting || kind == Kind::stalled; }

    bool operator==(const PlaybackState&) const = default;
};

}  // namespace veltro
