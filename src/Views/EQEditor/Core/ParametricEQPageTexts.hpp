#pragma once

#include <cstddef>
#include <string>

// Texts and sizes of the parametric EQ page: bus list, header, graph, band list and toolbar.
namespace veltro::eqeditor {

// The bus list.
inline constexpr const char* kListTitle = "Output Bus";
inline constexpr const char* kEmptyTitle = "No Output Buses";
inline constexpr const char* kEmptyDescription = "Add an output bus in the Routing tab first";
inline constexpr const char* kSymbol = "slider.horizontal.3";
inline constexpr int kListMinWidth = 200;
inline constexpr int kListMaxWidth = 260;

// The right pane without a selected bus.
inline constexpr const char* kPlaceholderTitle = "Select an Output";
inline constexpr const char* kPlaceholderDescription = "Choose an output bus to edit its parametric EQ";
inline constexpr int kEditorMinWidth = 500;

// The inset around the graph, the band list's rows and the toolbar.
inline constexpr int kInset = 12;

// The header.
inline constexpr const char* kTitle = "PARAMETRIC EQ";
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
inline constexpr const char* kAddBand = "Add Band";
inline constexpr const char* kFlat = "Flat";
inline constexpr const char* kPresets = "Presets";
inline constexpr const char* kPresetsSymbol = "books.vertical";
inline constexpr const char* kSpectrum = "Spectrum";
inline constexpr const char* kSpectrumSymbol = "waveform";
inline constexpr const char* kSpectrumToolTip = "Show or hide the selected bus spectrum overlay";

// The legend chip beside the spectrum toggle.
inline constexpr const char* kLegendSpectrum = "Bus RTA";
inline constexpr const char* kLegendResponse = "EQ";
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

}  // namespace veltro::eqeditor
