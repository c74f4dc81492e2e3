/*
 * Keeps two stacks of edit steps per bus, done and undone, and moves a step between them on undo
 * and redo. record() pushes onto the done stack, or extends its newest step while that one is
 * open; seal(), undo() and redo() close it. keepIfEndsOn() compares the list the stacks end on
 * with the bands shown and discards what no longer leads there.
 */
#include "Views/EQEditor/Core/EQEditHistory.hpp"

#include <algorithm>
#include <utility>

#include "Models/EQBand.hpp"

namespace veltro {

namespace {

// The same bands with the same ids: a step that changed nothing at all.
bool unchanged(const std::vector<EditableBand>& a, const std::vector<EditableBand>& b) {
    // Ids count here, unlike in sameValues(), so replacing a band by an equal one with a new id is
    // still a step.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const EditableBand& x, const EditableBand& y) { return x.id == y.id && sameBand(x.band, y.band); });
}

bool sameValues(std::span<const EditableBand> a, std::span<const EditableBand> b) {
    return sameBands(a, bandsOf(b));
}

// Moves the newest step of `from` onto `to`; the moved step.
template <typename From, typename To>
const EQEditHistory::Step& moveNewest(From& from, To& to) {
    // `from` must not be empty, and the returned reference holds only until `to` next changes.
    to.push_back(std::move(from.back()));
    from.pop_back();
    return to.back();
}

}  // namespace

void EQEditHistory::record(const Uuid& bus, Step step) {
    History& history = histories_[bus];
    if (history.open && step.merge && !history.done.empty() && history.done.back().merge == step.merge) {
        history.undone.clear();
        Step& newest = history.done.back();
        // Only the end moves on: a gain taken from 0 to 1 to 2 dB stays one step whose `before` is
        // 0.
        newest.after = std::move(step.after);
        newest.text = std::move(step.text);
        // Moved back to where it began: no step at all.
        if (unchanged(newest.before, newest.after)) {
            history.done.pop_back();
            // Closed, so the next edit cannot merge into the step before the removed one.
            history.open = false;
        }
        return;
    }
    // Returns before the undone steps are cleared, so an edit without effect leaves Redo
    // available.
    if (unchanged(step.before, step.after)) return;
    history.undone.clear();
    history.open = step.merge.has_value();
    history.done.push_back(std::move(step));
    if (history.done.size() > kMaxSteps) history.done.pop_front();
}

void EQEditHistory::seal(const Uuid& bus) {
    const auto it = histories_.find(bus);
    if (it != histories_.end()) it->second.open = false;
}

const EQEditHistory::Step* EQEditHistory::undoable(const Uuid& bus) const {
    const auto it = histories_.find(bus);
    return it != histories_.end() && !it->second.done.empty() ? &it->second.done.back() : nullptr;
}

const EQEditHistory::Step* EQEditHistory::redoable(const Uuid& bus) const {
    const auto it = histories_.find(bus);
    return it != histories_.end() && !it->second.undone.empty() ? &it->second.undone.back() : nullptr;
}

const EQEditHistory::Step& EQEditHistory::undo(const Uuid& bus) {
    History& history = histories_.at(bus);
    history.open = false;
    return moveNewest(history.done, history.undone);
}

const EQEditHistory::Step& EQEditHistory::redo(const Uuid& bus) {
    History& history = histories_.at(bus);
    history.open = false;
    return moveNewest(history.undone, history.done);
}

const std::vector<EditableBand>* EQEditHistory::end(const History& history) {
    // With A to B and B to C recorded, one undo makes this B.
    if (!history.undone.empty()) return &history.undone.back().before;
    if (!history.done.empty()) return &history.done.back().after;
    return nullptr;
}

bool EQEditHistory::keepIfEndsOn(const Uuid& bus, std::span<const EditableBand> shown) {
    const auto it = histories_.find(bus);
    if (it == histories_.end()) return false;
    History& history = it->second;
    const std::vector<EditableBand>* last = end(history);
    if (last != nullptr && sameValues(*last, shown)) return false;
    // The newest step never reached the bus (its write was refused): it goes alone.
    if (history.undone.empty() && !history.done.empty() && sameValues(history.done.back().before, shown)) {
        history.done.pop_back();
        history.open = false;
        return true;
    }
    histories_.erase(it);
    // An entry without steps is erased too, but counts as nothing dropped.
    return last != nullptr;
}

}  // namespace veltro
