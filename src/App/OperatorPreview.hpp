#pragma once

#include <optional>
#include <string>

class QWidget;

namespace veltro {

class DspAppState;

namespace OperatorPreview {

// The preview folder as the process environment names it now, unchanged; none when unset.
std::optional<std::string> directory();

// Called each time the mixer window's content is shown. Unless the environment turns the preview
// off, starts one run on the main executor: every screen in a window of its own, dark and ignoring
// input, photographed after a second into "<folder>/<name>.png", then "SCREENSHOTS.txt"; a failure
// ends the run with its description in "ERROR.txt". The run is cancelled (a failure) when
// `content` goes away. Returns at once; main thread only.
void capture(DspAppState& state, QWidget* content);

}  // namespace OperatorPreview

}  // namespace veltro
