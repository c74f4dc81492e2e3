#include "Views/Widgets/Kit/Core/EQGrid.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <vector>

#include "Platform/Text/NumberText.hpp"
#include "Views/Widgets/Kit/Core/AudioBandAxis.hpp"

namespace veltro {

namespace {

constexpr double kLabelOpacity = 0.55;

struct Frequency {
    float hz;
    const char* label;
    bool major;
};

constexpr Frequency kFrequencies[] = {
    {20.0f, "20", true},    {50.0f, "50", false},   {100.0f, "100", true},  {200.0f, "200", false},
    {500.0f, "500", false}, {1000.0f, "1k", true},  {2000.0f, "2k", false}, {5000.0f, "5k", false},
    {10000.0f, "10k", true}, {20000.0f, "20k", true},
};

constexpr int kFewGains[] = {-24, 0, 24};
constexpr int kAllGains[] = {-24, -18, -12, -6, 0, 6, 12, 18, 24};

std::string gainLabel(int db) { return db > 0 ? "+" + numtext::integer(db) : numtext::integer(db); }

}  // namespace

std::vector<EQGrid::Item> EQGrid::plan() const {
    const double w = width_, h = height_;
    std::vector<Item> items;
    items.reserve(2 * (std::size(kFrequencies) + std::size(kAllGains)));

    // Every distance around a label is a share of its line height (12 px at the normal text size):
    // the frequency labels' line ends at the bottom edge, the lines stop 2 px above it, and the gain
    // labels keep to the left of where the gain lines start.
    const double line = labelLineHeight_;
    const double frequencyLineEnd = h - line - 2.0;
    const double frequencyLabelY = h - line / 2.0;
    const double gainLabelX = line, gainLineStart = 2.0 * line;
    const double gainLabelTop = line / 2.0 + 2.0, gainLabelBottom = h - 1.5 * line - 4.0;
    const double labelClearance = line + 4.0;
    for (const auto& f : kFrequencies) {
        const float ratio = (std::log10(f.hz) - kLog10Of20) / 3.0f;
        const double x = w * static_cast<double>(ratio);
        items.push_back(Line{{x, 0.0}, {x, frequencyLineEnd}, f.major ? 0.8 : 0.5, f.major ? 0.18 : 0.08});
        items.push_back(Label{f.label, {std::min(std::max(x, line), w - line - 2.0), frequencyLabelY}, kLabelOpacity, false});
    }

    const bool allGains = h >= 160.0;
    const int top = topDb_, bottom = bottomDb_, span = topDb_ - bottomDb_;
    std::vector<int> gains;
    if (top == 24 && bottom == -24) {
        const auto fixed = allGains ? std::span<const int>(kAllGains) : std::span<const int>(kFewGains);
        gains.assign(fixed.begin(), fixed.end());
    } else if (allGains) {
        const int step = span <= 48 ? 6 : 12;
        for (int g = bottom; g <= top; g += step) gains.push_back(g);
        if (gains.back() != top) gains.push_back(top);
    } else {
        gains = {bottom, (top + bottom) / 2 / 6 * 6, top};
    }
    const int step = gains.size() > 1 ? gains[1] - gains[0] : span;
    for (const int g : gains) {
        const double factor = static_cast<double>(top - g) / static_cast<double>(span);
        const double y = h * factor;
        double width = 0.4, opacity = 0.08;
        if (g == 0) {
            width = 1.5;
            opacity = 0.40;
        } else if (std::abs(g) % 12 == 0) {
            width = 0.7;
            opacity = 0.18;
        }
        items.push_back(Line{{gainLineStart, y}, {w, y}, width, opacity});
        const double labelY = std::min(std::max(y, gainLabelTop), gainLabelBottom);
        // In the full set the bottom label would crowd the label one step up: it needs a line and
        // 4 px below that line.
        const double stepHeight = h * static_cast<double>(step) / static_cast<double>(span);
        if (allGains && g == bottom && labelY - (h - stepHeight) < labelClearance) continue;
        // Likewise at the top the label one step down gives way to the top label pinned below the edge.
        if (allGains && g == top - step && stepHeight - gainLabelTop < labelClearance) continue;
        items.push_back(Label{gainLabel(g), {gainLabelX, labelY}, g == 0 ? 0.75 : kLabelOpacity, true});
    }
    return items;
}

}  // namespace veltro
