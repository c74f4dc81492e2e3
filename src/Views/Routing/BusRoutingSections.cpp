/*
 * Four group boxes of the bus editor, each tied to one bus by the id its last setBus stored. A
 * user's action goes to the BusEditor under that id, and the section then looks the bus up again
 * and redraws from what is stored there, so the screen follows the controller and not the click.
 * Choosing a file and confirming a replacement or removal may finish later, when another bus is
 * shown or the section is gone; those callbacks therefore carry their own bus id and a QPointer to
 * the section.
 */
#include "Views/Routing/BusRoutingSections.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Models/ChannelRouting.hpp"
#include "Models/CrossoverConfig.hpp"
#include "Views/Widgets/Kit/NumericField.hpp"
#include "Views/Widgets/Kit/SegmentedPicker.hpp"
#include "Views/Widgets/Kit/SteppedSlider.hpp"
#include "Views/Widgets/Kit/SymbolIcon.hpp"
#include "Views/Widgets/Controls/Core/RemovalQuestions.hpp"
#include "Views/Widgets/Controls/Core/ReplacingOperations.hpp"
#include "Views/Widgets/Controls/ReplacingGuard.hpp"
#include "Views/MixerPages/Crossover/Core/CrossoverEditing.hpp"
#include "Views/Routing/Core/ImpulseResponseImport.hpp"
#include "Views/Routing/Core/RoutingTexts.hpp"
#include "Views/Support/DialogService.hpp"
#include "Views/Support/InPlaceUpdate.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/Core/QuantityText.hpp"
#include "Views/Support/WrappedLabel.hpp"

namespace veltro {

namespace {

constexpr const char* kCrossoverTitle = "Crossover";
constexpr const char* kEnable = "Enable";
constexpr int kFilterTypeWidth = 90;
constexpr int kPickerSpacing = 12;
constexpr int kFrequencySpacing = 10;
constexpr double kSliderLower = CrossoverConfig::kMinFrequency;
constexpr double kSliderUpper = CrossoverConfig::kMaxFrequency;
// The slider's grid in Hz. The typed field is given a range but no step.
constexpr double kSliderStep = 5.0;
constexpr FloatRange kFieldRange{CrossoverConfig::kMinFrequency, CrossoverConfig::kMaxFrequency};
constexpr const char* kFieldFormat = support::kFrequencyFormat;
constexpr int kFieldWidth = 70;

struct TypeSegment {
    const char* text;
    CrossoverConfig::FilterType type;
};
// The array order is the order on screen. The enum value travels as the segment's tag, so moving a
// row changes the display and not what is stored.
constexpr std::array<TypeSegment, 2> kTypes = {{{"LP", CrossoverConfig::FilterType::lowPass},
                                                {"HP", CrossoverConfig::FilterType::highPass}}};

constexpr const char* kRoutingTitle = "Channel Routing";
constexpr const char* kSource = "Source";
constexpr const char* kSourceToolTip =
    "How the source stereo channels are routed onto the bus's output. Use Mono Sum for subwoofers.";

// A titled group filling its section.
QGroupBox* fill(QWidget* section, const char* title, const char* objectName) {
    // The box comes back without a layout; the caller installs one on it.
    auto* box = new QGroupBox(qtext(title), section);
    box->setObjectName(QString::fromLatin1(objectName));
    // This layout belongs to the section itself. A widget takes only one layout, so call this once
    // per section and put everything else inside the box.
    auto* outer = new QVBoxLayout(section);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(box);
    return box;
}

// Null when no bus was set yet or when the bus has left the list. The result points into the
// controller's list, so look it up again after an edit and never keep it across one.
const OutputBusConfig* busOf(BusEditor& buses, const std::optional<Uuid>& id) {
    return id ? findOutputBus(buses.outputBusConfigs.get(), *id) : nullptr;
}

}  // namespace

BusCrossoverSection::BusCrossoverSection(BusEditor& buses, QWidget* parent)
    : BusEditorSection(parent), buses_(buses) {
    setObjectName(QStringLiteral("crossoverSection"));
    box_ = fill(this, kCrossoverTitle, "crossoverBox");
    enable_ = new QCheckBox(qtext(kEnable), box_);
    enable_->setObjectName(QStringLiteral("crossoverEnable"));

    // Everything except the switch sits under this one widget, so show() hides or reveals both
    // rows with a single call.
    rows_ = new QWidget(box_);
    rows_->setObjectName(QStringLiteral("crossoverRows"));
    filterType_ = new SegmentedPicker(rows_);
    filterType_->setObjectName(QStringLiteral("crossoverType"));
    // The tag is the enum value as an int; the handler below casts it back, and show() selects by
    // the same int.
    for (const TypeSegment& s : kTypes) filterType_->addSegment(qtext(s.text), static_cast<int>(s.type));
    filterType_->setDesignWidth(kFilterTypeWidth);
    order_ = new SegmentedPicker(rows_);
    order_->setObjectName(QStringLiteral("crossoverOrder"));
    // The tag is the order itself, while the label shows the slope worked out from it. The type is
    // qlonglong here and in show(), so that both describe a segment in the same way.
    for (const std::int64_t order : CrossoverConfig::kOrders)
        order_->addSegment(QStringLiteral("%1 dB/oct").arg(CrossoverConfig::slopeDbPerOctave(order)),
                           static_cast<qlonglong>(order));
    order_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    slider_ = new SteppedSlider(SteppedScale(kSliderLower, kSliderUpper, kSliderStep), Qt::Horizontal, rows_);
    slider_->setObjectName(QStringLiteral("crossoverFrequencySlider"));
    slider_->setValueFormat(support::kFrequencyFormat);
    slider_->setAccessibleName(QStringLiteral("Crossover frequency"));
    // The field holds no frequency of its own: it reads shown_ through the first function and
    // sends a typed value through the second. The default is only a stand-by for when the bus has
    // no crossover, and the rows are hidden then.
    field_ = new NumericField(
        {[this] { return shown_ ? shown_->frequency : kDefaultCrossoverFrequency; },
         [this](float hz) {
             if (auto w = crossoverAfterEdit(shown_, CrossoverFrequencyEdit{hz})) write(w->crossover);
         }},
        kFieldRange, kFieldFormat, [] {}, kFieldWidth, rows_);
    field_->setObjectName(QStringLiteral("crossoverFrequencyField"));

    auto* pickers = new QHBoxLayout;
    pickers->setContentsMargins(0, 0, 0, 0);
    pickers->setSpacing(kPickerSpacing);
    pickers->addWidget(filterType_, 0, Qt::AlignVCenter);
    pickers->addWidget(order_, 0, Qt::AlignVCenter);
    pickers->addStretch(1);
    auto* frequency = new QHBoxLayout;
    frequency->setContentsMargins(0, 0, 0, 0);
    frequency->setSpacing(kFrequencySpacing);
    frequency->addWidget(slider_, 1, Qt::AlignVCenter);
    frequency->addWidget(field_, 0, Qt::AlignVCenter);
    auto* rowsLayout = new QVBoxLayout(rows_);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->addLayout(pickers);
    rowsLayout->addLayout(frequency);

    auto* layout = new QVBoxLayout(box_);
    layout->addWidget(enable_);
    layout->addWidget(rows_);
    // Hidden until show() is given a crossover.
    rows_->hide();

    // toggled fires for changes made by code as well as for clicks. A bare setChecked in show()
    // would therefore come back here as an edit, and a bus that merely has a crossover would be
    // reset to the defaults.
    connect(enable_, &QCheckBox::toggled, this, [this](bool on) {
        // Switching on always starts from the defaults: earlier values are not kept.
        const auto w = on ? crossoverAfterEdit(std::nullopt, CrossoverConfig::FilterType::lowPass)
                          : crossoverAfterEdit(shown_, CrossoverOff{});
        // There are two levels of "empty" here: no result means nothing is written, while a result
        // is written even when the crossover inside it is empty, which is how the bus loses its
        // crossover.
        if (w) write(w->crossover);
    });
    connect(filterType_, &SegmentedPicker::tagChosen, this, [this](const QVariant& tag) {
        if (auto w = crossoverAfterEdit(shown_, static_cast<CrossoverConfig::FilterType>(tag.toInt()))) write(w->crossover);
    });
    connect(order_, &SegmentedPicker::tagChosen, this, [this](const QVariant& tag) {
        if (auto w = crossoverAfterEdit(shown_, CrossoverOrderEdit{tag.toLongLong()})) write(w->crossover);
    });
    // The slider works in double and the model in float, so the value is narrowed here and goes
    // through the same edit as a typed one.
    connect(slider_, &SteppedSlider::valueChosen, this, [this](double hz) {
        if (auto w = crossoverAfterEdit(shown_, CrossoverFrequencyEdit{static_cast<float>(hz)})) write(w->crossover);
    });
}

// The id is stored before anything is shown, so an edit made from now on goes to this bus. The
// flag is not needed, because show() replaces shown_ whether or not the bus is another one.
void BusCrossoverSection::setBus(const OutputBusConfig& bus, bool) {
    busId_ = bus.id;
    // The typed entry says whose frequency it sets, as every knob's does.
    field_->setAccessibleName(qtext(bus.name) + QStringLiteral(" crossover frequency, type value"));
    show(bus.crossover);
}

// Without a bus the edit is dropped. Otherwise the whole crossover is sent, not just the changed
// value, which is why shown_ has to match the stored one before each edit.
void BusCrossoverSection::write(const std::optional<CrossoverConfig>& crossover) {
    if (!busId_) return;
    buses_.updateBusCrossover(*busId_, crossover);
    // Brings the controls back to the stored value when the controller kept something other than
    // what was asked for.
    reread();
}

// If the bus has gone from the list, the section stays as it is until the next setBus.
void BusCrossoverSection::reread() {
    if (const OutputBusConfig* bus = busOf(buses_, busId_)) show(bus->crossover);
}

void BusCrossoverSection::show(const std::optional<CrossoverConfig>& crossover) {
    // Comes before any control is touched: the field reads shown_ when it is told below that its
    // value may have changed, and would otherwise show the previous frequency.
    shown_ = crossover;
    if (enable_->isChecked() != crossover.has_value())
        applyFromModel(enable_, [on = crossover.has_value()](QCheckBox* b) { b->setChecked(on); });
    rows_->setVisible(crossover.has_value());
    // The pickers, slider and field keep their last values out of sight; the next crossover
    // overwrites all of them.
    if (!crossover) return;
    filterType_->setSelectedTag(static_cast<int>(crossover->type));
    order_->setSelectedTag(static_cast<qlonglong>(crossover->order));
    slider_->setModelValue(static_cast<double>(crossover->frequency));
    field_->valueMayHaveChanged();
}

BusChannelRoutingSection::BusChannelRoutingSection(BusEditor& buses, QWidget* parent)
    : BusEditorSection(parent), buses_(buses) {
    setObjectName(QStringLiteral("channelRoutingSection"));
    box_ = fill(this, kRoutingTitle, "channelRoutingBox");
    auto* title = new QLabel(qtext(kSource), box_);
    source_ = new QComboBox(box_);
    source_->setObjectName(QStringLiteral("channelRoutingSource"));
    source_->setAccessibleName(qtext(kSource));
    title->setBuddy(source_);
    // Each item carries its enum value as data, and both directions go through that data, so the
    // menu's order can change without touching the stored routing.
    for (ChannelRouting routing : kAllChannelRoutings) {
        const std::string_view name = displayName(routing);
        source_->addItem(qtext(name), static_cast<int>(routing));
    }
    setPlainToolTip(source_, qtext(kSourceToolTip));
    auto* layout = new QHBoxLayout(box_);
    layout->addWidget(title, 0, Qt::AlignVCenter);
    layout->addWidget(source_, 0, Qt::AlignVCenter);
    layout->addStretch(1);

    // activated is emitted for the user's choice only, not for setCurrentIndex, so the selection
    // made in setBus does not return here as an edit.
    connect(source_, &QComboBox::activated, this, [this](int index) {
        if (!busId_ || index < 0) return;
        buses_.updateBusChannelRouting(*busId_, static_cast<ChannelRouting>(source_->itemData(index).toInt()));
        // Puts the menu back on the stored routing if the controller did not take the chosen one.
        if (const OutputBusConfig* bus = busOf(buses_, busId_)) setBus(*bus, false);
    });
}

void BusChannelRoutingSection::setBus(const OutputBusConfig& bus, bool) {
    busId_ = bus.id;
    // findData gives -1 for a routing the menu lacks; the combo box then shows no selection
    // instead of a wrong one.
    const int index = source_->findData(static_cast<int>(bus.channelRouting));
    if (index != source_->currentIndex()) source_->setCurrentIndex(index);
}

BusImpulseResponseSection::BusImpulseResponseSection(BusEditor& buses, ControllerStatus& status, QWidget* parent)
    : BusEditorSection(parent), buses_(buses), status_(status) {
    setObjectName(QStringLiteral("impulseResponseSection"));
    box_ = fill(this, routing::kSectionTitle, "impulseResponseBox");
    help_ = new WrappedLabel(box_);
    help_->setObjectName(QStringLiteral("impulseResponseHelp"));
    help_->setFont(ViewTheme::font(TextStyle::Caption));
    setPlainLabel(help_, qtext(routing::kHelp));
    inUse_ = new WrappedLabel(box_);
    inUse_->setObjectName(QStringLiteral("impulseResponseInUse"));
    // Appears only once setBus finds a filter that carries an imported file's name.
    inUse_->hide();
    load_ = new QPushButton(qtext(routing::kLoadButton), box_);
    load_->setObjectName(QStringLiteral("loadImpulseResponse"));
    auto* layout = new QVBoxLayout(box_);
    layout->addWidget(help_);
    layout->addWidget(inUse_);
    layout->addWidget(load_, 0, Qt::AlignLeft);
    connect(load_, &QPushButton::clicked, this, [this] { chooseFile(); });
    // Has to come after help_ and load_ exist, as it recolours both.
    updateColors();
}

void BusImpulseResponseSection::setBus(const OutputBusConfig& bus, bool) {
    busId_ = bus.id;
    // One arm is nullopt, so the expression makes a temporary copy; binding it to the const
    // reference keeps it alive to the end of the function. A filter that was not imported and no
    // filter at all both end up empty here.
    const std::optional<std::string>& imported = bus.correctionFIR ? bus.correctionFIR->importedFrom : std::nullopt;
    inUse_->setVisible(imported.has_value());
    if (imported) setPlainLabel(inUse_, QString::fromStdString(routing::importedLine(*imported)));
}

void BusImpulseResponseSection::chooseFile() {
    DialogService* dialogs = ViewServices::current().dialogs;
    // With no bus or no dialog service the click does nothing.
    if (!busId_ || dialogs == nullptr) return;
    DialogService::OpenFile request;
    request.title = routing::kDialogTitle;
    request.nameFilters = {routing::kNameFilter};
    // The import goes to the bus the button was pressed for, if the editor still exists then.
    dialogs->openFile(this, std::move(request),
                      [self = QPointer<BusImpulseResponseSection>(this), id = *busId_](DialogService::Paths paths) {
                          // The section is tested first, since it may have been destroyed while
                          // the dialog was open. Leaving without a choice and an empty list both
                          // change nothing; of several paths only the first is used.
                          if (self.isNull() || !paths || paths->empty()) return;
                          self->importOver(paths->front(), id);
                      });
}

// The file is read first: one that cannot be used says why and asks nothing. A response over the
// bus's correction filter replaces it only once the user agreed.
void BusImpulseResponseSection::importOver(const std::filesystem::path& path, const Uuid& id) {
    std::variant<routing::ReadResponse, std::string> read = readImpulseResponse(path);
    if (const std::string* failed = std::get_if<std::string>(&read)) {
        status_.report(*failed);
        return;
    }
    // The import below is copied into the replacement request and may run after this function has
    // returned. Sharing one constant response keeps it alive that long, and the copies of the
    // function do not copy the taps.
    auto response = std::make_shared<const routing::ReadResponse>(std::get<routing::ReadResponse>(std::move(read)));
    // False tells the guard that nothing was done: the controller is reached through the section,
    // so without the section there is no import.
    const auto import = [self = QPointer<BusImpulseResponseSection>(this), response, id] {
        if (self.isNull()) return false;
        applyImpulseResponse(*response, self->buses_, self->status_, id);
        // Redraws the bus shown now, which need not be the one imported to: if the user moved from
        // bus A to bus B meanwhile, A gets the filter and B stays on screen.
        if (const OutputBusConfig* bus = busOf(self->buses_, self->busId_)) self->setBus(*bus, false);
        return true;
    };
    // Looked up by the id the file was chosen for, not by busId_. With no filter to lose, the
    // import runs at once; a bus that has left the list takes the same path, so that
    // applyImpulseResponse reports the outcome.
    const OutputBusConfig* bus = busOf(buses_, id);
    if (bus == nullptr || !bus->correctionFIR) {
        (void)import();
        return;
    }
    // The question is worded now, from the bus as it is. The import itself holds only the id, so
    // it does not depend on the bus pointer staying valid until the answer.
    guardReplacing(widgets::ReplacingOperation::ReplaceCorrectionFilter, this, nullptr,
                   Replacement{import,
                               widgets::correctionReplacementQuestion(*bus, buses_.buses(), routing::importedSource(path.filename().string())),
                               {}, {}});
}

void BusImpulseResponseSection::changeEvent(QEvent* event) {
    BusEditorSection::changeEvent(event);
    // The colours are set on the children and not on this widget, so updateColors does not set off
    // this event again here.
    if (event->type() == QEvent::PaletteChange) updateColors();
}

void BusImpulseResponseSection::updateColors() {
    const Appearance appearance = ViewTheme::appearanceOf(this);
    // Starts from the label's current palette so that only the text colour changes.
    QPalette palette = help_->palette();
    palette.setColor(QPalette::WindowText, ViewTheme::color(ColorRole::Secondary, appearance));
    help_->setPalette(palette);
    // The icon is drawn in one fixed colour and does not follow the palette, so it is made anew
    // for each appearance.
    load_->setIcon(SymbolIcon(QString::fromLatin1(routing::kImpulseResponseLoadSymbol),
                              ViewTheme::color(ColorRole::Primary, appearance), 14)
                       .icon());
}

// The texts are kept by reference, so whatever is passed in has to outlive the section.
BusCorrectionFilterSection::BusCorrectionFilterSection(BusEditor& buses, const routing::RoutingTexts& texts, QWidget* parent)
    : BusEditorSection(parent), texts_(texts), buses_(buses) {
    setObjectName(QStringLiteral("correctionFilterSection"));
    box_ = fill(this, texts_.correctionSection, "correctionFilterBox");
    line_ = new QLabel(box_);
    line_->setObjectName(QStringLiteral("correctionFilterLine"));
    source_ = new QLabel(box_);
    source_->setObjectName(QStringLiteral("correctionFilterSource"));
    source_->setFont(ViewTheme::font(TextStyle::Caption));
    remove_ = new QPushButton(qtext(texts_.removeCorrection), box_);
    remove_->setObjectName(QStringLiteral("removeCorrectionFilter"));
    markRemovingAction(remove_);
    setPlainToolTip(remove_, qtext(texts_.removeCorrectionToolTip));
    attach_ = new QPushButton(qtext(texts_.attachCorrection), box_);
    attach_->setObjectName(QStringLiteral("attachCorrectionFilter"));
    setPlainToolTip(attach_, qtext(texts_.attachCorrectionToolTip));
    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    lines->addWidget(line_);
    lines->addWidget(source_);
    auto* layout = new QHBoxLayout(box_);
    layout->addLayout(lines, 1);
    // Both buttons share this end of the row; setBus shows exactly one of them whenever the
    // section is visible.
    layout->addWidget(remove_, 0, Qt::AlignVCenter);
    layout->addWidget(attach_, 0, Qt::AlignVCenter);
    connect(remove_, &QPushButton::clicked, this, [this] { askToRemove(); });
    connect(attach_, &QPushButton::clicked, this, [this] {
        // A filter that cannot be attached again says why in the controller's message.
        if (busId_) (void)buses_.restoreCorrectionFIR(*busId_);
        // Runs whether or not the filter was attached. If it was not, the section is simply drawn
        // from the unchanged bus.
        if (const OutputBusConfig* bus = busOf(buses_, busId_)) setBus(*bus, false);
    });
    updateColors();
    // A new section has no filter to show; setBus reveals it.
    hide();
}

void BusCorrectionFilterSection::askToRemove() {
    const OutputBusConfig* bus = busOf(buses_, busId_);
    // The filter may be gone by the time of the click, and then there is nothing to ask about.
    if (bus == nullptr || !bus->correctionFIR) return;
    guardReplacing(widgets::ReplacingOperation::RemoveCorrectionFilter, this, nullptr,
                   Replacement{[self = QPointer<BusCorrectionFilterSection>(this), &buses = buses_, id = bus->id] {
                                   // The removal goes to the controller directly and so works even
                                   // after the section is gone, unlike the import above. The
                                   // controller has to outlive the open question.
                                   buses.removeCorrectionFIR(id);
                                   // The filter has been removed by now, so the answer is true
                                   // even with no section left to redraw.
                                   if (self.isNull()) return true;
                                   if (const OutputBusConfig* shown = busOf(buses, self->busId_)) self->setBus(*shown, false);
                                   return true;
                               },
                               widgets::correctionRemovalQuestion(*bus, buses_.buses()), {}, {}});
}

// While the bus has a filter: its line, its source and Remove. After a removal in this run: the
// removed filter's line and "Attach again".
void BusCorrectionFilterSection::setBus(const OutputBusConfig& bus, bool) {
    busId_ = bus.id;
    const std::optional<BusCorrectionFIR> removed = buses_.removedCorrection(bus.id);
    // The bus's present filter wins over one removed earlier. With neither, the whole section
    // disappears.
    const std::optional<BusCorrectionFIR>& shown = bus.correctionFIR ? bus.correctionFIR : removed;
    setVisible(shown.has_value());
    if (!shown) return;
    remove_->setVisible(bus.correctionFIR.has_value());
    attach_->setVisible(!bus.correctionFIR.has_value());
    // A present filter is described together with whether it is playing or missing; a removed one
    // gets only its plain line, worded as removed.
    const std::string line =
        bus.correctionFIR ? routing::correctionFilterState(*shown, buses_.correctionPlaying(bus.id),
                                                                   buses_.correctionMissing(bus.id))
                          : routing::removedCorrectionLine(routing::correctionFilterLine(*shown));
    setPlainLabel(line_, QString::fromStdString(line));
    setPlainLabel(source_, QString::fromStdString(shown->source));
}

void BusCorrectionFilterSection::changeEvent(QEvent* event) {
    BusEditorSection::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) updateColors();
}

void BusCorrectionFilterSection::updateColors() {
    // Only the source line is toned down; the filter's own line keeps the normal text colour.
    QPalette palette = source_->palette();
    palette.setColor(QPalette::WindowText, ViewTheme::color(ColorRole::Secondary, ViewTheme::appearanceOf(this)));
    source_->setPalette(palette);
}

}  // namespace veltro
