#include "Views/EQEditor/ParametricEQView.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QKeySequence>
#include <QShortcut>

#include <algorithm>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/Meters.hpp"
#include "Models/EQBand.hpp"
#include "Models/EQPresetLibrary.hpp"
#include "Views/Widgets/LiveViews/BusSidebar.hpp"
#include "Views/Widgets/Controls/UndoBar.hpp"
#include "Views/Widgets/Kit/ElidedLabel.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/Widgets/Kit/UnavailableView.hpp"
#include "Views/Widgets/Kit/WidgetMapping.hpp"
#include "Views/Widgets/Kit/RotaryControl.hpp"
#include "Views/EQEditor/Core/EQGraphGeometry.hpp"
#include "Views/EQEditor/Core/EditableBand.hpp"
#include "Views/EQEditor/Core/ParametricEQEditor.hpp"
#include "Views/EQEditor/Core/ParametricEQPageTexts.hpp"
#include "Views/EQEditor/EQBandRow.hpp"
#include "Views/EQEditor/InteractiveEQCurve.hpp"
#include "Views/Support/InPlaceUpdate.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"

namespace veltro {

namespace {

constexpr int kSymbolBox = 14;

bool sameRow(const EditableBand& a, const EditableBand& b) { return a.id == b.id && sameBand(a.band, b.band); }

// A row its user is working in: a knob being dragged, its type menu open or a value being typed.
// Plain focus does not count, so a row whose picker was used last still follows the graph.
bool rowInUse(const EQBandRow* row) {
    for (const RotaryControl* knob : {row->frequencyKnob(), row->gainKnob(), row->qKnob()}) {
        if (knob->isDragging()) return true;
    }
    if (row->typePicker()->view() != nullptr && row->typePicker()->view()->isVisible()) return true;
    return qobject_cast<const QLineEdit*>(QApplication::focusWidget()) != nullptr && isUnderUserHand(row);
}

// "Bus RTA" and "EQ" with their dots on a faint rounded chip, dimmed while the overlay is off.
class EQLegendChip final : public QWidget {
    const eqeditor::ParametricEQPageTexts& texts_;

public:
    explicit EQLegendChip(const eqeditor::ParametricEQPageTexts& texts) : texts_(texts) {
        setObjectName(QStringLiteral("eqLegend"));
        setFont(ViewTheme::font(TextStyle::Caption2));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAccessibleName(QStringLiteral("%1, %2").arg(qtext(texts_.legendSpectrum),
                                                       qtext(texts_.legendResponse)));
    }

    double opacity() const { return opacity_; }
    void setOpacity(double opacity) {
        if (opacity == opacity_) return;
        opacity_ = opacity;
        update();
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        int width = 2 * eqeditor::kLegendHorizontalMargin + eqeditor::kLegendEntryGap;
        for (const char* text : {texts_.legendSpectrum, texts_.legendResponse})
            width += eqeditor::kLegendDotSize + eqeditor::kLegendDotGap + metrics.horizontalAdvance(qtext(text));
        return {width, std::max(eqeditor::kLegendDotSize, metrics.height()) + 2 * eqeditor::kLegendVerticalMargin};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(opacity_);
        const Appearance appearance = ViewTheme::appearanceOf(this);
        QPainterPath chip;
        chip.addRoundedRect(QRectF(rect()), eqeditor::kLegendRadius, eqeditor::kLegendRadius);
        painter.fillPath(chip, ViewTheme::color(ColorRole::Secondary, appearance, eqeditor::kLegendFillOpacity));
        painter.setClipPath(chip);
        const QFontMetrics metrics(font());
        double x = eqeditor::kLegendHorizontalMargin;
        const double dotTop = (height() - eqeditor::kLegendDotSize) / 2.0;
        const struct {
            const char* text;
            ColorRole role;
        } entries[] = {{texts_.legendSpectrum, ColorRole::Green}, {texts_.legendResponse, ColorRole::Accent}};
        for (const auto& entry : entries) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(ViewTheme::color(entry.role, appearance));
            painter.drawEllipse(QRectF(x, dotTop, eqeditor::kLegendDotSize, eqeditor::kLegendDotSize));
            x += eqeditor::kLegendDotSize + eqeditor::kLegendDotGap;
            const QString text = qtext(entry.text);
            const int advance = metrics.horizontalAdvance(text);
            painter.setPen(ViewTheme::color(ColorRole::Secondary, appearance));
            painter.drawText(QRectF(x, 0, advance + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
            x += advance + eqeditor::kLegendEntryGap;
        }
    }
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange) update();
    }

private:
    double opacity_ = 1.0;
};

// The band list: as high as its rows within its bounds, so the graph takes what is left.
class EQBandListArea final : public QScrollArea {
public:
    EQBandListArea() {
        setObjectName(QStringLiteral("eqBandList"));
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setMinimumHeight(eqeditor::kListMinHeight);
        setMaximumHeight(eqeditor::kListMaxHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    }

    QSize sizeHint() const override {
        const int content = widget() != nullptr ? widget()->sizeHint().height() : 0;
        const int height = std::clamp(content + 2 * frameWidth(), eqeditor::kListMinHeight, eqeditor::kListMaxHeight);
        return {QScrollArea::sizeHint().width(), height};
    }

protected:
    // The rows' height changes once they are polished: the page's layout asks again.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
};

// Around the graph: asks only for the graph's minimum, so the band list gets its height first and
// the graph takes what is left.
class EQGraphFrame final : public QWidget {
public:
    QSize sizeHint() const override { return minimumSizeHint(); }
};

}  // namespace

// The graph edits the page's list through the editor: each write is a user edit.
class ParametricEQView::GraphBands final : public InteractiveEQCurve::BandAccess {
public:
    explicit GraphBands(ParametricEQEditor& editor) : editor_(editor) {}
    const std::vector<EditableBand>& bands() const override { return editor_.bands(); }
    void setFrequencyAndGain(const Uuid& band, float frequency, float gainDb) override {
        editor_.setBandFrequencyAndGain(band, frequency, gainDb);
    }
    void setQ(const Uuid& band, float q) override { editor_.setBandQ(band, q); }

private:
    ParametricEQEditor& editor_;
};

ParametricEQView::ParametricEQView(Faces faces, const eqeditor::ParametricEQPageTexts& texts, QWidget* parent)
    : QWidget(parent),
      texts_(texts),
      faces_(faces),
      editor_(std::make_unique<ParametricEQEditor>(faces.buses, faces.buses, faces.executor, faces.settings)),
      graphBands_(std::make_unique<GraphBands>(*editor_)) {
    setObjectName(QStringLiteral("ParametricEQView"));

    BusSelectionBinding selection{[this] { return faces_.buses.selectedBusId.get(); },
                                  [this](std::optional<Uuid> id) { editor_->pickBus(id); }};
    BusSidebarOptions options;
    options.headerTitle = qtext(texts_.listTitle);
    options.showAddButton = false;
    options.bandCountOverride = [this](const Uuid& id) -> std::optional<int> {
        if (faces_.buses.selectedBusId.get() != id) return std::nullopt;
        return static_cast<int>(editor_->bands().size());
    };
    options.showPeakMeters = false;
    options.emptyStateTitle = qtext(texts_.emptyTitle);
    options.emptyStateDescription = qtext(texts_.emptyDescription);
    options.emptyStateIcon = QString::fromLatin1(texts_.symbol);
    sidebar_ = new BusSidebar({faces_.status, faces_.buses, faces_.meters}, std::move(selection), std::move(options));
    sidebar_->setObjectName(QStringLiteral("eqBusList"));
    sidebar_->setMinimumWidth(eqeditor::kListMinWidth);
    sidebar_->setMaximumWidth(eqeditor::kListMaxWidth);

    placeholder_ = new UnavailableView(QString::fromLatin1(texts_.symbol), qtext(texts_.placeholderTitle),
                                       qtext(texts_.placeholderDescription));
    placeholder_->setObjectName(QStringLiteral("eqPlaceholder"));

    editorPane_ = new QWidget;
    editorPane_->setObjectName(QStringLiteral("eqEditor"));
    auto* column = new QVBoxLayout(editorPane_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(makeGraph());  // expanding: takes what the others leave
    column->addWidget(new DividerLine);
    column->addWidget(makeBandList());
    column->addWidget(new DividerLine);
    column->addWidget(makeToolbar());
    auto* undoBar = new UndoBar(editor_->undoShelf());
    // A keyboard Undo: the focus on the row of the band it brought back.
    undoBar->setBroughtBack([this]() -> QWidget* {
        const auto at = editor_->broughtBack();
        return at && *at < rows_.size() ? rows_[*at]->typePicker() : nullptr;
    });
    column->addWidget(undoBar);

    // Where the window is shorter than the editor needs (a small screen, large text), the editor
    // scrolls and the bus list beside it stays.
    editorScroll_ = new QScrollArea;
    editorScroll_->setObjectName(QStringLiteral("eqEditorScroll"));
    editorScroll_->setFrameShape(QFrame::NoFrame);
    editorScroll_->setWidgetResizable(true);
    editorScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editorScroll_->setFocusPolicy(Qt::NoFocus);
    editorScroll_->viewport()->setAutoFillBackground(false);
    // As wide as the scroll area leaves, as it was beside the list: only the height scrolls.
    editorPane_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    editorScroll_->setWidget(editorPane_);

    pane_ = new QStackedWidget;
    pane_->setObjectName(QStringLiteral("eqPane"));
    pane_->setMinimumWidth(eqeditor::kEditorMinWidth);
    pane_->addWidget(placeholder_);
    pane_->addWidget(editorScroll_);

    content_.reset(placeBesideBusList(*this, sidebar_, pane_));

    editorConnections_ += editor_->bandsChanged.connect([this] { bandsChanged(); });
    editorConnections_ += editor_->showSpectrumChanged.connect([this](bool show) { showSpectrumChanged(show); });
    // The list's count of the selected bus follows the page's list, edits inside the debounce included;
    // an edit that keeps the count (a drag) leaves the list alone.
    watch(
        this,
        [this] {
            const std::size_t count = editor_->bands().size();
            const auto selected = faces_.buses.selectedBusId.get();
            if (sidebarShows_ && sidebarShows_->first == selected && sidebarShows_->second == count) return;
            sidebarShows_ = std::pair{selected, count};
            sidebar_->refresh();
        },
        editor_->bandsChanged, faces_.buses.selectedBusId.changed);
    watch(this, [this] { refreshPane(); }, faces_.buses.selectedBusId.changed);
    watch(this, [this] { graph_->setSpectrumIsLive(faces_.status.isProcessing.get()); }, faces_.status.isProcessing.changed);
    // The keys step through the selected bus's history, offered or not.
    auto* undo = new QShortcut(QKeySequence::Undo, this);
    undo->setContext(Qt::WidgetWithChildrenShortcut);
    connect(undo, &QShortcut::activated, this, [this] { (void)editor_->undo(); });
    auto* redo = new QShortcut(this);
    redo->setKeys({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    redo->setContext(Qt::WidgetWithChildrenShortcut);
    connect(redo, &QShortcut::activated, this, [this] { (void)editor_->redo(); });
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { editor_->flushPendingEQ(); });

    refreshPane();
    syncRows();
    showSpectrumChanged(editor_->showSpectrum());
    updateColors();
}

ParametricEQView::~ParametricEQView() = default;

QWidget* ParametricEQView::makeHeader() {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("eqHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(eqeditor::kHeaderSideMargin, eqeditor::kHeaderTopMargin, eqeditor::kHeaderSideMargin, 0);
    title_ = new QLabel;
    title_->setObjectName(QStringLiteral("eqTitle"));
    QFont titleFont = ViewTheme::font(TextStyle::Caption, FontWeight::Bold, true);
    titleFont.setPixelSize(ViewTheme::textPixels(eqeditor::kTitlePixelSize));
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, eqeditor::kTitleLetterSpacing);
    title_->setFont(titleFont);
    setPlainLabel(title_, qtext(texts_.title));
    auto* hint = new ElidedLabel;
    hint->setObjectName(QStringLiteral("eqHint"));
    hint->setFont(ViewTheme::font(TextStyle::Caption));
    hint->setFullText(qtext(eqeditor::hintText()));
    hint_ = hint;
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(hint_, 0, Qt::AlignVCenter);
    return header;
}

QWidget* ParametricEQView::makeGraph() {
    auto* frame = new EQGraphFrame;
    frame->setObjectName(QStringLiteral("eqGraphFrame"));
    frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* box = new QVBoxLayout(frame);
    box->setContentsMargins(eqeditor::kInset, eqeditor::kInset, eqeditor::kInset, eqeditor::kInset);
    graph_ = new InteractiveEQCurve(*graphBands_, InteractiveEQCurve::Faces{faces_.status, faces_.buses, faces_.meters},
                                    editor_->showSpectrum(), faces_.status.isProcessing.get(), [this] { editor_->applyEQ(); });
    graph_->setObjectName(QStringLiteral("eqGraph"));
    graph_->setMinimumHeight(eqeditor::kGraphMinHeight);
    graph_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    box->addWidget(graph_);
    return frame;
}

QWidget* ParametricEQView::makeBandList() {
    auto* list = new EQBandListArea;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("eqBandRows"));
    rowsLayout_ = new QVBoxLayout(content);
    rowsLayout_->setContentsMargins(eqeditor::kInset, eqeditor::kInset, eqeditor::kInset, eqeditor::kInset);
    rowsLayout_->setSpacing(eqeditor::kRowSpacing);
    rowsLayout_->addStretch(1);
    list->setWidget(content);
    bandList_ = list;
    return list;
}

QWidget* ParametricEQView::makeToolbar() {
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("eqToolbar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(eqeditor::kInset, eqeditor::kInset, eqeditor::kInset, eqeditor::kInset);
    row->setSpacing(eqeditor::kToolbarSpacing);

    addBand_ = new QPushButton;
    addBand_->setObjectName(QStringLiteral("eqAddBand"));
    setPlainButtonText(addBand_, qtext(texts_.addBand));
    // The new band's handle lands where it is seen, beside the bands already there.
    connect(addBand_, &QPushButton::clicked, this, [this] {
        editor_->addBand(eqeditor::newBandFrequency(editor_->bands(), graph_->width(), graph_->height()));
    });

    flat_ = new QPushButton;
    flat_->setObjectName(QStringLiteral("eqFlat"));
    setPlainButtonText(flat_, qtext(texts_.flat));
    connect(flat_, &QPushButton::clicked, this, [this] { editor_->flat(); });

    presets_ = new QPushButton;
    presets_->setObjectName(QStringLiteral("eqPresets"));
    setPlainButtonText(presets_, qtext(texts_.presets));
    applyControlSize(presets_, ControlSize::Regular);
    presetsMenu_ = new QMenu(presets_);
    presetsMenu_->setObjectName(QStringLiteral("eqPresetsMenu"));
    presetsMenu_->setToolTipsVisible(true);
    connect(presetsMenu_, &QMenu::aboutToShow, this, [this] { fillPresetsMenu(); });
    presets_->setMenu(presetsMenu_);

    auto* divider = new DividerLine;
    divider->setObjectName(QStringLiteral("eqToolbarDivider"));
    divider->setFixedSize(1, eqeditor::kToolbarDividerHeight);
    divider->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    spectrum_ = new QPushButton;
    spectrum_->setObjectName(QStringLiteral("eqSpectrum"));
    setPlainButtonText(spectrum_, qtext(texts_.spectrum));
    spectrum_->setCheckable(true);
    applyControlSize(spectrum_, ControlSize::Regular);
    setPlainToolTip(spectrum_, qtext(texts_.spectrumToolTip));
    connect(spectrum_, &QPushButton::toggled, this, [this](bool checked) { editor_->setShowSpectrum(checked); });

    legend_ = new EQLegendChip(texts_);

    // Where the row is short (a small screen, large text) the count is cut with "…" before the
    // controls and the legend are.
    count_ = new ElidedLabel;
    count_->setObjectName(QStringLiteral("eqBandCount"));
    count_->setFont(ViewTheme::font(TextStyle::Caption));

    for (QWidget* item : std::initializer_list<QWidget*>{addBand_, flat_, presets_, divider, spectrum_, legend_})
        row->addWidget(item, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(count_, 0, Qt::AlignVCenter);
    return bar;
}

void ParametricEQView::fillPresetsMenu() {
    presetsMenu_->clear();
    bool first = true;
    for (const auto& group : faces_.presets.presetsByCategory()) {
        if (!first) presetsMenu_->addSeparator();
        first = false;
        // A disabled action as the section title: the style may draw a section as a bare line.
        QAction* title = presetsMenu_->addAction(QString());
        setPlainActionText(title, qtext(group.category));
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        title->setEnabled(false);
        for (const EQPreset& preset : group.presets) {
            QAction* item = presetsMenu_->addAction(QString());
            setPlainActionText(item, qtext(preset.name));
            setPlainToolTip(item, qtext(preset.description));
            connect(item, &QAction::triggered, this, [this, preset] { editor_->applyPreset(preset); });
        }
    }
}

bool ParametricEQView::showsEditor() const { return pane_->currentWidget() == editorScroll_; }

double ParametricEQView::legendOpacity() const { return static_cast<EQLegendChip*>(legend_)->opacity(); }

void ParametricEQView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window coming back from the task bar is not a page being shown.
    if (!event->spontaneous()) editor_->shown();
}

void ParametricEQView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Minimising hides the window spontaneously; the page is still shown.
    if (!event->spontaneous()) editor_->hidden();
}

void ParametricEQView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) updateColors();
}

void ParametricEQView::refreshPane() {
    pane_->setCurrentWidget(faces_.buses.selectedBusId.get() ? static_cast<QWidget*>(editorScroll_) : static_cast<QWidget*>(placeholder_));
}

void ParametricEQView::bandsChanged() {
    syncRows();
    graph_->bandsMayHaveChanged();
}

void ParametricEQView::syncRows() {
    const std::vector<EditableBand>& bands = editor_->bands();
    const std::size_t rowsBefore = rows_.size();
    while (rows_.size() > bands.size()) {
        EQBandRow* row = rows_.back();
        rows_.pop_back();
        rowsLayout_->removeWidget(row);
        row->hide();
        row->setObjectName(QString());  // a lookup by name finds only the rows in the list
        // It may be the row whose Remove is being handled.
        row->deleteLater();
    }
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        EQBandRow* row = rows_[i];
        const int number = static_cast<int>(i) + 1;
        if ((sameRow(row->band(), bands[i]) && row->bandNumber() == number) || rowInUse(row)) continue;
        row->setBand(bands[i], number);
    }
    for (std::size_t i = rows_.size(); i < bands.size(); ++i) {
        // Rows are identified by position: row i always removes and edits the band at position i.
        auto* row = new EQBandRow(
            bands[i], static_cast<int>(i) + 1, [this, i] { removeBand(i); },
            [this](const EditableBand& band) { rowChanged(band); });
        row->setObjectName(QStringLiteral("eqBandRow"));
        rowsLayout_->insertWidget(static_cast<int>(i), row);
        // Shown at once, not when the event loop next runs: an undo's focus may go into it.
        row->show();
        rows_.push_back(row);
    }
    count_->setFullText(qtext(eqeditor::bandCountText(bands.size())));
    // Only rows added or removed change the list's size; an edit (a drag) relays out nothing.
    if (rows_.size() != rowsBefore) bandList_->updateGeometry();
}

void ParametricEQView::removeBand(std::size_t index) {
    const bool hadFocus = index < rows_.size() && rows_[index]->isAncestorOf(QApplication::focusWidget());
    editor_->removeBand(index);
    if (!hadFocus) return;
    // Never the next band's Remove, which now sits where the focus was: the band now at that place,
    // else the one before, else Add Band.
    if (rows_.empty()) {
        addBand_->setFocus(Qt::OtherFocusReason);
        return;
    }
    rows_[std::min(index, rows_.size() - 1)]->typePicker()->setFocus(Qt::OtherFocusReason);
}

void ParametricEQView::rowChanged(const EditableBand& row) {
    const auto& bands = editor_->bands();
    const auto it = std::find_if(bands.begin(), bands.end(), [&](const EditableBand& b) { return b.id == row.id; });
    if (it == bands.end()) return;
    // A row reports one change at a time; each differing value is one edit of the list.
    const EQBand shown = it->band;
    const EQBand& band = row.band;
    if (band.type != shown.type) editor_->setBandType(row.id, static_cast<EQBandType>(band.type));
    if (band.frequency != shown.frequency) editor_->setBandFrequency(row.id, band.frequency);
    if (band.gain != shown.gain) editor_->setBandGain(row.id, band.gain);
    if (band.q != shown.q) editor_->setBandQ(row.id, band.q);
}

void ParametricEQView::showSpectrumChanged(bool show) {
    if (spectrum_->isChecked() != show) applyFromModel(spectrum_, [show](QPushButton* b) { b->setChecked(show); });
    static_cast<EQLegendChip*>(legend_)->setOpacity(show ? 1.0 : eqeditor::kLegendDimmedOpacity);
    graph_->setShowSpectrum(show);
    updateColors();
}

void ParametricEQView::updateColors() {
    if (spectrum_ == nullptr) return;  // still being built
    const Appearance appearance = ViewTheme::appearanceOf(this);
    const QColor text = palette().color(QPalette::ButtonText);
    setButtonSymbol(presets_, QString::fromLatin1(texts_.presetsSymbol), text, kSymbolBox);
    // A checked push button hardly differs from an unchecked one in the dark palette: on, the
    // toggle is filled with the accent.
    QPalette toggle = palette();
    if (spectrum_->isChecked()) {
        toggle.setColor(QPalette::Button, ViewTheme::color(ColorRole::Accent, appearance));
        toggle.setColor(QPalette::ButtonText, QColor(Qt::white));
    }
    spectrum_->setPalette(toggle);
    setButtonSymbol(spectrum_, QString::fromLatin1(texts_.spectrumSymbol), toggle.color(QPalette::ButtonText), kSymbolBox);
    const QColor secondary = ViewTheme::color(ColorRole::Secondary, appearance);
    setTextColor(hint_, secondary);
    setTextColor(count_, secondary);
}

}  // namespace veltro
