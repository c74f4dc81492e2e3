/*
 * Builds the page's sentences that depend on a count, a name or a band number, plus the graph's
 * hint. Counted messages go through bandCountText and numbered ones through band(), so a change of
 * wording in either reaches the messages built on it.
 */
#include "Views/EQEditor/Core/ParametricEQPageTexts.hpp"

#include "Platform/Text/NumberText.hpp"
#include "Views/Support/Core/DesktopTexts.hpp"

namespace veltro::eqeditor {

std::string hintText() {
    return std::string("20 Hz\u201320 kHz \u00B7 \u00B124 dB \u00B7 drag: frequency / gain \u00B7 scroll: Q \u00B7 ") +
           support::kDesktopTexts.fineDragHint;
}

std::string bandCountText(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " band" : " bands");
}

std::string flatUndoText(std::size_t removed) { return "Flat removed " + bandCountText(removed) + "."; }

std::string presetUndoText(std::size_t replaced, std::string_view preset) {
    // The view is copied into a string because + cannot join a literal and a string_view.
    return "'" + std::string(preset) + "' replaced " + bandCountText(replaced) + ".";
}

namespace {

std::string band(std::size_t number) { return "band " + numtext::integer(static_cast<long long>(number)); }

}  // namespace

std::string removedBandText(std::size_t number) { return "Removed " + band(number) + "."; }

std::string addedBandText(std::size_t number) { return "Added " + band(number) + "."; }

std::string changedBandText(std::string_view value, std::size_t number) {
    return "Changed the " + std::string(value) + " of " + band(number) + ".";
}

std::string movedBandText(std::size_t number) { return "Moved " + band(number) + "."; }

// The step brings its own full stop; one passed without it gives a text without it.
std::string undoneText(std::string_view step) { return "Undone: " + std::string(step); }

}  // namespace veltro::eqeditor
