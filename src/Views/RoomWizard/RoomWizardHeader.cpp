/*
 * Shows the wizard's steps as a row of indicator buttons joined by connector lines, and exposes
 * them to assistive technology as a list of tabs. A click passes the step to the presenter; the
 * resulting change of step or results triggers a refresh, which gives each indicator its look and
 * enabled state. The header positions the indicators itself on resize and paints the connectors in
 * the gaps between them, so placement and painting must use the same column widths.
 */
#include "Views/RoomWizard/RoomWizardHeader.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "Views/Widgets/Kit/SymbolIcon.hpp"
#include "Views/RoomWizard/Core/RoomWizardPresenter.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/WidgetHelpers.hpp"
#include "Views/Support/KeyboardFocus.hpp"

namespace veltro {

namespace {

constexpr double kDisabledOpacity = 0.7;
constexpr double kCheckmarkInset = 8.0;

QFont headerLabelFont(FontWeight weight) {
    QFont font = ViewTheme::font(TextStyle::Caption, weight);
    font.setPixelSize(ViewTheme::textPixels(roomwizard::kLabelPixelSize));
    return font;
}

// The header is a list of step tabs: the current step is the selected tab, a done step is checked
// (its checkmark), and the description says which ("Step 2 of 6, current"); an unreachable step is
// disabled. Pressing a reachable one goes to it, as a click does.
class StepIndicatorAccessible final : public QAccessibleWidget {
public:
    explicit StepIndicatorAccessible(StepIndicator* indicator) : QAccessibleWidget(indicator, QAccessible::PageTab) {}

    QString text(QAccessible::Text kind) const override {
        // The description is worked out from the look on each request, so it cannot lag behind
        // what the indicator paints.
        if (kind == QAccessible::Description) return qtext(roomwizard::indicatorDescription(indicator()->look()));
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const auto step = indicator()->look().state;
        s.selectable = true;
        s.selected = step == roomwizard::IndicatorLook::State::Current;
        s.checkable = true;
        s.checked = step == roomwizard::IndicatorLook::State::Completed;
        return s;
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        // A disabled indicator does not offer the press action. doAction checks again, because the
        // step may have become unreachable since the names were read.
        if (indicator()->isEnabled()) names << pressAction();
        return names;
    }
    void doAction(const QString& name) override {
        if (name == pressAction() && indicator()->isEnabled()) {
            indicator()->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // The cast holds because the constructor accepts nothing but a StepIndicator.
    StepIndicator* indicator() const { return static_cast<StepIndicator*>(widget()); }
};

// Tells the widgets apart by C++ type rather than by the class name passed in: neither class
// declares Q_OBJECT, so Qt reports the name of their Qt base class. Returning null leaves other
// objects to other factories.
QAccessibleInterface* headerAccessible(const QString&, QObject* object) {
    if (auto* indicator = dynamic_cast<StepIndicator*>(object)) return new StepIndicatorAccessible(indicator);
    if (auto* header = dynamic_cast<RoomWizardHeader*>(object)) return new QAccessibleWidget(header, QAccessible::PageTabList);
    return nullptr;
}

}  // namespace

StepIndicator::StepIndicator(int step, QWidget* parent) : QToolButton(parent), step_(step) {
    installAccessibleFactoryOnce<headerAccessible>();
    setObjectName(QStringLiteral("stepIndicator%1").arg(step));
    setAutoRaise(true);
    // Tab reaches the indicator, but a mouse click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    markPageSwitch(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clamping keeps the lookup in range: with six steps, 0 gives index 0 and 9 gives index 5. The
    // member step_ keeps the number as passed. The look set here is that of a wizard standing on
    // its first step, until the header's refresh replaces it.
    const auto index = static_cast<std::size_t>(std::clamp(step, 1, roomwizard::kTotalSteps) - 1);
    setLook(roomwizard::headerLook(roomwizard::WizardStep::devices).indicators.at(index));
}

void StepIndicator::setLook(roomwizard::IndicatorLook look) {
    // Compared before the new look is moved in, since afterwards the old state is gone.
    const bool changed = look.state != look_.state;
    look_ = std::move(look);
    setAccessibleName(qtext(look_.name));
    // The new look is already stored, so a screen reader that answers the event by asking for the
    // state gets the new one. The event names the flags that may have changed, not their values:
    // going from current to completed flips both, selected off and checked on.
    if (changed && QAccessible::isActive()) {
        QAccessible::State states;
        states.selected = true;
        states.checked = true;
        QAccessibleStateChangeEvent event(this, states);
        QAccessible::updateAccessibility(&event);
    }
    update();
}

QSize StepIndicator::sizeHint() const {
    return {static_cast<int>(roomwizard::kLabelColumn), static_cast<int>(std::ceil(roomwizard::kIndicatorHeight))};
}

QSize StepIndicator::minimumSizeHint() const {
    return {static_cast<int>(std::ceil(widestLabelWidth())), static_cast<int>(std::ceil(roomwizard::kIndicatorHeight))};
}

// Measures the labels of all steps in semibold, so that every column can have the same width and
// no label outgrows it when its weight changes. Starting from the circle's size keeps a column at
// least as wide as the circle, even with short labels.
double StepIndicator::widestLabelWidth() {
    const QFontMetricsF metrics(headerLabelFont(FontWeight::Semibold));
    double widest = roomwizard::kCircleSize;
    for (int step = 1; step <= roomwizard::kTotalSteps; ++step)
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(roomwizard::stepLabel(roomwizard::WizardStep{step}))));
    return std::ceil(widest);
}

void StepIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(kDisabledOpacity);
    const Appearance appearance = ViewTheme::appearanceOf(this);
    const double width = static_cast<double>(this->width());
    PlanPainter::paint(painter, roomwizard::indicatorPlan(look_, width), appearance);
    if (look_.checkmark) {
        const RectF box = roomwizard::glyphBox(width);
        // The checkmark is inset on both sides: a box 28 wide would leave 28 - 2 * 8 = 12 for it.
        const QRectF glyph(box.x + kCheckmarkInset, box.y + kCheckmarkInset, box.width - 2 * kCheckmarkInset,
                           box.height - 2 * kCheckmarkInset);
        SymbolIcon::paint(painter, glyph, QString::fromLatin1(roomwizard::kCheckmarkSymbol),
                          ViewTheme::color(look_.glyphColor, appearance));
    }
    if (hasFocus()) {
        painter.setOpacity(1.0);
        QPen pen(ViewTheme::color(ColorRole::Accent, appearance, 0.6));
        pen.setWidthF(1.5);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const RectF box = roomwizard::glyphBox(width);
        // A 1.5 pixel pen straddles its path, so moving the ellipse in by half of that, 0.75,
        // keeps the ring inside the box.
        painter.drawEllipse(QRectF(box.x + 0.75, box.y + 0.75, box.width - 1.5, box.height - 1.5));
    }
}

RoomWizardHeader::RoomWizardHeader(RoomWizardPresenter& wizard, QWidget* parent)
    : QWidget(parent), wizard_(wizard) {
    setObjectName(QStringLiteral("wizardHeader"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (int step = 1; step <= roomwizard::kTotalSteps; ++step) {
        auto* indicator = new StepIndicator(step, this);
        // The indicator is disabled while its step is unreachable, so a click always lands on a reachable step.
        QObject::connect(indicator, &QToolButton::clicked, this, [this, step] { wizard_.goToStep(roomwizard::WizardStep{step}); });
        // Stored at step - 1, so step 1 sits at index 0; place() relies on this order to run from
        // left to right.
        indicators_[static_cast<std::size_t>(step - 1)] = indicator;
    }
    watch(this, [this] { refresh(); }, wizard_.currentStep().changed, wizard_.results().changed);
    refresh();
}

QSize RoomWizardHeader::sizeHint() const {
    // The hint counts the columns and leaves out the connectors; place() lets headerColumns divide
    // the real width between the two.
    return {static_cast<int>(roomwizard::kTotalSteps * roomwizard::kLabelColumn),
            static_cast<int>(std::ceil(roomwizard::kIndicatorHeight))};
}

QSize RoomWizardHeader::minimumSizeHint() const {
    return {static_cast<int>(roomwizard::kTotalSteps * StepIndicator::widestLabelWidth()),
            static_cast<int>(std::ceil(roomwizard::kIndicatorHeight))};
}

void RoomWizardHeader::refresh() {
    ++refreshes_;
    const roomwizard::HeaderLook look = roomwizard::headerLook(wizard_.currentStep().get());
    const roomwizard::SessionResults& results = wizard_.results().get();
    for (StepIndicator* indicator : indicators_) {
        // The look depends on the current step, and being enabled depends on the results, so a
        // step can become reachable without the current one changing.
        indicator->setLook(look.indicators.at(static_cast<std::size_t>(indicator->step() - 1)));
        indicator->setEnabled(roomwizard::stepIsReachable(roomwizard::WizardStep{indicator->step()}, results));
    }
    // The connectors are painted by the header, not by the indicators, so it needs its own
    // repaint.
    update();
}

void RoomWizardHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// Places the indicators by hand, as the header has no layout. This runs on each resize and stores
// the columns that paintEvent reads.
void RoomWizardHeader::place() {
    columns_ = roomwizard::headerColumns(static_cast<double>(width()), StepIndicator::widestLabelWidth());
    const int height = static_cast<int>(std::ceil(roomwizard::kIndicatorHeight));
    double x = 0.0;
    for (StepIndicator* indicator : indicators_) {
        // Both edges are rounded from the exact position instead of adding up rounded widths, so
        // errors do not build up. With columns of 70.4 and connectors of 20, the first spans 0 to
        // 70 and the second, from 90.4 to 160.8, spans 90 to 161.
        const int left = static_cast<int>(std::lround(x));
        const int right = static_cast<int>(std::lround(x + columns_.column));
        indicator->setGeometry(left, 0, right - left, height);
        x += columns_.column + columns_.connector;
    }
    update();
}

void RoomWizardHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Appearance appearance = ViewTheme::appearanceOf(this);
    const roomwizard::HeaderLook look = roomwizard::headerLook(wizard_.currentStep().get());
    const double y = (roomwizard::kIndicatorHeight - roomwizard::kConnectorHeight) / 2.0;
    // Starts at the end of the first column, and each turn moves on by one column and one
    // connector: with 70 and 20 the lines run from 70 to 90, then from 160 to 180. An indicator
    // without a connector still advances x, so later lines stay in their gaps.
    double x = columns_.column;
    for (const roomwizard::IndicatorLook& indicator : look.indicators) {
        if (indicator.connector && columns_.connector > 0.0)
            painter.fillRect(QRectF(x, y, columns_.connector, roomwizard::kConnectorHeight),
                             ViewTheme::color(*indicator.connector, appearance));
        x += columns_.column + columns_.connector;
    }
}

}  // namespace veltro
