/*
 * Fills the wizard's pages for tuning a correction and for applying it to an output bus. The two
 * functions at the end each create a QObject that builds its page's widgets, connects them and
 * lives as a child of that page. Both work in one loop: a control hands the user's choice to the
 * presenter, the presenter publishes readings, and a watch on those readings runs refresh(), which
 * writes them back into the controls. A refused choice is undone by showing the readings again.
 * Widgets must be built before the first refresh(), which uses their pointers unchecked.
 */
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Measurement/Analysis/CorrectionConfig.hpp"
#include "Measurement/Analysis/CorrectionType.hpp"
#include "Models/OutputBusConfig.hpp"
#include "Models/PEQBandText.hpp"
#include "Views/Widgets/Controls/ReplacingGuard.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/Widgets/Kit/SegmentedPicker.hpp"
#include "Views/Widgets/Kit/SteppedSlider.hpp"
#include "Views/Widgets/Controls/UndoBar.hpp"
#include "Views/Widgets/Kit/WidgetMapping.hpp"
#include "Views/Widgets/Controls/Core/UndoShelf.hpp"
#include "Views/Widgets/Controls/Core/RemovalQuestions.hpp"
#include "Views/Widgets/Controls/Core/ReplacingOperations.hpp"
#include "Views/RoomWizard/Core/RoomWizardCorrectionTexts.hpp"
#include "Views/RoomWizard/Core/RoomWizardPresenter.hpp"
#include "Views/RoomWizard/Core/RoomWizardReadings.hpp"
#include "Views/RoomWizard/MeasureRowLayout.hpp"
#include "Views/RoomWizard/RoomCorrectionView.hpp"
#include "Views/RoomWizard/RoomWizardSteps.hpp"
#include "Views/RoomWizard/RoomWizardWidgets.hpp"
#include "Views/Support/DialogService.hpp"
#include "Views/Support/InPlaceUpdate.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/Core/QuantityText.hpp"

namespace veltro {


namespace {

constexpr int kNoBusesSymbolSize = 12;
// Counted in characters. With the size policy set on the target picker, this sets its preferred
// width instead of the bus names, so a long name cannot widen the page.
constexpr int kTargetMinimumCharacters = 12;

// The box is returned without a parent, so the caller has to add it to a layout that takes it
// over. The layout handed back through the last parameter belongs to the box.
QGroupBox* makeGroup(const char* title, const char* objectName, int spacing, QVBoxLayout*& layout) {
    auto* box = new QGroupBox;
    setPlainGroupTitle(box, qtext(title));
    box->setObjectName(QString::fromLatin1(objectName));
    layout = new QVBoxLayout(box);
    layout->setSpacing(spacing);
    return box;
}

// Without an object name the label stays unnamed. It has no parent until a layout adopts it.
RoleLabel* makeLabel(const QString& shown, TextStyle style, ColorRole role, const char* objectName = nullptr,
                     Wrap wrap = Wrap::none) {
    auto* label = new RoleLabel(shown, style, role, nullptr, wrap);
    if (objectName) label->setObjectName(QString::fromLatin1(objectName));
    return label;
}

RoleLabel* makeHelp(const QString& shown, const char* objectName) {
    RoleLabel* help = makeLabel(shown, TextStyle::Caption, ColorRole::Tertiary, objectName, Wrap::words);
    return help;
}

// A parameter's row: its name, then its value; the control goes under it.
RoleLabel* addParameterRow(QVBoxLayout* panel, const char* name, const char* valueName) {
    // The row is a nested layout, so both labels become children of the widget that carries the
    // panel's layout. The stretch between them pushes the value to the far edge. The returned
    // label is empty until the step's refresh() writes the value.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(makeLabel(qtext(name), TextStyle::Subheadline, ColorRole::Primary));
    row->addStretch(1);
    RoleLabel* value = makeLabel(QString(), TextStyle::Subheadline, ColorRole::Primary, valueName);
    row->addWidget(value);
    panel->addLayout(row);
    return value;
}

// The visible name is a separate label in the row above, so the slider gets its own accessible
// name; a screen reader would otherwise have no name to read for it.
SteppedSlider* makeParameterSlider(const SteppedScale& scale, const char* objectName, const char* accessibleName) {
    auto* slider = new SteppedSlider(scale, Qt::Horizontal);
    slider->setObjectName(QString::fromLatin1(objectName));
    slider->setAccessibleName(qtext(accessibleName));
    return slider;
}

// The legend's circle: its fill, with a faint edge so that white stays visible on a light window.
class LegendDot final : public QWidget {
public:
    explicit LegendDot(ColorRole role) : role_(role) {
        setFixedSize(roomwizard::kLegendDotSize, roomwizard::kLegendDotSize);
        // Clicks pass through to whatever lies beneath, as the dot is decoration only.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    ColorRole role() const { return role_; }

protected:
    void paintEvent(QPaintEvent*) override {
        // Looked up at each paint, so the next repaint after a change of appearance uses the new
        // colours.
        const Appearance appearance = ViewTheme::appearanceOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(ViewTheme::color(ColorRole::Divider, appearance), 1.0));
        painter.setBrush(ViewTheme::color(role_, appearance));
        // The 1 px pen is centred on the outline, so the ellipse is drawn half a pixel inside the
        // widget. In a 10 px square it runs from 0.5 to 9.5 and its stroke covers 0 to 10; without
        // the inset the outer half of the stroke would be clipped.
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    ColorRole role_;
};

// ---- Step 5: correction settings

class CorrectionSettingsStep final : public QObject {
    // A reference, like wizard_ and state_ below, so what they refer to must outlive this step.
    const roomwizard::RoomWizardCorrectionTexts& texts_;

public:
    // Designs from the positions' average, following what the presenter publishes.
    CorrectionSettingsStep(QObject* owner, RoomWizardPresenter& wizard, QVBoxLayout& page)
        : QObject(owner), texts_(wizard.texts().correction), wizard_(wizard), state_(wizard.readings()) {
        // Adding the groups to the page's layout makes them children of the page, while this
        // object is a child of the owner passed in. The type group holds the panels of both
        // correction types; the smoothing group stands outside them, so it shows whatever the
        // type.
        page.addWidget(buildTypeGroup());
        page.addWidget(buildSmoothingGroup());

        compute_ = new RoleSymbolButton(texts_.compute, texts_.computeSymbol, ColorRole::Primary, ControlSize::Large,
                                        "computeCorrectionButton");
        compute_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        markMainAction(compute_);
        connect(compute_, &QPushButton::clicked, this, [this] { compute(); });
        page.addWidget(compute_);
        // A page shown taller than it needs keeps its items together at the top.
        page.addStretch(1);

        // These four are the readings refresh() uses. If refresh() comes to depend on another one,
        // add it here, or the page will keep showing an old value until something else changes.
        watch(this, [this] { refresh(); }, state_.correctionType.changed, state_.correctionConfig.changed,
              state_.averagedSmoothedResponse.changed, state_.phase.changed);
        // A watch reports later changes, so the first values are put in here. This must stay after
        // the building above, because refresh() dereferences all the controls.
        refresh();
    }

private:
    QGroupBox* buildTypeGroup() {
        QVBoxLayout* layout = nullptr;
        QGroupBox* group = makeGroup(texts_.typeGroup, "correctionTypeGroup", roomwizard::kTypeSpacing, layout);

        // The picker wraps below its label in a narrow pane instead of widening the page.
        auto* typeRowHost = new QWidget;
        typeRowHost->setObjectName(QStringLiteral("correctionTypeRow"));
        // The type label and the picker are this layout's two items, and it lets the second drop
        // below the first. How the segments stand inside the picker is decided separately in
        // stackTypeSegments().
        auto* typeRow = new MeasureRowLayout(typeRowHost, roomwizard::kTypeSpacing);
        typeRow->addWidget(makeLabel(qtext(texts_.typeLabel), TextStyle::Body, ColorRole::Primary));
        type_ = new SegmentedPicker;
        type_->setObjectName(QStringLiteral("correctionTypePicker"));
        type_->setAccessibleName(qtext(texts_.typeLabel));
        // A segment's tag is the enum value as an int. The handler below casts it back and
        // refresh() selects by the same int, so all three must keep one encoding.
        for (CorrectionType t : kAllCorrectionTypes)
            type_->addSegment(qtext(rawValue(t)), QVariant(static_cast<int>(t)));
        connect(type_, &SegmentedPicker::tagChosen, this, [this](const QVariant& tag) {
            // A refused type leaves the segment on the one kept; the panel follows the segment at once.
            static_cast<void>(wizard_.chooseCorrectionType(static_cast<CorrectionType>(tag.toInt())));
            refresh();
        });
        typeRow->addWidget(type_);
        layout->addWidget(typeRowHost);
        // Where even the picker alone is wider than the pane (large text), its segments stand one
        // under the other: its least width is its widest segment's.
        int widest = 0;
        for (QToolButton* segment : type_->findChildren<QToolButton*>()) widest = std::max(widest, segment->sizeHint().width());
        // An explicit minimum takes precedence over the one the picker's own row would ask for,
        // which is about the sum of its segments. That lets the pane become narrow enough for
        // stackTypeSegments() to have an effect.
        type_->setMinimumWidth(widest);
        // The host is watched and not the picker, because the host's width is the room available,
        // while the picker's depends on how its segments stand.
        typeRowHost->installEventFilter(this);
        typeRowHost_ = typeRowHost;

        // Both panels are built once and share this place; refresh() shows one and hides the
        // other. Switching the type therefore destroys no control.
        auto* panels = new QVBoxLayout;
        panels->setContentsMargins(0, 0, 0, 0);
        panels->setSpacing(roomwizard::kCorrectionPanelSpacing);
        peqPanel_ = buildPEQPanel();
        firPanel_ = buildFIRPanel();
        panels->addWidget(peqPanel_);
        panels->addWidget(firPanel_);
        layout->addLayout(panels);
        return group;
    }

    // Builds the settings for the parametric type. Each slider changes one field through edit(),
    // and the value labels are written by refresh() alone, so they show the configuration that is
    // kept and not a slider's passing position.
    QWidget* buildPEQPanel() {
        auto* panel = new QWidget;
        panel->setObjectName(QStringLiteral("peqPanel"));
        auto* layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(roomwizard::kCorrectionPanelSpacing);

        maxBandsValue_ = addParameterRow(layout, texts_.maxBands, "maxBandsValue");
        maxBands_ = makeParameterSlider(roomwizard::maxBandsScale(), "maxBandsSlider", texts_.maxBands);
        connect(maxBands_, &SteppedSlider::valueChosen, this, [this](double v) {
            // The slider works in doubles while the configuration holds a whole count, so the
            // value goes through the conversion that belongs to this scale.
            edit([v](CorrectionConfig& c) { c.maxPEQBands = static_cast<int>(roomwizard::maxBandsFromSlider(v)); });
        });
        layout->addWidget(maxBands_);

        thresholdValue_ = addParameterRow(layout, texts_.threshold, "thresholdValue");
        threshold_ = makeParameterSlider(roomwizard::thresholdScale(), "thresholdSlider", texts_.threshold);
        threshold_->setValueUnit(support::kDecibels);
        connect(threshold_, &SteppedSlider::valueChosen, this,
                [this](double v) { edit([v](CorrectionConfig& c) { c.peqThresholdDb = static_cast<float>(v); }); });
        layout->addWidget(threshold_);

        defaultQValue_ = addParameterRow(layout, texts_.defaultQ, "defaultQValue");
        defaultQ_ = makeParameterSlider(roomwizard::defaultQScale(), "defaultQSlider", texts_.defaultQ);
        connect(defaultQ_, &SteppedSlider::valueChosen, this,
                [this](double v) { edit([v](CorrectionConfig& c) { c.peqDefaultQ = static_cast<float>(v); }); });
        layout->addWidget(defaultQ_);

        layout->addWidget(makeHelp(qtext(texts_.peqHelp), "peqHelpText"));
        return panel;
    }

    // Builds the panel shown for every type other than peq. It edits the same configuration as the
    // other panel, so values set in one survive a switch to the other.
    QWidget* buildFIRPanel() {
        auto* panel = new QWidget;
        panel->setObjectName(QStringLiteral("firPanel"));
        auto* layout = new QVBoxLayout(panel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(roomwizard::kCorrectionPanelSpacing);

        filterLengthValue_ = addParameterRow(layout, texts_.filterLength, "filterLengthValue");
        filterLength_ = new QComboBox;
        filterLength_->setObjectName(QStringLiteral("filterLengthPicker"));
        filterLength_->setAccessibleName(qtext(texts_.filterLength));
        // The taps count travels as item data, so choosing does not depend on the row. refresh()
        // does use filterLengthIndex() as a row number, so the rows have to stay in the table's
        // order.
        for (const roomwizard::FilterLengthOption& option : roomwizard::kFilterLengths)
            filterLength_->addItem(qtext(option.text), option.length);
        // Qt emits activated for a choice by the user and not for setCurrentIndex(), so the index
        // that refresh() sets does not come back here as an edit.
        connect(filterLength_, &QComboBox::activated, this, [this](int index) {
            if (index < 0) return;
            const int length = filterLength_->itemData(index).toInt();
            edit([length](CorrectionConfig& c) { c.firLength = length; });
        });
        // The alignment keeps the picker at its preferred width; without it the layout would
        // stretch it across the panel.
        layout->addWidget(filterLength_, 0, Qt::AlignLeft);

        regularizationValue_ = addParameterRow(layout, texts_.regularization, "regularizationValue");
        regularization_ = makeParameterSlider(roomwizard::regularizationScale(), "regularizationSlider", texts_.regularization);
        connect(regularization_, &SteppedSlider::valueChosen, this,
                [this](double v) { edit([v](CorrectionConfig& c) { c.regularization = static_cast<float>(v); }); });
        layout->addWidget(regularization_);

        // Starts empty because its wording depends on the filter length; refresh() fills it in.
        firHelp_ = makeHelp(QString(), "firHelpText");
        layout->addWidget(firHelp_);
        return panel;
    }

    QGroupBox* buildSmoothingGroup() {
        QVBoxLayout* layout = nullptr;
        QGroupBox* group = makeGroup(texts_.smoothingGroup, "smoothingGroup", roomwizard::kSmoothingSpacing, layout);
        // No name stands beside this value, since the group's title already names it. The slider
        // takes its accessible name from that title too.
        smoothingValue_ = makeLabel(QString(), TextStyle::Subheadline, ColorRole::Primary, "smoothingValue");
        layout->addWidget(smoothingValue_);
        smoothing_ = makeParameterSlider(roomwizard::smoothingScale(), "smoothingSlider", texts_.smoothingGroup);
        // Read as the label above it reads: "1/3 octave".
        smoothing_->setValueFormat("1/%.0f octave");
        connect(smoothing_, &SteppedSlider::valueChosen, this,
                [this](double v) { edit([v](CorrectionConfig& c) { c.smoothingFraction = static_cast<float>(v); }); });
        layout->addWidget(smoothing_);
        layout->addWidget(makeHelp(qtext(texts_.smoothingHelp), "smoothingHelpText"));
        return group;
    }

    // Every change replaces the whole configuration; one the session refuses puts the control back.
    void edit(const std::function<void(CorrectionConfig&)>& change) {
        // A copy is changed, so the published configuration stays as it was until the presenter
        // accepts the new one, and the other fields carry over. Suppose 10 bands are kept and the
        // user picks 12: if that is refused, no change is published to move the slider, so
        // refresh() is called by hand and sets it back to 10.
        CorrectionConfig config = state_.correctionConfig.get();
        change(config);
        if (!wizard_.setCorrectionConfig(config)) refresh();
    }

    void compute() { wizard_.computeCorrection(); }

    // The resize is only observed. The base class's answer is returned, so the host still handles
    // the event itself.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == typeRowHost_ && event->type() == QEvent::Resize) stackTypeSegments();
        return QObject::eventFilter(watched, event);
    }

    // Puts the segments in a row if their preferred widths fit the host, else in a column. Three
    // segments of 80 px need 240: a host 200 px wide stacks them, one of exactly 240 keeps them
    // side by side, since the comparison is strict.
    void stackTypeSegments() {
        int needed = 0;
        for (QToolButton* segment : type_->findChildren<QToolButton*>()) needed += segment->sizeHint().width();
        // The cast is unchecked, so it relies on SegmentedPicker arranging its segments in a
        // QBoxLayout. If that widget moves to another kind of layout, this has to change with it.
        auto* row = static_cast<QBoxLayout*>(type_->layout());
        const auto direction = needed > typeRowHost_->contentsRect().width() ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
        // Turning the row can resize the host and lead back here. The decision rests on the
        // segments' hints and the host's width, not on the present direction, and nothing is
        // touched when the direction already fits.
        if (row->direction() != direction) row->setDirection(direction);
    }

    // Writes the whole page from the readings, whichever of them changed. It is also the way to
    // take back a refused edit, so it must set every control the user can move, not just the
    // labels.
    void refresh() {
        const CorrectionType type = state_.correctionType.get();
        type_->setSelectedTag(QVariant(static_cast<int>(type)));
        // The two conditions are opposites, so exactly one panel is shown. Any type that is not
        // peq gets the filter panel.
        peqPanel_->setVisible(type == CorrectionType::peq);
        firPanel_->setVisible(type != CorrectionType::peq);

        const CorrectionConfig& c = state_.correctionConfig.get();
        setPlainLabel(maxBandsValue_, qtext(roomwizard::maxBandsText(c.maxPEQBands)));
        maxBands_->setModelValue(static_cast<double>(c.maxPEQBands));
        setPlainLabel(thresholdValue_, qtext(roomwizard::thresholdText(c.peqThresholdDb)));
        threshold_->setModelValue(static_cast<double>(c.peqThresholdDb));
        setPlainLabel(defaultQValue_, qtext(roomwizard::defaultQText(c.peqDefaultQ)));
        defaultQ_->setModelValue(static_cast<double>(c.peqDefaultQ));

        setPlainLabel(filterLengthValue_, qtext(roomwizard::filterLengthText(c.firLength)));
        // A length that is not among the offered ones gives no index and becomes -1, which leaves
        // the picker without a current row. The value label above it still shows the real length.
        // An index of 2 selects row 2, as the rows follow the table.
        const std::optional<std::size_t> option = roomwizard::filterLengthIndex(c.firLength);
        const int index = option ? static_cast<int>(*option) : -1;
        if (filterLength_->currentIndex() != index)
            applyFromModel(filterLength_, [index](QComboBox* box) { box->setCurrentIndex(index); });
        setPlainLabel(regularizationValue_, qtext(roomwizard::regularizationText(c.regularization)));
        regularization_->setModelValue(static_cast<double>(c.regularization));
        setPlainLabel(firHelp_, qtext(roomwizard::firHelpText(c.firLength)));

        setPlainLabel(smoothingValue_, qtext(roomwizard::smoothingText(c.smoothingFraction)));
        smoothing_->setModelValue(static_cast<double>(c.smoothingFraction));

        // Both inputs are watched in the constructor, so the button follows a new average or a
        // change of phase without a click having to check them again.
        compute_->setEnabled(roomwizard::canComputeCorrection(state_.averagedSmoothedResponse.get().has_value(),
                                                              state_.phase.get()));
    }

    RoomWizardPresenter& wizard_;
    const roomwizard::RoomWizardReadings& state_;
    // The widget pointers from here on do not own anything: they are set once while the
    // constructor builds the page, and Qt's parent chain deletes the widgets.
    SegmentedPicker* type_ = nullptr;
    QWidget* typeRowHost_ = nullptr;
    QWidget* peqPanel_ = nullptr;
    QWidget* firPanel_ = nullptr;
    RoleLabel* maxBandsValue_ = nullptr;
    SteppedSlider* maxBands_ = nullptr;
    RoleLabel* thresholdValue_ = nullptr;
    SteppedSlider* threshold_ = nullptr;
    RoleLabel* defaultQValue_ = nullptr;
    SteppedSlider* defaultQ_ = nullptr;
    RoleLabel* filterLengthValue_ = nullptr;
    QComboBox* filterLength_ = nullptr;
    RoleLabel* regularizationValue_ = nullptr;
    SteppedSlider* regularization_ = nullptr;
    RoleLabel* firHelp_ = nullptr;
    RoleLabel* smoothingValue_ = nullptr;
    SteppedSlider* smoothing_ = nullptr;
    QPushButton* compute_ = nullptr;
};

// ---- Step 6: apply

class ApplyCorrectionStep final : public QObject {
    const roomwizard::RoomWizardCorrectionTexts& texts_;

public:
    // The wizard applies and confirms a reset, following what its presenter publishes.
    ApplyCorrectionStep(RoomCorrectionView& wizard, QVBoxLayout& page)
        : QObject(wizard.stepPage(6)), texts_(wizard.texts().correction), wizard_(wizard),
          state_(wizard.presenter().readings()) {
        // The groups come before the watches and the first refresh(), as both use the widgets made
        // here. The parent page is looked up as step 6, so the view must have created its pages
        // already.
        page.addWidget(buildCurvesGroup());
        page.addWidget(buildApplyGroup());
        hint_ = new WarningBox(texts_.computeFirst, qtext(texts_.computeFirstSymbol));
        hint_->setObjectName(QStringLiteral("computeFirstHint"));
        page.addWidget(hint_);
        page.addStretch(1);

        // Covers what refresh() reads directly as well as what can change the presenter's answer
        // about the apply target, such as the selected bus and the list of buses.
        watch(this, [this] { refresh(); }, state_.correctionType.changed, state_.correctionPEQBands.changed,
              state_.correctionFIR.changed, state_.correctedResponse.changed, state_.phase.changed,
              state_.hasAppliedCorrection.changed, state_.selectedBusID.changed, state_.outputBusConfigs.changed,
              state_.positions.changed);
        // The confirmation belongs to the correction and the bus it was applied to.
        watch(this, [this] { showApplied(std::nullopt); }, state_.correctionPEQBands.changed,
              state_.correctionFIR.changed, state_.selectedBusID.changed);
        refresh();
    }
    // The bar watches the shelf, so it goes first.
    ~ApplyCorrectionStep() override { delete undoBar_.data(); }

private:
    QGroupBox* buildCurvesGroup() {
        QVBoxLayout* layout = nullptr;
        QGroupBox* group = makeGroup(texts_.curvesGroup, "responseCurvesGroup", roomwizard::kCurvesSpacing, layout);

        auto* legend = new QHBoxLayout;
        legend->setContentsMargins(0, 0, 0, 0);
        legend->setSpacing(roomwizard::kCurvesSpacing);
        auto* measuredDot = new LegendDot(ColorRole::White);
        measuredDot->setObjectName(QStringLiteral("legendMeasuredDot"));
        legend->addWidget(measuredDot, 0, Qt::AlignVCenter);
        legend->addWidget(makeLabel(qtext(texts_.measured), TextStyle::Caption, ColorRole::Secondary, "legendMeasured"));
        // The stretch separates the two entries, so measured stands at the leading edge and
        // corrected at the trailing one.
        legend->addStretch(1);
        auto* correctedDot = new LegendDot(ColorRole::Green);
        correctedDot->setObjectName(QStringLiteral("legendCorrectedDot"));
        legend->addWidget(correctedDot, 0, Qt::AlignVCenter);
        legend->addWidget(
            makeLabel(qtext(texts_.correctedPreview), TextStyle::Caption, ColorRole::Secondary, "legendCorrected"));
        layout->addLayout(legend);

        // The divider is inside the summary, so it disappears with it and leaves no stray line
        // under the legend. The filter summary below is built the same way.
        peqSummary_ = new QWidget;
        peqSummary_->setObjectName(QStringLiteral("peqSummary"));
        auto* peq = new QVBoxLayout(peqSummary_);
        peq->setContentsMargins(0, 0, 0, 0);
        peq->setSpacing(roomwizard::kCurvesSpacing);
        peq->addWidget(new DividerLine);
        QFont medium = ViewTheme::font(TextStyle::Caption, FontWeight::Medium);
        bandsHeader_ = makeLabel(QString(), TextStyle::Caption, ColorRole::Primary, "peqSummaryHeader");
        bandsHeader_->setFont(medium);
        peq->addWidget(bandsHeader_);
        // The rows have a container of their own, so showBands() can empty its whole layout
        // without touching the divider or the header.
        bandRows_ = new QWidget;
        bandRows_->setObjectName(QStringLiteral("peqSummaryRows"));
        auto* rows = new QVBoxLayout(bandRows_);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(2);
        peq->addWidget(bandRows_);
        layout->addWidget(peqSummary_);

        firSummary_ = new QWidget;
        firSummary_->setObjectName(QStringLiteral("firSummary"));
        auto* fir = new QVBoxLayout(firSummary_);
        fir->setContentsMargins(0, 0, 0, 0);
        fir->setSpacing(roomwizard::kCurvesSpacing);
        fir->addWidget(new DividerLine);
        firTaps_ = makeLabel(QString(), TextStyle::Caption, ColorRole::Primary, "firSummaryTaps");
        fir->addWidget(firTaps_);
        firLatency_ = makeLabel(QString(), TextStyle::Caption, ColorRole::Secondary, "firSummaryLatency");
        fir->addWidget(firLatency_);
        layout->addWidget(firSummary_);
        return group;
    }

    QGroupBox* buildApplyGroup() {
        QVBoxLayout* layout = nullptr;
        QGroupBox* group = makeGroup(texts_.applyGroup, "applyToBusGroup", roomwizard::kApplySpacing, layout);

        noBuses_ = new QWidget;
        noBuses_->setObjectName(QStringLiteral("noBusesNotice"));
        auto* notice = new QHBoxLayout(noBuses_);
        notice->setContentsMargins(0, 0, 0, 0);
        notice->setSpacing(4);
        notice->addWidget(new RoleSymbol(qtext(texts_.noBusesSymbol), ColorRole::Orange, kNoBusesSymbolSize), 0,
                          Qt::AlignVCenter);
        RoleLabel* noBusesText = makeLabel(qtext(texts_.noBuses), TextStyle::Caption, ColorRole::Orange, "noBusesText", Wrap::words);
        notice->addWidget(noBusesText, 1);
        layout->addWidget(noBuses_);

        pickerRow_ = new QWidget;
        pickerRow_->setObjectName(QStringLiteral("targetBusRow"));
        auto* picker = new QHBoxLayout(pickerRow_);
        picker->setContentsMargins(0, 0, 0, 0);
        picker->addWidget(makeLabel(qtext(texts_.targetBus), TextStyle::Body, ColorRole::Primary));
        target_ = new QComboBox;
        target_->setObjectName(QStringLiteral("targetBusPicker"));
        target_->setAccessibleName(qtext(texts_.targetBus));
        // As wide as the row leaves, not as its longest bus name.
        target_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        target_->setMinimumContentsLength(kTargetMinimumCharacters);
        // Reacts to the user's choice only, so the index set by showTargets() does not select a
        // bus again.
        connect(target_, &QComboBox::activated, this, [this](int index) { chooseTarget(index); });
        picker->addWidget(target_, 1);
        layout->addWidget(pickerRow_);

        auto* buttons = new QHBoxLayout;
        buttons->setContentsMargins(0, 0, 0, 0);
        apply_ = new RoleSymbolButton(texts_.apply, texts_.applySymbol, ColorRole::Primary, ControlSize::Large,
                                      "applyCorrectionButton");
        markMainAction(apply_);
        connect(apply_, &QPushButton::clicked, this, [this] { applyCorrection(); });
        buttons->addWidget(apply_);
        buttons->addStretch(1);
        auto* reset = new RoleSymbolButton(texts_.resetAll, texts_.resetSymbol, ColorRole::Red, ControlSize::Small,
                                           "resetAllButton");
        reset->setAccessibleName(qtext(texts_.resetAllName));
        markRemovingAction(reset);
        connect(reset, &QPushButton::clicked, this, [this] { confirmReset(); });
        buttons->addWidget(reset, 0, Qt::AlignVCenter);
        layout->addLayout(buttons);
        applied_ = makeLabel(QString(), TextStyle::Caption, ColorRole::Green, "appliedCorrectionText", Wrap::words);
        // Hidden until an apply succeeds; showApplied() is what shows it.
        applied_->hide();
        layout->addWidget(applied_);
        // The bar works on the shelf that applyCorrection() passes along when it replaces a bus's
        // bands, which is how the undo offered there reaches this page.
        undoBar_ = new UndoBar(undo_);
        layout->addWidget(undoBar_);
        return group;
    }

    // The computed filter goes in place of the bus's correction filter only once the user agreed;
    // bands in place of the bus's own offer the undo that puts them back.
    void applyCorrection() {
        // Passed on as a callback that may run after the user has answered a question, when this
        // step may be gone; hence the QPointer and not a bare this. It returns true only if
        // something was applied.
        const auto apply = [self = QPointer<ApplyCorrectionStep>(this)] {
            if (self.isNull()) return false;
            const std::optional<std::string> applied = self->wizard_.presenter().applyCorrection();
            // Comes after the presenter's call, because applying can change readings whose watch
            // hides the confirmation. In the other order that watch could hide the new text at
            // once.
            self->showApplied(applied);
            return applied.has_value();
        };
        RoomWizardPresenter& presenter = wizard_.presenter();
        // The filter case is tested first and returns, so a press asks about one kind of
        // replacement at most. A null pointer means that there is nothing of that kind to replace.
        // No undo shelf is passed here: this case relies on the question asked beforehand.
        if (const OutputBusConfig* replaced = presenter.filterApplyReplaces()) {
            guardReplacing(widgets::ReplacingOperation::ReplaceCorrectionFilter, apply_, nullptr,
                           Replacement{apply, widgets::correctionReplacementQuestion(*replaced, presenter.busList(), texts_.correctionSource), {}, {}});
            return;
        }
        if (const OutputBusConfig* replaced = presenter.bandsApplyReplaces()) {
            // The id and the bands are copied before applying, since the pointer leads into a bus
            // configuration that applying is about to change. The dereference of userBands relies
            // on bandsApplyReplaces() returning only a bus that has bands of its own.
            const Uuid id = replaced->id;
            const PEQBandText before = *replaced->userBands;
            guardReplacing(widgets::ReplacingOperation::ApplyCorrectionEQ, apply_, &undo_,
                           Replacement{apply, {}, roomwizard::bandsReplacedUndoText(before.shownBands().size(), replaced->name),
                                       [self = QPointer<ApplyCorrectionStep>(this), id, before] {
                                           // Reports failure if the page is gone or the presenter
                                           // does not restore the bands. The confirmation is
                                           // hidden only after a successful restore, because the
                                           // correction it names is then no longer in place.
                                           if (self.isNull() || !self->wizard_.presenter().restoreBusBands(id, before)) return false;
                                           self->showApplied(std::nullopt);
                                           return true;
                                       }});
            return;
        }
        (void)apply();
    }

    // What the last press applied; hidden after a press that applied nothing.
    void showApplied(const std::optional<std::string>& text) {
        // With no text the label keeps its old words and is just hidden, so the text has to be set
        // before it is shown again.
        if (text) setPlainLabel(applied_, qtext(*text));
        applied_->setVisible(text.has_value());
    }

    // A bus the session refuses (gone meanwhile) leaves the picker on the target it keeps.
    void chooseTarget(int index) {
        // Row 0 is the placeholder and leaves the target empty, which asks for no bus to be
        // selected; the buses start at row 1. With three buses, row 2 gives targetIds_[1], while a
        // row 4 would lie past the list and is ignored.
        std::optional<Uuid> target;
        if (index > 0 && static_cast<std::size_t>(index) <= targetIds_.size())
            target = targetIds_[static_cast<std::size_t>(index) - 1];
        else if (index > 0) return;
        // A refusal publishes no new selection, so the picker is put back here from the reading.
        if (!wizard_.presenter().selectBus(target)) showTargets();
    }

    void confirmReset() { wizard_.confirmReset(); }

    void showBands(const std::vector<CorrectionBand>& bands) {
        // Runs on every refresh() that shows bands, so equal bands keep their rows and nothing is
        // rebuilt. Both the list and the rows start out empty, so they agree from the beginning.
        if (shownBands_ == bands) return;
        shownBands_ = bands;
        auto* layout = static_cast<QVBoxLayout*>(bandRows_->layout());
        // Taking an item out of a layout leaves its widget alive under the parent, so both are
        // deleted. Deleting just the item would leave the old row visible beneath the new ones.
        while (QLayoutItem* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (std::size_t i = 0; i < bands.size(); ++i) {
            const roomwizard::BandSummaryRow texts = roomwizard::bandSummaryRow(bands[i]);
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("peqBandRow%1").arg(i));
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            RoleLabel* frequency = makeLabel(qtext(texts.frequency), TextStyle::Caption, ColorRole::Primary, "bandFrequency");
            // Each row has a layout of its own, so fixed widths are what line up the frequency and
            // Q columns from row to row. The gain comes last and can keep its natural width.
            frequency->setFixedWidth(roomwizard::kBandFrequencyWidth);
            frequency->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            RoleLabel* q = makeLabel(qtext(texts.q), TextStyle::Caption, ColorRole::Primary, "bandQ");
            q->setFixedWidth(roomwizard::kBandQWidth);
            q->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            h->addWidget(frequency);
            h->addWidget(q);
            h->addWidget(makeLabel(qtext(texts.gain), TextStyle::Caption, texts.gainRole, "bandGain"));
            h->addStretch(1);
            layout->addWidget(row);
        }
    }

    // Brings the picker in line with the published buses and selection, first its rows and then
    // its current row.
    void showTargets() {
        const std::vector<OutputBusConfig>& buses = state_.outputBusConfigs.get();
        std::vector<Uuid> ids;
        QStringList names;
        for (const OutputBusConfig& bus : buses) {
            ids.push_back(bus.id);
            names.push_back(qtext(bus.name));
        }
        // Names are compared as well as ids, so a renamed bus also rebuilds the list. If neither
        // changed, the rows stay as they are.
        if (ids != targetIds_ || names != targetNames_) {
            // Entry i belongs to row i + 1, and chooseTarget() counts on that, so the ids must be
            // replaced together with the rows.
            targetIds_ = std::move(ids);
            targetNames_ = names;
            applyFromModel(target_, [&](QComboBox* box) {
                // Clearing loses the current row, and refilling an empty combo box makes its first
                // row current. The selection is therefore worked out after this, not before.
                box->clear();
                box->addItem(qtext(texts_.selectBus));
                box->addItems(names);
            });
        }
        // With buses A, B and C and B selected, the match at i = 1 gives row 2, one further
        // because of the placeholder.
        const std::optional<Uuid>& selected = state_.selectedBusID.get();
        int index = 0;  // no selection: the placeholder
        if (selected) {
            index = -1;  // an id no bus has shows no row
            for (std::size_t i = 0; i < targetIds_.size(); ++i)
                if (targetIds_[i] == *selected) index = static_cast<int>(i) + 1;
        }
        if (target_->currentIndex() != index)
            applyFromModel(target_, [index](QComboBox* box) { box->setCurrentIndex(index); });
    }

    void refresh() {
        const CorrectionType type = state_.correctionType.get();
        const auto& bands = state_.correctionPEQBands.get();
        const auto& fir = state_.correctionFIR.get();

        // A summary needs a result and the matching type. After a switch of type, a result
        // computed for the other one stays out of sight even while it is still published.
        const bool showsBands = bands && type == CorrectionType::peq;
        peqSummary_->setVisible(showsBands);
        if (showsBands) {
            setPlainLabel(bandsHeader_, qtext(roomwizard::bandsHeader(bands->size())));
            showBands(*bands);
        }
        // Tests for fir itself, so a type that is neither peq nor fir would show no summary.
        const bool showsFIR = fir && type == CorrectionType::fir;
        firSummary_->setVisible(showsFIR);
        if (showsFIR) {
            setPlainLabel(firTaps_, qtext(roomwizard::firTapsText(fir->size())));
            // The latency is worked out from the same number of taps as the line above, so the two
            // always describe one filter.
            setPlainLabel(firLatency_, qtext(roomwizard::firLatencyText(fir->size())));
        }

        const bool noBuses = state_.outputBusConfigs.get().empty();
        noBuses_->setVisible(noBuses);
        pickerRow_->setVisible(!noBuses);
        // Called even while the row is hidden, so that the rows and targetIds_ are emptied when
        // the last bus goes.
        showTargets();

        // All four arguments are booleans, so a swapped pair would still compile; keep them in the
        // order target, already applied, filter, bands.
        apply_->setEnabled(roomwizard::canApplyCorrection(wizard_.presenter().applyTargetExists(),
                                                  state_.hasAppliedCorrection.get(), fir.has_value(),
                                                  bands.has_value()));
        // Either a corrected response or the ready phase is enough to hide the hint; it takes the
        // absence of both to show it.
        hint_->setVisible(!state_.correctedResponse.get() && state_.phase.get() != MeasurementPhase::correctionReady());
    }

    RoomCorrectionView& wizard_;
    const roomwizard::RoomWizardReadings& state_;
    QWidget* peqSummary_ = nullptr;
    RoleLabel* bandsHeader_ = nullptr;
    QWidget* bandRows_ = nullptr;
    // The bands the rows now stand for. Change it only together with the rows, or showBands() will
    // skip a rebuild that is needed.
    std::vector<CorrectionBand> shownBands_;
    QWidget* firSummary_ = nullptr;
    RoleLabel* firTaps_ = nullptr;
    RoleLabel* firLatency_ = nullptr;
    QWidget* noBuses_ = nullptr;
    QWidget* pickerRow_ = nullptr;
    QComboBox* target_ = nullptr;
    // Together with the names below, a copy of what the picker lists. It is compared with the
    // published buses to detect a change and turns a row back into a bus id.
    std::vector<Uuid> targetIds_;
    QStringList targetNames_;
    QPushButton* apply_ = nullptr;
    RoleLabel* applied_ = nullptr;
    // Takes its executor from the current view services when the step is constructed, so those
    // must be set up, with an executor, before the page is built.
    UndoShelf undo_{*ViewServices::current().executor};
    // The page's widget tree owns the bar and may delete it first; the QPointer is then null and
    // the destructor's delete does nothing.
    QPointer<UndoBar> undoBar_;
    WarningBox* hint_ = nullptr;
};

}  // namespace

void stepConfigureCorrection(RoomCorrectionView& wizard, QVBoxLayout& page) {
    // The step number finds the page that is to own the object, so page must be that same page's
    // layout. The pointer is not kept, as the parent deletes the object.
    QWidget* tunePage = wizard.stepPage(roomwizard::stepNumber(roomwizard::WizardStep::tune));
    new CorrectionSettingsStep(tunePage, wizard.presenter(), page);
}

// The object finds its parent page through the wizard itself, so nothing needs to hold on to it
// here either.
void stepApplyCorrection(RoomCorrectionView& wizard, QVBoxLayout& page) { new ApplyCorrectionStep(wizard, page); }

}  // namespace veltro
