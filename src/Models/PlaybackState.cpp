/*
 * Reduces one snapshot of the controller's inputs to a kind and the words for it. The checks in
 * of() return at the first that holds, so their order is the ranking: processing off, server gone,
 * stalled buses, then waiting and failed ones. A stalled bus therefore hides waiting and failed
 * ones from the reason.
 */
#include "Models/PlaybackState.hpp"

namespace veltro {

namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

std::string waitingText(const std::vector<std::string>& names) {
    return "Waiting for " + joined(names) + (names.size() == 1 ? ": its device is" : ": their devices are") +
           " not connected";
}

std::string failedText(const std::vector<std::string>& names) {
    return joined(names) + " failed to start; retried every 2 s";
}

}  // namespace

PlaybackState PlaybackState::of(const Inputs& in) {
    if (!in.processing) return {};
    if (!in.serverReachable)
        return {Kind::waiting, "PipeWire, the audio server, is not running: nothing plays until it is back"};
    if (!in.stalled.empty())
        return {Kind::stalled, joined(in.stalled) + (in.stalled.size() == 1 ? " has" : " have") +
                                   " made no progress for 3 s"};
    std::string reason;
    if (!in.waiting.empty()) reason = waitingText(in.waiting);
    // Both causes can hold at once; the waiting text then comes first, with "; " between them.
    if (!in.failed.empty()) reason += (reason.empty() ? "" : "; ") + failedText(in.failed);
    if (in.playing.empty()) return {Kind::waiting, reason.empty() ? "No output plays" : reason};
    // One playing bus is enough for this kind, so the reason may still name buses that do not
    // play.
    return {Kind::playing, reason};
}

const char* PlaybackState::kindText(Kind kind) {
    switch (kind) {
        case Kind::stopped: return "stopped";
        case Kind::playing: return "playing";
        case Kind::waiting: return "waiting";
        case Kind::stalled: return "stalled";
    }
    return "stopped";
}

}  // namespace veltro
