/*
 * Checks how PlaybackState::of condenses the processing flag, the server flag and four lists of
 * outputs into one kind and one sentence of explanation. A single table runs through the
 * combinations, and the fixed word for each kind is checked after it.
 */
#include "Models/PlaybackState.hpp"

#include <gtest/gtest.h>

using namespace veltro;
using Kind = PlaybackState::Kind;
using Inputs = PlaybackState::Inputs;

TEST(PlaybackState, SaysWhatPlaysAndWhyNotTheRest) {
    const std::string server = "PipeWire, the audio server, is not running: nothing plays until it is back";
    // The rows fix the precedence: processing off gives stopped even with a stalled output, and a
    // missing server outranks a stall. One output still playing keeps the kind at playing, though
    // the reason names the missing device. Wording follows the count, as in "B has" and "A, B
    // have".
    const struct {
        const char* name;
        // Filled by position, and the four lists look alike, so swapping two would still compile.
        Inputs in;
        Kind kind;
        std::string reason;
    } cases[] = {
        // processing, server reachable, playing, waiting for their device, failed to start, stalled
        {"stopped, whatever else holds", {false, false, {}, {}, {}, {"A"}}, Kind::stopped, ""},
        {"playing", {true, true, {"A", "B"}, {}, {}, {}}, Kind::playing, ""},
        {"the audio server gone, before anything else", {true, false, {"A"}, {"B"}, {}, {"A"}}, Kind::waiting, server},
        {"a stalled output", {true, true, {"A", "B"}, {}, {}, {"B"}}, Kind::stalled, "B has made no progress for 3 s"},
        {"two stalled", {true, true, {"A", "B"}, {}, {}, {"A", "B"}}, Kind::stalled, "A, B have made no progress for 3 s"},
        {"every device gone", {true, true, {}, {"A", "B"}, {}, {}}, Kind::waiting,
         "Waiting for A, B: their devices are not connected"},
        {"one device gone, the other plays", {true, true, {"A"}, {"B"}, {}, {}}, Kind::playing,
         "Waiting for B: its device is not connected"},
        {"nothing started", {true, true, {}, {}, {"A"}, {}}, Kind::waiting, "A failed to start; retried every 2 s"},
        {"gone and failed", {true, true, {}, {"A"}, {"B"}, {}}, Kind::waiting,
         "Waiting for A: its device is not connected; B failed to start; retried every 2 s"},
        {"on with no output at all", {true, true, {}, {}, {}, {}}, Kind::waiting, "No output plays"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PlaybackState state = PlaybackState::of(c.in);
        EXPECT_EQ(state.kind, c.kind);
        EXPECT_EQ(state.reason, c.reason);
        // Trouble follows the kind, not the reason: playing with one device gone has a reason yet
        // is not troubled.
        EXPECT_EQ(state.troubled(), c.kind == Kind::waiting || c.kind == Kind::stalled);
    }
    EXPECT_STREQ(PlaybackState::kindText(Kind::stopped), "stopped");
    EXPECT_STREQ(PlaybackState::kindText(Kind::playing), "playing");
    EXPECT_STREQ(PlaybackState::kindText(Kind::waiting), "waiting");
    EXPECT_STREQ(PlaybackState::kindText(Kind::stalled), "stalled");
}
