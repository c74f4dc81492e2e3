#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Models/Uuid.hpp"
#include "Views/EQEditor/Core/EditableBand.hpp"

namespace veltro {

// The EQ editor's undo history, one per bus: every edit of a bus's band list is one step holding
// the list before and after it. Undo takes back the newest step done and Redo brings back the newest
// step undone, so each takes exactly one operation, in order, and never one made after it. A
// history holds only while it ends on the list shown: once the bus's bands changed another way (the
// other window, the control interface, a refused write), stepping back would replace that newer
// work, so the history is dropped. Plain values; the editor owns it.
class EQEditHistory {
public:
    // Steps kept per bus; the oldest goes first.
    static constexpr std::size_t kMaxSteps = 100;

    // The value of one band that an edit changes: edits of the same value of the same band in a row
    // (a knob's drag, a handle's drag, wheel notches) are one step until the step is sealed.
    enum class Value { Type, Frequency, Gain, Q, FrequencyAndGain };
    struct Merge {
        Uuid band;
        Value value;
        bool operator==(const Merge&) const = default;
    };

    struct Step {
        std::vector<EditableBand> before;
        std::vector<EditableBand> after;
        std::string text;              // "Removed band 2."
        std::optional<Merge> merge;    // none: a step of its own
    };

    // Records `step` on `bus`'s history, or merges it into the open newest step that changed the
    // same value of the same band. A step that changes nothing is not kept; the steps undone go.
    void record(const Uuid& bus, Step step);
    // Ends the newest step of `bus`: the next edit is a step of its own.
    void seal(const Uuid& bus);
    // The step Undo (Redo) would take on `bus`; null when there is none.
    const Step* undoable(const Uuid& bus) const;
    const Step* redoable(const Uuid& bus) const;
    // Moves the newest step done to the undone (or back) and returns it; call only after undoable()
    // (redoable()) gave one.
    const Step& undo(const Uuid& bus);
    const Step& redo(const Uuid& bus);
    // Drops `bus`'s history unless it ends on `shown` (the bands compared as values), or only its
    // newest step when `shown` is what that step began from (its write was refused); true when it
    // dropped any.
    bool keepIfEndsOn(const Uuid& bus, std::span<const EditableBand> shown);

private:
    struct History {
        std::deque<Step> done;
        std::vector<Step> undone;
        bool open = false;  // the newest step done takes a merge
    };
    // The list the history ends on: after its newest step done, else before its newest undone.
    static const std::vector<EditableBand>* end(const History& history);

    std::map<Uuid, History> histories_;
};

}  // namespace veltro
