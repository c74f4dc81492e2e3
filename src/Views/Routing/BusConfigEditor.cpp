/*
 * Builds the form that edits one output bus and keeps it in step with the bus list. The toggles
 * and sliders call a BusEditor operation with busId_ and then refresh(), while name edits only
 * store and leave the redisplay to the watch on the list. refresh() looks the bus up by id and
 * either hands a copy to display(), which writes the values into the controls, or turns the stack
 * to the placeholder. busId_ is the bus asked for and shownBus_ the one last loaded; comparing
 * them tells an update in place from a fresh load. build() has to run before refresh() and
 * updateColors(), which use its widgets without null checks.
 */
#include "Views/Routing/BusConfigEditor.hpp"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Models/BusName.hpp"
#include "Views/Widgets/Controls/BusDevicePicker.hpp"
#include "Views/Widgets/LiveViews/BusMeterView.hpp"
#include "Views/Widgets/Controls/DeviceChannelPairPicker.hpp"
#include "Views/Routing/OutputCapControl.hpp"
#include "Views/Widgets/Kit/EscapeGivesBack.hpp"
#include "Views/Widgets/Kit/SteppedSlider.hpp"
#include "Views/Widgets/Kit/SymbolIcon.hpp"
#include "Views/Widgets/Kit/UnavailableView.hpp"
#include "Views/Widgets/Controls/Core/BusNameNote.hpp"
#include "Views/Routing/Core/RoutingTexts.hpp"
#include "Views/Support/InPlaceUpdate.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/WidgetHelpers.hpp"
#include "Views/Widgets/LiveViews/Core/ControlFaces.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/Core/QuantityText.hpp"
#include "Views/Support/WrappedLabel.hpp"

namespace veltro {

namespace {

// A symbol beside caption text: as tall as the caption font's line.
constexpr int kCaptionSymbolSize = 12;

// A filled circle of its size in a named colour.
class ColorDot final : public QWidget {
public:
    ColorDot(ColorRole role, int size, QWidget* parent) : QWidget(parent), role_(role) {
        setFixedSize(size, size);
        // Mouse events over the dot go to the widget beneath it, so it does not interrupt the
        // group it sits in.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    // The colour is looked up on each paint and not stored, so a repaint is enough to follow a
    // changed appearance.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // Without this the default pen would draw an outline around the circle, reaching past the
        // widget's edge.
        painter.setPen(Qt::NoPen);
        painter.setBrush(ViewTheme::color(role_, ViewTheme::appearanceOf(this)));
        painter.drawEllipse(QRectF(rect()));
    }

private:
    ColorRole role_;
};

// Takes family and weight from the body style, then replaces its size with the given pixel size as
// converted by textPixels().
QFont figureFont(int pixelSize) {
    QFont font = ViewTheme::font(TextStyle::Body, FontWeight::Medium, true);
    font.setPixelSize(ViewTheme::textPixels(pixelSize));
    return font;
}

// A label for a changing number. The fixed width and right alignment keep the slider beside it
// from moving when the text goes from, say, one digit to three.
QLabel* makeFigure(int width, int pixelSize, const char* objectName, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setFont(figureFont(pixelSize));
    label->setFixedWidth(width);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QCheckBox* makeToggle(const char* text, const char* objectName, QWidget* parent) {
    auto* box = new QCheckBox(qtext(text), parent);
    box->setObjectName(QString::fromLatin1(objectName));
    return box;
}

// The callers here pass no parent: the section gets its owner when build() adds it to form_,
// because that layout is installed on the form's body and reparents what it takes.
QGroupBox* groupSection(const char* title, const char* objectName, QWidget* parent) {
    auto* box = new QGroupBox(qtext(title), parent);
    box->setObjectName(QString::fromLatin1(objectName));
    return box;
}

// setChecked() emits toggled when the state changes, and the solo and mute handlers answer toggled
// by flipping the stored flag. A value coming from the model is therefore written through
// applyFromModel() and not by a plain setChecked().
void setCheckedIfChanged(QCheckBox* box, bool checked) {
    if (box->isChecked() != checked) applyFromModel(box, [checked](QCheckBox* b) { b->setChecked(checked); });
}

}  // namespace

// Members are initialised in the order the class declares them, whatever the order written here.
// texts_ is declared first because placeholder_ is built from it.
BusConfigEditor::BusConfigEditor(ControllerStatus& status, BusEditor& buses, const MeterReadings& meters,
                                 std::optional<Uuid> busId, const routing::RoutingTexts& texts, QWidget* parent)
    : QWidget(parent),
      texts_(texts),
      status_(status),
      buses_(buses),
      meters_(meters),
      busId_(std::move(busId)),
      stack_(new QStackedLayout(this)),
      placeholder_(new UnavailableView(QString::fromLatin1(texts_.placeholderSymbol),
                                       qtext(texts_.placeholderTitle),
                                       qtext(texts_.placeholderDescription), this)) {
    setObjectName(QStringLiteral("busConfigEditor"));
    placeholder_->setObjectName(QStringLiteral("editorPlaceholder"));
    build();
    // The form and the placeholder are the two pages of the stack; refresh() picks one and
    // showsBus() reads back which.
    stack_->addWidget(scroll_);
    stack_->addWidget(placeholder_);

    // Settings are watched because the distance line is worked out from them as well as from the
    // delay. Without settings display() leaves that line hidden, so there is nothing more to
    // follow.
    if (Settings* settings = ViewServices::current().settings) {
        watch(this, [this] { refresh(); }, buses_.outputBusConfigs.changed, status_.isProcessing.changed,
              settings->changed);
    } else {
        watch(this, [this] { refresh(); }, buses_.outputBusConfigs.changed, status_.isProcessing.changed);
    }
    updateColors();
    // Loads the first bus, or shows the placeholder when no id was given or the list does not hold
    // it.
    refresh(true);
}

// The name field loses the focus while the children go, and its editingFinished must not reach the
// editor that is already half gone.
BusConfigEditor::~BusConfigEditor() {
    // The children are deleted by the QWidget base destructor, which runs after this body and
    // after members such as busId_ are gone. The handlers read those members, so the connections
    // from the field have to be cut here.
    if (name_ != nullptr) name_->disconnect(this);
}

void BusConfigEditor::build() {
    // The embedded controls need a bus to start from; the first bus shown replaces it.
    const OutputBusConfig blank("", "");

    // Has no parent until setWidget() below hands it to the scroll area, which then owns it and
    // the sections inside.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("editorForm"));
    form_ = new QVBoxLayout(body);
    // Each section joins the form before the next is made: Tab follows the order widgets join it.
    sections_.push_back(makeGeneral(blank));
    form_->addWidget(sections_.back());
    sections_.push_back(makeVolume(blank));
    form_->addWidget(sections_.back());
    outputCap_ = new OutputCapControl(buses_, blank, texts_.outputCap, body);
    outputCap_->setObjectName(QStringLiteral("outputCapControl"));
    form_->addWidget(outputCap_);
    sections_.push_back(makeTimeAlignment());
    form_->addWidget(sections_.back());
    // Takes up the spare height so the sections stay at the top. addSection() counts on it being
    // the last item of the form.
    form_->addStretch(1);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("editorScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // Lets the body take the viewport's width, which goes with the horizontal scroll bar being
    // switched off.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(body);
}

QGroupBox* BusConfigEditor::makeGeneral(const OutputBusConfig& bus) {
    QGroupBox* section = groupSection(texts_.generalSection, "generalSection", nullptr);

    auto* nameTitle = new QLabel(qtext(texts_.name), section);
    name_ = new QLineEdit(section);
    name_->setObjectName(QStringLiteral("nameField"));
    name_->setAccessibleName(qtext(texts_.name));
    nameTitle->setBuddy(name_);
    // eventFilter() waits for this field's FocusOut.
    name_->installEventFilter(this);
    // Typing stores at once: Escape stores the name back that the field had.
    EscapeGivesBack::serve(name_, [this](const QString& stored) {
        // The name given back goes through the same refusal check as a typed one, and a note about
        // the abandoned text no longer applies.
        nameNote_->hide();
        if (busId_ && !busNameRefusal(stored.toStdString())) buses_.updateBusName(*busId_, stored.toStdString());
    });
    auto* nameRow = new QHBoxLayout;
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->addWidget(nameTitle);
    nameRow->addWidget(name_, 1);
    // Why a typed name is not taken; the field goes back to the stored name when left.
    nameNote_ = new WrappedLabel(section);
    nameNote_->setObjectName(QStringLiteral("nameRefusal"));
    nameNote_->setTextFormat(Qt::PlainText);
    nameNote_->setFont(ViewTheme::font(TextStyle::Caption));
    nameNote_->hide();

    devicePicker_ = new BusDevicePicker(busHardwareFaces(status_, buses_), bus, section);
    channelPairPicker_ = new DeviceChannelPairPicker(busHardwareFaces(status_, buses_), bus, section);
    devicePicker_->setObjectName(QStringLiteral("devicePicker"));
    channelPairPicker_->setObjectName(QStringLiteral("channelPairPicker"));
    // The three row titles share one width, so their fields line up.
    const std::array<QLabel*, 3> titles = {nameTitle, devicePicker_->findChild<QLabel*>(QStringLiteral("busDeviceTitle")),
                                           channelPairPicker_->findChild<QLabel*>(QStringLiteral("channelPairTitle"))};
    // The widest size hint becomes the minimum of all three: hints of 40, 95 and 70 give each
    // title at least 95. The two picker titles are found by object name, and one that is not found
    // is left out.
    int titleWidth = 0;
    for (QLabel* title : titles)
        if (title != nullptr) titleWidth = std::max(titleWidth, title->sizeHint().width());
    for (QLabel* title : titles)
        if (title != nullptr) title->setMinimumWidth(titleWidth);

    enabled_ = makeToggle(texts_.enabled, "enabledToggle", section);
    solo_ = makeToggle(texts_.solo, "soloToggle", section);
    muted_ = makeToggle(texts_.muted, "mutedToggle", section);
    markSilencingAction(solo_);
    markSilencingAction(muted_);
    // The toggle and its dot share one parent so that the tooltip covers the gap and the dot too,
    // not just the check box.
    auto* polarityGroup = new QWidget(section);
    polarity_ = makeToggle(texts_.polarity, "polarityToggle", polarityGroup);
    polarityDot_ = new ColorDot(ColorRole::Orange, routing::kPolarityDotSize, polarityGroup);
    polarityDot_->setObjectName(QStringLiteral("polarityDot"));
    setPlainToolTip(polarityGroup, qtext(texts_.polarityToolTip));
    setPlainToolTip(polarity_, qtext(texts_.polarityToolTip));
    auto* polarityLayout = new QHBoxLayout(polarityGroup);
    polarityLayout->setContentsMargins(0, 0, 0, 0);
    polarityLayout->setSpacing(routing::kPolarityDotGap);
    polarityLayout->addWidget(polarity_, 0, Qt::AlignVCenter);
    polarityLayout->addWidget(polarityDot_, 0, Qt::AlignVCenter);

    auto* toggles = new QHBoxLayout;
    toggles->setContentsMargins(0, 0, 0, 0);
    toggles->setSpacing(routing::kToggleSpacing);
    // The casts give the braced list a single element type; with QCheckBox and QWidget pointers
    // mixed, the loop would not compile.
    for (QWidget* w : {static_cast<QWidget*>(enabled_), static_cast<QWidget*>(solo_), static_cast<QWidget*>(muted_), polarityGroup})
        toggles->addWidget(w, 0, Qt::AlignVCenter);
    toggles->addStretch(1);

    // A row of its own widget, so display() can show or hide symbol and text together.
    notConnected_ = new QWidget(section);
    notConnected_->setObjectName(QStringLiteral("deviceNotConnected"));
    notConnectedSymbol_ = new QLabel(notConnected_);
    notConnectedText_ = new QLabel(qtext(texts_.deviceNotConnected), notConnected_);
    notConnectedText_->setFont(ViewTheme::font(TextStyle::Caption));
    auto* notConnectedLayout = new QHBoxLayout(notConnected_);
    notConnectedLayout->setContentsMargins(0, 0, 0, 0);
    notConnectedLayout->setSpacing(4);
    notConnectedLayout->addWidget(notConnectedSymbol_, 0, Qt::AlignVCenter);
    notConnectedLayout->addWidget(notConnectedText_, 0, Qt::AlignVCenter);
    notConnectedLayout->addStretch(1);

    auto* layout = new QVBoxLayout(section);
    layout->addLayout(nameRow);
    layout->addWidget(nameNote_);
    layout->addWidget(devicePicker_);
    layout->addWidget(channelPairPicker_);
    layout->addLayout(toggles);
    layout->addWidget(notConnected_);

    // Each call is followed by the stored bus again: a refused or inverted change shows as stored.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!busId_) return;
        const std::string typed = text.toStdString();
        if (const auto refusal = busNameRefusal(typed)) {
            const OutputBusConfig* shown = findOutputBus(buses_.outputBusConfigs.get(), *busId_);
            setPlainLabel(nameNote_, qtext(widgets::busNameRefusalNote(*refusal, shown != nullptr ? shown->name : "")));
            nameNote_->show();
            return;
        }
        nameNote_->hide();
        buses_.updateBusName(*busId_, typed);
    });
    // Return or leaving the field puts the stored name back in place of a refused one.
    connect(name_, &QLineEdit::editingFinished, this, [this] {
        // Acts only on a refused text, since an accepted one was already stored while typing. The
        // stored name is copied into a QString before the field is written.
        const OutputBusConfig* shown = busId_ ? findOutputBus(buses_.outputBusConfigs.get(), *busId_) : nullptr;
        if (shown != nullptr && busNameRefusal(name_->text().toStdString())) {
            const QString stored = qtext(shown->name);
            applyFromModel(name_, [&stored](QLineEdit* field) { field->setText(stored); });
        }
    });
    // The refresh runs even when the operation changed nothing. In that case there may be no list
    // change to bring the box back to the stored value.
    connect(enabled_, &QCheckBox::toggled, this, [this](bool on) {
        if (busId_) buses_.updateBusEnabled(*busId_, on);
        refresh();
    });
    // The new box state is ignored because the operation flips the stored flag. With false stored,
    // a click shows the box checked and asks for a flip; if the flag is still false afterwards,
    // refresh() unchecks the box. This works only while the box matched the stored flag before the
    // click.
    connect(solo_, &QCheckBox::toggled, this, [this](bool) {
        if (busId_) buses_.toggleBusSolo(*busId_);
        refresh();
    });
    connect(muted_, &QCheckBox::toggled, this, [this](bool) {
        if (busId_) buses_.toggleBusMute(*busId_);
        refresh();
    });
    // Unlike solo and mute, this passes the wanted state itself, so repeating a call with the same
    // value asks for the same result.
    connect(polarity_, &QCheckBox::toggled, this, [this](bool on) {
        if (busId_) buses_.updateBusPolarity(*busId_, on);
        refresh();
    });
    return section;
}

QGroupBox* BusConfigEditor::makeVolume(const OutputBusConfig&) {
    QGroupBox* section = groupSection(texts_.volumeSection, "volumeSection", nullptr);
    volumeSlider_ = new SteppedSlider(SteppedScale(routing::kVolumeLower, routing::kVolumeUpper, routing::kVolumeStep),
                                      Qt::Horizontal, section);
    volumeSlider_->setObjectName(QStringLiteral("volumeSlider"));
    volumeSlider_->setValueUnit(support::kDecibels);
    volumeSlider_->setAccessibleName(qtext(texts_.volumeSection));
    volumeText_ = makeFigure(routing::kVolumeTextWidth, routing::kVolumeTextPixelSize, "volumeText", section);
    // Kept as a member because display() swaps the meter in this row when the bus changes.
    volumeRow_ = new QHBoxLayout(section);
    volumeRow_->setSpacing(routing::kVolumeSpacing);
    volumeRow_->addWidget(volumeSlider_, 1, Qt::AlignVCenter);
    volumeRow_->addWidget(volumeText_, 0, Qt::AlignVCenter);
    // The slider works in double and the bus volume is passed as float; display() widens it again
    // for the slider.
    connect(volumeSlider_, &SteppedSlider::valueChosen, this, [this](double db) {
        if (busId_) buses_.updateBusVolume(*busId_, static_cast<float>(db));
        refresh();
    });
    return section;
}

QGroupBox* BusConfigEditor::makeTimeAlignment() {
    QGroupBox* section = groupSection(texts_.timeAlignmentSection, "timeAlignmentSection", nullptr);
    delaySlider_ = new SteppedSlider(SteppedScale(routing::kDelayLower, routing::kDelayUpper, routing::kDelayStep),
                                     Qt::Horizontal, section);
    delaySlider_->setObjectName(QStringLiteral("delaySlider"));
    delaySlider_->setValueFormat(support::kDelayFormat);
    delaySlider_->setAccessibleName(qtext(texts_.timeAlignmentSection));
    delayText_ = makeFigure(routing::kDelayTextWidth, routing::kDelayTextPixelSize, "delayText", section);
    distance_ = new QLabel(section);
    distance_->setObjectName(QStringLiteral("distanceLine"));
    distance_->setTextFormat(Qt::PlainText);
    distance_->setFont(ViewTheme::font(TextStyle::Caption));

    auto* row = new QHBoxLayout;
    row->setSpacing(routing::kDelaySpacing);
    row->addWidget(delaySlider_, 1, Qt::AlignVCenter);
    row->addWidget(delayText_, 0, Qt::AlignVCenter);
    auto* layout = new QVBoxLayout(section);
    layout->addLayout(row);
    layout->addWidget(distance_);
    // The delay stays a double all the way, and the refresh also brings the figure and the
    // distance line up to date.
    connect(delaySlider_, &SteppedSlider::valueChosen, this, [this](double ms) {
        if (busId_) buses_.updateBusDelay(*busId_, ms);
        refresh();
    });
    return section;
}

void BusConfigEditor::setBusId(std::optional<Uuid> busId) {
    // Choosing the same bus again returns early, so the form is not reloaded over a name being
    // typed.
    if (busId == busId_) return;
    busId_ = std::move(busId);
    refresh(true);
}

// Ownership passes to the form's body, and the section joins added_, the list display() goes
// through.
void BusConfigEditor::addSection(BusEditorSection* section) {
    auto* body = scroll_->widget();
    section->setParent(body);
    // The form starts with four widgets and the stretch, five items in all, so the first added
    // section goes in at index 4 and pushes the stretch to 5. The next one goes in at 5, which
    // keeps the sections in the order they were added.
    form_->insertWidget(form_->count() - 1, section);  // above the closing stretch
    sections_.push_back(section);
    added_.push_back(section);
    // Fills the section right away rather than at the next list change. It has shown no bus yet,
    // so it is told that this is another one.
    if (const OutputBusConfig* bus = busId_ ? findOutputBus(buses_.outputBusConfigs.get(), *busId_) : nullptr)
        section->setBus(*bus, true);
}

bool BusConfigEditor::showsBus() const { return stack_->currentWidget() == scroll_; }

// Both a missing id and an id the list no longer holds end at the placeholder. busId_ is kept in
// the second case, so the form returns by itself once the list holds that bus again.
void BusConfigEditor::refresh(bool anotherBus) {
    const OutputBusConfig* found = busId_ ? findOutputBus(buses_.outputBusConfigs.get(), *busId_) : nullptr;
    if (found == nullptr) {
        // An empty shownBus_ differs from every id, which makes the next bus found count as
        // another one.
        shownBus_.reset();
        stack_->setCurrentWidget(placeholder_);
        return;
    }
    const OutputBusConfig bus = *found;  // a copy: nothing shown may hold on to the list
    // A bus that comes back into the list after the placeholder showed is loaded afresh.
    display(bus, anotherBus || shownBus_ != bus.id);
    // The page is turned after display(), so the form does not come up with the values of an
    // earlier bus.
    stack_->setCurrentWidget(scroll_);
}

// Writes the stored values into the controls. With anotherBus true the name is replaced even while
// the user is in the field; otherwise a field in use is left alone.
void BusConfigEditor::display(const OutputBusConfig& bus, bool anotherBus) {
    shownBus_ = bus.id;
    if (anotherBus) nameNote_->hide();
    const QString name = qtext(bus.name);
    // The field being typed in keeps its text and caret; its own edits come back equal anyway.
    if (name_->text() != name && (anotherBus || !isUnderUserHand(name_)))
        applyFromModel(name_, [&name](QLineEdit* field) { field->setText(name); });
    devicePicker_->setBus(bus);
    channelPairPicker_->setBus(bus);

    // Whether the bus may be switched on or off is asked anew on each display, and the rule
    // supplies both the enabled state and the tooltip that goes with it.
    const routing::EnabledToggle rule = routing::enabledToggle(buses_.canUpdateBusEnabled(bus.id), texts_);
    setCheckedIfChanged(enabled_, bus.isEnabled);
    enabled_->setEnabled(rule.enabled);
    setPlainToolTip(enabled_, qtext(rule.toolTip));
    setCheckedIfChanged(solo_, bus.isSoloed);
    setCheckedIfChanged(muted_, bus.isMuted);
    setCheckedIfChanged(polarity_, bus.polarityInverted);
    polarityDot_->setVisible(bus.polarityInverted);
    // A device id of 0 is what brings up the not-connected row.
    notConnected_->setVisible(bus.deviceID == 0);

    volumeSlider_->setModelValue(static_cast<double>(bus.volumeDb));
    setPlainLabel(volumeText_, qtext(routing::volumeText(bus.volumeDb)));
    // The meter is made for one bus: another bus gets a new one.
    if (meter_ == nullptr || meter_->busId() != bus.id) {
        // Taking the meter out of the layout neither hides nor deletes it. deleteLater() waits for
        // the event loop, so the old meter is hidden first to keep it from showing beside the new
        // one until then.
        if (meter_ != nullptr) {
            volumeRow_->removeWidget(meter_);
            meter_->hide();
            meter_->deleteLater();
        }
        meter_ = new BusMeterView({status_, buses_, meters_}, bus.id, routing::kVolumeMeterHeight, false,
                                  volumeSlider_->parentWidget());
        meter_->setObjectName(QStringLiteral("volumeMeter"));
        meter_->setFixedWidth(routing::kVolumeMeterWidth);
        volumeRow_->addWidget(meter_, 0, Qt::AlignVCenter);
    } else {
        meter_->refresh();
    }

    outputCap_->setBus(bus);

    // A bus without a delay puts the slider at 0, while the text function gets the optional itself
    // and can tell no delay from a delay of 0.
    delaySlider_->setModelValue(bus.delayMs.value_or(0.0));
    setPlainLabel(delayText_, qtext(routing::delayText(bus.delayMs)));
    const Settings* settings = ViewServices::current().settings;
    // Empty without settings or when distanceLine() gives nothing. The label then keeps its old
    // text but is hidden, and the text is replaced before it shows again.
    const std::optional<std::string> distance =
        settings != nullptr ? routing::distanceLine(bus.delayMs, *settings) : std::nullopt;
    if (distance) setPlainLabel(distance_, qtext(*distance));
    distance_->setVisible(distance.has_value());

    // The added sections come last, when the editor's own controls already show this bus.
    for (BusEditorSection* section : added_) section->setBus(bus, anotherBus);
}

bool BusConfigEditor::eventFilter(QObject* watched, QEvent* event) {
    // A name changed elsewhere while the field was being typed in shows once the field is left.
    if (watched == name_ && event->type() == QEvent::FocusOut) refresh();
    // The event is only observed: it goes on to the base class, and the field still handles its
    // own loss of focus.
    return QWidget::eventFilter(watched, event);
}

// Text size and other changes go to the base class alone; only a new palette calls for new colours
// here.
void BusConfigEditor::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) updateColors();
}

void BusConfigEditor::updateColors() {
    const Appearance appearance = ViewTheme::appearanceOf(this);
    // The symbol is a pixmap drawn in a fixed colour, so a new appearance needs a new pixmap. The
    // three texts get their roles set again for the same appearance.
    notConnectedSymbol_->setPixmap(SymbolIcon(QString::fromLatin1(texts_.deviceNotConnectedSymbol),
                                              ViewTheme::color(ColorRole::Orange, appearance), kCaptionSymbolSize)
                                       .pixmap());
    setWindowTextRole(notConnectedText_, ColorRole::Orange, appearance);
    setWindowTextRole(distance_, ColorRole::Secondary, appearance);
    setWindowTextRole(nameNote_, ColorRole::Orange, appearance);
}

}  // namespace veltro
