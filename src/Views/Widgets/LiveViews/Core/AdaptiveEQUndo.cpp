/*
 * Keeps an undo shelf in step with the follower's adaptive EQ change: every change signal, like
 * construction itself, clears the shelf and then offers the change that stands now, if there is
 * one.
 */
#include "Views/Widgets/LiveViews/Core/AdaptiveEQUndo.hpp"

#include <chrono>
#include <optional>

namespace veltro {

AdaptiveEQUndo::AdaptiveEQUndo(NowPlayingFollower& follower, Executor& executor) : follower_(follower), shelf_(executor) {
    watch_ = follower_.adaptiveChange.changed.connect(
        [this](const std::optional<NowPlayingFollower::AdaptiveEQChange>&) { offer(); });
    // Picks up a change that already stood before this object connected.
    offer();
}

void AdaptiveEQUndo::offer() {
    // Comes before the early return, so a change that has ended leaves no offer behind.
    shelf_.withdraw();
    const std::optional<NowPlayingFollower::AdaptiveEQChange>& change = follower_.adaptiveChange.get();
    if (!change) return;
    // Offered while the change stands; the follower withdraws it, not a clock.
    constexpr std::chrono::hours kWhileItStands{24};
    shelf_.offer(change->text(), [&follower = follower_] { return follower.undoAdaptiveEQ(); }, UndoShelf::kUndo,
                 kWhileItStands);
}

}  // namespace veltro
