#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Texts and sizes of the parametric EQ page: bus list, header, graph, band list and toolbar.
namespace veltro::eqeditor {

// The page's fixed texts.
struct ParametricEQPageTexts {
    // The bus list.
    const char* listTitle = "Output Bus";
    const char* emptyTitle = "No Output Buses";
    const char* emptyDescription = "Add an output bus in the Routing tab first";
    const char* symbol = "slider.horizontal.3";
    // The right pane without a selected bus.
    const char* placeholderTitle = "Select an Output";
    const char* placeholderDescription = "Choose an output bus to edit its parametric EQ";
    // The header.
    const char* title = "PARAMETRIC EQ";
    const char* addBand = "Add Band";
    const char* flat = "Flat";
    const char* presets = "Presets";
    const char* presetsSymbol = "books.vertical";
    const char* spectrum = "Spectrum";
    const char* spectrumSymbol = "waveform";
    const char* spectrumToolTip = "Show or hide the selected bus spectrum overlay";
    // The legend chip beside the spectrum toggle.
    const char* legendSpectrum = "Bus RTA";
    const char* legendResponse = "EQ";
};
inline constexpr ParametricEQPageTexts kParametricEQPageTexts{};
inline constexpr int kListMinWidth = 200;
inline constexpr int kListMaxWidth = 260;

inline constexpr int kEditorMinWidth = 500;

// The inset around the graph, the band list's rows and the toolbar.
inline constexpr int kInset = 12;

inline constexpr int kTitlePixelSize = 12;
inline constexpr double kTitleLetterSpacing = 2.0;
inline constexpr int kHeaderSideMargin = 16;
inline constexpr int kHeaderTopMargin = 12;
// The hint, ending with the platform's fine-drag modifier.
std::string hintText();

// The graph and the band list.
inline constexpr int kGraphMinHeight = 220;
inline constexpr int kListMinHeight = 110;
inline constexpr int kListMaxHeight = 380;
inline constexpr int kRowSpacing = 8;

// The toolbar.
inline constexpr int kToolbarSpacing = 10;
inline constexpr int kToolbarDividerHeight = 18;

inline constexpr double kLegendDimmedOpacity = 0.35;
inline constexpr int kLegendDotSize = 6;
inline constexpr int kLegendDotGap = 3;
inline constexpr int kLegendEntryGap = 6;
inline constexpr int kLegendHorizontalMargin = 6;
inline constexpr int kLegendVerticalMargin = 2;
inline constexpr double kLegendRadius = 4.0;
inline constexpr double kLegendFillOpacity = 0.10;

// "0 bands", "1 band", "2 bands".
std::string bandCountText(std::size_t count);
// The undo offers: "Flat removed 3 bands.", "'Bass boost' replaced 3 bands."
std::string flatUndoText(std::size_t removed);
std::string presetUndoText(std::size_t replaced, std::string_view preset);
// The other steps of the EQ's history, by band number: "Removed band 2.", "Added band 3.",
// "Changed the gain of band 1." (`value`: "type", "frequency", "gain", "Q"), "Moved band 1."
std::string removedBandText(std::size_t number);
std::string addedBandText(std::size_t number);
std::string changedBandText(std::string_view value, std::size_t number);
std::string movedBandText(std::size_t number);
// After an undo, offered with Redo: "Undone: Removed band 2."
std::string undoneText(std::string_view step);

}  // namespace veltro::eqeditor
