/*
 * Builds the wizard's measuring step: sweep and level sliders, a position label, the run and
 * cancel buttons, progress, status and the per-bus sweeps. User input goes to the presenter, and
 * whatever changes there comes back through one refresh() that sets the widgets from the session's
 * state. The measure button animates its own busy icon with a chain of single timers, which runs
 * while it is both busy and visible. Widgets are created without a parent and become owned once
 * the layouts take them in.
 */
#include "Views/RoomWizard/RoomWizardMeasureStep.hpp"

#include <QColor>
#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QSize>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "Platform/Async/Clock.hpp"
#include "Views/Widgets/Kit/EscapeGivesBack.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/Widgets/Kit/SteppedSlider.hpp"
#include "Views/Widgets/Kit/WidgetMapping.hpp"
#include "Views/RoomWizard/Core/RoomWizardMeasureTexts.hpp"
#include "Views/RoomWizard/Core/RoomWizardPresenter.hpp"
#include "Views/RoomWizard/Core/RoomWizardReadings.hpp"
#include "Views/RoomWizard/BusSweepPanel.hpp"
#include "Views/RoomWizard/MeasureRowLayout.hpp"
#include "Views/RoomWizard/RoomCorrectionView.hpp"
#include "Views/RoomWizard/RoomWizardSteps.hpp"
#include "Views/RoomWizard/RoomWizardWidgets.hpp"
#include "Views/Support/DrawnIcon.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/InPlaceUpdate.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/Core/QuantityText.hpp"

namespace veltro {

namespace {

using namespace std::chrono_literals;

constexpr int kMeasureIconSize = 15;
constexpr int kBusySpokes = 8;
// One turn of the icon takes eight frames, so 0.8 seconds.
constexpr auto kBusyFrameInterval = 100ms;
constexpr int kProgressMinWidth = 60;
constexpr int kProgressSteps = 1000;

// Eight spokes, the leading one darkest, turned by `frame`, drawn into `pixels`.
QImage busyImage(int frame, const QColor& color, QSize pixels) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before drawing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The lengths and the pen width below are fractions of the shorter side, so the drawing keeps
    // its proportions at any pixel size.
    const double size = std::min(pixels.width(), pixels.height());
    const double centre = size / 2.0;
    const double inner = size * 0.22;
    const double outer = size * 0.46;
    for (int spoke = 0; spoke < kBusySpokes; ++spoke) {
        // Counts how many frames ago this spoke was the leading one; adding the spoke count avoids
        // a negative remainder. At frame 2, spoke 2 has age 0, spoke 1 has age 1 and spoke 3 has
        // age 7. This expects a frame from 0 to 7, which busyIcon ensures.
        const int age = (frame - spoke + kBusySpokes) % kBusySpokes;
        QColor shade = color;
        // Each frame of age takes off 0.11 of the opacity, so the oldest spoke keeps 1 - 7 * 0.11
        // = 0.23 and stays faintly visible.
        shade.setAlphaF(color.alphaF() * (1.0f - static_cast<float>(age) * 0.11f));
        QPen pen(shade, size * 0.11, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        // Angle 0 points straight up and angles grow clockwise, because x uses the sine and y,
        // which grows downwards, subtracts the cosine.
        const double angle = spoke * 2.0 * M_PI / kBusySpokes;
        painter.drawLine(QPointF(centre + inner * std::sin(angle), centre - inner * std::cos(angle)),
                         QPointF(centre + outer * std::sin(angle), centre - outer * std::cos(angle)));
    }
    return image;
}

// Gives `host` a row without margins and returns the row. Callers that create the host inline get
// it back through parentWidget() on the layout.
QHBoxLayout* rowIn(QWidget* host) {
    auto* layout = new QHBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// The position field: as wide as its design where its example fits, wider where the text size
// needs more, so that the example always shows whole.
class PositionField final : public QLineEdit {
public:
    void setExample(const QString& example) {
        setPlaceholderText(example);
        fit();
    }

protected:
    void changeEvent(QEvent* event) override {
        QLineEdit::changeEvent(event);
        // The needed width depends on the font and on the style's frame, so a change to either
        // means measuring again.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fit();
    }

private:
    void fit() {
        QStyleOptionFrame option;
        initStyleOption(&option);
        const QMargins margins = textMargins();
        // The field's own 2 px either side of its text, and the cursor.
        const int text = fontMetrics().horizontalAdvance(placeholderText()) + 2 * 2 + margins.left() + margins.right() + 1;
        // The style adds its frame around the text to give the full width of the widget.
        const int needed = style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(text, fontMetrics().height()), this).width();
        // Only the maximum moves: if the design allowed 200 and the example needed 230, the field
        // could grow to 230, while a narrow pane can still squeeze it.
        setMaximumWidth(std::max(roomwizard::kLabelFieldMaxWidth, needed));
    }
};

}  // namespace

// ---- Measure button

MeasureRunButton::MeasureRunButton(const roomwizard::RoomWizardMeasureTexts& texts, QWidget* parent)
    : QPushButton(parent), texts_(texts) {
    setObjectName(QStringLiteral("measureButton"));
    applyControlSize(this, ControlSize::Large);
    setText(qtext(texts_.measure));
    setAccessibleName(qtext(texts_.measureName));
    updateIcon();
}

// Cancels a frame that is still pending, so that no timer outlives the button.
MeasureRunButton::~MeasureRunButton() { stopFrames(); }

void MeasureRunButton::setBusy(bool busy) {
    // refresh() passes the busy state on every change it sees, so an equal value has to be
    // ignored; otherwise the animation would jump back to frame 0 during a run.
    if (busy == busy_) return;
    busy_ = busy;
    setText(qtext(busy ? texts_.measuring : texts_.measure));
    setAccessibleName(qtext(busy ? texts_.measuring : texts_.measureName));
    frame_ = 0;
    // A hidden button starts no timer; showEvent starts the frames if the button is still busy
    // when it appears.
    if (busy && isVisible()) scheduleFrame();
    if (!busy) stopFrames();
    updateIcon();
}

void MeasureRunButton::changeEvent(QEvent* event) {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) updateIcon();
}

void MeasureRunButton::showEvent(QShowEvent* event) {
    QPushButton::showEvent(event);
    if (busy_) scheduleFrame();
}

void MeasureRunButton::hideEvent(QHideEvent* event) {
    QPushButton::hideEvent(event);
    // Ends the timer chain while nobody can see it. The frame number is kept, so the icon goes on
    // from there when shown again.
    stopFrames();
}

void MeasureRunButton::updateIcon() {
    const QColor color = ViewTheme::color(ColorRole::Primary, ViewTheme::appearanceOf(this));
    if (!busy_) {
        setButtonSymbol(this, qtext(texts_.measureSymbol), color, kMeasureIconSize);
        return;
    }
    // Another symbol than the sweep's, so that the sweep's is drawn again afterwards.
    setProperty("symbol", QStringLiteral("busy"));
    setIcon(busyIcon(frame_, ViewTheme::color(ColorRole::Secondary, ViewTheme::appearanceOf(this))));
    setIconSize(QSize(kMeasureIconSize, kMeasureIconSize));
}

QIcon MeasureRunButton::busyIcon(int frame, const QColor& color) {
    // Brings any number into 0 to 7, negative ones included: 9 becomes 1, and -1 becomes (-1 + 8)
    // % 8 = 7.
    frame = ((frame % kBusySpokes) + kBusySpokes) % kBusySpokes;
    // The name holds the frame and the colour, the two inputs of the drawing besides its size, so
    // icons that differ get different names. The function captures both by value because it may be
    // called after this method has returned.
    return DrawnIcon::make(QStringLiteral("veltro-busy:%1:%2").arg(frame).arg(color.rgba(), 8, 16, QLatin1Char('0')),
                           [frame, color](QSize pixels, QIcon::Mode) { return busyImage(frame, color, pixels); });
}

void MeasureRunButton::scheduleFrame() {
    // A nonzero timer_ means that a frame is already pending. Without this check, a second call,
    // for instance from showEvent after setBusy, would start a second chain and double the speed.
    // Without installed services the icon just stands still.
    if (timer_ != 0 || !ViewServices::installed()) return;
    Executor& executor = *ViewServices::current().executor;
    // The executor may run the function after the button is gone; the guarded pointer turns null
    // then and the function returns.
    QPointer<MeasureRunButton> self(this);
    timer_ = executor.postAfter(kBusyFrameInterval, [self] {
        if (!self) return;
        // This timer has fired, so its id is cleared first: otherwise scheduleFrame below would
        // take it for a pending one and the animation would stop after a single frame.
        self->timer_ = 0;
        // The chain ends here when the run is over or the button is hidden, as nothing schedules a
        // further frame.
        if (!self->busy_ || !self->isVisible()) return;
        self->frame_ = (self->frame_ + 1) % kBusySpokes;
        self->updateIcon();
        self->scheduleFrame();
    });
}

void MeasureRunButton::stopFrames() {
    if (timer_ == 0) return;
    // The services may already be gone, for instance at shutdown; then there is nothing to cancel
    // with, and only the id is forgotten.
    if (ViewServices::installed()) ViewServices::current().executor->cancel(timer_);
    timer_ = 0;
}

// ---- The step

MeasureStepView::MeasureStepView(RoomWizardPresenter& wizard, const roomwizard::RoomWizardMeasureTexts& texts,
                                 QWidget* parent)
    : QWidget(parent),
      texts_(texts),
      wizard_(wizard),
      state_(wizard.readings()),
      settings_(new QGroupBox),
      sweepText_(new RoleLabel(QString(), TextStyle::Subheadline, ColorRole::Primary)),
      sweepSlider_(new SteppedSlider(SteppedScale(roomwizard::kSweepLower, roomwizard::kSweepUpper, roomwizard::kSweepStep))),
      levelSlider_(new SteppedSlider(SteppedScale(roomwizard::kLevelLower, roomwizard::kLevelUpper, roomwizard::kLevelStep))),
      levelText_(new RoleLabel(QString(), TextStyle::Body, ColorRole::Primary)),
      labelField_(new PositionField),
      measure_(new MeasureRunButton(texts_)),
      measureAll_(new QPushButton(qtext(texts_.measureAll))),
      cancel_(new QPushButton(escapeMnemonic(qtext(texts_.measureCancel)))),
      progressGroup_(new QWidget),
      progress_(new QProgressBar),
      progressText_(new RoleLabel(QString(), TextStyle::Caption, ColorRole::Primary)),
      badge_(new PhaseBadge(wizard.readings().phase)),
      countText_(new RoleLabel(QString(), TextStyle::Caption, ColorRole::Secondary)),
      sweepsGroup_(new QGroupBox),
      panel_(new BusSweepPanel(wizard, texts_)),
      hint_(new WarningBox(texts_.placementHint, qtext(texts_.placementSymbol))),
      captureWarnings_(new WarningBox(std::string(), qtext(texts_.captureWarningSymbol))) {
    setObjectName(QStringLiteral("measureStep"));
    settings_->setObjectName(QStringLiteral("measureSettings"));
    sweepText_->setObjectName(QStringLiteral("sweepDurationText"));
    sweepSlider_->setObjectName(QStringLiteral("sweepDurationSlider"));
    sweepSlider_->setValueUnit("s");
    sweepSlider_->setAccessibleName(qtext(texts_.sweepDuration));
    levelSlider_->setObjectName(QStringLiteral("signalLevelSlider"));
    levelSlider_->setValueUnit(support::kDecibels);
    levelSlider_->setAccessibleName(qtext(texts_.signalLevel));
    levelText_->setObjectName(QStringLiteral("signalLevelText"));
    labelField_->setObjectName(QStringLiteral("positionLabelField"));
    // The field was created as a PositionField, which makes the cast valid. Going through
    // setExample rather than setPlaceholderText also fits the width to the example.
    static_cast<PositionField*>(labelField_)->setExample(qtext(texts_.positionPlaceholder));
    labelField_->setAccessibleName(qtext(texts_.positionLabel));
    markMainAction(measure_);
    measureAll_->setObjectName(QStringLiteral("measureAllBusesButton"));
    applyControlSize(measureAll_, ControlSize::Large);
    setPlainToolTip(measureAll_, qtext(texts_.measureAllHelp));
    cancel_->setObjectName(QStringLiteral("cancelMeasurementButton"));
    markSilencingAction(cancel_);
    progressGroup_->setObjectName(QStringLiteral("sweepProgressGroup"));
    progress_->setObjectName(QStringLiteral("sweepProgress"));
    // The bar counts in whole numbers, so a fraction from 0 to 1 is spread over 1000 steps to move
    // smoothly.
    progress_->setRange(0, kProgressSteps);
    progress_->setTextVisible(false);
    progress_->setMinimumWidth(kProgressMinWidth);
    progressText_->setObjectName(QStringLiteral("sweepProgressText"));
    badge_->setObjectName(QStringLiteral("measureStatusBadge"));
    countText_->setObjectName(QStringLiteral("measurementCountText"));
    sweepsGroup_->setObjectName(QStringLiteral("perBusSweepsGroup"));
    setPlainGroupTitle(sweepsGroup_, qtext(texts_.perBusSweeps));
    hint_->setObjectName(QStringLiteral("placementHint"));
    captureWarnings_->setObjectName(QStringLiteral("captureWarnings"));

    // The untitled group.
    auto* group = new QVBoxLayout(settings_);
    group->setSpacing(roomwizard::kMeasureGroupSpacing);

    auto* sweepRow = rowIn(new QWidget);
    auto* sweepTitle = new RoleLabel(qtext(texts_.sweepDuration), TextStyle::Subheadline, ColorRole::Primary);
    sweepRow->addWidget(sweepTitle);
    sweepRow->addStretch(1);
    sweepRow->addWidget(sweepText_);
    // The row's host widget is what goes into the group, and this also gives it its parent.
    group->addWidget(sweepRow->parentWidget());
    group->addWidget(sweepSlider_);
    auto* sweepCaption = new RoleLabel(qtext(texts_.sweepCaption), TextStyle::Caption, ColorRole::Tertiary, nullptr, Wrap::words);
    group->addWidget(sweepCaption);
    group->addWidget(new DividerLine);

    auto* levelRow = rowIn(new QWidget);
    levelRow->addWidget(new RoleLabel(qtext(texts_.signalLevel), TextStyle::Body, ColorRole::Primary));
    levelRow->addWidget(levelSlider_, 1);
    levelRow->addWidget(levelText_);
    group->addWidget(levelRow->parentWidget());
    auto* levelCaption = new RoleLabel(qtext(texts_.levelCaption), TextStyle::Caption, ColorRole::Secondary, nullptr, Wrap::words);
    group->addWidget(levelCaption);

    auto* positionRow = rowIn(new QWidget);
    positionRow->addWidget(new RoleLabel(qtext(texts_.positionLabel), TextStyle::Subheadline, ColorRole::Primary));
    positionRow->addWidget(labelField_, 1);
    // Takes up the width left over once the field has reached its maximum, so the field stays next
    // to its label.
    positionRow->addStretch(0);
    group->addWidget(positionRow->parentWidget());

    auto* progressRow = rowIn(progressGroup_);
    progressRow->addWidget(progress_, 1);
    progressRow->addWidget(progressText_);
    progressGroup_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* buttons = new QWidget;
    buttons->setObjectName(QStringLiteral("measureButtonRow"));
    auto* buttonRow = new MeasureRowLayout(buttons, roomwizard::kButtonRowSpacing);
    buttonRow->addWidget(measure_);
    buttonRow->addWidget(measureAll_);
    buttonRow->addWidget(cancel_);
    buttonRow->addWidget(progressGroup_);
    group->addWidget(buttons);

    auto* statusRow = rowIn(new QWidget);
    statusRow->addWidget(badge_);
    statusRow->addStretch(1);
    statusRow->addWidget(countText_);
    group->addWidget(statusRow->parentWidget());
    group->addWidget(captureWarnings_);

    auto* sweeps = new QVBoxLayout(sweepsGroup_);
    sweeps->addWidget(panel_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(roomwizard::kStepSpacing);
    layout->addWidget(settings_);
    layout->addWidget(sweepsGroup_);
    layout->addWidget(hint_);

    // A value the session refuses puts the slider back on the value it keeps.
    connect(sweepSlider_, &SteppedSlider::valueChosen, this, [this](double seconds) {
        // An accepted value comes back through the watched duration. A refused one changes
        // nothing, so no signal would correct the slider, and refresh() has to be called here.
        if (!wizard_.setSweepDuration(static_cast<float>(seconds))) refresh();
    });
    connect(levelSlider_, &SteppedSlider::valueChosen, this, [this](double db) {
        if (!wizard_.setSignalLevel(static_cast<float>(db))) refresh();
    });
    // textEdited is emitted for the user's typing but not for setText, so the text that refresh()
    // writes does not come back here as input.
    connect(labelField_, &QLineEdit::textEdited, this,
            [this](const QString& text) { wizard_.setPositionLabel(text.toStdString()); });
    // The text given back is stored in the presenter as well; otherwise the next refresh() would
    // overwrite it with the label the presenter still holds.
    EscapeGivesBack::serve(labelField_, [this](const QString& stored) { wizard_.setPositionLabel(stored.toStdString()); });
    connect(measure_, &QPushButton::clicked, this, [this] { runMeasurement(); });
    connect(measureAll_, &QPushButton::clicked, this, [this] { measureAllBuses(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { wizard_.cancel(); });

    // One refresh serves all these changes. A value newly read in refresh() needs its signal added
    // here, or the view goes stale when only that value changes.
    watch(this, [this] { refresh(); }, state_.sweepDurationSecs.changed, state_.signalLevelDb.changed,
          state_.operationID.changed, state_.selectedBusID.changed, state_.selectedInputDevice.changed,
          state_.micCalibration.changed, state_.phase.changed, state_.positions.changed,
          state_.busSweepResults.changed, state_.proposalApplied.changed, state_.hasProposalBaseline.changed,
          state_.busTrial.changed, wizard_.isMeasuring().changed, wizard_.positionLabel().changed, state_.lastCaptureWarnings.changed);
    refresh();
}

// Sets the widgets from the current state without relying on what changed, so it can run at any
// time and repeatedly.
void MeasureStepView::refresh() {
    const float seconds = state_.sweepDurationSecs.get();
    const float level = state_.signalLevelDb.get();
    sweepSlider_->setModelValue(seconds);
    setPlainLabel(sweepText_, qtext(roomwizard::measureSweepText(seconds)));
    levelSlider_->setModelValue(level);
    setPlainLabel(levelText_, qtext(roomwizard::measureLevelText(level)));
    // Two different conditions: `running` is about the session's operation, which locks the level
    // and shows Cancel, while `measuring` below comes from the presenter and sets the busy look of
    // the Measure button.
    const bool running = state_.operationActive();
    levelSlider_->setEnabled(!running);

    const QString label = QString::fromStdString(wizard_.positionLabel().get());
    // Written only when it differs: setText moves the cursor to the end, which would disturb
    // someone typing in the middle of the label each time their own edit came back.
    if (labelField_->text() != label) applyFromModel(labelField_, [&](QLineEdit* field) { field->setText(label); });

    const bool measuring = wizard_.isMeasuring().get();
    // A button disabled under the focus hands it to its nearest harmless neighbour, never to Cancel
    // (which mutes the test bus), and gets it back when the run ends (the shell's focus keeper).
    const roomwizard::MeasureButtonInputs inputs = roomwizard::measureButtonInputsOf(state_, measuring);
    measure_->setBusy(measuring);
    // Both run buttons are judged from the same inputs, taken once above, so they cannot disagree
    // about the state.
    measure_->setEnabled(roomwizard::measureEnabled(inputs));
    measureAll_->setEnabled(roomwizard::measureAllEnabled(inputs));
    cancel_->setVisible(running);

    const MeasurementPhase& phase = state_.phase.get();
    const bool sweeping = phase.phaseCase() == MeasurementPhase::Case::playingSweep;
    // The progress is read only in the sweep phase; in other phases the group is hidden and keeps
    // its last value.
    progressGroup_->setVisible(sweeping);
    if (sweeping) {
        // Clamped to the bar's range before scaling: 0.25 gives 250, and 1.2 gives 1000 instead of
        // a value the bar would refuse.
        progress_->setValue(static_cast<int>(std::clamp(phase.progress(), 0.0, 1.0) * kProgressSteps));
        setPlainLabel(progressText_, qtext(roomwizard::measureProgressText(phase.progress())));
    }

    const std::size_t positions = state_.positions.get().size();
    // The count and the placement hint exclude each other: with no positions the hint shows, and
    // from the first one on the count takes its place.
    countText_->setVisible(positions > 0);
    if (positions > 0) setPlainLabel(countText_, qtext(roomwizard::measureCountText(positions)));
    // Also without results while a trial is on the buses: its Keep and Discard stay at hand.
    sweepsGroup_->setVisible(!state_.busSweepResults.get().empty() ||
                             roomwizard::alignmentTrialPending(state_));
    hint_->setVisible(positions == 0);
    const std::string warnings = roomwizard::captureWarningsText(state_.lastCaptureWarnings.get());
    // An empty text means no warnings and hides the box, so no empty frame is left behind.
    captureWarnings_->setVisible(!warnings.empty());
    setPlainLabel(captureWarnings_->text(), qtext(warnings));
}

void MeasureStepView::runMeasurement() { wizard_.measure(); }

void MeasureStepView::measureAllBuses() { wizard_.measureAllBuses(); }

void stepRunMeasurement(RoomCorrectionView& wizard, QVBoxLayout& page) {
    // The view is created without a parent; the page's layout hands it to the widget it is
    // installed on, which then owns it.
    page.addWidget(new MeasureStepView(wizard.presenter(), wizard.texts().measure));
}

}  // namespace veltro
