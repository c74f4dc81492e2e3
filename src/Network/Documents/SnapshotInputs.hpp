#pragma once

namespace veltro {

// What a refresh of the read documents reads again: every reading, or only the engine's (the router
// view's), when the caller knows that the rest are as the last refresh read them.
enum class SnapshotInputs { all, engine };

}  // namespace veltro
