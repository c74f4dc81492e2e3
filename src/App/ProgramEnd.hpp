#pragma once

namespace veltro {

// Ends the program without asking any window: open dialogs and sheets are dismissed as if cancelled
// (their own confirmation skipped, their callbacks told), the other windows closed, and the event
// loop left even where a window would refuse to close. The ending itself (the clean stop, the
// default output given back) follows from leaving the loop. Main thread only.
void endWithoutAsking();

}  // namespace veltro
