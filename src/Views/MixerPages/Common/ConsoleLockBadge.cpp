/*
 * Paints a dot and a status word for one output bus and keeps both current. The word last computed
 * is kept in shown_, which painting, the size hint and the spoken name all read. Clock ticks and
 * changes to the stalled set run refresh(), which works the word out again and replaces shown_ if
 * it differs. A change to the waiting set only wakes the ticks, and a change to the bus list only
 * renews the spoken name.
 */
#include "Views/MixerPages/Common/ConsoleLockBadge.hpp"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "Models/OutputBusConfig.hpp"

#include "Network/Documents/BusReadings.hpp"
#include "Network/Documents/StallReadings.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Widgets/Kit/Core/OwnedControlName.hpp"
#include "Views/Widgets/Kit/SymbolIcon.hpp"
#include "Views/Widgets/LiveViews/ConsoleCard.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro {

namespace {

// The word starts 12 px from the left edge (9 + 3). sizeHint() and paintEvent() both count on that
// offset; if they disagreed, the word would be cut off or leave a gap.
constexpr double kDotSize = 9.0;
constexpr double kGap = 3.0;

QFont badgeFont() {
    QFont font = ViewTheme::font(TextStyle::Caption, FontWeight::Bold, true);
    font.setPixelSize(ViewTheme::textPixels(ConsoleLockBadge::kFontPixelSize));
    return font;
}

QString text(std::string_view word) { return qtext(word); }

// What assistive technology reads: the bus, then its state ("Living Room output lock: locked").
QString spokenName(const std::vector<OutputBusConfig>& buses, const Uuid& busId, std::string_view word) {
    const OutputBusConfig* bus = findOutputBus(buses, busId);
    std::string state(word);
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold.
    std::transform(state.begin(), state.end(), state.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A bus id that is not in the list still gets a spoken state, just without a bus name.
    if (bus == nullptr) return qtext("Output lock: " + state);
    return qtext(ownedControlName(bus->name, "output lock: " + state));
}

}  // namespace

ConsoleLockBadge::ConsoleLockBadge(StatusReadings& status, StallReadings& stalls, BusReadings& buses,
                                   const MeterReadings& meters, Uuid busId, QWidget* parent)
    : QWidget(parent),
      stalls_(stalls),
      buses_(buses),
      meters_(meters),
      busId_(busId),
      shown_(lockWordFor(stalls, buses, meters, busId)) {
    showName();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The callback hands refresh()'s result to the ticks, so they learn whether the word changed.
    ticks_ = ConsoleClock::settlingTicks(this, ConsoleClock::status, status, [this] { return refresh(); });
    ticks_->start();
    watch(this, [this] { refresh(); }, stalls.stalled().changed);
    // Waking the ticks rather than refreshing here leaves the new word to the shared status grid.
    watch(this, [this] { ticks_->wake(); }, buses.waiting().changed);
    watch(this, [this] { showName(); }, buses.buses().changed);
}

void ConsoleLockBadge::showName() {
    const QString name = spokenName(buses_.buses().get(), busId_, shown_.word);
    if (name != accessibleName()) setAccessibleName(name);
}

ConsoleLockBadge::~ConsoleLockBadge() = default;

bool ConsoleLockBadge::refresh() {
    const LockWord word = lockWordFor(stalls_, buses_, meters_, busId_);
    // Equality covers state, text and colour, so an unchanged word costs neither a layout pass nor
    // a repaint.
    if (word == shown_) return false;
    shown_ = word;
    showName();
    // The size policy is fixed, so the layout has to ask for sizeHint() again: "ACQUIRING" needs
    // more width than "LOCKED".
    updateGeometry();
    update();
    return true;
}

QSize ConsoleLockBadge::sizeHint() const {
    const QFontMetrics metrics(badgeFont());
    const int width = static_cast<int>(kDotSize + kGap) + metrics.horizontalAdvance(text(shown_.word));
    return {width, std::max(metrics.height(), static_cast<int>(kDotSize))};
}

void ConsoleLockBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const Appearance appearance = ViewTheme::appearanceOf(this);
    const QColor tint = ViewTheme::color(shown_.color, appearance);
    const double top = (height() - kDotSize) / 2.0;
    SymbolIcon::paint(painter, QRectF(0.0, top, kDotSize, kDotSize), QStringLiteral("circle.fill"), tint);
    painter.setPen(tint);
    painter.setFont(badgeFont());
    painter.drawText(QRectF(kDotSize + kGap, 0.0, width() - kDotSize - kGap, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     text(shown_.word));
}

}  // namespace veltro
