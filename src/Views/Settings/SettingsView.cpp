/*
 * Builds the scrolling settings form section by section and keeps it in step with the stored
 * preferences and the running controller. Most preference controls hang on a binding: its callback
 * shows the stored value, and the user's choice is written back through it. Actions and status
 * texts go through the presenter, which the follow methods ask again whenever a watched value
 * changes. The constructor makes the sections first, then their contents, then the watches,
 * because each step uses pointers set by the one before. Colouring comes last, since it walks the
 * labels gathered while building.
 */
#include "Views/Settings/SettingsView.hpp"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <stdexcept>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Measurement/Files/MeasurementExporter.hpp"
#include "Models/FontScale.hpp"
#include "Models/UserPreferences.hpp"
#include "Network/Routes/RequestRouter.hpp"
#include "Views/Widgets/Kit/EscapeGivesBack.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/Widgets/Kit/SegmentedPicker.hpp"
#include "Views/Widgets/Kit/SteppedSlider.hpp"
#include "Views/Settings/UpdateSettingsView.hpp"
#include "Views/MixerPages/Hardware/HardwareAssignments.hpp"
#include "Views/Settings/Core/KeyboardVolumeTexts.hpp"
#include "Views/Support/Core/NumberFormat.hpp"
#include "Views/Support/Core/DesktopTexts.hpp"
#include "Views/Settings/SettingsAboutRows.hpp"
#include "Views/Settings/SettingsMetadataBlock.hpp"
#include "Platform/Desktop/UrlOpener.hpp"
#include "Platform/Files/Paths.hpp"
#include "Views/Support/DialogService.hpp"
#include "Views/Support/InPlaceUpdate.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Widgets/Kit/SymbolIcon.hpp"
#include "Views/Widgets/Controls/UndoBar.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/Core/ViewTexts.hpp"
#include "Views/Support/TypedNumber.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/WidgetHelpers.hpp"
#include "Views/Support/WrappedLabel.hpp"

namespace veltro {

namespace {

namespace Key = UserPreferences::Key;

constexpr int kFormHorizontalInset = 20;
constexpr int kFormVerticalInset = 20;
constexpr int kSectionSpacing = 16;
constexpr int kSettingsRowSpacing = 12;
// Inside a row a caption sits 3 pixels below its control, against 12 between rows, so it reads as
// part of the control above it.
constexpr int kCaptionGap = 3;

// Called while presenter_ is being initialised, so missing settings end the construction with an
// exception before any section exists.
Settings& standardSettings() {
    Settings* settings = ViewServices::current().settings;
    if (settings == nullptr) throw std::logic_error("SettingsView needs the standard settings among the view services");
    return *settings;
}

// A number in the user's number format (the process locale), without group separators.
void setCheckedFromModel(QCheckBox* box, bool checked) {
    // setChecked emits toggled when the state changes, and toggled is what carries the user's
    // choice to the store. A value coming from the model therefore goes through applyFromModel
    // instead of a bare setChecked.
    applyFromModel(box, [checked](QCheckBox* b) { b->setChecked(checked); });
}

// For paths and addresses: plain text keeps characters such as "<" literal, and the mouse can
// select a part to copy. The two folder paths ask for word wrap, while the endpoint keeps the
// default of none.
QLabel* selectablePlainLabel(QWidget* parent, const QFont& font, Wrap wrap = Wrap::none) {
    auto* label = new WrappedLabel(wrap, parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFont(font);
    return label;
}

QPushButton* settingsButton(const char* title, QWidget* parent) {
    auto* button = new QPushButton(parent);
    setPlainButtonText(button, qtext(title));
    return button;
}

void tintSettingsText(QWidget* widget, ColorRole role, Appearance appearance) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, ViewTheme::color(role, appearance));
    widget->setPalette(palette);
}

constexpr int kCopyIconPixelSize = 14;

}  // namespace

// The view services must be in place before the page is built, because the settings and the
// executor are read in the initialiser list. The dialogs and the URL opener are looked up only
// when a button needs them.
SettingsView::SettingsView(Faces faces, const settings::SettingsTexts& texts, QWidget* parent)
    : QWidget(parent), texts_(texts), presenter_(faces.page, standardSettings(), *ViewServices::current().executor, texts_), nowPlaying_(faces.nowPlaying) {
    setObjectName(QStringLiteral("SettingsView"));

    // Made without a parent; scroll_ takes ownership when setWidget is called further down.
    form_ = new QWidget;
    form_->setObjectName(QStringLiteral("settingsForm"));
    auto* formLayout = new QVBoxLayout(form_);
    formLayout->setContentsMargins(kFormHorizontalInset, kFormVerticalInset, kFormHorizontalInset, kFormVerticalInset);
    formLayout->setSpacing(kSectionSpacing);
    // The index serves as Section value, as place in sections_ and as place in kSectionTitles, so
    // the three must keep the same order. That order is also the one on screen and the one
    // chainSections follows.
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        if (i == static_cast<std::size_t>(Section::SoftwareUpdates)) {
            // The update checker's own section, titled by itself.
            updates_ = new UpdateSettingsView(faces.updates, texts_.updates, form_);
            updates_->setObjectName(QStringLiteral("updateSettings"));
            // The group box inside the updates view stands in for the section, so chainSections
            // reaches its controls like those of the others. It also gets the same "section-" name
            // that makeSection would have given.
            sections_[i] = updates_->findChild<QGroupBox*>();
            sections_[i]->setObjectName(QStringLiteral("section-") + qtext(settings::kSectionTitles[i]));
            formLayout->addWidget(updates_);
            continue;
        }
        sections_[i] = makeSection(settings::kSectionTitles[i]);
        formLayout->addWidget(sections_[i]);
    }
    // Takes up the spare height when the form is shorter than the scroll area, so the sections
    // stay together at the top.
    formLayout->addStretch(1);

    hardware_ = new HardwareAssignments({faces.page.status, faces.page.buses, faces.processing}, texts_.hardware,
                                        section(Section::Hardware));
    hardware_->setObjectName(QStringLiteral("hardwareAssignments"));
    sectionLayout(Section::Hardware)->addWidget(hardware_);
    buildDisplay(sectionLayout(Section::Display));
    buildMetering(sectionLayout(Section::Metering));
    buildAudioContinuity(sectionLayout(Section::AudioContinuity));
    buildKeyboardVolume(sectionLayout(Section::KeyboardVolume));
    buildProfilesFolder(sectionLayout(Section::ProfilesFolder));
    buildMeasurementExport(sectionLayout(Section::MeasurementExportFolder));
    buildStartup(sectionLayout(Section::Startup));
    buildAdaptiveDsp(sectionLayout(Section::AdaptiveDsp));
    buildLocalApi(sectionLayout(Section::LocalApi));
    buildAbout(sectionLayout(Section::About));

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("settingsScroll"));
    scrollWithItsControls(scroll_);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The form takes the width of the viewport, which lets wrapped texts break to fit; with the
    // horizontal bar off, nothing could be scrolled sideways.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is there at all times keeps the viewport width constant, so wrapped texts do not
    // break anew when the form grows past the visible height.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setWidget(form_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);

    // Each follow method is connected to its signals and then called once by hand, so the page
    // starts from the current state without waiting for a change.
    watch(this, [this] { followProcessing(); }, faces.page.status.isProcessing.changed);
    followProcessing();
    watch(this, [this] { followBuses(); }, faces.page.buses.outputBusConfigs.changed);
    followBuses();
    watch(this, [this] { followControlServer(); }, faces.page.status.controlServerReady.changed,
          faces.page.status.controlServerPort.changed);
    followControlServer();
    watch(this, [this] { followKeyboardVolume(); }, faces.page.master.keyboardVolumeStatus.changed);
    followKeyboardVolume();
    // Needs no first call here: buildAdaptiveDsp has already shown the current record.
    watch(this, [this] { metadata_->showRecord(nowPlaying_.get()); }, nowPlaying_.changed);
    // The form alone may be given another appearance (a picture of the whole form).
    form_->installEventFilter(this);
    // Has to come after all the build methods, because it uses exportError_, copyEndpoint_ and the
    // labels collected in secondaryTexts_.
    restyle(ViewTheme::appearanceOf(this));
}

// The child widgets are deleted by the QWidget base destructor, after presenter_ and the other
// members have been destroyed. An editingFinished arriving then would run commitNumber on those
// dead members, so the connections to this page are cut first.
SettingsView::~SettingsView() {
    // A focused field finishes editing while the children go; by then this page is gone.
    for (QLineEdit* field : {latencyTarget_, latencyMargin_})
        if (field) field->disconnect(this);
}

// The cast holds for sections from makeSection, which gives each box a QVBoxLayout. The updates
// section brings a layout made elsewhere, so it must not be asked for here.
QVBoxLayout* SettingsView::sectionLayout(Section which) const {
    return static_cast<QVBoxLayout*>(section(which)->layout());
}

QGroupBox* SettingsView::makeSection(const char* title) {
    auto* box = new QGroupBox(form_);
    box->setObjectName(QStringLiteral("section-") + qtext(title));
    setPlainGroupTitle(box, qtext(title));
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(kSettingsRowSpacing);
    return box;
}

// Also enters the caption in secondaryTexts_, from which nothing is ever removed. restyle writes
// to each entry, so a caption has to live as long as the page and must not be put in a row that is
// later deleted.
QLabel* SettingsView::makeCaption(const char* text, QWidget* parent) {
    auto* caption = new WrappedLabel(parent);
    setPlainLabel(caption, qtext(text));
    caption->setFont(ViewTheme::font(TextStyle::Caption));
    secondaryTexts_.push_back(caption);
    return caption;
}

void SettingsView::buildDisplay(QVBoxLayout* layout) {
    QWidget* section = layout->parentWidget();
    auto* row = new QHBoxLayout;
    auto* title = new QLabel(section);
    setPlainLabel(title, qtext(texts_.fontSize));
    fontSize_ = new SegmentedPicker(section);
    fontSize_->setObjectName(QStringLiteral("fontSizePicker"));
    // Each segment's tag is the scale's raw value, the same string that is stored. The bound
    // callback can thus select by the stored string, and a chosen tag is written back without
    // translation.
    for (const FontScale scale : kAllFontScales) fontSize_->addSegment(qtext(displayName(scale)), qtext(rawValue(scale)));
    setPlainToolTip(fontSize_, qtext(texts_.fontSizeHelp));
    title->setBuddy(fontSize_);
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(fontSize_);
    layout->addLayout(row);
    auto* fontScale = bind<std::string>(Key::fontScale, std::string(rawValue(FontScale::normal)),
                                        [this](const std::string& raw) { fontSize_->setSelectedTag(qtext(raw)); });
    connect(fontSize_, &SegmentedPicker::tagChosen, this,
            [fontScale](const QVariant& tag) { fontScale->write(tag.toString().toStdString()); });

    imperialUnits_ = new QCheckBox(section);
    imperialUnits_->setObjectName(QStringLiteral("imperialUnitsToggle"));
    setPlainButtonText(imperialUnits_, qtext(texts_.imperialUnits));
    setPlainToolTip(imperialUnits_, qtext(texts_.imperialUnitsHelp));
    layout->addWidget(imperialUnits_);
    auto* imperial = bind<bool>(Key::useImperialUnits, UserPreferences::Default::useImperialUnits,
                                [this](const bool& on) { setCheckedFromModel(imperialUnits_, on); });
    connect(imperialUnits_, &QCheckBox::toggled, this, [imperial](bool on) { imperial->write(on); });
}

void SettingsView::buildMetering(QVBoxLayout* layout) {
    QWidget* section = layout->parentWidget();
    // metering_ is indexed alongside kMeteringRows, so it needs a place for each of that table's
    // rows.
    for (std::size_t i = 0; i < settings::kMeteringRows.size(); ++i) {
        const settings::MeteringRow& spec = settings::kMeteringRows[i];
        MeteringControls& controls = metering_[i];
        auto* row = new QWidget(section);
        row->setObjectName(QStringLiteral("meteringRow-") + qtext(spec.label));
        auto* column = new QVBoxLayout(row);
        // The row sits inside the section's own margins and adds none, so its texts line up with
        // controls placed directly in the section.
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(settings::kMeteringSpacing);
        auto* line = new QHBoxLayout;
        controls.label = new QLabel(row);
        setPlainLabel(controls.label, qtext(spec.label));
        controls.label->setFont(pixelFont(settings::kMeteringTextPixelSize, FontWeight::Regular, false));
        controls.value = new QLabel(row);
        controls.value->setObjectName(QStringLiteral("meteringValue"));
        controls.value->setTextFormat(Qt::PlainText);
        controls.value->setFont(pixelFont(settings::kMeteringTextPixelSize, FontWeight::Regular, true));
        // Its text is left to the binding below; only its colour is handled here, by joining the
        // labels that restyle tints.
        secondaryTexts_.push_back(controls.value);
        line->addWidget(controls.label);
        line->addStretch(1);
        line->addWidget(controls.value);
        column->addLayout(line);
        controls.slider = new SteppedSlider(SteppedScale(spec.lower, spec.upper, spec.step), Qt::Horizontal, row);
        controls.slider->setObjectName(QStringLiteral("meteringSlider"));
        controls.slider->setValueFormat(spec.format);
        controls.slider->setAccessibleName(qtext(spec.label));
        if (*spec.help != '\0') setPlainToolTip(controls.slider, qtext(spec.help));
        column->addWidget(controls.slider);
        layout->addWidget(row);

        const NumberFormat format(spec.format);
        // The callback outlives this pass of the loop, so it copies the control pointers, the
        // format and the row's description. The label and slider must therefore be set in controls
        // before this line, or the copy would hold stale pointers.
        auto* binding = bind<double>(spec.key, spec.defaultValue, [controls, format, spec](const double& stored) {
            // The stored number goes through the row's bounds, with the default as fallback,
            // before it is shown. Slider and text use the same result, and the stored number
            // itself is not rewritten here.
            const double value = spec.stored.boundOr(stored, spec.defaultValue);
            controls.slider->setModelValue(value);
            controls.value->setText(qtext(format(value)));
        });
        connect(controls.slider, &SteppedSlider::valueChosen, this, [binding](double value) { binding->write(value); });
    }
}

void SettingsView::buildAudioContinuity(QVBoxLayout* layout) {
    QWidget* section = layout->parentWidget();
    // startRows_ holds the four rows that followProcessing locks: target, margin, buffer size and
    // tap drift, at 0 to 3. The recovery row is kept out of it and so stays usable while the
    // others are locked. The index order is also the order on screen.
    startRows_[0] = makeNumberRow(settings::kLatencyTarget, latencyTarget_);
    startRows_[1] = makeNumberRow(settings::kLatencyMargin, latencyMargin_);
    latencyTarget_->setObjectName(QStringLiteral("latencyTargetField"));
    latencyMargin_->setObjectName(QStringLiteral("latencyMarginField"));

    auto* bufferRow = new QWidget(section);
    auto* bufferColumn = new QVBoxLayout(bufferRow);
    bufferColumn->setContentsMargins(0, 0, 0, 0);
    bufferColumn->setSpacing(kCaptionGap);
    auto* bufferLine = new QHBoxLayout;
    auto* bufferTitle = new QLabel(bufferRow);
    setPlainLabel(bufferTitle, qtext(texts_.ioBuffer));
    ioBuffer_ = new QComboBox(bufferRow);
    ioBuffer_->setObjectName(QStringLiteral("ioBufferPicker"));
    ioBuffer_->setAccessibleName(qtext(texts_.ioBuffer));
    // The size is stored with each item as a qlonglong, the same type the callback below searches
    // with, so findData compares like with like.
    for (const std::int64_t size : settings::kIoBufferSizes)
        ioBuffer_->addItem(QString::number(size), QVariant::fromValue<qlonglong>(size));
    bufferTitle->setBuddy(ioBuffer_);
    bufferLine->addWidget(bufferTitle);
    bufferLine->addWidget(ioBuffer_);
    bufferLine->addStretch(1);
    bufferColumn->addLayout(bufferLine);
    bufferColumn->addWidget(makeCaption(texts_.ioBufferHelp, bufferRow));
    startRows_[2] = bufferRow;
    auto* buffer = bind<std::int64_t>(Key::ioBufferFrames, ControllerSettings::kDefaultIoBufferFrames, [this](const std::int64_t& size) {
        // A stored size that is not in the list gives index -1 from findData, which clears the
        // selection: the box then shows no choice instead of a wrong one.
        applyFromModel(ioBuffer_, [size](QComboBox* box) { box->setCurrentIndex(box->findData(QVariant::fromValue<qlonglong>(size))); });
    });
    // activated comes only from the user's choice, not from setCurrentIndex, so showing a stored
    // size writes nothing back.
    connect(ioBuffer_, &QComboBox::activated, this, [this, buffer](int index) {
        if (index >= 0) buffer->write(ioBuffer_->itemData(index).toLongLong());
    });

    startRows_[3] = makeToggleRow(texts_.tapDrift, Key::tapDriftCompensation, settings::kTapDriftDefault,
                                  texts_.tapDriftHelp, tapDrift_);
    tapDrift_->setObjectName(QStringLiteral("tapDriftToggle"));
    QWidget* recoverRow = makeToggleRow(texts_.recoverStalled, Key::autoRecoverStalledDevices,
                                        settings::kRecoverStalledDefault, texts_.recoverStalledHelp, recoverStalled_);
    recoverStalled_->setObjectName(QStringLiteral("recoverStalledToggle"));
    // The row makers only give the rows a parent; here they get their place in the section.
    for (QWidget* row : startRows_) layout->addWidget(row);
    layout->addWidget(recoverRow);
}

// Builds a title, a field and a caption, and leaves placing the row to the caller. The field is
// returned through the reference, which sets the page's member, so the caller can name the field
// once this returns.
QWidget* SettingsView::makeNumberRow(const settings::NumberRow& spec, QLineEdit*& field) {
    auto* row = new QWidget(section(Section::AudioContinuity));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kCaptionGap);
    auto* line = new QHBoxLayout;
    auto* title = new QLabel(row);
    setPlainLabel(title, qtext(spec.label));
    field = new QLineEdit(row);
    field->setFixedWidth(settings::kNumberFieldWidth);
    field->setPlaceholderText(qtext(spec.placeholder));
    field->setAccessibleName(qtext(spec.label));
    // The help below says what it is for; the placeholder number is no description.
    field->setAccessibleDescription(qtext(spec.help));
    title->setBuddy(field);
    line->addWidget(title);
    line->addWidget(field);
    line->addStretch(1);
    column->addLayout(line);
    column->addWidget(makeCaption(spec.help, row));

    QLineEdit* shown = field;
    auto* binding = bind<double>(spec.key, spec.defaultValue, [shown](const double& value) {
        if (shown->hasFocus() && shown->isModified()) return;  // the user's typing stays until committed
        // setText also resets the field's modified flag, so a number put there by the model does
        // not count as typed and commitNumber ignores it.
        applyFromModel(shown, [value](QLineEdit* f) { f->setText(qtext(support::fieldNumber(value))); });
    });
    // spec is captured by reference and read at each commit, so it must outlive the page, as the
    // two constants passed by buildAudioContinuity do.
    connect(field, &QLineEdit::editingFinished, this, [this, shown, binding, &spec] { commitNumber(shown, binding, spec); });
    // Stored when left: Escape gives the stored number back, and leaving then stores nothing.
    EscapeGivesBack::serve(field);
    return row;
}

// Runs when Return is pressed or the field loses focus. A typed number goes to the presenter, then
// the binding puts the stored value back into the field, so the user sees what was really kept.
void SettingsView::commitNumber(QLineEdit* field, SettingBinding<double>* binding, const settings::NumberRow& spec) {
    if (!field->isModified()) return;  // focus passing through chooses nothing
    // Must be cleared before reshow: after Return the field still has the focus, and the bound
    // callback leaves a focused, modified field alone. With the flag still set, unreadable text
    // would stay in place. Clearing it also makes a second editingFinished, when the focus later
    // leaves, do nothing.
    field->setModified(false);
    const std::optional<double> typed = readTypedDouble(field->text());
    // A field that was disabled with its row commits nothing, so a half-typed number cannot change
    // a start setting once these are locked; reshow then puts the stored number back.
    if (typed && field->isEnabled()) presenter_.commitNumber(spec, *typed);
    binding->reshow();  // unreadable text reverts; a readable one is shown as stored
}

// Like makeNumberRow, it hands its control back through the reference and leaves placing the row
// to the caller. No commit step is needed, since each toggle is written at once.
QWidget* SettingsView::makeToggleRow(const char* title, std::string_view key, bool defaultValue, const char* help,
                                     QCheckBox*& toggle) {
    auto* row = new QWidget(section(Section::AudioContinuity));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kCaptionGap);
    toggle = new QCheckBox(row);
    setPlainButtonText(toggle, qtext(title));
    column->addWidget(toggle);
    column->addWidget(makeCaption(help, row));
    QCheckBox* shown = toggle;
    auto* binding = bind<bool>(key, defaultValue, [shown](const bool& on) { setCheckedFromModel(shown, on); });
    connect(toggle, &QCheckBox::toggled, this, [binding](bool on) { binding->write(on); });
    return row;
}

// Makes all three buttons whatever the platform offers. The status text, and which buttons are
// visible, are settled by followKeyboardVolume at the end of the constructor.
void SettingsView::buildKeyboardVolume(QVBoxLayout* layout) {
    QWidget* section = layout->parentWidget();
    keyboardStatus_ = new WrappedLabel(section);
    keyboardStatus_->setObjectName(QStringLiteral("keyboardStatus"));
    keyboardStatus_->setFont(ViewTheme::font(TextStyle::Callout));
    layout->addWidget(keyboardStatus_);
    layout->addWidget(makeCaption(texts_.desktop.keyboardVolumeExplanation, section));

    auto* buttons = new QHBoxLayout;
    enableKeyboard_ = settingsButton(texts_.keyboardVolume.keyboardEnableButton, section);
    checkPermission_ = settingsButton(texts_.checkPermissionAgain, section);
    keyboardSettings_ = settingsButton(texts_.desktop.openKeyboardSettings, section);
    enableKeyboard_->setObjectName(QStringLiteral("enableKeyboard"));
    checkPermission_->setObjectName(QStringLiteral("checkKeyboardPermission"));
    keyboardSettings_->setObjectName(QStringLiteral("keyboardSettings"));
    setPlainToolTip(checkPermission_, qtext(texts_.desktop.keyboardCheckHelp));
    // Buttons hidden later give up their space in this row, and the stretch after them keeps the
    // visible ones at the leading side.
    for (QPushButton* button : {enableKeyboard_, checkPermission_, keyboardSettings_}) buttons->addWidget(button);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    connect(enableKeyboard_, &QPushButton::clicked, this, [this] { presenter_.enableKeyboardControl(); });
    connect(checkPermission_, &QPushButton::clicked, this, [this] { presenter_.checkKeyboardPermission(); });
    connect(keyboardSettings_, &QPushButton::clicked, this, [this] { presenter_.openKeyboardSettings(); });
}

// Asks the presenter afresh for the text and both visibilities at each status change, so none of
// them is remembered here. The permission check button is never hidden.
void SettingsView::followKeyboardVolume() {
    setPlainLabel(keyboardStatus_, qtext(presenter_.keyboardStatus()));
    // The X11 key grab has no settings page to open.
    keyboardSettings_->setVisible(presenter_.offersKeyboardSettings());
    // An X11 key grab asks nobody for access: nothing to enable beyond what the check looks for.
    enableKeyboard_->setVisible(presenter_.offersKeyboardAccessRequest());
}

void SettingsView::buildProfilesFolder(QVBoxLayout* layout) {
    QWidget* section = layout->parentWidget();
    profilesPath_ = selectablePlainLabel(section, pixelFont(settings::kProfilesPathPixelSize, FontWeight::Regular, true), Wrap::words);
    profilesPath_->setObjectName(QStringLiteral("profilesPath"));
    // Read once while the page is built; nothing here follows a later change of the folder.
    profilesPath_->setText(QString::fromStdString(presenter_.profilesFolder()));
    layout->addWidget(profilesPath_);
    layout->addWidget(makeCaption(texts_.desktop.profilesFolderNote, section));
    importProfiles_ = settingsButton(texts_.importProfiles, section);
    importProfiles_->setObjectName(QStringLiteral("importProfiles"));
    auto* row = new QHBoxLayout;
    row->addWidget(importProfiles_);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addWidget(new UndoBar(presenter_.importUndoShelf(), section));
    connect(importProfiles_, &QPushButton::clicked, this, [this] { presenter_.importProfiles(); });
}

void SettingsView::buildMeasurementExport(QVBoxLayout* layout) {
    QWidget* section = layout->parentWidget();
    exportFolder_ = selectablePlainLabel(section, ViewTheme::font(TextStyle::Callout), Wrap::words);
    exportFolder_->setObjectName(QStringLiteral("exportFolder"));
    layout->addWidget(exportFolder_);
    layout->addWidget(makeCaption(texts_.exportFolderNote, section));
    auto* buttons = new QHBoxLayout;
    chooseExport_ = settingsButton(texts_.chooseExportFolder, section);
    chooseExport_->setObjectName(QStringLiteral("chooseExportFolder"));
    // Starts with its final title but not its final visibility: showExportFolder hides it while
    // there is no folder.
    clearExport_ = settingsButton(texts_.clearExportFolder, section);
    clearExport_->setObjectName(QStringLiteral("clearExportFolder"));
    markRemovingAction(clearExport_);
    buttons->addWidget(chooseExport_);
    buttons->addWidget(clearExport_);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    exportError_ = new WrappedLabel(section);
    exportError_->setObjectName(QStringLiteral("exportError"));
    exportError_->setTextFormat(Qt::PlainText);
    exportError_->setFont(ViewTheme::font(TextStyle::Caption));
    layout->addWidget(exportError_);
    connect(chooseExport_, &QPushButton::clicked, this, [this] { chooseMeasurementExportFolder(); });
    connect(clearExport_, &QPushButton::clicked, this, [this] { clearMeasurementExportFolder(); });
    // The path is for display only; the exporter reaches the folder through the reference.
    exportPath_ = bind<std::string>(MeasurementExporter::pathKey, std::string(), [this](const std::string&) { showExportFolder(); });
    // exportPath_ is set only when bind returns, so a callback running inside bind would still
    // find it null. This call draws the section with the binding in place.
    showExportFolder();
}

// The one place that draws this section, so callers change the state first and then call it. With
// an empty path it shows the "no folder" text, the choose title and no clear button; with a path
// it shows that path, the change title and the clear button. The error line is visible only while
// the presenter holds an error.
void SettingsView::showExportFolder() {
    const std::string path = exportPath_ ? exportPath_->value() : std::string();
    exportFolder_->setText(path.empty() ? qtext(texts_.noExportFolder) : QString::fromStdString(path));
    setPlainButtonText(chooseExport_, qtext(path.empty() ? texts_.chooseExportFolder
                                                                     : texts_.changeExportFolder));
    chooseExport_->setEnabled(!presenter_.isChoosingExportFolder());
    clearExport_->setVisible(!path.empty());
    const std::optional<std::string>& error = presenter_.exportError();
    exportError_->setText(error ? QString::fromStdString(*error) : QString());
    exportError_->setVisible(error.has_value());
}

void SettingsView::chooseMeasurementExportFolder() {
    // False means the choice cannot begin now, and the click has no effect. Otherwise the redraw
    // that follows takes the button's enabled state from the presenter while the dialog is
    // pending.
    if (!presenter_.beginChoosingExportFolder()) return;
    showExportFolder();
    DialogService::OpenFolder request;
    request.title = texts_.exportDialogTitle;
    request.message = texts_.exportDialogMessage;
    request.canCreateFolders = true;
    // The answer may arrive after the page has been deleted. The QPointer is null by then, and the
    // callback returns without touching the page.
    QPointer<SettingsView> self(this);
    ViewServices::current().dialogs->openFolder(window(), std::move(request), [self](DialogService::Paths paths) {
        if (!self) return;
        // A cancelled dialog and an empty list both reach the presenter as nullopt, so it learns
        // that the choice has ended even when nothing was picked. Of several paths only the first
        // is used.
        self->presenter_.exportFolderChosen(paths && !paths->empty() ? std::optional<std::filesystem::path>(paths->front())
                                                                     : std::nullopt);
        self->showExportFolder();
    });
}

void SettingsView::clearMeasurementExportFolder() {
    presenter_.clearExportFolder();
    // The error text comes from the presenter and not from the path binding, so the section is
    // redrawn here by hand.
    showExportFolder();
}

void SettingsView::buildStartup(QVBoxLayout* layout) {
    QWidget* section = layout->parentWidget();
    launchAtLogin_ = new QCheckBox(section);
    launchAtLogin_->setObjectName(QStringLiteral("launchAtLoginToggle"));
    setPlainButtonText(launchAtLogin_, qtext(texts_.launchAtLogin));
    setPlainToolTip(launchAtLogin_, qtext(texts_.desktop.launchAtLoginHelp));
    // The autostart folder is the stored truth; the page keeps no copy of its own.
    setCheckedFromModel(launchAtLogin_, presenter_.isLaunchAtLoginRegistered());
    // Connected only after the first state has been set, so showing that state cannot register or
    // unregister anything.
    connect(launchAtLogin_, &QCheckBox::toggled, this, [this](bool on) { changeLaunchAtLogin(on); });
    layout->addWidget(launchAtLogin_);

    autoStart_ = new QCheckBox(section);
    autoStart_->setObjectName(QStringLiteral("autoStartToggle"));
    setPlainButtonText(autoStart_, qtext(texts_.autoStart));
    setPlainToolTip(autoStart_, qtext(texts_.autoStartHelp));
    layout->addWidget(autoStart_);
    auto* binding = bind<bool>(Key::autoStartOnLaunch, UserPreferences::Default::autoStartOnLaunch,
                               [this](const bool& on) { setCheckedFromModel(autoStart_, on); });
    connect(autoStart_, &QCheckBox::toggled, this, [binding](bool on) { binding->write(on); });
}

// The box shows what the presenter returns, not what was asked for. If the user ticks it and the
// answer is false, the tick is taken back.
void SettingsView::changeLaunchAtLogin(bool enabled) {
    setCheckedFromModel(launchAtLogin_, presenter_.changeLaunchAtLogin(enabled));
}

void SettingsView::followBuses() {
    // Only the control is disabled; the stored preference keeps its value for when automatic start
    // becomes available again.
    autoStart_->setEnabled(presenter_.autoStartAvailable());
    chainSections();  // the hardware rows follow the buses
}

// Collects the tab stops section by section and links them into one chain, so the focus moves down
// the page as it is laid out. Qt's default order is that of creation, which would put hardware
// rows made later behind the sections below them.
void SettingsView::chainSections() {
    std::vector<QWidget*> stops;
    for (QWidget* section : sections_) {
        const auto own = tabStopsWithin(section);
        stops.insert(stops.end(), own.begin(), own.end());
    }
    chainTabOrder(stops);
}

void SettingsView::buildAdaptiveDsp(QVBoxLayout* layout) {
    QWidget* section = layout->parentWidget();
    adaptiveEq_ = new QCheckBox(section);
    adaptiveEq_->setObjectName(QStringLiteral("adaptiveEqToggle"));
    setPlainButtonText(adaptiveEq_, qtext(texts_.adaptiveEq));
    setPlainToolTip(adaptiveEq_, qtext(texts_.adaptiveEqHelp));
    layout->addWidget(adaptiveEq_);
    auto* binding = bind<bool>(Key::adaptiveDspEnabled, UserPreferences::Default::adaptiveDspEnabled,
                               [this](const bool& on) { setCheckedFromModel(adaptiveEq_, on); });
    connect(adaptiveEq_, &QCheckBox::toggled, this, [binding](bool on) { binding->write(on); });
    metadata_ = new SettingsMetadataBlock(texts_, section);
    // Shows the record that is already there; later ones arrive through the watch set up in the
    // constructor.
    metadata_->showRecord(nowPlaying_.get());
    layout->addWidget(metadata_);
}

void SettingsView::buildLocalApi(QVBoxLayout* layout) {
    QWidget* section = layout->parentWidget();
    auto* endpointRow = new QHBoxLayout;
    auto* endpointTitle = new QLabel(section);
    setPlainLabel(endpointTitle, qtext(texts_.endpoint));
    secondaryTexts_.push_back(endpointTitle);
    endpoint_ = selectablePlainLabel(section, pixelFont(settings::kApiTextPixelSize, FontWeight::Regular, true));
    endpoint_->setObjectName(QStringLiteral("apiEndpoint"));
    copyEndpoint_ = new QToolButton(section);
    copyEndpoint_->setObjectName(QStringLiteral("copyEndpoint"));
    copyEndpoint_->setAutoRaise(true);
    setPlainToolTip(copyEndpoint_, qtext(texts_.copyEndpointHelp));
    // The button has only an icon, so without this a screen reader would have no text to name it
    // by.
    copyEndpoint_->setAccessibleName(qtext(texts_.copyEndpointHelp));
    endpointRow->addWidget(endpointTitle);
    endpointRow->addStretch(1);
    endpointRow->addWidget(endpoint_);
    endpointRow->addWidget(copyEndpoint_);
    layout->addLayout(endpointRow);
    connect(copyEndpoint_, &QToolButton::clicked, this, [this] {
        // Only the API's own address ever reaches the clipboard.
        const std::optional<std::string> address = presenter_.endpointToCopy();
        // Without an address the clipboard keeps what it held, because the return comes before
        // clear.
        if (!address) return;
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(qtext(*address));
    });

    auto* statusRow = new QHBoxLayout;
    auto* statusTitle = new QLabel(section);
    setPlainLabel(statusTitle, qtext(texts_.apiStatus));
    secondaryTexts_.push_back(statusTitle);
    // Red is only the starting role; followControlServer sets the dot, the status word and the
    // endpoint text before the constructor ends.
    apiDot_ = new RoleDot(ColorRole::Red, settings::kApiStatusDotSize, section);
    apiDot_->setObjectName(QStringLiteral("apiStatusDot"));
    apiStatus_ = new QLabel(section);
    apiStatus_->setObjectName(QStringLiteral("apiStatus"));
    apiStatus_->setTextFormat(Qt::PlainText);
    apiStatus_->setFont(pixelFont(settings::kApiTextPixelSize, FontWeight::Regular, false));
    statusRow->addWidget(statusTitle);
    statusRow->addStretch(1);
    statusRow->addWidget(apiDot_, 0, Qt::AlignVCenter);
    statusRow->addWidget(apiStatus_);
    layout->addLayout(statusRow);

    // Made with empty text because the note is composed at run time from the route count and the
    // path of the reference file. Going through makeCaption still gives it the caption font and a
    // place among the tinted labels.
    apiNote_ = makeCaption("", section);
    apiNote_->setObjectName(QStringLiteral("apiNote"));
    apiNote_->setText(qtext(settings::apiReferenceNote(RequestRouter::kRouteCount, paths::apiReferenceFile().string())));
    layout->addWidget(apiNote_);
}

// Runs when the server's readiness or its port changes. The dot and the word beside it use the one
// value read at the start, so they cannot contradict each other.
void SettingsView::followControlServer() {
    const bool ready = presenter_.isControlServerReady();
    endpoint_->setText(qtext(presenter_.endpoint()));
    apiDot_->setRole(ready ? ColorRole::Green : ColorRole::Red);
    apiStatus_->setText(qtext(ready ? texts_.apiRunning : texts_.apiNotReachable));
}

void SettingsView::buildAbout(QVBoxLayout* layout) {
    about_ = new SettingsAboutRows(SettingsAboutFacts::compiled(), texts_, layout->parentWidget());
    layout->addWidget(about_);
    // Without a repository address link() is null, and there is nothing to connect.
    if (QPushButton* link = about_->link()) {
        connect(link, &QPushButton::clicked, this, [this] {
            // A fixed address of the build, never one made from data.
            if (!ViewServices::current().urlOpener->open(about_->linkTarget()))
                presenter_.linkNotOpened(about_->linkTarget());
        });
    }
}

// Disabling the whole row covers its title, field and caption together, and it is this state that
// commitNumber checks through the field.
void SettingsView::followProcessing() {
    const bool locked = presenter_.startSettingsLocked();
    for (QWidget* row : startRows_) row->setEnabled(!locked);
}

// Covers a palette change that reaches the page itself; one given to the form alone is caught by
// eventFilter.
void SettingsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle(ViewTheme::appearanceOf(this));
}

bool SettingsView::eventFilter(QObject* watched, QEvent* event) {
    // A widget hears of its new palette before its children do: each restyles from its own.
    if (watched == form_ && event->type() == QEvent::PaletteChange) restyle(ViewTheme::appearanceOf(form_));
    // The filter only watches: the event goes on to the form, which still handles its own palette
    // change.
    return QWidget::eventFilter(watched, event);
}

// A label whose text colour was set explicitly no longer takes that colour from its parent, so
// each one must be tinted again at every change of appearance. The appearance is passed in because
// it may be the form's and not the page's.
void SettingsView::restyle(Appearance appearance) {
    const QColor secondary = ViewTheme::color(ColorRole::Secondary, appearance);
    for (QLabel* label : secondaryTexts_) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, secondary);
        label->setPalette(palette);
    }
    tintSettingsText(exportError_, ColorRole::Red, appearance);
    // The icon is drawn in a fixed colour, so a new one is made each time, in the same secondary
    // colour as the captions.
    copyEndpoint_->setIcon(SymbolIcon(QStringLiteral("doc.on.doc"), secondary, kCopyIconPixelSize).icon());
}

}  // namespace veltro
