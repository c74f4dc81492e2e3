/*
 * Builds the mixer spectrum panel and the helper widgets around the drawn spectrum. The
 * constructor stacks header, area, frequency strip and legend in a column, while as an overlay it
 * makes the area alone and leaves the other pointers null, which the later methods check for.
 * Changes of the processing state or the bus list run refresh(), which rewrites the subtitle and
 * legend and then measures both anew. Resizing repeats only the measuring. The backdrop and the
 * scales keep their drawings as pixmaps under a key of what they depend on, so frequent redraws of
 * the curves mostly copy pixels.
 */
#include "Views/Widgets/LiveViews/ConsoleSpectrum.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QColor>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "Controller/Core/ControllerStatus.hpp"
#include "Network/Documents/BusReadings.hpp"
#include "Views/Widgets/Kit/SegmentedPicker.hpp"
#include "Views/Widgets/Kit/SymbolIcon.hpp"
#include "Views/Widgets/LiveViews/ConsoleCard.hpp"
#include "Views/Widgets/LiveViews/ConsoleLiveViews.hpp"
#include "Views/Widgets/Kit/Core/ConsolePalette.hpp"
#include "Views/Widgets/LiveViews/Core/FairShare.hpp"
#include "Views/Widgets/LiveViews/Core/ConsoleSpectrumPlan.hpp"
#include "Views/Support/DevicePixels.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/RowReconciler.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"

namespace veltro {

namespace {

constexpr double kAreaRadius = 8.0;
constexpr double kAreaOpacity = 0.035;
constexpr int kSpectrumTitlePixelSize = 12;
constexpr double kSpectrumTitleTracking = 2.0;
constexpr int kTitleSpacing = 4;
constexpr int kHeaderColumnSpacing = 12;
constexpr int kNarrowHeaderSpacing = 8;
constexpr int kControlSpacing = 8;
constexpr int kLegendSpacing = 14;
constexpr int kGlyphSize = 8;
constexpr int kGlyphGap = 4;
// The dynamic property's name, shared by hideFromAccessibility, which sets it, and the factory,
// which looks for it.
constexpr const char* kHiddenFromAccessibility = "hiddenFromAccessibility";

// Widgets that carry the property above present themselves to assistive technology as invisible:
// the drawn scales repeat what the panel's own label says.
class HiddenAccessible final : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget* widget) : QAccessibleWidget(widget) {}
    // Keeps the flags the base class reports and adds only the invisible one.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
};

// Qt asks this for objects of many classes, so the class name is ignored and the property decides.
// Null means not handled here, and Qt goes on to its other factories.
QAccessibleInterface* hiddenAccessibleFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr || !widget->property(kHiddenFromAccessibility).toBool()) return nullptr;
    return new HiddenAccessible(widget);
}

void hideFromAccessibility(QWidget* widget) {
    // The static local installs the factory on the first call only; later calls just mark their
    // widget.
    static const bool installed = [] {
        QAccessible::installFactory(hiddenAccessibleFactory);
        return true;
    }();
    (void)installed;
    widget->setProperty(kHiddenFromAccessibility, true);
}

// A pixmap covering `widget` in device pixels at `scale`, filled with `fill`: a kept drawing.
QPixmap devicePixmap(const QWidget& widget, double scale, const QColor& fill) {
    // Rounds each side to whole device pixels: 300 by 200 at scale 2 gives 600 by 400.
    QPixmap pixmap(QSize(static_cast<int>(std::lround(widget.width() * scale)),
                         static_cast<int>(std::lround(widget.height() * scale))));
    // With the ratio set, a painter on the pixmap works in the widget's own coordinates, and
    // drawPixmap puts it back at the widget's logical size.
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(fill);
    return pixmap;
}

// A widget that paints a plan made for its size. It keeps its drawing in device pixels and copies
// it until its size, scale or appearance change: a scale over the curves is painted again with
// every frame of them.
class PlanWidget : public QWidget {
public:
    using Make = DrawPlan (*)(double width, double height);
    // The maker is a plain function without state, so the plan depends on the width and height
    // alone. That is why size, scale and appearance suffice as the key of the kept drawing.
    PlanWidget(Make make, QWidget* parent) : QWidget(parent), make_(make) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const Appearance appearance = ViewTheme::appearanceOf(this);
        const auto scale = wholePixelScale(painter);
        // Without a usable scale the plan is drawn directly, with no copy kept. An empty widget
        // goes the same way, since a pixmap without area is null and cannot be painted on.
        if (!scale || width() <= 0 || height() <= 0) {
            PlanPainter::paint(painter, make_(width(), height()), appearance);
            return;
        }
        const Kept kept{size(), *scale, appearance};
        // An empty kept_ differs from every key, so the first paint always draws.
        if (kept != kept_ || pixels_.isNull()) {
            kept_ = kept;
            // Starts transparent, because the level scale lies over the curves and they must show
            // between its labels.
            pixels_ = devicePixmap(*this, *scale, Qt::transparent);
            // This painter lives only inside the block, so it has finished with the pixmap before
            // the copy below reads it.
            QPainter into(&pixels_);
            PlanPainter::paint(into, make_(width(), height()), appearance);
        }
        painter.drawPixmap(0, 0, pixels_);
    }

private:
    struct Kept {
        QSize size;
        double scale = 0.0;
        Appearance appearance = Appearance::Light;
        friend bool operator==(const Kept&, const Kept&) = default;
    };
    Make make_;
    std::optional<Kept> kept_;
    QPixmap pixels_;
};

// The level labels run down the area and need only its height, the frequency labels only the
// width. Both functions still take both values to fit PlanWidget::Make.
DrawPlan levelScalePlan(double, double height) { return ConsoleSpectrumPlan::labelsPlan(ConsoleSpectrumPlan::levelLabels(height)); }
DrawPlan frequencyScalePlan(double width, double) {
    return ConsoleSpectrumPlan::labelsPlan(ConsoleSpectrumPlan::frequencyLabels(width));
}

// The drawn spectrum's own parent: the rounded area behind the curves and the level grid. In a
// page card it paints the card's gradient under itself first and so is opaque, and a redraw of
// the curves repaints this area alone; there it keeps its drawing in device pixels and copies it
// until its size, scale, place in the card or appearance change. Elsewhere it is transparent, and
// as an overlay it draws nothing.
class SpectrumArea final : public QWidget {
public:
    SpectrumArea(bool overlay, QWidget* parent) : QWidget(parent), overlay_(overlay) {}

    // Stores the two children without owning them through these pointers; the scale is null in an
    // overlay. Call it before the area gets its size, because resizeEvent is what places them.
    void setLayers(ConsoleSpectrumView* view, QWidget* scale) {
        view_ = view;
        scale_ = scale;
        // The grid is drawn here, under the curves, as part of the kept backdrop.
        if (view_ != nullptr && !overlay_) view_->setGrid(false);
    }

protected:
    // The level scale lies over the curves' left edge only, so a frame of them repaints little of it.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // No layout manages these children, so they are placed by hand. The view fills the area;
        // the scale is as wide as its strip, or as the area where that is narrower.
        if (view_ != nullptr) view_->setGeometry(rect());
        if (scale_ != nullptr)
            scale_->setGeometry(0, 0, std::min(width(), static_cast<int>(ConsoleSpectrumPlan::kLevelStripWidth)), height());
    }

    bool event(QEvent* event) override {
        // The search for the card is repeated on Show because ParentChange reaches only the widget
        // that was itself moved. When the whole panel is put into a card after construction, this
        // area gets no ParentChange of its own.
        if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) findCard();
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent*) override {
        if (overlay_) return;
        QPainter painter(this);
        const Appearance appearance = ViewTheme::appearanceOf(this);
        const auto scale = wholePixelScale(painter);
        // Outside a card the backdrop is translucent and is painted afresh each time; only the
        // version in a card is kept.
        if (card_ == nullptr || !scale || width() <= 0 || height() <= 0) {
            paintBackdrop(painter, appearance);
            return;
        }
        // Mapping the card's origin into this widget gives its top relative to the area: an area
        // 60 pixels below the card's top gets -60. The horizontal place is left out because the
        // gradient runs only downwards.
        const Backdrop backdrop{size(), *scale, appearance, mapFrom(card_.data(), QPoint(0, 0)).y(), card_->height()};
        if (backdrop != kept_ || pixels_.isNull()) {
            kept_ = backdrop;
            pixels_ = devicePixmap(*this, *scale, ConsoleStyle::backgroundColor(card_));
            QPainter into(&pixels_);
            paintBackdrop(into, appearance);
        }
        painter.drawPixmap(0, 0, pixels_);
    }

private:
    struct Backdrop {
        QSize size;
        double scale = 0.0;
        Appearance appearance = Appearance::Light;
        int cardTop = 0;
        int cardHeight = 0;
        friend bool operator==(const Backdrop&, const Backdrop&) = default;
    };

    // Paints from the bottom up: the card's gradient, the rounded tint, then the grid. The order
    // matters, since each layer lies over the one before.
    void paintBackdrop(QPainter& painter, Appearance appearance) const {
        if (card_ != nullptr) {
            // The gradient spans the whole card, not this area, so it joins the card's own without
            // a seam. In a card 400 high with the area 60 below its top, it runs from y = -60 to y
            // = 340 here.
            const QPointF top = mapFrom(card_.data(), QPointF(0, 0));
            QLinearGradient gradient(top, top + QPointF(0, card_->height()));
            gradient.setColorAt(0, ConsoleStyle::panelColor(card_));
            gradient.setColorAt(1, ConsoleStyle::backgroundColor(card_));
            painter.fillRect(rect(), gradient);
        }
        DrawPlan plan;
        plan.roundedRect({0, 0, static_cast<double>(width()), static_cast<double>(height())}, kAreaRadius,
                         PlanFill{PlanColor::named(ColorRole::Primary, kAreaOpacity), {}}, std::nullopt, true);
        PlanPainter::paint(painter, plan, appearance);
        // setLayers switched off the view's own grid, so this is the one place where the panel's
        // grid is drawn.
        if (view_ != nullptr) PlanPainter::paint(painter, ConsoleSpectrumPlan::grid(width(), height()), appearance);
    }

    // Takes the nearest ConsolePanel among the ancestors. An overlay skips the search and so stays
    // transparent wherever it is placed.
    void findCard() {
        card_ = nullptr;
        if (!overlay_) {
            for (QWidget* w = parentWidget(); w != nullptr && card_ == nullptr; w = w->parentWidget())
                if (auto* card = dynamic_cast<ConsolePanel*>(w)) card_ = card;
        }
        // The attribute tells Qt that every pixel is painted here, so nothing beneath needs
        // repainting. That holds only when the card's gradient fills the rectangle; without a card
        // it must be off, or stale pixels would show through.
        setAttribute(Qt::WA_OpaquePaintEvent, card_ != nullptr);
        // The card's colours are not part of the key, so another card with the same height and
        // offset would otherwise get the old drawing.
        kept_.reset();
    }

    bool overlay_;
    QPointer<QWidget> card_;
    ConsoleSpectrumView* view_ = nullptr;
    QWidget* scale_ = nullptr;
    std::optional<Backdrop> kept_;
    QPixmap pixels_;
};

QString subtitleText(bool processing) {
    return processing ? QStringLiteral("Master + buses · 20 Hz–20 kHz") : QStringLiteral("Stopped · last spectrum frozen");
}

}  // namespace

// The font is set first because both size hints measure with it. The name is painted by hand, so
// it is also given as the accessible name for assistive technology.
SpectrumLegendEntry::SpectrumLegendEntry(const QString& name, ColorRole color, QWidget* parent)
    : QWidget(parent), name_(name), color_(color) {
    setFont(ViewTheme::font(TextStyle::Caption2));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(name);
}

// Returns early when nothing changed, so refresh() can call it for every bus without causing
// repaints or a new layout. A changed name alters the size hint, hence updateGeometry().
void SpectrumLegendEntry::set(const QString& name, ColorRole color) {
    if (name == name_ && color == color_) return;
    name_ = name;
    color_ = color;
    setAccessibleName(name);
    updateGeometry();
    update();
}

QSize SpectrumLegendEntry::sizeHint() const {
    const QFontMetrics metrics(font());
    // A name 50 pixels wide gives 8 + 4 + 50 + 1 = 63. Painting then leaves 63 - 12 = 51 for the
    // text, so at this width the name is not elided.
    return {kGlyphSize + kGlyphGap + metrics.horizontalAdvance(name_) + 1, std::max(kGlyphSize, metrics.height())};
}

QSize SpectrumLegendEntry::minimumSizeHint() const {
    const QFontMetrics metrics(font());
    const int elided = metrics.horizontalAdvance(metrics.elidedText(name_, Qt::ElideRight, 0));
    // Room for at least the circle, the gap and an ellipsis, whatever eliding to zero width
    // returns. shareLegend() uses this width as the floor of an entry's share.
    return {kGlyphSize + kGlyphGap + std::max(elided, metrics.horizontalAdvance(QStringLiteral("…"))), sizeHint().height()};
}

void SpectrumLegendEntry::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const Appearance appearance = ViewTheme::appearanceOf(this);
    // Centres the circle vertically: in a row 16 high it starts at (16 - 8) / 2 = 4.
    SymbolIcon::paint(painter, QRectF(0, (height() - kGlyphSize) / 2.0, kGlyphSize, kGlyphSize), QStringLiteral("circle.fill"),
                      ViewTheme::color(color_, appearance));
    const QFontMetrics metrics(font());
    const int left = kGlyphSize + kGlyphGap;
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRect(left, 0, width() - left, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(name_, Qt::ElideRight, width() - left));
}

ConsoleSpectrum::ConsoleSpectrum(Faces faces, std::optional<Uuid> busId, bool overlay, QWidget* parent)
    : QWidget(parent), faces_(faces), overlay_(overlay) {
    setAccessibleName(overlay ? QStringLiteral("Selected bus live spectrum")
                              : QStringLiteral("Master and output bus spectrum, decibels full scale"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);

    if (!overlay_) {
        buildHeader();
        column->addWidget(header_);
    }

    auto* area = new SpectrumArea(overlay_, this);
    area_ = area;
    area_->setObjectName(QStringLiteral("spectrumArea"));
    area_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    area_->setMinimumHeight(40);
    view_ = new ConsoleSpectrumView(faces_.meters, faces_.status, faces_.buses, std::move(busId), overlay_, area_);
    view_->setObjectName(QStringLiteral("spectrumView"));
    QWidget* levelScale = nullptr;
    if (!overlay_) {
        // Created after the view, so as the later sibling it is stacked above the curves.
        levelScale = new PlanWidget(levelScalePlan, area_);
        levelScale->setObjectName(QStringLiteral("levelScale"));
        // Lets the mouse reach what lies under the scale.
        levelScale->setAttribute(Qt::WA_TransparentForMouseEvents);
        hideFromAccessibility(levelScale);
    }
    // Must come before the area joins the layout and gets its first size, so that the resize
    // places both children.
    area->setLayers(view_, levelScale);
    column->addWidget(area_, 1);
    // An overlay has no subtitle, legend or header to keep up to date, so it neither builds the
    // rest nor watches the readings here.
    if (overlay_) return;

    auto* frequencyScale = new PlanWidget(frequencyScalePlan, this);
    frequencyScale->setObjectName(QStringLiteral("frequencyScale"));
    frequencyScale->setFixedHeight(static_cast<int>(ConsoleSpectrumPlan::kFrequencyStripHeight));
    frequencyScale->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    hideFromAccessibility(frequencyScale);
    column->addWidget(frequencyScale);

    auto* legend = new QHBoxLayout;
    legend->setSpacing(kLegendSpacing);
    buildLegend(legend);
    column->addLayout(legend);

    // Both sources lead to the same full refresh: the processing state changes the subtitle, the
    // bus list changes the legend's rows, names and colours.
    watch(this, [this] { refresh(); }, faces_.status.isProcessing.changed, faces_.buses.buses().changed);
    refresh();
    arrangeHeader();
}

// Defined here because the header only declares RowReconciler, and destroying the unique_ptr needs
// the complete type.
ConsoleSpectrum::~ConsoleSpectrum() = default;

// Creates the title block and the controls but leaves the grid empty; arrangeHeader() places them
// once their widths can be compared with the panel's.
void ConsoleSpectrum::buildHeader() {
    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("spectrumHeader"));
    // The header follows the panel's width; only the narrow arrangement's width is its minimum.
    header_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);

    titleBlock_ = new QWidget(header_);
    auto* titleColumn = new QVBoxLayout(titleBlock_);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(kTitleSpacing);
    title_ = new QLabel(titleBlock_);
    title_->setObjectName(QStringLiteral("spectrumTitle"));
    QFont titleFont = ViewTheme::font(TextStyle::Callout, FontWeight::Bold, true);
    titleFont.setPixelSize(ViewTheme::textPixels(kSpectrumTitlePixelSize));
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, kSpectrumTitleTracking);
    title_->setFont(titleFont);
    title_->setText(QStringLiteral("SPECTRUM"));
    title_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    subtitle_ = new QLabel(titleBlock_);
    subtitle_->setObjectName(QStringLiteral("spectrumSubtitle"));
    subtitle_->setFont(ViewTheme::font(TextStyle::Caption));
    titleColumn->addWidget(title_);
    titleColumn->addWidget(subtitle_);

    controls_ = new QWidget(header_);
    auto* controlRow = new QHBoxLayout(controls_);
    controlRow->setContentsMargins(0, 0, 0, 0);
    controlRow->setSpacing(kControlSpacing);
    peakHold_ = new QPushButton(controls_);
    peakHold_->setObjectName(QStringLiteral("peakHoldToggle"));
    setPlainButtonText(peakHold_, QStringLiteral("Peak hold"));
    peakHold_->setCheckable(true);
    // Checked before the signal is connected: view_ does not exist yet while the header is built,
    // and the handler uses it.
    peakHold_->setChecked(true);
    peakHold_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(peakHold_, &QPushButton::toggled, this, [this](bool on) {
        view_->setPeakHold(on);
        updateColors();
    });
    picker_ = new SegmentedPicker(controls_);
    picker_->setObjectName(QStringLiteral("spectrumMode"));
    picker_->setAccessibleName(QStringLiteral("Spectrum mode"));
    // A segment's tag is the octave flag itself, so the handler passes the chosen tag straight to
    // setOctave.
    picker_->addSegment(QStringLiteral("Smooth"), false);
    picker_->addSegment(QStringLiteral("⅓ octave"), true);
    picker_->setSelectedTag(false);
    picker_->setDesignWidth(kPickerWidth);
    connect(picker_, &SegmentedPicker::tagChosen, this, [this](const QVariant& tag) { view_->setOctave(tag.toBool()); });
    controlRow->addWidget(peakHold_, 0, Qt::AlignVCenter);
    controlRow->addWidget(picker_, 0, Qt::AlignVCenter);
    // Runs only now because updateColors() returns early until both the subtitle and the toggle
    // exist.
    updateColors();

    headerGrid_ = new QGridLayout(header_);
    headerGrid_->setContentsMargins(0, 0, 0, 0);
    // Keeps the layout from imposing size limits on the header; arrangeHeader() sets its minimum
    // width instead.
    headerGrid_->setSizeConstraint(QLayout::SetNoConstraint);
    headerGrid_->setHorizontalSpacing(kHeaderColumnSpacing);
    headerGrid_->setVerticalSpacing(kNarrowHeaderSpacing);
}

void ConsoleSpectrum::buildLegend(QHBoxLayout* row) {
    masterEntry_ = new SpectrumLegendEntry(QStringLiteral("Master"), ColorRole::Yellow, this);
    masterEntry_->setObjectName(QStringLiteral("legend-master"));
    // The bus names shorten first; the master's name stays whole.
    masterEntry_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(masterEntry_, 0, Qt::AlignVCenter);
    // The bus entries get a nested row of their own, so the reconciler works on that layout alone
    // and the master's entry and the stretch stay outside it.
    auto* buses = new QHBoxLayout;
    buses->setContentsMargins(0, 0, 0, 0);
    buses->setSpacing(kLegendSpacing);
    row->addLayout(buses);
    row->addStretch(1);
    // New entries start without a name and in grey; refresh() fills them in right after
    // reconciling.
    legendRows_ = std::make_unique<RowReconciler<Uuid>>(buses, [this](const Uuid&) {
        auto* entry = new SpectrumLegendEntry(QString(), ColorRole::Grey, this);
        entry->setObjectName(QStringLiteral("legendEntry"));
        return entry;
    });
}

void ConsoleSpectrum::setBusId(std::optional<Uuid> busId) { view_->setBusId(std::move(busId)); }

void ConsoleSpectrum::refresh() {
    if (overlay_) return;
    setPlainLabel(subtitle_, subtitleText(faces_.status.isProcessing.get()));
    const std::vector<OutputBusConfig>& buses = faces_.buses.buses().get();
    std::vector<Uuid> ids;
    for (const OutputBusConfig& bus : buses) ids.push_back(bus.id);
    // Reconciling comes first, so that the loop below finds a row for a bus that was just added.
    legendRows_->reconcile(ids);
    for (std::size_t i = 0; i < buses.size(); ++i) {
        if (auto* entry = static_cast<SpectrumLegendEntry*>(legendRows_->row(buses[i].id)))
            entry->set(qtext(buses[i].name), ConsoleStyle::color(faces_.buses.colorSlot(buses[i].id)));
    }
    // New names change the entries' natural widths and a new subtitle changes the title block's,
    // so both the legend and the header are measured again.
    shareLegend();
    arrangeHeader();
}

void ConsoleSpectrum::shareLegend() {
    // Resizing can call this in an overlay or before the legend is built, when there is nothing to
    // share out.
    if (legendRows_ == nullptr || masterEntry_ == nullptr) return;
    std::vector<SpectrumLegendEntry*> entries;
    for (const Uuid& id : legendRows_->order())
        if (auto* entry = static_cast<SpectrumLegendEntry*>(legendRows_->row(id))) entries.push_back(entry);
    if (entries.empty()) return;
    // Each bus's name gets a fair share of the row after the master's: a long name is cut to its
    // share instead of cutting every other name to "…".
    std::vector<int> natural;
    for (SpectrumLegendEntry* entry : entries) natural.push_back(entry->sizeHint().width());
    // Each bus entry costs one gap, the first one's lying after the master. With a width of 600, a
    // master of 60 and three buses, 600 - 60 - 14 * 3 = 498 is left for their names.
    const int available = width() - masterEntry_->sizeHint().width() - kLegendSpacing * static_cast<int>(entries.size());
    const std::vector<int> shares = widgets::fairShares(natural, available);
    // Sets a maximum, not a fixed width, so a short name takes no more than it needs. The floor
    // keeps the circle and an ellipsis visible when the share is smaller.
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i]->setMaximumWidth(std::max(shares[i], entries[i]->minimumSizeHint().width()));
}

void ConsoleSpectrum::arrangeHeader() {
    if (header_ == nullptr) return;
    const int titleWidth = titleBlock_->sizeHint().width(), controlsWidth = controls_->sizeHint().width();
    // The narrow arrangement stacks the two blocks, so the header needs no more than the wider of
    // them.
    header_->setMinimumWidth(std::max(titleWidth, controlsWidth));
    // With a title of 200 and controls of 250, one row needs 200 + 12 + 250 = 462: a panel 462
    // wide keeps them side by side, one of 461 stacks them.
    wide_ = titleWidth + kHeaderColumnSpacing + controlsWidth <= width();
    // arrangedWide_ is empty until the first call, so that call always places the widgets. After
    // that the grid is rebuilt only when the arrangement flips, not on every resize.
    if (arrangedWide_ == wide_) return;
    arrangedWide_ = wide_;
    // Removing a widget from the layout does not delete or reparent it; both stay children of the
    // header and are added again below.
    headerGrid_->removeWidget(titleBlock_);
    headerGrid_->removeWidget(controls_);
    // A column keeps its stretch when its widgets are removed, so the wide arrangement's setting
    // is cleared before the narrow one is built.
    headerGrid_->setColumnStretch(1, 0);
    if (wide_) {
        headerGrid_->addWidget(titleBlock_, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
        // Column 1 stays empty and takes all the spare width, which pushes the controls to the
        // right edge.
        headerGrid_->addWidget(controls_, 0, 2, Qt::AlignRight | Qt::AlignVCenter);
        headerGrid_->setColumnStretch(1, 1);
    } else {
        headerGrid_->addWidget(titleBlock_, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
        headerGrid_->addWidget(controls_, 1, 0, Qt::AlignLeft | Qt::AlignVCenter);
    }
    headerGrid_->invalidate();
}

void ConsoleSpectrum::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    shareLegend();
    arrangeHeader();
}

void ConsoleSpectrum::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The colours are worked out from the appearance and do not follow a palette change by
    // themselves. updateColors() sets palettes on child widgets only, so it does not trigger this
    // event on the panel again.
    if (event->type() == QEvent::PaletteChange) updateColors();
}

void ConsoleSpectrum::updateColors() {
    // Covers overlays, which have neither widget, and palette changes that arrive while the header
    // is still being built.
    if (subtitle_ == nullptr || peakHold_ == nullptr) return;
    const Appearance appearance = ViewTheme::appearanceOf(this);
    QPalette secondary = subtitle_->palette();
    secondary.setColor(QPalette::WindowText, ViewTheme::color(ColorRole::Secondary, appearance));
    subtitle_->setPalette(secondary);
    // A checked push button hardly differs from an unchecked one in the dark palette: on, it is
    // filled with the accent, as the picker's selected segment. Its focus outline, drawn in the
    // highlight, then takes the text colour, as an accent outline is lost on the accent fill.
    QPalette toggle;
    // When unchecked, the palette stays default-constructed with no role set, so applying it drops
    // the accent colours and the button inherits its normal ones again.
    if (peakHold_->isChecked()) {
        toggle.setColor(QPalette::Button, ViewTheme::color(ColorRole::Accent, appearance));
        toggle.setColor(QPalette::ButtonText, QColor(Qt::white));
        toggle.setColor(QPalette::Highlight, ViewTheme::color(ColorRole::Primary, appearance));
    }
    peakHold_->setPalette(toggle);
}

}  // namespace veltro
