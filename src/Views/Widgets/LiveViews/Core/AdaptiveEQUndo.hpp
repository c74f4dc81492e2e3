#pragma once

#include "Controller/Api/NowPlayingFollower.hpp"
#include "Platform/Async/Connection.hpp"
#include "Platform/Async/Executor.hpp"
#include "Views/Widgets/Controls/Core/UndoShelf.hpp"

namespace veltro {

// What adaptive EQ last replaced on a bus, offered back on a shelf ("Adaptive EQ replaced the EQ of
// 'Left' (its 2 bands) with the preset for the genre 'Rock'." with Undo) for as long as the change
// stands: the follower ends it once the bus's EQ changes otherwise, and a window opened later offers
// it too. One per window frame; main thread; the follower and the executor outlive it.
class AdaptiveEQUndo {
public:
    AdaptiveEQUndo(NowPlayingFollower& follower, Executor& executor);
    AdaptiveEQUndo(const AdaptiveEQUndo&) = delete;
    AdaptiveEQUndo& operator=(const AdaptiveEQUndo&) = delete;

    UndoShelf& shelf() { return shelf_; }

private:
    void offer();

    NowPlayingFollower& follower_;
    UndoShelf shelf_;
    Connection watch_;
};

}  // namespace veltro
