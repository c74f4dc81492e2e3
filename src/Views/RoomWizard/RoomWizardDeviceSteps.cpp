// The wizard's first two steps: choosing the bus, the microphone and its channel; then the input
// level, the test tone and the microphone calibration. Both only show and edit the session.
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <vector>

#include "Platform/Async/Connection.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/Widgets/Kit/WidgetMapping.hpp"
#include "Views/Support/Core/DesktopTexts.hpp"
#include "Views/RoomWizard/Core/RoomWizardDeviceTexts.hpp"
#include "Views/RoomWizard/Core/RoomWizardMeasureTexts.hpp"
#include "Views/RoomWizard/Core/RoomWizardPresenter.hpp"
#include "Views/RoomWizard/Core/RoomWizardReadings.hpp"
#include "Views/RoomWizard/MeasureRowLayout.hpp"
#include "Views/RoomWizard/RoomCorrectionView.hpp"
#include "Views/RoomWizard/RoomWizardDeviceWidgets.hpp"
#include "Views/RoomWizard/RoomWizardSteps.hpp"
#include "Views/RoomWizard/RoomWizardWidgets.hpp"
#include "Views/Support/DialogService.hpp"
#include "Views/Support/InPlaceUpdate.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/KeyboardFocus.hpp"

namespace veltro {

namespace {


constexpr int kGroupSpacing = 10;
constexpr int kLevelGroupSpacing = 12;
constexpr int kLevelRowSpacing = 10;
// Fixed width of the level readout, so the meter beside it, which takes the rest of the row, does
// not change length when the text does.
constexpr int kReadoutWidth = 55;
constexpr int kDeviceSymbolSize = 12;

// The constructor sets colour and text style; the font is then set again because the heading needs
// the medium weight. The label has no parent until a layout takes it in.
RoleLabel* stepSubheading(const char* text, const char* name) {
    auto* label = new RoleLabel(qtext(text), TextStyle::Subheadline, ColorRole::Primary);
    label->setFont(ViewTheme::font(TextStyle::Subheadline, FontWeight::Medium));
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// Wraps at words, so a long note grows downwards in a narrow pane instead of widening it. The
// caller picks the role: secondary or tertiary for help, orange for a warning.
RoleLabel* stepCaptionNote(const QString& text, ColorRole role, const char* name) {
    auto* label = new RoleLabel(text, TextStyle::Caption, role, nullptr, Wrap::words);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// An inline warning: the symbol and the text in orange.
QWidget* stepWarningLabel(const char* symbol, const QString& text, const char* name) {
    // Returned as one widget, so a caller can show or hide the symbol and the text together.
    auto* row = new QWidget;
    row->setObjectName(QString::fromLatin1(name));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(roomwizard::kLabelIconSpacing);
    // The empty name is a placeholder: the next line replaces it with the row's name plus "Text",
    // so "continuityWarning" gets a label called "continuityWarningText".
    auto* label = stepCaptionNote(text, ColorRole::Orange, "");
    label->setObjectName(row->objectName() + QStringLiteral("Text"));
    // The text and the symbol are both aligned to the top, so the symbol stays beside the first
    // line when the text wraps onto several.
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(new RoleSymbol(QString::fromLatin1(symbol), ColorRole::Orange, kDeviceSymbolSize), 0, Qt::AlignTop);
    layout->addWidget(label, 1);
    return row;
}

// Passing the group to the constructor installs the layout on it, so widgets added later become
// the group's children and are deleted with it.
QVBoxLayout* stepGroupLayout(QGroupBox* group, int spacing) {
    auto* layout = new QVBoxLayout(group);
    layout->setSpacing(spacing);
    // Keeps the contents together at the top if the group is ever taller than they need.
    layout->setAlignment(Qt::AlignTop);
    return layout;
}

// The object name is separate from the visible text, so the button can still be found by name
// after its text changes, as the monitor button's does.
QPushButton* stepButton(const char* text, const char* name, ControlSize size) {
    auto* button = new QPushButton;
    setPlainButtonText(button, qtext(text));
    button->setObjectName(QString::fromLatin1(name));
    applyControlSize(button, size);
    return button;
}

// Small enough that a picker fits the narrowest pane at large text beside the page's scroll bar.
constexpr int kPickerMinimumCharacters = 10;

WizardSelectionCombo* devicePicker(const char* name, const char* accessibleName) {
    auto* combo = new WizardSelectionCombo;
    combo->setObjectName(QString::fromLatin1(name));
    // As wide as its row, not as its longest entry: a long bus or device name fits the narrow pane.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Works with the size policy above: the width is derived from this many characters, not from
    // the entries, and the caller may let the combo expand beyond it.
    combo->setMinimumContentsLength(kPickerMinimumCharacters);
    combo->setAccessibleName(qtext(accessibleName));
    return combo;
}

// ---- Step 1: the output bus

class DeviceStepOutputGroup final : public QGroupBox {
    // Held by reference and not copied, so the texts must outlive the group.
    const roomwizard::RoomWizardDeviceTexts& texts_;

public:
    // Builds the widgets, connects the user's choice to choose() and the model's changes to
    // refresh(), then fills the picker once by calling refresh() directly.
    DeviceStepOutputGroup(RoomWizardPresenter& wizard, const roomwizard::RoomWizardDeviceTexts& texts)
        : texts_(texts), wizard_(wizard), state_(wizard.readings()), picker_(devicePicker("outputPicker", "Output")) {
        setObjectName(QStringLiteral("outputGroup"));
        picker_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QVBoxLayout* layout = stepGroupLayout(this, kGroupSpacing);
        layout->addWidget(stepSubheading(texts_.outputHeading, "outputHeading"));
        layout->addWidget(picker_);
        layout->addWidget(stepCaptionNote(qtext(texts_.outputNote), ColorRole::Secondary, "outputNote"));

        // activated is emitted for a choice by the user, not for setCurrentIndex(), so the row
        // that refresh() sets does not come back here as a new choice.
        connect(picker_, &QComboBox::activated, this, [this](int row) { choose(row); });
        // operationID is watched beside the list and the selection because the start or end of an
        // operation disables or enables the picker.
        SignalWatcher* watcher = watch(this, [this] { refresh(); }, state_.outputBusConfigs.changed,
                                       state_.selectedBusID.changed, state_.operationID.changed);
        // refresh() leaves the rows alone while the list is open, so a change that arrives then
        // would stay unseen; this asks for another refresh once the list has closed.
        picker_->setAfterPopup([watcher] { watcher->schedule(); });
        refresh();
    }

private:
    // Compares just the fields that the rows show or are chosen by; a change in another field of a
    // bus causes no rebuild. Order counts, so A, B against B, A is different. The four-iterator
    // form of std::equal also returns false for lists of unequal length.
    static bool sameRows(const std::vector<OutputBusConfig>& a, const std::vector<OutputBusConfig>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const OutputBusConfig& x, const OutputBusConfig& y) {
            return x.id == y.id && x.name == y.name && x.isEnabled == y.isEnabled;
        });
    }

    void refresh() {
        // Set before the popup check, so the picker follows the operation's state even while its
        // list is open.
        picker_->setEnabled(!state_.operationActive());
        // Clearing and refilling an open list would move the rows under the user's pointer.
        if (picker_->isPopupOpen()) return;
        const std::vector<OutputBusConfig>& buses = state_.outputBusConfigs.get();
        applyFromModel(picker_, [&](QComboBox* combo) {
            // The count check matters on the first run: with no buses, the list equals the still
            // empty shown_, and without the check the placeholder row would never be added.
            if (combo->count() == 0 || !sameRows(buses, shown_)) {
                // The copy is taken together with the rows, because choose() translates a row
                // number back to a bus through it.
                shown_ = buses;
                combo->clear();
                // The placeholder takes row 0, so the bus at index i of shown_ sits at row i + 1.
                combo->addItem(qtext(texts_.selectOutput));
                for (const OutputBusConfig& bus : shown_) {
                    combo->addItem(qtext(bus.name));
                    // The row just added is the last one, hence count() - 1. The status is stored
                    // in its own role, apart from the name in the row's text.
                    combo->setItemData(combo->count() - 1, qtext(roomwizard::busStatusText(bus.isEnabled, texts_)),
                                       WizardSelectionCombo::kStatusRole);
                }
            }
            // Runs on each pass that gets here, not just after a rebuild, so the row also follows
            // a selection made elsewhere and returns after a refused choice.
            combo->setCurrentIndex(roomwizard::busPickerRow(state_.selectedBusID.get(), shown_));
        });
    }

    // A bus the session refuses (gone meanwhile) leaves the row on the selection it keeps.
    void choose(int row) {
        // Stays empty for the placeholder, which clears the selection. With three buses, row 2
        // gives shown_[1] and row 0 gives no bus, while rows -1 and 4 return without calling the
        // wizard.
        std::optional<Uuid> bus;
        // Looks the row up in shown_ and not in the current list, which may have changed since the
        // rows were built. The test for row > 0 comes first, so the cast never sees a negative
        // number.
        if (row > 0 && static_cast<std::size_t>(row) <= shown_.size()) bus = shown_[static_cast<std::size_t>(row - 1)].id;
        else if (row != 0) return;
        // The combo has already moved to the clicked row by now. A refusal need not change any
        // watched value, so refresh() is called here to put the row back.
        if (!wizard_.selectBus(bus)) refresh();
    }

    RoomWizardPresenter& wizard_;
    // The wizard's live readings, not a snapshot: each refresh reads the current values through
    // this reference.
    const roomwizard::RoomWizardReadings& state_;
    WizardSelectionCombo* picker_;
    std::vector<OutputBusConfig> shown_;  // the rows after the placeholder
};

// ---- Step 1: the microphone and its channel

class DeviceStepMicrophoneGroup final : public QGroupBox {
    // Declared ahead of the pickers on purpose: members are initialised in order of declaration,
    // and channelPicker_ takes its accessible name from texts_.
    const roomwizard::RoomWizardDeviceTexts& texts_;

public:
    // Same pattern as the output group, with two pickers that share one refresh(). The channel row
    // and both warnings are built once here; refresh() only shows or hides them.
    DeviceStepMicrophoneGroup(RoomWizardPresenter& wizard, const roomwizard::RoomWizardDeviceTexts& texts)
        : texts_(texts), wizard_(wizard), state_(wizard.readings()), picker_(devicePicker("microphonePicker", "Microphone")),
          channelPicker_(devicePicker("channelPicker", texts_.inputChannel)) {
        setObjectName(QStringLiteral("microphoneGroup"));
        picker_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QVBoxLayout* layout = stepGroupLayout(this, kGroupSpacing);

        auto* header = new QHBoxLayout;
        auto* refreshButton = new QToolButton;
        refreshButton->setObjectName(QStringLiteral("refreshMicrophones"));
        refreshButton->setAutoRaise(true);
        refreshButton->setFont(ViewTheme::font(TextStyle::Caption));
        setPlainButtonText(refreshButton, qtext(texts_.refresh));
        header->addWidget(stepSubheading(texts_.microphoneHeading, "microphoneHeading"));
        header->addStretch(1);
        header->addWidget(refreshButton);
        layout->addLayout(header);
        layout->addWidget(stepCaptionNote(qtext(texts_.desktop.microphoneListNote), ColorRole::Secondary,
                                      "microphoneListNote"));
        layout->addWidget(picker_);

        // A widget around the title and the picker, so that refresh() can hide both with one call
        // while no microphone is selected.
        channelRow_ = new QWidget;
        channelRow_->setObjectName(QStringLiteral("channelRow"));
        auto* channelLayout = new QHBoxLayout(channelRow_);
        channelLayout->setContentsMargins(0, 0, 0, 0);
        auto* channelTitle = new RoleLabel(qtext(texts_.inputChannel), TextStyle::Body, ColorRole::Primary);
        channelTitle->setObjectName(QStringLiteral("channelTitle"));
        // Ties the title to the picker it describes, which gives keyboard shortcuts and assistive
        // tools the link between them.
        channelTitle->setBuddy(channelPicker_);
        channelLayout->addWidget(channelTitle);
        channelLayout->addWidget(channelPicker_);
        channelLayout->addStretch(1);
        layout->addWidget(channelRow_);

        continuity_ = stepWarningLabel(texts_.continuitySymbol, qtext(AudioInputDevice::continuityWarning), "continuityWarning");
        noDevices_ = stepWarningLabel(texts_.noDevicesSymbol, qtext(texts_.noInputDevices), "noInputDevicesWarning");
        layout->addWidget(continuity_);
        layout->addWidget(noDevices_);
        layout->addWidget(stepCaptionNote(qtext(texts_.microphoneAdvice), ColorRole::Tertiary, "microphoneAdvice"));

        // The button only passes the request on. A changed device list comes back through
        // inputDevices.changed and so reaches the picker by refresh().
        connect(refreshButton, &QToolButton::clicked, this, [this] { wizard_.refreshMicrophones(); });
        connect(picker_, &QComboBox::activated, this, [this](int row) { chooseMicrophone(row); });
        connect(channelPicker_, &QComboBox::activated, this, [this](int row) {
            // This picker has no placeholder, so the row number is the zero-based channel itself:
            // the first row selects channel 0. A row of -1 means no entry and is ignored; a
            // refusal puts the old row back.
            if (row >= 0 && !wizard_.selectChannel(row)) refresh();
        });
        // One watcher serves both pickers, so closing either list schedules the same full refresh.
        SignalWatcher* watcher =
            watch(this, [this] { refresh(); }, state_.inputDevices.changed, state_.selectedInputDevice.changed,
                  state_.selectedInputChannel.changed, state_.operationID.changed);
        picker_->setAfterPopup([watcher] { watcher->schedule(); });
        channelPicker_->setAfterPopup([watcher] { watcher->schedule(); });
        refresh();
    }

protected:
    // Every change of the selected microphone while the step is on screen is reported to the
    // microphone check once, whoever made it; showing the step reports nothing.
    void showEvent(QShowEvent* event) override {
        QGroupBox::showEvent(event);
        // Guards against a second show event without a hide between them; the connection already
        // made is kept.
        if (noting_.connected()) return;
        // Connected on showing and not in the constructor, so changes made while the step is
        // hidden are not reported.
        noting_ = state_.selectedInputDevice.changed.connect(
            [this](const std::optional<AudioInputDevice>&) { wizard_.noteMicrophoneChanged(); });
    }
    void hideEvent(QHideEvent* event) override {
        QGroupBox::hideEvent(event);
        // Ends the reporting as soon as the step leaves the screen; the next show event connects
        // again.
        noting_.disconnect();
    }

private:
    // Each picker's rows are skipped only while its own list is open. The enabled state and the
    // visibility of the channel row and the warnings are updated on every call.
    void refresh() {
        const bool idle = !state_.operationActive();
        picker_->setEnabled(idle);
        channelPicker_->setEnabled(idle);
        const std::optional<AudioInputDevice>& selected = state_.selectedInputDevice.get();
        const std::vector<AudioInputDevice>& devices = state_.inputDevices.get();
        if (!picker_->isPopupOpen()) {
            applyFromModel(picker_, [&](QComboBox* combo) {
                // As in the output group, an empty combo forces the first fill, so the placeholder
                // is there even without devices. Here whole devices are compared, not selected
                // fields.
                if (combo->count() == 0 || devices != shown_) {
                    shown_ = devices;
                    combo->clear();
                    combo->addItem(qtext(texts_.selectMicrophone));
                    for (const AudioInputDevice& device : shown_) combo->addItem(qtext(device.pickerLabel()));
                }
                combo->setCurrentIndex(roomwizard::microphonePickerRow(selected, shown_));
            });
        }
        // Without a selected microphone there is no channel count to read. The old channel rows
        // then stay in the combo, unseen, because the row around it is hidden below.
        if (selected && !channelPicker_->isPopupOpen()) {
            applyFromModel(channelPicker_, [&](QComboBox* combo) {
                // The rows depend on the count alone, so changing between two microphones with two
                // channels each keeps them. Going from two channels to one rebuilds the list with
                // the single row for channel 0.
                if (!shownChannels_ || *shownChannels_ != selected->channelCount) {
                    shownChannels_ = selected->channelCount;
                    combo->clear();
                    for (std::uint32_t channel = 0; channel < selected->channelCount; ++channel)
                        combo->addItem(qtext(roomwizard::channelRowText(channel)));
                }
                // Set even when the rows were kept, since a new microphone with the same count may
                // come with another selected channel.
                combo->setCurrentIndex(roomwizard::channelPickerRow(state_.selectedInputChannel.get(), selected->channelCount));
            });
        }
        channelRow_->setVisible(selected.has_value());
        continuity_->setVisible(selected && selected->isContinuityMicrophone());
        // Follows the device list alone, independent of the selection and of an open popup.
        noDevices_->setVisible(devices.empty());
    }

    // A microphone the session refuses (gone meanwhile) leaves the row on the selection it keeps.
    void chooseMicrophone(int row) {
        // The same mapping as for the buses: row 0 passes no device and clears the selection, row
        // 1 passes shown_[0], and a row beyond the list is dropped.
        std::optional<AudioInputDevice> device;
        if (row > 0 && static_cast<std::size_t>(row) <= shown_.size()) device = shown_[static_cast<std::size_t>(row - 1)];
        else if (row != 0) return;
        // Puts the picker back on the kept microphone after a refusal, since the click has already
        // moved it.
        if (!wizard_.selectMicrophone(device)) refresh();
    }

    RoomWizardPresenter& wizard_;
    const roomwizard::RoomWizardReadings& state_;
    WizardSelectionCombo* picker_;
    WizardSelectionCombo* channelPicker_;
    QWidget* channelRow_ = nullptr;
    QWidget* continuity_ = nullptr;
    QWidget* noDevices_ = nullptr;
    std::vector<AudioInputDevice> shown_;          // the rows after the placeholder
    // Empty until a microphone is first shown, which makes the first refresh with a selection fill
    // the rows whatever the count is.
    std::optional<std::uint32_t> shownChannels_;  // the channel rows' count
    // Connected only between a show and a hide event; its state also tells showEvent() whether
    // there is anything left to connect.
    Connection noting_;
};

// ---- Step 2: level, test tone and calibration

class LevelStepCalibrationGroup final : public QGroupBox {
    // Must stay ahead of the button members: their initialisers read their captions from texts_,
    // and members are initialised in order of declaration.
    const roomwizard::RoomWizardDeviceTexts& texts_;

public:
    // Creates the widgets in the initialiser list and arranges them in the body; the layouts then
    // make them children of the group. Clicks go to the wizard, and the results return through
    // three separate watches, one for each part of the display.
    LevelStepCalibrationGroup(RoomWizardPresenter& wizard, const roomwizard::RoomWizardDeviceTexts& texts)
        : texts_(texts), wizard_(wizard), state_(wizard.readings()), meter_(new LevelMeterBar),
          readout_(new RoleLabel(QString(), TextStyle::Caption, ColorRole::Primary)),
          verdictIcon_(new RoleSymbol(QStringLiteral("mic.slash"), ColorRole::Secondary, kDeviceSymbolSize)),
          verdictText_(new RoleLabel(QString(), TextStyle::Caption, ColorRole::Secondary)),
          monitor_(stepButton(texts_.startMonitor, "monitorButton", ControlSize::Small)),
          tone_(stepButton(texts_.playTestTone, "playTestTone", ControlSize::Small)),
          cancel_(stepButton(texts_.cancelAndMute, "cancelTestBus", ControlSize::Regular)),
          status_(stepCaptionNote(QString(), ColorRole::Secondary, "calibrationStatus")),
          load_(stepButton(texts_.loadCalibration, "loadCalibration", ControlSize::Small)),
          pink_(stepButton(texts_.pinkSanity, "pinkSanity", ControlSize::Small)) {
        setObjectName(QStringLiteral("levelGroup"));
        markSilencingAction(cancel_);
        meter_->setObjectName(QStringLiteral("levelMeter"));
        readout_->setObjectName(QStringLiteral("levelReadout"));
        readout_->setFixedWidth(kReadoutWidth);
        readout_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        verdictText_->setObjectName(QStringLiteral("levelVerdictText"));
        QVBoxLayout* layout = stepGroupLayout(this, kLevelGroupSpacing);

        auto* levelRow = new QHBoxLayout;
        levelRow->setSpacing(kLevelRowSpacing);
        levelRow->addWidget(stepSubheading(texts_.inputLevel, "inputLevelTitle"));
        // The stretch of 1 gives the meter all the width that the title and the fixed readout
        // leave.
        levelRow->addWidget(meter_, 1);
        levelRow->addWidget(readout_);
        layout->addLayout(levelRow);

        auto* verdict = new QWidget;
        verdict->setObjectName(QStringLiteral("levelVerdict"));
        auto* verdictLayout = new QHBoxLayout(verdict);
        verdictLayout->setContentsMargins(0, 0, 0, 0);
        verdictLayout->setSpacing(roomwizard::kLabelIconSpacing);
        verdictLayout->addWidget(verdictIcon_);
        verdictLayout->addWidget(verdictText_, 1);
        layout->addWidget(verdict);
        layout->addWidget(new DividerLine);

        // The buttons wrap onto a further line where the pane is too narrow for them side by side.
        auto* monitorHost = new QWidget;
        monitorHost->setObjectName(QStringLiteral("monitorRow"));
        auto* monitorRow = new MeasureRowLayout(monitorHost, roomwizard::kButtonRowSpacing);
        monitorRow->addWidget(monitor_);
        monitorRow->addWidget(tone_);
        monitorRow->addWidget(cancel_);
        layout->addWidget(monitorHost);
        layout->addWidget(stepCaptionNote(qtext(texts_.levelHelp), ColorRole::Tertiary, "levelHelp"));
        layout->addWidget(new DividerLine);

        layout->addWidget(stepSubheading(texts_.micCalibration, "calibrationHeading"));
        layout->addWidget(status_);
        auto* calibrationHost = new QWidget;
        calibrationHost->setObjectName(QStringLiteral("calibrationRow"));
        auto* calibrationRow = new MeasureRowLayout(calibrationHost, roomwizard::kButtonRowSpacing);
        calibrationRow->addWidget(load_);
        calibrationRow->addWidget(pink_);
        layout->addWidget(calibrationHost);
        layout->addWidget(stepCaptionNote(qtext(texts_.pinkHelp), ColorRole::Tertiary, "pinkHelp"));

        connect(monitor_, &QPushButton::clicked, this, [this] { wizard_.toggleMonitor(); });
        connect(tone_, &QPushButton::clicked, this, [this] { wizard_.playTestTone(); });
        connect(cancel_, &QPushButton::clicked, this, [this] { wizard_.cancel(); });
        connect(load_, &QPushButton::clicked, this, [this] { chooseCalibrationFile(); });
        connect(pink_, &QPushButton::clicked, this, [this] { wizard_.checkPinkNoise(); });

        // Watched apart from the rest, so a new level reading repaints just the meter, the readout
        // and the verdict, and leaves the buttons and the calibration status alone.
        watch(this, [this] { refreshLevel(); }, state_.inputLevelDb.changed);
        // These four values are the inputs of refreshButtons(); a new condition there needs its
        // signal added here, or the buttons would keep an outdated state.
        watch(this, [this] { refreshButtons(); }, state_.phase.changed, state_.operationID.changed,
              state_.selectedBusID.changed, state_.selectedInputDevice.changed);
        watch(this, [this] { refreshCalibration(); }, state_.micCalibration.changed);
        // The three direct calls show the values that were already set before the watches were
        // made.
        refreshLevel();
        refreshButtons();
        refreshCalibration();
    }

private:
    // Reads the level once, so the bar, the number and the verdict always describe the same
    // reading.
    void refreshLevel() {
        const float level = state_.inputLevelDb.get();
        meter_->setLevel(level);
        setPlainLabel(readout_, qtext(roomwizard::levelReadout(level)));
        const roomwizard::LevelVerdict verdict = roomwizard::levelVerdict(level);
        // The icon and the text take the same colour from the verdict, so they change together.
        verdictIcon_->set(qtext(verdict.icon), verdict.color);
        verdictText_->setRole(verdict.color);
        setPlainLabel(verdictText_, qtext(verdict.text));
    }

    void refreshButtons() {
        const bool running = state_.operationActive();
        // The caption follows the phase, not the operation: an operation that is not monitoring
        // leaves the start text in place. The monitor button is not disabled here, so it can also
        // be clicked to stop.
        const bool stops = roomwizard::monitorButtonStops(state_.phase.get());
        setPlainButtonText(monitor_, qtext(stops ? texts_.stopMonitor : texts_.startMonitor));
        // The tone needs a bus to play on and no other operation. With a bus selected and an
        // operation running, it is disabled while the cancel button appears.
        tone_->setEnabled(state_.selectedBusID.get().has_value() && !running);
        cancel_->setVisible(running);
        // Loading a file needs neither a bus nor a microphone, just that no operation is running.
        load_->setEnabled(!running);
        // The pink noise check depends on a microphone, where the test tone depends on a bus;
        // either button can be enabled without the other.
        pink_->setEnabled(state_.selectedInputDevice.get().has_value() && !running);
    }

    void refreshCalibration() {
        const MicCalibrationState& calibration = state_.micCalibration.get();
        // Colour and text come from the same calibration state, so both are set on every change.
        status_->setRole(roomwizard::calibrationStatusColor(calibration));
        setPlainLabel(status_, qtext(calibration.displayName()));
    }

    void chooseCalibrationFile() {
        DialogService* dialogs = ViewServices::current().dialogs;
        // Without a dialog service a click does nothing.
        if (dialogs == nullptr) return;
        DialogService::OpenFile request;
        request.title = texts_.calibrationDialogTitle;
        request.nameFilters = {texts_.calibrationNameFilter};
        // The answer arrives through a callback, and the group may have been deleted by then.
        // QPointer becomes null in that case, which a captured this would not.
        dialogs->openFile(window(), std::move(request), [self = QPointer<LevelStepCalibrationGroup>(this)](DialogService::Paths paths) {
            // A cancel changes nothing and shows nothing.
            if (self.isNull() || !paths || paths->empty()) return;
            // One calibration is loaded at a time, so only the first path is used.
            self->wizard_.loadCalibration(paths->front());
        });
    }

    RoomWizardPresenter& wizard_;
    const roomwizard::RoomWizardReadings& state_;
    LevelMeterBar* meter_;
    RoleLabel* readout_;
    RoleSymbol* verdictIcon_;
    RoleLabel* verdictText_;
    QPushButton* monitor_;
    QPushButton* tone_;
    QPushButton* cancel_;
    RoleLabel* status_;
    QPushButton* load_;
    QPushButton* pink_;
};

}  // namespace

// Adding the groups to the page's layout hands them over to the page's widget. They keep
// references to the wizard's presenter and texts, so both must outlive the page.
void stepSelectDevices(RoomCorrectionView& wizard, QVBoxLayout& page) {
    page.addWidget(new DeviceStepOutputGroup(wizard.presenter(), wizard.texts().devices));
    page.addWidget(new DeviceStepMicrophoneGroup(wizard.presenter(), wizard.texts().devices));
    // The items keep their heights when the page is given more.
    page.addStretch(1);
}

void stepCalibrateLevels(RoomCorrectionView& wizard, QVBoxLayout& page) {
    page.addWidget(new LevelStepCalibrationGroup(wizard.presenter(), wizard.texts().devices));
    // Takes up spare height below the group, so the group is not stretched on a tall page.
    page.addStretch(1);
}

}  // namespace veltro
