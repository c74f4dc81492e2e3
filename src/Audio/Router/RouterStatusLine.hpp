#pragma once

#include <string>

namespace veltro {

class AudioRouter;

// The one-line status of a running router: time, buses, the latency target,
// and per bus its measured latency, starved samples, peaks and every glitch
// counted on its path ("glitches: clean" only when nothing was counted).
std::string routerStatusLine(AudioRouter& router, double elapsedSeconds);

}  // namespace veltro
