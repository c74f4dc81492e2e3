/*
 * Builds a scrolling sheet that shows and edits one output bus, section by section, with a
 * placeholder for when the bus is gone. The constructor creates the widgets once, hidden sections
 * included, and refresh() then fills them from the bus that presenter_ rereads. An edit travels
 * the other way: a control's signal calls a presenter_ setter and then refresh(), so the control
 * ends up showing what the bus holds and not merely what was clicked. The make methods must run
 * before restyle() and refresh(), which use the widget pointers they store in c_. finish() leaves
 * the sheet through the dismiss callback, which presentBusDetailSheet() ties to the surrounding
 * Sheet.
 */
#include "Views/MixerPages/BusDetail/BusDetailSheet.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "Views/Widgets/Controls/BusDevicePicker.hpp"
#include "Views/Widgets/Controls/DeviceChannelPairPicker.hpp"
#include "Views/Widgets/Kit/ElidedLabel.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/Widgets/Kit/SegmentedPicker.hpp"
#include "Views/Widgets/Kit/Sheet.hpp"
#include "Views/Widgets/Kit/SteppedSlider.hpp"
#include "Views/Widgets/Kit/SymbolIcon.hpp"
#include "Views/Widgets/Kit/UnavailableView.hpp"
#include "Views/Widgets/Kit/WidgetMapping.hpp"
#include "Views/MixerPages/BusDetail/Core/BusDetailRules.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/Core/Shortcuts.hpp"
#include "Views/Support/InPlaceUpdate.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/RowReconciler.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/WidgetHelpers.hpp"
#include "Views/Widgets/LiveViews/Core/ControlFaces.hpp"
#include "Views/Support/Core/QuantityText.hpp"
#include "Views/Support/WrappedLabel.hpp"

namespace veltro {

namespace {


// A design size: makeReadout() passes it through ViewTheme::textPixels() before it becomes a font
// size.
constexpr int kReadoutPixelSize = 12;
constexpr int kHeadingSymbolGap = 5;

// One band of the EQ summary: position, type, frequency, Q and gain on a dark grey rounded plate.
// The plate is the same in both appearances, so its texts always take the dark appearance's colours.
class BandRow final : public QWidget {
public:
    // Creates the five labels without values; setSummary() fills them. The fixed size policy keeps
    // the plate at the size its contents ask for, so it does not stretch across the section.
    BandRow() {
        setObjectName(QStringLiteral("bandRow"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(mixerpages::kBandRowPadding, mixerpages::kBandRowPadding, mixerpages::kBandRowPadding,
                                mixerpages::kBandRowPadding);
        row->setSpacing(mixerpages::kBandRowSpacing);
        position_ = text(QStringLiteral("bandPosition"), ColorRole::Tertiary);
        position_->setFixedWidth(mixerpages::kBandPositionWidth);
        position_->setAlignment(Qt::AlignCenter);
        // This column has a fixed width so that the frequencies of stacked rows start at the same
        // place. Text that may be wider than the column goes through setFullText() on an
        // ElidedLabel.
        type_ = new ElidedLabel(this);
        type_->setObjectName(QStringLiteral("bandType"));
        type_->setFont(ViewTheme::font(TextStyle::Caption));
        type_->setFixedWidth(mixerpages::kBandTypeWidth);
        tint(type_, ColorRole::Primary);
        frequency_ = text(QStringLiteral("bandFrequency"), ColorRole::Primary);
        q_ = text(QStringLiteral("bandQ"), ColorRole::Primary);
        gain_ = text(QStringLiteral("bandGain"), ColorRole::Green);
        for (QWidget* w : std::initializer_list<QWidget*>{position_, type_, frequency_, q_, gain_}) row->addWidget(w);
    }

    // Called on every refresh, also for a row that showed another band before, so it sets each
    // text and the gain colour again. If the flag was false and is now true, the red gain must
    // turn back to green.
    void setSummary(const mixerpages::BandSummary& summary) {
        setPlainLabel(position_, qtext(summary.position));
        type_->setFullText(qtext(summary.type));
        setPlainLabel(frequency_, qtext(summary.frequency));
        setPlainLabel(q_, qtext(summary.q));
        setPlainLabel(gain_, qtext(summary.gain));
        tint(gain_, summary.gainAtOrAboveZero ? ColorRole::Green : ColorRole::Red);
    }

protected:
    // The plate is drawn here and the child labels paint over it. One brightness between 0 and 1
    // is used for red, green and blue, which gives a neutral grey.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const auto white = static_cast<float>(mixerpages::kBandRowBackgroundWhite);
        painter.setBrush(QColor::fromRgbF(white, white, white));
        painter.drawRoundedRect(QRectF(rect()), mixerpages::kBandRowCornerRadius, mixerpages::kBandRowCornerRadius);
    }

private:
    // Changes just the text colour in a copy of the label's palette, leaving its other colours
    // alone. The dark colours are fixed, so these labels need no part in the sheet's restyle().
    static void tint(QLabel* label, ColorRole role) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, ViewTheme::color(role, Appearance::Dark));
        label->setPalette(palette);
    }
    // Plain text format makes characters such as < appear as they are; a QLabel would otherwise
    // guess whether its text is rich text.
    QLabel* text(const QString& name, ColorRole role) {
        auto* label = new QLabel(this);
        label->setObjectName(name);
        label->setTextFormat(Qt::PlainText);
        label->setFont(ViewTheme::font(TextStyle::Caption));
        tint(label, role);
        return label;
    }

    // Children of the row, set once in the constructor and deleted by Qt together with it.
    QLabel* position_;
    ElidedLabel* type_;
    QLabel* frequency_;
    QLabel* q_;
    QLabel* gain_;
};

// Giving the owner to the layout's constructor installs it there, and a widget takes just one
// layout, so call this once per owner. Margins start at zero; makeBody() and the clip heading set
// their own afterwards.
QVBoxLayout* column(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// A negative spacing leaves the style's own distance in place, while 0 is a real value that puts
// the items edge to edge.
QHBoxLayout* row(QWidget* owner, int spacing = -1) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    if (spacing >= 0) layout->setSpacing(spacing);
    return layout;
}

// The box starts unchecked and without a parent. Adding it to a section's layout gives it an
// owner, and the first refresh() sets its state.
QCheckBox* makeSwitch(const char* text, const QString& name) {
    auto* box = new QCheckBox;
    box->setObjectName(name);
    setPlainButtonText(box, qtext(text));
    applyControlSize(box, ControlSize::Small);
    return box;
}

QLabel* makeText(const QString& name, TextStyle style, bool wraps) {
    auto* label = new WrappedLabel(wraps ? Wrap::words : Wrap::none);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ViewTheme::font(style));
    return label;
}

// A slider's value beside it: monospaced, centred, at least `width` wide and never narrower than the
// widest text it shows inside the slider's range.
QLabel* makeReadout(const QString& name, int width, const char* widest) {
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    QFont font = ViewTheme::font(TextStyle::Body, FontWeight::Regular, true);
    font.setPixelSize(ViewTheme::textPixels(kReadoutPixelSize));
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    // The fixed width keeps the slider beside it from changing length as the digits change. With a
    // width of 60, a widest text measuring 71 gives 73, and one measuring 40 gives 60.
    label->setFixedWidth(std::max(width, label->fontMetrics().horizontalAdvance(qtext(widest)) + 2));
    return label;
}

// The slider is returned unconnected and without a bus value. The callers connect valueChosen for
// the user's choices, and the show methods hand it the stored value through setModelValue().
SteppedSlider* makeSlider(const QString& name, double lower, double upper, double step, const char* accessibleName,
                          const char* format) {
    auto* slider = new SteppedSlider(SteppedScale(lower, upper, step));
    slider->setObjectName(name);
    slider->setValueFormat(format);
    slider->setAccessibleName(qtext(accessibleName));
    return slider;
}

// A slider and its readout, vertically centred.
QWidget* sliderRow(const QString& name, SteppedSlider* slider, QLabel* readout) {
    auto* holder = new QWidget;
    holder->setObjectName(name);
    auto* layout = row(holder);
    // The stretch of 1 against 0 gives all spare width to the slider.
    layout->addWidget(slider, 1, Qt::AlignVCenter);
    layout->addWidget(readout, 0, Qt::AlignVCenter);
    return holder;
}

QPushButton* makeButton(const char* text, const QString& name) {
    auto* button = new QPushButton;
    button->setObjectName(name);
    setPlainButtonText(button, qtext(text));
    // Qt makes push buttons in a dialog auto-default, which lets Return press one of them. Both
    // flags are turned off so that Return does not trigger Done or the editor button that way.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

}  // namespace

// The order matters at the end: restyle() and refresh() dereference widgets that makeHeader(),
// makeBody() and the placeholder lines store in c_, so they come last. The body and the
// placeholder both have stretch 1, but refresh() shows one at a time, and that one fills the space
// under the divider.
BusDetailSheet::BusDetailSheet(ControllerStatus& status, BusEditor& buses, Uuid busId, std::function<void()> dismiss,
                               QWidget* parent)
    : QWidget(parent), presenter_(status, buses, busId), dismiss_(std::move(dismiss)) {
    setObjectName(QStringLiteral("BusDetailSheet"));
    setMinimumSize(mixerpages::kDetailWidth, mixerpages::kDetailMinimumHeight);

    auto* stack = column(this, 0);
    stack->addWidget(makeHeader());
    stack->addWidget(new DividerLine);
    stack->addWidget(makeBody(), 1);
    c_.missing = new UnavailableView(qtext(mixerpages::kNotFoundSymbol), qtext(mixerpages::kNotFoundTitle));
    c_.missing->setObjectName(QStringLiteral("busNotFound"));
    stack->addWidget(c_.missing, 1);

    c_.doneShortcut = new QShortcut(QKeySequence(qtext(support::kBusSheetDone)), this);
    c_.doneShortcut->setObjectName(QStringLiteral("doneShortcut"));
    // Window context lets the key work wherever the focus is in the window, for example inside a
    // picker or slider.
    c_.doneShortcut->setContext(Qt::WindowShortcut);
    connect(c_.doneShortcut, &QShortcut::activated, this, [this] { finish(); });

    // Besides the refresh after each edit made here, a change announced by the presenter also
    // brings the controls up to date.
    watch(this, [this] { refresh(); }, presenter_.changed);
    restyle();
    refresh();
}

BusDetailSheet::~BusDetailSheet() = default;

// The preferred height. The sheet can shrink from here down to the minimum set in the constructor,
// and the body scrolls to make up the difference.
QSize BusDetailSheet::sizeHint() const { return {mixerpages::kDetailWidth, mixerpages::kDetailHeight}; }

// The title stays empty until refresh() gives it the bus name or the fallback. Its stretch pushes
// the Done button to the far edge.
QWidget* BusDetailSheet::makeHeader() {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("header"));
    auto* layout = new QHBoxLayout(header);
    // The style's standard padding on every side.
    layout->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin),
                               style()->pixelMetric(QStyle::PM_LayoutTopMargin),
                               style()->pixelMetric(QStyle::PM_LayoutRightMargin),
                               style()->pixelMetric(QStyle::PM_LayoutBottomMargin));
    c_.title = new ElidedLabel;
    c_.title->setObjectName(QStringLiteral("title"));
    c_.title->setFont(ViewTheme::font(TextStyle::Headline));
    c_.done = makeButton(mixerpages::kDone, QStringLiteral("done"));
    connect(c_.done, &QPushButton::clicked, this, [this] { finish(); });
    layout->addWidget(c_.title, 1);
    layout->addWidget(c_.done);
    return header;
}

QWidget* BusDetailSheet::makeBody() {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("sections"));
    auto* layout = column(content, mixerpages::kSectionSpacing);
    layout->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin),
                               style()->pixelMetric(QStyle::PM_LayoutTopMargin),
                               style()->pixelMetric(QStyle::PM_LayoutRightMargin),
                               style()->pixelMetric(QStyle::PM_LayoutBottomMargin));
    // The order in this list is the order on screen. A braced list is evaluated from left to
    // right, so the sections are also built in this order.
    const std::initializer_list<QWidget*> sections{makeGeneralSection(), makeCrossoverSection(), makeEQSection(),
                                                   makeDelaySection(),   makePolaritySection(),  makeLimiterSection(),
                                                   makeRoutingSection()};
    // The divider goes before every section but the first, so the seven sections get six lines and
    // none at either end.
    bool first = true;
    for (QWidget* section : sections) {
        if (!first) layout->addWidget(new DividerLine);
        first = false;
        layout->addWidget(section);
    }
    // Takes up spare height when the viewport is taller than the sections, which would otherwise
    // be spread apart.
    layout->addStretch(1);

    c_.body = new QScrollArea;
    c_.body->setObjectName(QStringLiteral("body"));
    scrollWithItsControls(c_.body);
    c_.body->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width. With the horizontal bar off, and the vertical bar
    // permanently on, that width does not jump when sections appear or disappear.
    c_.body->setWidgetResizable(true);
    c_.body->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    c_.body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    c_.body->setWidget(content);
    c_.body->viewport()->setAutoFillBackground(false);
    // Must come after setWidget(), because QScrollArea turns the background fill on for the widget
    // it is given. Done earlier, this would be undone and the content would paint its own
    // background.
    content->setAutoFillBackground(false);
    return c_.body;
}

namespace {

// A section: its heading (symbol and title, subheadline semibold, secondary), then its elements,
// leading-aligned and 8 apart.
QVBoxLayout* makeSection(QWidget* section, const mixerpages::Heading& heading, const QString& name) {
    section->setObjectName(name);
    auto* layout = column(section, mixerpages::kElementSpacing);
    auto* title = new QWidget;
    title->setObjectName(QStringLiteral("heading"));
    auto* titleRow = row(title, kHeadingSymbolGap);
    titleRow->addWidget(new RoleSymbol(qtext(heading.symbol), ColorRole::Secondary,
                                  symbolSize(TextStyle::Subheadline)));
    // restyle() finds the headings by this object name, so a renamed label would no longer get its
    // colour.
    auto* text = makeText(QStringLiteral("headingText"), TextStyle::Subheadline, false);
    text->setFont(ViewTheme::font(TextStyle::Subheadline, FontWeight::Semibold));
    text->setText(qtext(heading.title));
    titleRow->addWidget(text);
    titleRow->addStretch(1);
    layout->addWidget(title);
    return layout;
}

}  // namespace

// Builds the two hardware pickers and the row with the enable switch and device line. The pickers
// get the status and bus faces themselves, so no signal of theirs is connected here.
QWidget* BusDetailSheet::makeGeneralSection() {
    auto* section = new QWidget;
    auto* layout = makeSection(section, mixerpages::kGeneralHeading, QStringLiteral("generalSection"));
    // The pickers start on the bus as it is now, or on a blank one when it is gone; every refresh
    // hands them the bus again.
    const OutputBusConfig first = presenter_.bus().value_or(OutputBusConfig{std::string(), std::string()});
    c_.devicePicker = new BusDevicePicker(busHardwareFaces(presenter_.status(), presenter_.buses()), first);
    c_.devicePicker->setObjectName(QStringLiteral("devicePicker"));
    c_.channelPairPicker = new DeviceChannelPairPicker(busHardwareFaces(presenter_.status(), presenter_.buses()), first);
    c_.channelPairPicker->setObjectName(QStringLiteral("channelPairPicker"));
    layout->addWidget(c_.devicePicker);
    layout->addWidget(c_.channelPairPicker);

    auto* enableRow = new QWidget;
    enableRow->setObjectName(QStringLiteral("enableRow"));
    auto* enableLayout = row(enableRow);
    c_.enabled = makeSwitch(mixerpages::kEnabled, QStringLiteral("enabled"));
    c_.deviceLine = new ElidedLabel;
    c_.deviceLine->setObjectName(QStringLiteral("deviceLine"));
    c_.deviceLine->setFont(ViewTheme::font(TextStyle::Caption));
    enableLayout->addWidget(c_.enabled);
    enableLayout->addStretch(1);
    enableLayout->addWidget(c_.deviceLine, 0);
    layout->addWidget(enableRow);

    // The refresh follows whether or not the bus took the change, so the box falls back to the
    // stored state if it did not.
    connect(c_.enabled, &QCheckBox::toggled, this, [this](bool on) {
        presenter_.setEnabled(on);
        refresh();
    });
    return section;
}

// Builds the switch and, in one holder widget, the controls that make sense while a crossover
// exists, so showCrossover() can hide them together.
QWidget* BusDetailSheet::makeCrossoverSection() {
    auto* section = new QWidget;
    auto* layout = makeSection(section, mixerpages::kCrossoverHeading, QStringLiteral("crossoverSection"));
    c_.crossover = makeSwitch(mixerpages::kEnableCrossover, QStringLiteral("crossover"));
    layout->addWidget(c_.crossover);

    crossoverRows_ = new QWidget;
    crossoverRows_->setObjectName(QStringLiteral("crossoverRows"));
    auto* rows = column(crossoverRows_, mixerpages::kElementSpacing);
    auto* pickers = new QHBoxLayout;
    pickers->setSpacing(mixerpages::kCrossoverRowSpacing);
    c_.filterType = new SegmentedPicker;
    c_.filterType->setObjectName(QStringLiteral("filterType"));
    // Each segment's tag is the enum value as an int. showCrossover() selects by the same
    // conversion and the handler below casts it back, so the three must agree.
    for (const auto& segment : mixerpages::kFilterTypes)
        c_.filterType->addSegment(qtext(segment.text), static_cast<int>(segment.type));
    c_.filterType->setDesignWidth(mixerpages::kFilterTypeWidth);
    c_.slope = new SegmentedPicker;
    c_.slope->setObjectName(QStringLiteral("slope"));
    // The slope is tagged with the filter order as a qlonglong, again matched in showCrossover()
    // and read back with toLongLong().
    for (const auto& segment : mixerpages::slopeSegments())
        c_.slope->addSegment(qtext(segment.text), static_cast<qlonglong>(segment.order));
    pickers->addWidget(c_.filterType);
    pickers->addWidget(c_.slope);
    pickers->addStretch(1);
    rows->addLayout(pickers);
    c_.frequency = makeSlider(QStringLiteral("frequency"), mixerpages::kFrequencyLower, mixerpages::kFrequencyUpper, mixerpages::kFrequencyStep,
                              "Crossover frequency", support::kFrequencyFormat);
    c_.frequencyText = makeReadout(QStringLiteral("frequencyText"), mixerpages::kFrequencyReadoutWidth, mixerpages::kWidestFrequency);
    rows->addWidget(sliderRow(QStringLiteral("frequencyRow"), c_.frequency, c_.frequencyText));
    layout->addWidget(crossoverRows_);

    connect(c_.crossover, &QCheckBox::toggled, this, [this](bool on) {
        presenter_.setCrossover(on);
        refresh();
    });
    // The inner lambda refers to this slot's tag argument, so it is valid only while the slot
    // runs. changeCrossover() must therefore apply it before returning and not keep it for later;
    // the same holds for the two handlers below.
    connect(c_.filterType, &SegmentedPicker::tagChosen, this, [this](const QVariant& tag) {
        changeCrossover([&](CrossoverConfig& x) { x.type = static_cast<CrossoverConfig::FilterType>(tag.toInt()); });
    });
    connect(c_.slope, &SegmentedPicker::tagChosen, this, [this](const QVariant& tag) {
        changeCrossover([&](CrossoverConfig& x) { x.order = tag.toLongLong(); });
    });
    connect(c_.frequency, &SteppedSlider::valueChosen, this, [this](double hz) {
        changeCrossover([&](CrossoverConfig& x) { x.frequency = static_cast<float>(hz); });
    });
    return section;
}

// The rows are not made here. bands_ receives the layout and a factory for BandRow, and showEQ()
// tells it which positions are needed.
QWidget* BusDetailSheet::makeEQSection() {
    auto* section = new QWidget;
    auto* layout = makeSection(section, mixerpages::kEQHeading, QStringLiteral("eqSection"));
    c_.noBands = makeText(QStringLiteral("noBands"), TextStyle::Caption, false);
    c_.noBands->setText(qtext(mixerpages::kNoBands));
    layout->addWidget(c_.noBands);
    c_.bandRows = new QWidget;
    c_.bandRows->setObjectName(QStringLiteral("bandRows"));
    auto* rows = column(c_.bandRows, mixerpages::kElementSpacing);
    bands_ = std::make_unique<RowReconciler<std::size_t>>(rows, [](const std::size_t&) { return new BandRow; });
    layout->addWidget(c_.bandRows);
    c_.openEditor = makeButton(mixerpages::kOpenEditor, QStringLiteral("openEditor"));
    c_.openEditor->setFont(ViewTheme::font(TextStyle::Caption));
    layout->addWidget(c_.openEditor, 0, Qt::AlignLeft);

    // The bus is selected before the sheet is dismissed, because finish() may end this sheet's
    // life and presenter_ with it.
    connect(c_.openEditor, &QPushButton::clicked, this, [this] {
        presenter_.selectForEditor();
        finish();
    });
    return section;
}

QWidget* BusDetailSheet::makeDelaySection() {
    auto* section = new QWidget;
    auto* layout = makeSection(section, mixerpages::kDelayHeading, QStringLiteral("delaySection"));
    c_.delay = makeSlider(QStringLiteral("delay"), mixerpages::kDelayLower, mixerpages::kDelayUpper, mixerpages::kDelayStep, "Delay", support::kDelayFormat);
    c_.delayText = makeReadout(QStringLiteral("delayText"), mixerpages::kDelayReadoutWidth, mixerpages::kWidestDelay);
    layout->addWidget(sliderRow(QStringLiteral("delayRow"), c_.delay, c_.delayText));
    c_.distanceText = makeText(QStringLiteral("distanceText"), TextStyle::Caption, false);
    layout->addWidget(c_.distanceText);

    // The refresh also updates the readout and the distance text, which both derive from the
    // delay.
    connect(c_.delay, &SteppedSlider::valueChosen, this, [this](double ms) {
        presenter_.setDelay(ms);
        refresh();
    });
    return section;
}

QWidget* BusDetailSheet::makePolaritySection() {
    auto* section = new QWidget;
    auto* layout = makeSection(section, mixerpages::kPolarityHeading, QStringLiteral("polaritySection"));
    c_.polarity = makeSwitch(mixerpages::kInvertPolarity, QStringLiteral("polarity"));
    // This label wraps, since it holds a sentence and not a short value; showTiming() shows it
    // while the polarity is inverted.
    c_.polarityNote = makeText(QStringLiteral("polarityNote"), TextStyle::Caption, true);
    c_.polarityNote->setText(qtext(mixerpages::kPolarityNote));
    layout->addWidget(c_.polarity);
    layout->addWidget(c_.polarityNote);

    connect(c_.polarity, &QCheckBox::toggled, this, [this](bool on) {
        presenter_.setPolarity(on);
        refresh();
    });
    return section;
}

// Holds two independent controls, the limiter and the hard clip, each a switch followed by a
// slider row that showTiming() hides while its switch is off.
QWidget* BusDetailSheet::makeLimiterSection() {
    auto* section = new QWidget;
    auto* layout = makeSection(section, mixerpages::kLimiterHeading, QStringLiteral("limiterSection"));
    c_.limiter = makeSwitch(mixerpages::kLimiterSwitch, QStringLiteral("limiter"));
    layout->addWidget(c_.limiter);
    c_.threshold = makeSlider(QStringLiteral("threshold"), mixerpages::kThresholdLower, mixerpages::kThresholdUpper, mixerpages::kThresholdStep,
                              "Limiter threshold", support::kLevelFormat);
    c_.thresholdText = makeReadout(QStringLiteral("thresholdText"), mixerpages::kThresholdReadoutWidth, mixerpages::kWidestThreshold);
    thresholdRow_ = sliderRow(QStringLiteral("thresholdRow"), c_.threshold, c_.thresholdText);
    layout->addWidget(thresholdRow_);

    // The second heading, in the same style, a little further from what is above it.
    auto* clipHeading = new QWidget;
    auto* clipLayout = makeSection(clipHeading, mixerpages::kClipHeading, QStringLiteral("clipHeading"));
    // makeSection() leaves zero margins, so the extra gap is set after it, at the top alone.
    clipLayout->setContentsMargins(0, mixerpages::kClipHeadingGap, 0, 0);
    layout->addWidget(clipHeading);
    c_.clip = makeSwitch(mixerpages::kClipSwitch, QStringLiteral("clip"));
    layout->addWidget(c_.clip);
    c_.cap = makeSlider(QStringLiteral("cap"), mixerpages::kCapLower, mixerpages::kCapUpper, mixerpages::kCapStep, "Hard clip ceiling", support::kWholeLevelFormat);
    c_.capText = makeReadout(QStringLiteral("capText"), mixerpages::kCapReadoutWidth, mixerpages::kWidestCap);
    capRow_ = sliderRow(QStringLiteral("capRow"), c_.cap, c_.capText);
    layout->addWidget(capRow_);
    c_.clipCaption = makeText(QStringLiteral("clipCaption"), TextStyle::Caption, true);
    c_.clipCaption->setText(qtext(mixerpages::kClipCaption));
    layout->addWidget(c_.clipCaption);

    // The switch leaves the stored threshold as it is; the slider always switches the limiter on.
    connect(c_.limiter, &QCheckBox::toggled, this, [this](bool on) {
        presenter_.setLimiter(on);
        refresh();
    });
    connect(c_.threshold, &SteppedSlider::valueChosen, this, [this](double db) {
        presenter_.setLimiterThreshold(db);
        refresh();
    });
    connect(c_.clip, &QCheckBox::toggled, this, [this](bool on) {
        presenter_.setClip(on);
        refresh();
    });
    connect(c_.cap, &SteppedSlider::valueChosen, this, [this](double db) {
        presenter_.setCap(db);
        refresh();
    });
    return section;
}

// Items are added in the order of kAllChannelRoutings, so a combo index is also an index into that
// array. The handler and showRouting() both depend on this.
QWidget* BusDetailSheet::makeRoutingSection() {
    auto* section = new QWidget;
    auto* layout = makeSection(section, mixerpages::kRoutingHeading, QStringLiteral("routingSection"));
    c_.routing = new QComboBox;
    c_.routing->setObjectName(QStringLiteral("routing"));
    c_.routing->setAccessibleName(qtext(mixerpages::kRoutingHeading.title));
    for (ChannelRouting routing : kAllChannelRoutings)
        c_.routing->addItem(qtext(displayName(routing)));
    layout->addWidget(c_.routing, 0, Qt::AlignLeft);

    // Connected after the items are added on purpose: the first item added to an empty combo box
    // moves its index from -1 to 0 and emits this signal, which would write the first routing to
    // the bus just by opening the sheet.
    connect(c_.routing, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 means no selection, which showRouting() sets for a routing outside the
        // list. It is turned away before the cast to an unsigned type.
        if (index < 0 || static_cast<std::size_t>(index) >= kAllChannelRoutings.size()) return;
        presenter_.setRouting(kAllChannelRoutings[static_cast<std::size_t>(index)]);
        refresh();
    });
    return section;
}

// Rereads the bus and updates the existing widgets in place. It is used by the constructor, the
// watch on the presenter and the edit handlers, so it must be fit to run at any time after
// construction.
void BusDetailSheet::refresh() {
    const std::optional<OutputBusConfig>& rendered = presenter_.reread();
    c_.title->setFullText(rendered ? qtext(rendered->name) : qtext(mixerpages::kDetailFallbackTitle));
    // The window it sits in (the sheet) is named after it.
    setWindowTitle(qtext(mixerpages::detailWindowTitle(rendered ? &rendered->name : nullptr)));
    // A widget without a parent is its own window, as during construction from
    // presentBusDetailSheet(). In that case there is no outer window to name yet, and that
    // function copies the title across later.
    if (window() != this) window()->setWindowTitle(windowTitle());
    c_.body->setVisible(rendered.has_value());
    c_.missing->setVisible(!rendered);
    // Without a bus the controls keep their last values, hidden along with the body.
    if (!rendered) return;
    const OutputBusConfig& bus = *rendered;
    showGeneral(bus);
    showCrossover(bus);
    showEQ(bus);
    showTiming(bus);
    showRouting(bus);
}

// Hands the current bus to both pickers, then sets the switch, its availability and the device
// line.
void BusDetailSheet::showGeneral(const OutputBusConfig& bus) {
    c_.devicePicker->setBus(bus);
    c_.channelPairPicker->setBus(bus);
    // setChecked() emits toggled when the state changes, and that handler writes to the bus. Model
    // values therefore go in through applyFromModel(), here and for the other switches, and not by
    // a bare call.
    applyFromModel(c_.enabled, [&](QCheckBox* box) { box->setChecked(bus.isEnabled); });
    const bool canUpdate = presenter_.canUpdateEnabled();
    c_.enabled->setEnabled(canUpdate);
    setPlainToolTip(c_.enabled, qtext(mixerpages::enabledHelp(canUpdate)));

    const std::optional<std::string> deviceLine = presenter_.deviceLine(bus);
    c_.deviceLine->setVisible(deviceLine.has_value());
    if (deviceLine) c_.deviceLine->setFullText(qtext(*deviceLine));
}

// An absent crossover is what the switch shows as off. The detail controls are then hidden and
// left untouched, as there are no values to give them.
void BusDetailSheet::showCrossover(const OutputBusConfig& bus) {
    applyFromModel(c_.crossover, [&](QCheckBox* box) { box->setChecked(bus.crossover.has_value()); });
    crossoverRows_->setVisible(bus.crossover.has_value());
    if (!bus.crossover) return;
    const CrossoverConfig& crossover = *bus.crossover;
    c_.filterType->setSelectedTag(static_cast<int>(crossover.type));
    c_.slope->setSelectedTag(static_cast<qlonglong>(crossover.order));
    c_.frequency->setModelValue(crossover.frequency);
    setPlainLabel(c_.frequencyText, qtext(mixerpages::frequencyReadout(crossover.frequency)));
}

void BusDetailSheet::showEQ(const OutputBusConfig& bus) {
    const std::vector<mixerpages::BandSummary> summaries = mixerpages::bandSummaries(bus.userBands);
    // The keys are positions, not the identity of a band. Three bands give 0, 1 and 2; after the
    // first is removed the keys are 0 and 1, and the loop below refills those rows with the bands
    // that moved up.
    std::vector<std::size_t> positions(summaries.size());
    for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = i;
    bands_->reconcile(positions);
    // Runs after reconcile(), so that a row exists for each summary. The cast holds because the
    // factory given to bands_ makes nothing but BandRow.
    for (std::size_t i = 0; i < summaries.size(); ++i)
        if (auto* row = static_cast<BandRow*>(bands_->row(i))) row->setSummary(summaries[i]);
    // Either the note or the rows with their editor button are visible, depending on whether the
    // bus has user bands.
    c_.noBands->setVisible(summaries.empty());
    c_.bandRows->setVisible(!summaries.empty());
    c_.openEditor->setVisible(!summaries.empty());
}

// Covers more than the delay: polarity, limiter and hard clip are shown here too. The slider,
// readout and distance all use the one value from shownDelay(), so they agree with each other.
void BusDetailSheet::showTiming(const OutputBusConfig& bus) {
    const double delay = mixerpages::shownDelay(bus);
    c_.delay->setModelValue(delay);
    setPlainLabel(c_.delayText, qtext(mixerpages::delayReadout(delay)));
    // The distance depends on the settings as well as the delay and may be absent, in which case
    // its label is hidden.
    const auto distance = mixerpages::delayDistance(delay, *ViewServices::current().settings);
    c_.distanceText->setVisible(distance.has_value());
    if (distance) setPlainLabel(c_.distanceText, qtext(*distance));

    applyFromModel(c_.polarity, [&](QCheckBox* box) { box->setChecked(bus.polarityInverted); });
    c_.polarityNote->setVisible(bus.polarityInverted);

    applyFromModel(c_.limiter, [&](QCheckBox* box) { box->setChecked(bus.limiterEnabled); });
    thresholdRow_->setVisible(bus.limiterEnabled);
    // The threshold is set even while the limiter is off and its row hidden, so switching the
    // limiter on reveals the stored value.
    c_.threshold->setModelValue(bus.limiterThresholdDb);
    setPlainLabel(c_.thresholdText, qtext(mixerpages::thresholdReadout(bus.limiterThresholdDb)));

    // One optional holds both the switch and the level: no value means clipping is off. The slider
    // can be filled only when there is a value, unlike the threshold above.
    applyFromModel(c_.clip, [&](QCheckBox* box) { box->setChecked(bus.outputCapDb.has_value()); });
    capRow_->setVisible(bus.outputCapDb.has_value());
    c_.clipCaption->setVisible(bus.outputCapDb.has_value());
    if (bus.outputCapDb) {
        c_.cap->setModelValue(*bus.outputCapDb);
        setPlainLabel(c_.capText, qtext(mixerpages::capReadout(*bus.outputCapDb)));
    }
}

void BusDetailSheet::showRouting(const OutputBusConfig& bus) {
    const auto at = std::find(kAllChannelRoutings.begin(), kAllChannelRoutings.end(), bus.channelRouting);
    // A match on the third entry gives index 2. A routing missing from the list gives -1, which
    // leaves the combo box with nothing selected.
    const int index = at == kAllChannelRoutings.end() ? -1 : static_cast<int>(at - kAllChannelRoutings.begin());
    applyFromModel(c_.routing, [&](QComboBox* combo) { combo->setCurrentIndex(index); });
}

// Shared by the filter type, slope and frequency handlers. The presenter applies the change and
// reports whether to refresh; on false the widgets are left as they are.
void BusDetailSheet::changeCrossover(const std::function<void(CrossoverConfig&)>& change) {
    if (presenter_.changeCrossover(change)) refresh();
}

void BusDetailSheet::finish() {
    if (!dismiss_) return;
    // The callback runs from a local copy because it may destroy this sheet, and dismiss_ with it,
    // while it is still executing. Touch no member after the call.
    const auto dismiss = dismiss_;
    dismiss();
}

void BusDetailSheet::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle();
}

// Applies the text colours for the current appearance, once at construction and again on a palette
// change. The search by name goes through all descendants, so it also reaches the hard clip
// heading nested in the limiter section.
void BusDetailSheet::restyle() {
    const Appearance appearance = ViewTheme::appearanceOf(this);
    for (QWidget* heading : findChildren<QWidget*>(QStringLiteral("headingText")))
        setWindowTextRole(heading, ColorRole::Secondary, appearance);
    setWindowTextRole(c_.deviceLine, ColorRole::Tertiary, appearance);
    setWindowTextRole(c_.noBands, ColorRole::Tertiary, appearance);
    setWindowTextRole(c_.distanceText, ColorRole::Secondary, appearance);
    setWindowTextRole(c_.polarityNote, ColorRole::Orange, appearance);
    setWindowTextRole(c_.clipCaption, ColorRole::Tertiary, appearance);
}

// Puts a BusDetailSheet inside a Sheet and returns the latter. Closing is reported through
// presentSheet()'s callback, whatever the result code, and an empty onClosed is allowed.
Sheet* presentBusDetailSheet(QWidget* parent, ControllerStatus& status, BusEditor& buses, const Uuid& busId,
                             std::function<void()> onClosed) {
    // The content needs a way to close the sheet before the sheet exists. Both sides share this
    // pointer, which is filled in once presentSheet() returns. QPointer turns null when the sheet
    // is destroyed, so a late dismissal does nothing.
    auto sheet = std::make_shared<QPointer<Sheet>>();
    auto* content = new BusDetailSheet(status, buses, busId, [sheet] {
        if (*sheet) (*sheet)->accept();
    });
    *sheet = presentSheet(parent, content, SheetOptions{}, [onClosed = std::move(onClosed)](int) {
        if (onClosed) onClosed();
    });
    (*sheet)->setObjectName(QStringLiteral("busDetailSheet"));
    (*sheet)->setWindowTitle(content->windowTitle());
    return *sheet;
}

}  // namespace veltro
