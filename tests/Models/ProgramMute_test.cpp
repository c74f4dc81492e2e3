/*
 * Checks the sentences and the short word that ProgramMute produces for a bus muted during a
 * measurement. A table pairs each cause with its reason, and the notes are then built from that
 * reason. The solo variants are compared with the plain ones plus one shared ending.
 */
#include "Models/ProgramMute.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltro {
namespace {

// Each cause says why in words, and the API's word for it; the note and the named note carry the
// reason and, for a soloed bus, why nothing plays at all.
TEST(ProgramMute, EveryCauseSaysWhyInWordsAndInTheAPIsWord) {
    using Cause = ProgramMute::Cause;
    // Only the failed rows vary the detail: with one, the reason gains a colon and the detail;
    // without one, it ends after "stopped" with no dangling colon. The word is "failed" both
    // times.
    const struct {
        Cause cause;
        const char* detail;
        const char* reason;
        const char* word;
    } cases[] = {
        {Cause::cancelled, "", "its measurement was cancelled", "cancelled"},
        {Cause::panic, "", "Panic was pressed while it played a test signal", "panic"},
        {Cause::masterMuted, "", "the master was muted while it played a test signal", "masterMuted"},
        {Cause::processingStopped, "", "processing was stopped while it played a test signal", "processingStopped"},
        {Cause::outputLost, "", "its output stopped while it played a test signal", "outputLost"},
        {Cause::failed, "Output settings changed; measurement discarded",
         "its test signal stopped: Output settings changed; measurement discarded", "failed"},
        {Cause::failed, "", "its test signal stopped", "failed"},
    };
    // A random id will do, because no expected text contains it; the bus name is passed in
    // separately.
    const Uuid bus = Uuid::random();
    for (const auto& c : cases) {
        const ProgramMute mute(bus, c.cause, c.detail);
        EXPECT_EQ(mute.reason(), c.reason);
        EXPECT_STREQ(ProgramMute::causeText(c.cause), c.word);
        EXPECT_EQ(mute.note(false), std::string("Muted by the measurement: ") + c.reason + ".");
        EXPECT_EQ(mute.noteFor("Sub", false), std::string("\u201cSub\u201d was muted by the measurement: ") + c.reason + ".");
    }
    // Starts with a space because it is appended to a finished sentence.
    const std::string solo = " Its solo keeps every other bus silent, so nothing plays until it is unmuted.";
    const ProgramMute panic(bus, Cause::panic);
    EXPECT_EQ(panic.note(true), panic.note(false) + solo);
    EXPECT_EQ(panic.noteFor("Sub", true), panic.noteFor("Sub", false) + solo);
    EXPECT_EQ(ProgramMute::heldSentence("Sub", false),
              "The measurement muted \u201cSub\u201d; it stays muted until you unmute it.");
    // The held sentence names no cause, so it needs no ProgramMute object, but it takes the same
    // solo ending.
    EXPECT_EQ(ProgramMute::heldSentence("Sub", true), ProgramMute::heldSentence("Sub", false) + solo);
}

}  // namespace
}  // namespace veltro
