/*
 * Builds a scrolling settings page of titled sections whose controls are tied to stored settings
 * by key. A control's user signal writes through its binding, and the callback given to bind puts
 * a stored value into the control. The rows in startRows_ are locked together while the app state
 * is processing. Construction order matters: the sections come first because the builders fetch
 * their layouts, then the builders fill startRows_ and secondaryTexts_, and after that
 * followProcessing and restyle go through those lists.
 */
#include "Views/DetailWindow/SettingsView.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QScrollArea>
#include <QVBoxLayout>

#include <stdexcept>

#include "Controller/DspAppState.hpp"
#include "Models/FontScale.hpp"
#include "Models/UserPreferences.hpp"
#include "Views/Components/SegmentedPicker.hpp"
#include "Views/Components/SteppedSlider.hpp"
#include "Views/Components/UpdateSettingsView.hpp"
#include "Views/Console/ConsoleHardware.hpp"
#include "Views/Core/Components/NumberFormat.hpp"
#include "Views/Core/Components/ViewTexts.hpp"
#include "Views/Support/InPlaceUpdate.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"

namespace veltro {

namespace {

namespace Key = UserPreferences::Key;

constexpr int kFormHorizontalInset = 20;
constexpr int kFormVerticalInset = 20;
constexpr int kSectionSpacing = 16;
constexpr int kRowSpacing = 12;
constexpr int kCaptionGap = 3;

// The page needs a settings store, so a missing one ends construction with an exception before any
// child widget is made.
Settings& standardSettings() {
    Settings* settings = ViewServices::current().settings;
    if (settings == nullptr) throw std::logic_error("SettingsView needs the standard settings among the view services");
    return *settings;
}

// Family and weight come from the theme's body font; the size alone is replaced.
QFont pixelFont(int pixelSize, bool monospaced) {
    QFont font = ViewTheme::font(TextStyle::Body, FontWeight::Regular, monospaced);
    font.setPixelSize(pixelSize);
    return font;
}

// A number in the user's number format (the process locale), without group separators.
QString localNumber(double value) {
    // This is a local copy of the default locale, so the option added to it does not affect other
    // users of that locale.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    // Writes the fewest digits that still identify the double, so 0.1 shows as 0.1 and not as a
    // long run of decimals.
    return locale.toString(value, 'g', QLocale::FloatingPointShortest);
}

// The counterpart of localNumber: it takes its separators from the same default locale, so a
// decimal comma is read where one is shown. An empty result means that the text is not a number,
// and commitNumber then writes nothing.
std::optional<double> readLocalNumber(const QString& text) {
    const QLocale locale;
    const std::string decimal = locale.decimalPoint().toStdString();
    const std::string group = locale.groupSeparator().toStdString();
    return viewtext::readTypedNumber(text.toStdString(), viewtext::NumberSeparators{decimal, group});
}

// The handlers in this page listen to clicked, which Qt does not send for setChecked, so showing a
// stored value does not write it back.
void setCheckedFromModel(QCheckBox* box, bool checked) {
    applyFromModel(box, [checked](QCheckBox* b) { b->setChecked(checked); });
}

}  // namespace

SettingsView::SettingsView(DspAppState& state, QWidget* parent)
    : QWidget(parent), state_(state), settings_(standardSettings()) {
    setObjectName(QStringLiteral("SettingsView"));

    // Has no parent at first; the scroll area takes ownership when setWidget is called below.
    form_ = new QWidget;
    form_->setObjectName(QStringLiteral("settingsForm"));
    auto* formLayout = new QVBoxLayout(form_);
    formLayout->setContentsMargins(kFormHorizontalInset, kFormVerticalInset, kFormHorizontalInset, kFormVerticalInset);
    formLayout->setSpacing(kSectionSpacing);
    // The index stands for the Section value as well as the title, so kSectionTitles must keep the
    // order of that enum.
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        if (i == static_cast<std::size_t>(Section::SoftwareUpdates)) {
            // The update checker's own section, titled by itself.
            updates_ = new UpdateSettingsView(DspAppState::sharedUpdateChecker(), form_);
            updates_->setObjectName(QStringLiteral("updateSettings"));
            // Takes the first group box inside the update view and uses it at once, so that view
            // must have built its box in its constructor.
            sections_[i] = updates_->findChild<QGroupBox*>();
            sections_[i]->setObjectName(QStringLiteral("section-") + QString::fromUtf8(settingspage::kSectionTitles[i]));
            formLayout->addWidget(updates_);
            continue;
        }
        sections_[i] = makeSection(settingspage::kSectionTitles[i]);
        formLayout->addWidget(sections_[i]);
    }
    // Takes up spare height, so the sections stay at the top of a tall window.
    formLayout->addStretch(1);

    hardware_ = new HardwareAssignments(state_, section(Section::Hardware));
    hardware_->setObjectName(QStringLiteral("hardwareAssignments"));
    sectionLayout(Section::Hardware)->addWidget(hardware_);
    buildDisplay(sectionLayout(Section::Display));
    buildMetering(sectionLayout(Section::Metering));
    buildAudioContinuity(sectionLayout(Section::AudioContinuity));

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("settingsScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // The form follows the width of the viewport, so long captions wrap and the page does without
    // a horizontal scroll bar.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setWidget(form_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);

    // Must come after buildAudioContinuity, which fills startRows_, because followProcessing uses
    // those pointers unchecked. The direct call covers a page opened while processing is already
    // running.
    watch(this, [this] { followProcessing(); }, state_.isProcessing().changed);
    followProcessing();
    restyle();
}

// The children are deleted by the QWidget base, after this class's own members are destroyed.
// Cutting the fields' connections to this page keeps editingFinished from reaching commitNumber at
// that point.
SettingsView::~SettingsView() {
    // A focused field finishes editing while the children go; by then this page is gone.
    for (QLineEdit* field : {latencyTarget_, latencyMargin_})
        if (field) field->disconnect(this);
}

// The cast holds for boxes from makeSection, which gives them a QVBoxLayout. The software updates
// box is built by its own view, and its layout is not asked for here.
QVBoxLayout* SettingsView::sectionLayout(Section which) const {
    return static_cast<QVBoxLayout*>(section(which)->layout());
}

QGroupBox* SettingsView::makeSection(const char* title) {
    auto* box = new QGroupBox(form_);
    box->setObjectName(QStringLiteral("section-") + QString::fromUtf8(title));
    setPlainGroupTitle(box, QString::fromUtf8(title));
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(kRowSpacing);
    return box;
}

// The caption's colour is left to restyle, which finds it through secondaryTexts_.
QLabel* SettingsView::makeCaption(const char* text, QWidget* parent) {
    auto* caption = new QLabel(parent);
    setPlainLabel(caption, QString::fromUtf8(text));
    caption->setWordWrap(true);
    caption->setFont(ViewTheme::font(TextStyle::Caption));
    secondaryTexts_.push_back(caption);
    return caption;
}

void SettingsView::buildDisplay(QVBoxLayout* layout) {
    QWidget* section = layout->parentWidget();
    auto* row = new QHBoxLayout;
    auto* title = new QLabel(section);
    setPlainLabel(title, QString::fromUtf8(settingspage::kFontSize));
    fontSize_ = new SegmentedPicker(section);
    fontSize_->setObjectName(QStringLiteral("fontSizePicker"));
    // The raw value serves both as the segment's tag and as the stored string, so a choice is
    // written and shown without translation.
    for (const FontScale scale : kAllFontScales) fontSize_->addSegment(qtext(displayName(scale)), qtext(rawValue(scale)));
    setPlainToolTip(fontSize_, QString::fromUtf8(settingspage::kFontSizeHelp));
    title->setBuddy(fontSize_);
    row->addWidget(title);
    row->addStretch(1);
    row->addWidget(fontSize_);
    layout->addLayout(row);
    auto* fontScale = bind<std::string>(Key::fontScale, std::string(rawValue(FontScale::normal)),
                                        [this](const std::string& raw) { fontSize_->setSelectedTag(qtext(raw)); });
    // The binding is captured as a plain pointer, here and in the other handlers, so it must live
    // as long as the connection.
    connect(fontSize_, &SegmentedPicker::tagChosen, this,
            [fontScale](const QVariant& tag) { fontScale->write(tag.toString().toStdString()); });

    imperialUnits_ = new QCheckBox(section);
    imperialUnits_->setObjectName(QStringLiteral("imperialUnitsToggle"));
    setPlainButtonText(imperialUnits_, QString::fromUtf8(settingspage::kImperialUnits));
    setPlainToolTip(imperialUnits_, QString::fromUtf8(settingspage::kImperialUnitsHelp));
    layout->addWidget(imperialUnits_);
    auto* imperial = bind<bool>(Key::useImperialUnits, UserPreferences::Default::useImperialUnits,
                                [this](const bool& on) { setCheckedFromModel(imperialUnits_, on); });
    connect(imperialUnits_, &QCheckBox::clicked, this, [imperial](bool on) { imperial->write(on); });
}

// Makes one row for each entry of kMeteringRows, with label and value on a line above the slider.
// The same index picks the slot in metering_, which therefore needs room for all the entries.
void SettingsView::buildMetering(QVBoxLayout* layout) {
    QWidget* section = layout->parentWidget();
    for (std::size_t i = 0; i < settingspage::kMeteringRows.size(); ++i) {
        const settingspage::MeteringRow& spec = settingspage::kMeteringRows[i];
        MeteringControls& controls = metering_[i];
        auto* row = new QWidget(section);
        row->setObjectName(QStringLiteral("meteringRow-") + QString::fromUtf8(spec.label));
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(settingspage::kMeteringSpacing);
        auto* line = new QHBoxLayout;
        controls.label = new QLabel(row);
        setPlainLabel(controls.label, QString::fromUtf8(spec.label));
        controls.label->setFont(pixelFont(settingspage::kMeteringTextPixelSize, false));
        controls.value = new QLabel(row);
        controls.value->setObjectName(QStringLiteral("meteringValue"));
        // The binding's callback changes this label through setText, so the plain format is fixed
        // once here.
        controls.value->setTextFormat(Qt::PlainText);
        // Characters of one width keep the number from jittering while the slider moves.
        controls.value->setFont(pixelFont(settingspage::kMeteringTextPixelSize, true));
        secondaryTexts_.push_back(controls.value);
        line->addWidget(controls.label);
        line->addStretch(1);
        line->addWidget(controls.value);
        column->addLayout(line);
        controls.slider = new SteppedSlider(SteppedScale(spec.lower, spec.upper, spec.step), Qt::Horizontal, row);
        controls.slider->setObjectName(QStringLiteral("meteringSlider"));
        controls.slider->setAccessibleName(QString::fromUtf8(spec.label));
        // An empty help text means no tooltip. The pointer is read directly, so a row without help
        // needs an empty string, not null.
        if (*spec.help != '\0') setPlainToolTip(controls.slider, QString::fromUtf8(spec.help));
        column->addWidget(controls.slider);
        layout->addWidget(row);

        const NumberFormat format(spec.format);
        // The format is local to this pass of the loop and is captured by value, as the callback
        // runs long after it. The copy of controls refers to the same widgets, which the row owns.
        auto* binding = bind<double>(spec.key, spec.defaultValue, [controls, format](const double& value) {
            controls.slider->setModelValue(value);
            controls.value->setText(qtext(format(value)));
        });
        connect(controls.slider, &SteppedSlider::valueChosen, this, [binding](double value) { binding->write(value); });
        if (spec.key == Key::spectrumSmoothingAlpha) {
            // The analyser hears every later change of the stored factor, whoever writes it.
            binding->onChange([this, binding](const std::optional<double>&) { state_.setSpectrumSmoothing(binding->value()); });
        }
    }
}

void SettingsView::buildAudioContinuity(QVBoxLayout* layout) {
    QWidget* section = layout->parentWidget();
    // makeNumberRow creates the field and hands it back through its second argument, so the fields
    // can be named only after these calls.
    startRows_[0] = makeNumberRow(settingspage::kLatencyTarget, latencyTarget_);
    startRows_[1] = makeNumberRow(settingspage::kLatencyMargin, latencyMargin_);
    latencyTarget_->setObjectName(QStringLiteral("latencyTargetField"));
    latencyMargin_->setObjectName(QStringLiteral("latencyMarginField"));

    auto* bufferRow = new QWidget(section);
    auto* bufferColumn = new QVBoxLayout(bufferRow);
    bufferColumn->setContentsMargins(0, 0, 0, 0);
    bufferColumn->setSpacing(kCaptionGap);
    auto* bufferLine = new QHBoxLayout;
    auto* bufferTitle = new QLabel(bufferRow);
    setPlainLabel(bufferTitle, QString::fromUtf8(settingspage::kIoBuffer));
    ioBuffer_ = new QComboBox(bufferRow);
    ioBuffer_->setObjectName(QStringLiteral("ioBufferPicker"));
    ioBuffer_->setAccessibleName(QString::fromUtf8(settingspage::kIoBuffer));
    // The size travels as item data of type qlonglong. The lookup by findData below builds its
    // value with the same type, so the two compare equal.
    for (const std::int64_t size : settingspage::kIoBufferSizes)
        ioBuffer_->addItem(QString::number(size), QVariant::fromValue<qlonglong>(size));
    bufferTitle->setBuddy(ioBuffer_);
    bufferLine->addWidget(bufferTitle);
    bufferLine->addWidget(ioBuffer_);
    bufferLine->addStretch(1);
    bufferColumn->addLayout(bufferLine);
    bufferColumn->addWidget(makeCaption(settingspage::kIoBufferHelp, bufferRow));
    startRows_[2] = bufferRow;
    auto* buffer = bind<std::int64_t>(Key::ioBufferFrames, ControllerSettings::kDefaultIoBufferFrames, [this](const std::int64_t& size) {
        // A stored size that is not in the list gives index -1, which leaves the box blank rather
        // than showing a wrong size. In a list of 128, 256 and 512, a stored 256 selects index 1
        // and a stored 300 gives -1.
        applyFromModel(ioBuffer_, [size](QComboBox* box) { box->setCurrentIndex(box->findData(QVariant::fromValue<qlonglong>(size))); });
    });
    // Qt sends activated when the user picks an entry, not for setCurrentIndex, so showing a
    // stored size does not write it again.
    connect(ioBuffer_, &QComboBox::activated, this, [this, buffer](int index) {
        if (index >= 0) buffer->write(ioBuffer_->itemData(index).toLongLong());
    });

    startRows_[3] = makeToggleRow(settingspage::kTapDrift, Key::tapDriftCompensation, settingspage::kTapDriftDefault,
                                  settingspage::kTapDriftHelp, tapDrift_);
    tapDrift_->setObjectName(QStringLiteral("tapDriftToggle"));
    // This row is kept out of startRows_, so it stays usable while processing runs.
    QWidget* recoverRow = makeToggleRow(settingspage::kRecoverStalled, Key::autoRecoverStalledDevices,
                                        settingspage::kRecoverStalledDefault, settingspage::kRecoverStalledHelp, recoverStalled_);
    recoverStalled_->setObjectName(QStringLiteral("recoverStalledToggle"));
    // The order in startRows_ is also the order on the page: target, margin, buffer, drift. The
    // recovery row follows them.
    for (QWidget* row : startRows_) layout->addWidget(row);
    layout->addWidget(recoverRow);
}

// Builds the row and connects three paths: the stored number is shown in the field, a stored
// number out of range is replaced, and typed text is committed when editing ends. The callbacks
// keep a reference to spec, so it must outlive the page; a temporary must not be passed.
QWidget* SettingsView::makeNumberRow(const settingspage::NumberRow& spec, QLineEdit*& field) {
    auto* row = new QWidget(section(Section::AudioContinuity));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kCaptionGap);
    auto* line = new QHBoxLayout;
    auto* title = new QLabel(row);
    setPlainLabel(title, QString::fromUtf8(spec.label));
    field = new QLineEdit(row);
    field->setFixedWidth(settingspage::kNumberFieldWidth);
    field->setPlaceholderText(QString::fromUtf8(spec.placeholder));
    field->setAccessibleName(QString::fromUtf8(spec.label));
    title->setBuddy(field);
    line->addWidget(title);
    line->addWidget(field);
    line->addStretch(1);
    column->addLayout(line);
    column->addWidget(makeCaption(spec.help, row));

    QLineEdit* shown = field;
    auto* binding = bind<double>(spec.key, spec.defaultValue, [shown](const double& value) {
        if (shown->hasFocus() && shown->isModified()) return;  // the user's typing stays until committed
        // setText also clears the field's modified flag, so a number shown from the store does not
        // count as typing in commitNumber.
        applyFromModel(shown, [value](QLineEdit* f) { f->setText(localNumber(value)); });
    });
    // Any writer's number outside the range is replaced by the default, not clamped.
    binding->onChange([binding, &spec](const std::optional<double>& stored) {
        // Nothing is stored, so there is no number to check.
        if (!stored) return;
        // With a range of 5 to 500 and a default of 50, a stored 900 becomes 50. This write can be
        // a change in its own right and come back here, so the replacement must itself be within
        // the range, or the two would go round without end.
        if (const auto replacement = settingspage::replacementFor(spec, *stored)) binding->write(*replacement);
    });
    // Qt sends editingFinished on Return and on loss of focus, so one entry can report twice and
    // an untouched field can report too. The modified flag sorts these out in commitNumber.
    connect(field, &QLineEdit::editingFinished, this, [this, shown, binding, &spec] { commitNumber(shown, binding, spec); });
    return row;
}

// Takes the typed text to the store and then shows what the store holds. The text is read in the
// user's number format, and the range is checked after the write.
void SettingsView::commitNumber(QLineEdit* field, SettingBinding<double>* binding, const settingspage::NumberRow& spec) {
    if (!field->isModified()) return;  // focus passing through chooses nothing
    // Must come before the writes and reshow, because the show callback skips a focused field that
    // is still modified. After Return the field keeps its focus, and without this line it would go
    // on showing the typed text. It also makes the second editingFinished, on loss of focus, do
    // nothing.
    field->setModified(false);
    const std::optional<double> typed = readLocalNumber(field->text());
    // followProcessing may disable the field while it holds uncommitted typing. Such a number is
    // not written, and reshow puts the stored one back.
    if (typed && field->isEnabled()) {
        binding->write(*typed);
        // The same number stored before makes no change for the guard to see.
        if (const auto replacement = settingspage::replacementFor(spec, *typed)) binding->write(*replacement);
    }
    binding->reshow();  // unreadable text reverts; a readable one is shown as stored
}

// The checkbox is handed back through toggle and the row as the result. The caller places the row
// and decides whether it joins startRows_.
QWidget* SettingsView::makeToggleRow(const char* title, std::string_view key, bool defaultValue, const char* help,
                                     QCheckBox*& toggle) {
    auto* row = new QWidget(section(Section::AudioContinuity));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kCaptionGap);
    toggle = new QCheckBox(row);
    setPlainButtonText(toggle, QString::fromUtf8(title));
    column->addWidget(toggle);
    column->addWidget(makeCaption(help, row));
    QCheckBox* shown = toggle;
    auto* binding = bind<bool>(key, defaultValue, [shown](const bool& on) { setCheckedFromModel(shown, on); });
    connect(toggle, &QCheckBox::clicked, this, [binding](bool on) { binding->write(on); });
    return row;
}

// Disabling a row also disables the controls inside it, since Qt passes the state on to child
// widgets.
void SettingsView::followProcessing() {
    const bool locked = state_.isProcessing().get();
    for (QWidget* row : startRows_) row->setEnabled(!locked);
}

// restyle sets palettes on the labels and not on the page, so it does not lead back here and needs
// no guard flag.
void SettingsView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle();
}

// Each label keeps its own palette apart from the text colour. A label added to secondaryTexts_
// after this has run gets the secondary colour only at the next palette change, so new ones belong
// in the builders.
void SettingsView::restyle() {
    const QColor secondary = ViewTheme::color(ColorRole::Secondary, ViewTheme::appearanceOf(this));
    for (QLabel* label : secondaryTexts_) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, secondary);
        label->setPalette(palette);
    }
}

}  // namespace veltro
