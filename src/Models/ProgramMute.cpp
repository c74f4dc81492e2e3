/*
 * Builds the sentences about a bus the measurement has muted. reason() gives a clause without a
 * full stop, and note(), noteFor() and refusalFor() set it into their own sentences and add the
 * punctuation. The solo line is appended last, where it applies, so surfaces differ in framing but
 * not in the cause they give.
 */
#include "Models/ProgramMute.hpp"

namespace veltro {

namespace {

constexpr const char* kWhilePlaying = " while it played a test signal";

// Starts with a space because it follows a finished sentence; without a solo it is empty and
// leaves no trailing blank.
std::string soloLine(bool soloed) {
    return soloed ? " Its solo keeps every other bus silent, so nothing plays until it is unmuted." : "";
}

}  // namespace

std::string ProgramMute::reason() const {
    switch (cause) {
        case Cause::cancelled: return "its measurement was cancelled";
        case Cause::panic: return std::string("Panic was pressed") + kWhilePlaying;
        case Cause::masterMuted: return std::string("the master was muted") + kWhilePlaying;
        case Cause::processingStopped: return std::string("processing was stopped") + kWhilePlaying;
        case Cause::outputLost: return std::string("its output stopped") + kWhilePlaying;
        case Cause::failed: break;
    }
    // Only the failed cause gets here, so detail is ignored for the others. With detail "no input"
    // the clause reads "its test signal stopped: no input".
    return detail.empty() ? std::string("its test signal stopped") : "its test signal stopped: " + detail;
}

std::string ProgramMute::note(bool soloed) const {
    return "Muted by the measurement: " + reason() + "." + soloLine(soloed);
}

std::string ProgramMute::noteFor(const std::string& busName, bool soloed) const {
    return "\u201c" + busName + "\u201d was muted by the measurement: " + reason() + "." + soloLine(soloed);
}

std::string ProgramMute::heldSentence(const std::string& busName, bool soloed) {
    return "The measurement muted \u201c" + busName + "\u201d; it stays muted until you unmute it." + soloLine(soloed);
}

// Kept apart from refusalFor() so that a refusal can be recognised by its beginning, whatever the
// cause.
std::string ProgramMute::heldPrefix(const std::string& busName) {
    return "\u201c" + busName + "\u201d is held muted by the measurement";
}

std::string ProgramMute::refusalFor(const std::string& busName) const {
    return heldPrefix(busName) + ": " + reason() + ". Unmute it to measure it.";
}

const char* ProgramMute::causeText(Cause cause) {
    switch (cause) {
        case Cause::cancelled: return "cancelled";
        case Cause::panic: return "panic";
        case Cause::masterMuted: return "masterMuted";
        case Cause::processingStopped: return "processingStopped";
        case Cause::outputLost: return "outputLost";
        case Cause::failed: return "failed";
    }
    return "failed";
}

}  // namespace veltro
