/*
 * Shows five loudness figures and keeps them current by polling the meters. The constructor builds
 * a label and a value for each figure and fills them from shown_, the last figures displayed.
 * After that refresh() compares new readings with shown_ and touches just the figures that differ;
 * its result tells the ticks whether anything still moves. Ticks run between showEvent and
 * hideEvent, and colours are applied again after a changed figure or a new palette.
 */
#include "Views/OperatorWindow/LoudnessReadout.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "Controller/Processing/Meters.hpp"
#include "Views/Widgets/LiveViews/ConsoleCard.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro {

namespace {

// The values are passed by position, so their order must match the fields of LoudnessReadings.
LoudnessReadings readings(const Meters& meters) {
    return {meters.loudnessMomentary, meters.loudnessShortTerm, meters.loudnessIntegrated, meters.loudnessRange,
            meters.loudnessTruePeak};
}

void setForeground(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    // Equal colour alone is not enough to skip: an inherited colour may match by chance and would
    // follow the parent later, so the label must also have a brush of its own. Skipping avoids a
    // needless palette change on the label.
    if (palette.isBrushSet(QPalette::Active, QPalette::WindowText) && palette.color(QPalette::WindowText) == color) return;
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// A figure's value as wide as the widest value it shows, so the readout keeps its width while the
// figures change and the toolbar decides once whether it has room for it.
class FigureValue final : public QLabel {
public:
    FigureValue(const char* widest, QWidget* parent) : QLabel(parent), widest_(QString::fromUtf8(widest)) {}
    QSize sizeHint() const override { return wideEnough(QLabel::sizeHint()); }
    // The minimum is widened too, otherwise a tight layout could squeeze the value below its
    // widest text.
    QSize minimumSizeHint() const override { return wideEnough(QLabel::minimumSizeHint()); }

private:
    QSize wideEnough(QSize size) const {
        // Only a lower bound: with a widest text of 40 pixels the hint is at least 41, and a
        // longer text still gets the room it asks for.
        return {std::max(size.width(), fontMetrics().horizontalAdvance(widest_) + 1), size.height()};
    }
    QString widest_;
};

}  // namespace

// The meters are kept by reference and must outlive the readout. The tick callback calls
// refresh(), which relies on shown_ being filled already.
LoudnessReadout::LoudnessReadout(StatusReadings& status, const Meters& meters, QWidget* parent)
    : QWidget(parent),
      meters_(meters),
      shown_(loudnessFigures(readings(meters))),
      ticks_(ConsoleClock::settlingTicks(this, ConsoleClock::loudness, status, [this] { return refresh(); })) {
    // Every text sets its own font; this one is only the default.
    setFont(ViewTheme::font(TextStyle::Caption, FontWeight::Medium, true, 10));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kFigureSpacing);
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        auto* figure = new QWidget(this);
        figure->setObjectName(QStringLiteral("figure"));
        auto* column = new QVBoxLayout(figure);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(kLabelSpacing);
        auto* label = new QLabel(figure);
        label->setFont(ViewTheme::font(TextStyle::Caption, FontWeight::Bold, false, kLabelPixelSize));
        // Set once: refresh() renews values and tooltips but not labels, so a figure must keep its
        // place in the array.
        setPlainLabel(label, qtext(shown_[i].label));
        // Signed readings run from -99.9 to single digits above zero; the range is never negative.
        auto* value = new FigureValue(shown_[i].unit == "LU" ? "99.9" : "-99.9", figure);
        value->setFont(ViewTheme::font(TextStyle::Body, FontWeight::Semibold, true, kValuePixelSize));
        value->setObjectName(QStringLiteral("loudnessValue"));
        column->addWidget(label, 0, Qt::AlignLeft);
        column->addWidget(value, 0, Qt::AlignLeft);
        row->addWidget(figure, 0, Qt::AlignVCenter);
        figures_[i] = figure;
        labels_[i] = label;
        values_[i] = value;
    }
    row->addStretch(1);
    // The first figures are shown at once, before the first grid instant.
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        // Calling refresh() here would show nothing, because shown_ already equals the readings
        // and equal figures are skipped.
        setPlainLabel(values_[i], qtext(shown_[i].value));
        setPlainToolTip(figures_[i], qtext(shown_[i].toolTip()));
    }
    applyColors();
}

LoudnessReadout::~LoudnessReadout() = default;

bool LoudnessReadout::refresh() {
    const std::array<LoudnessFigure, 5> next = loudnessFigures(readings(meters_));
    bool changed = false;
    for (std::size_t i = 0; i < next.size(); ++i) {
        if (next[i] == shown_[i]) continue;
        shown_[i] = next[i];
        setPlainLabel(values_[i], qtext(shown_[i].value));
        setPlainToolTip(figures_[i], qtext(shown_[i].toolTip()));
        changed = true;
    }
    // A figure carries its own colour, which may have changed together with its value.
    if (changed) applyColors();
    return changed;
}

void LoudnessReadout::applyColors() {
    const Appearance appearance = ViewTheme::appearanceOf(this);
    const QColor secondary = ViewTheme::color(ColorRole::Secondary, appearance);
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        setForeground(labels_[i], secondary);
        setForeground(values_[i], ViewTheme::color(shown_[i].color, appearance));
    }
}

void LoudnessReadout::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Nothing was read while the readout was hidden, so this catches up before the first tick.
    refresh();
    // A show event can arrive while the ticks already run; they are not started a second time.
    if (!ticks_->started()) ticks_->start();
}

void LoudnessReadout::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    ticks_->stop();
}

void LoudnessReadout::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Label and value colours are fixed when set, so a new appearance needs them computed again.
    if (event->type() == QEvent::PaletteChange) applyColors();
}

}  // namespace veltro
