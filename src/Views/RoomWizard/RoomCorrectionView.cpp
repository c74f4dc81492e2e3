#include "Views/RoomWizard/RoomCorrectionView.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QFocusEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSize>
#include <QSplitter>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/RoomWizard/Core/RoomWizardTexts.hpp"
#include "Views/RoomWizard/RoomWizardFooter.hpp"
#include "Views/RoomWizard/RoomWizardHeader.hpp"
#include "Views/RoomWizard/RoomWizardSignalMutes.hpp"
#include "Views/RoomWizard/RoomWizardSteps.hpp"
#include "Views/RoomWizard/RoomWizardWidgets.hpp"
#include "Views/Support/DialogService.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Widgets/Controls/ReplacingGuard.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"

namespace veltro {

namespace {

// The split layout's wizard pane. The splitter takes a pane that does not stretch at the width it
// asks for, unbounded by its maximum: a column asking for more than the pane may have (the wizard's
// rows at a small text size) made the two panes' wishes exceed the window, so the splitter held
// the chart at its least width and cut this pane to its maximum, leaving the rest blank. The pane
// asks for no more than it may have.
class WizardPane final : public QWidget {
public:
    QSize sizeHint() const override { return QWidget::sizeHint().boundedTo(maximumSize()); }
};

// A step page. The stacked layout asks every page for its height at a width, so a page off screen
// (sized Ignored) answers 0: a long step must not stretch a short one.
class WizardStepPage final : public QWidget {
public:
    int heightForWidth(int width) const override {
        return sizePolicy().verticalPolicy() == QSizePolicy::Ignored ? 0 : QWidget::heightForWidth(width);
    }
};

// The step page's scroll area: a Tab stop of its own (the arrow keys scroll a long step), ringed
// inside its edge while it has the keyboard's focus.
class StepScrollArea final : public QScrollArea {
protected:
    void paintEvent(QPaintEvent* event) override {
        QScrollArea::paintEvent(event);
        if (!showsFocusRing(this)) return;
        QPainter painter(viewport());
        paintFocusRing(painter, QRectF(viewport()->rect()).adjusted(1.0, 1.0, -1.0, -1.0), 4.0, this);
    }
    void focusInEvent(QFocusEvent* event) override {
        QScrollArea::focusInEvent(event);
        viewport()->update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QScrollArea::focusOutEvent(event);
        viewport()->update();
    }
};

// A bar of the column (header or footer) on the control background.
QWidget* bar(QWidget* content, int horizontal, int vertical) {
    auto* background = new BarBackground;
    auto* layout = new QHBoxLayout(background);
    layout->setContentsMargins(horizontal, vertical, horizontal, vertical);
    layout->addWidget(content);
    return background;
}

}  // namespace

RoomCorrectionView::RoomCorrectionView(RoomWizardPresenter::Faces faces, roomwizard::WizardStep initialStep,
                                       const roomwizard::RoomWizardTexts& texts, QWidget* parent)
    : QWidget(parent), presenter_(std::move(faces), initialStep, texts), texts_(presenter_.texts()) {
    setObjectName(QStringLiteral("roomCorrectionView"));
    markFocusPane(this);
    column_ = buildColumn();

    wizardHost_ = new QWidget;
    wizardHost_->setObjectName(QStringLiteral("wizardOnlyLayout"));
    wizardHostLayout_ = new QVBoxLayout(wizardHost_);
    wizardHostLayout_->setContentsMargins(0, 0, 0, 0);
    wizardHostLayout_->setSpacing(0);

    splitter_ = new QSplitter(Qt::Horizontal);
    splitter_->setObjectName(QStringLiteral("splitLayout"));
    splitter_->setChildrenCollapsible(false);
    leftPane_ = buildLeftPane();
    rightPane_ = new WizardPane;
    rightPane_->setObjectName(QStringLiteral("wizardPane"));
    rightPane_->setMinimumWidth(roomwizard::kRightPaneMinWidth);
    rightPane_->setMaximumWidth(roomwizard::kRightPaneMaxWidth);
    rightPaneLayout_ = new QVBoxLayout(rightPane_);
    rightPaneLayout_->setContentsMargins(0, 0, 0, 0);
    rightPaneLayout_->setSpacing(0);
    splitter_->addWidget(leftPane_);
    splitter_->addWidget(rightPane_);
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);

    root_ = new QStackedLayout(this);
    root_->addWidget(wizardHost_);
    root_->addWidget(splitter_);

    using roomwizard::WizardStep;
    stepSelectDevices(*this, *stepLayout(WizardStep::devices));
    stepCalibrateLevels(*this, *stepLayout(WizardStep::levels));
    stepRunMeasurement(*this, *stepLayout(WizardStep::measure));
    stepViewResponse(*this, *stepLayout(WizardStep::review));
    stepConfigureCorrection(*this, *stepLayout(WizardStep::tune));
    stepApplyCorrection(*this, *stepLayout(WizardStep::apply));
    frequencyResponseChart(*this, *chartSlot_);
    measurementPositionsList(*this, *positionsSlot_);

    updateLayout();
    watch(this, [this] { updateLayout(); }, presenter_.readings().positions.changed,
          presenter_.readings().busSweepResults.changed);
    watch(this, [this] { showCurrentStep(); }, currentStep().changed);
    showCurrentStep();
}

// What the session runs is cancelled before the widgets go.
RoomCorrectionView::~RoomCorrectionView() { presenter_.hidden(); }

QWidget* RoomCorrectionView::buildColumn() {
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("wizardColumn"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    header_ = new RoomWizardHeader(presenter_);
    footer_ = new RoomWizardFooter(presenter_);

    pages_ = new QStackedWidget;
    pages_->setObjectName(QStringLiteral("wizardContent"));
    for (int step = 0; step <= totalSteps; ++step) {
        auto* page = new WizardStepPage;
        page->setObjectName(QStringLiteral("stepPage%1").arg(step));
        if (const auto heading = roomwizard::stepHeading(roomwizard::WizardStep{step})) {
            auto* pageLayout = new QVBoxLayout(page);
            pageLayout->setContentsMargins(0, 0, 0, 0);
            pageLayout->setSpacing(roomwizard::kStepSpacing);
            auto* title = makeStepTitle(heading->title, heading->subtitle);
            pageLayout->addWidget(title);
        }
        stepPages_[static_cast<std::size_t>(step)] = page;
        pages_->addWidget(page);
    }

    contentFrame_ = new QWidget;
    contentFrame_->setObjectName(QStringLiteral("wizardContentFrame"));
    contentLayout_ = new QVBoxLayout(contentFrame_);
    contentLayout_->setSpacing(0);
    signalMutes_ = new SignalMutedNotices(presenter_, texts_.measure);
    contentLayout_->addWidget(signalMutes_);
    contentLayout_->addWidget(pages_);
    contentLayout_->addStretch(1);

    auto* centring = new QWidget;
    auto* centringLayout = new QHBoxLayout(centring);
    centringLayout->setContentsMargins(0, 0, 0, 0);
    centringLayout->setSpacing(0);
    centringLayout->addStretch(0);
    centringLayout->addWidget(contentFrame_, 1);
    centringLayout->addStretch(0);

    scroll_ = new StepScrollArea;
    scroll_->setObjectName(QStringLiteral("wizardScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setWidget(centring);
    // The wizard's own background shows through.
    scroll_->viewport()->setAutoFillBackground(false);
    centring->setAutoFillBackground(false);

    layout->addWidget(bar(header_, roomwizard::kHeaderPaddingH, roomwizard::kHeaderPaddingV));
    layout->addWidget(new DividerLine);
    layout->addWidget(scroll_, 1);
    layout->addWidget(new DividerLine);
    layout->addWidget(bar(footer_, roomwizard::kFooterPaddingH, roomwizard::kFooterPaddingV));
    return column;
}

QWidget* RoomCorrectionView::buildLeftPane() {
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("measurementPane"));
    pane->setMinimumWidth(roomwizard::kLeftPaneMinWidth);
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    chartSlot_ = new QWidget;
    chartSlot_->setObjectName(QStringLiteral("chartSlot"));
    chartSlot_->setMinimumHeight(roomwizard::kChartMinHeight);
    auto* chartLayout = new QVBoxLayout(chartSlot_);
    const int pad = roomwizard::kChartPadding;
    chartLayout->setContentsMargins(pad, pad, pad, pad);

    positionsSlot_ = new QWidget;
    positionsSlot_->setObjectName(QStringLiteral("positionsSlot"));
    positionsSlot_->setMinimumHeight(roomwizard::kPositionsMinHeight);
    positionsSlot_->setMaximumHeight(roomwizard::kPositionsMaxHeight);
    auto* positionsLayout = new QVBoxLayout(positionsSlot_);
    positionsLayout->setContentsMargins(0, 0, 0, 0);
    positionsLayout->setSpacing(0);
    positionsLayout->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    layout->addWidget(chartSlot_, 1);
    layout->addWidget(new DividerLine);
    layout->addWidget(positionsSlot_);
    return pane;
}

QWidget* RoomCorrectionView::stepPage(int step) const {
    if (step < 1 || step > totalSteps) return nullptr;
    return stepPages_[static_cast<std::size_t>(step)];
}

QVBoxLayout* RoomCorrectionView::stepLayout(roomwizard::WizardStep step) const {
    QWidget* page = stepPage(roomwizard::stepNumber(step));
    return page ? static_cast<QVBoxLayout*>(page->layout()) : nullptr;
}

void RoomCorrectionView::showCurrentStep() {
    ++contentRefreshes_;
    const int step = roomwizard::stepNumber(currentStep().get());
    QWidget* shown = stepPages_[static_cast<std::size_t>(step >= 1 && step <= totalSteps ? step : 0)];
    // A new step while the focus was in the wizard (Next or Back pressed, or the wizard moving on by
    // itself) hands the focus to the new step's main action rather than to whatever follows.
    QWidget* const focused = QApplication::focusWidget();
    const bool focusInWizard = focused != nullptr && pages_->currentWidget() != shown && isAncestorOf(focused);
    // Only the page on screen counts for the scroll height.
    for (QWidget* page : stepPages_)
        page->setSizePolicy(page == shown ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                            page == shown ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    pages_->setCurrentWidget(shown);
    // The scroll area is a Tab stop: named by the step it shows.
    const auto heading = roomwizard::stepHeading(currentStep().get());
    markScrollingTabStop(scroll_, heading ? qtext(heading->title) : QString());
    // The frame's layout places the stack anew, within the width the column has: resizing the stack
    // to its own wish would widen the page past a narrow pane.
    pages_->updateGeometry();
    contentLayout_->invalidate();
    chainColumn();
    // Back keeps it (where step 1 has no Back, the step's first control has it): Next under it would
    // take the user forward again with the next Space.
    const bool back = footer_->takeBackWithFocus();
    if (focusInWizard && back && step > 1) {
        if (auto* backButton = footer_->findChild<QPushButton*>(QStringLiteral("wizardBack"))) backButton->setFocus(Qt::OtherFocusReason);
    } else if (focusInWizard && back) {
        focusStepStart(shown);
    } else if (focusInWizard) {
        focusMainAction(shown);
    }
}

void RoomCorrectionView::focusMainAction(QWidget* page) {
    const auto usable = [](const QWidget* control, const QWidget* within) {
        return control->isVisibleTo(within) && control->isEnabled() && (control->focusPolicy() & Qt::TabFocus) != 0 &&
               !takesFocusOnlyFromUser(control);
    };
    const auto give = [](QWidget* control) {
        control->setFocus(Qt::OtherFocusReason);
        return true;
    };
    // The page's own action, else Next, else the page's first control, else the wizard's first.
    for (QWidget* control : page->findChildren<QWidget*>())
        if (isMainAction(control) && usable(control, page) && give(control)) return;
    auto* next = footer_->findChild<QPushButton*>(QStringLiteral("wizardNext"));
    if (next != nullptr && usable(next, footer_) && give(next)) return;
    for (QWidget* control : tabStopsWithin(page))
        if (usable(control, page) && give(control)) return;
    if (QWidget* entry = paneFocusEntry(this)) entry->setFocus(Qt::OtherFocusReason);
}

void RoomCorrectionView::focusStepStart(QWidget* page) {
    for (QWidget* control : tabStopsWithin(page)) {
        if (control->isVisibleTo(page) && control->isEnabled() && !takesFocusOnlyFromUser(control)) {
            control->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    if (QWidget* entry = paneFocusEntry(this)) entry->setFocus(Qt::OtherFocusReason);
}

void RoomCorrectionView::chainColumn() {
    // Tab reads the column: the header, the page (its scroll area first), then the footer, which is
    // made before the pages' content.
    std::vector<QWidget*> stops = tabStopsWithin(header_);
    stops.push_back(scroll_);
    for (QWidget* root : {scroll_->widget(), static_cast<QWidget*>(footer_)}) {
        const auto own = tabStopsWithin(root);
        stops.insert(stops.end(), own.begin(), own.end());
    }
    chainTabOrder(stops);
}

void RoomCorrectionView::updateLayout() {
    ++layoutRefreshes_;
    const bool split = presenter_.readings().hasAnyMeasurement();
    if (split == split_ && column_->parentWidget() != nullptr) return;
    split_ = split;
    // The column moves whole: its pages, fields, text and cursor stay; only the focus has to be
    // given back, since a widget losing its parent hides and hands the focus on.
    QPointer<QWidget> focused = QApplication::focusWidget();
    if (focused && !column_->isAncestorOf(focused)) focused = nullptr;
    if (split) {
        rightPaneLayout_->addWidget(column_);
        const int pad = roomwizard::kSplitContentPadding;
        contentLayout_->setContentsMargins(pad, pad, pad, pad);
        contentFrame_->setMaximumWidth(QWIDGETSIZE_MAX);
        root_->setCurrentWidget(splitter_);
    } else {
        wizardHostLayout_->addWidget(column_);
        const int pad = roomwizard::kWizardContentPadding;
        contentLayout_->setContentsMargins(pad, pad, pad, pad);
        contentFrame_->setMaximumWidth(roomwizard::kWizardContentMaxWidth);
        root_->setCurrentWidget(wizardHost_);
    }
    column_->show();
    chainColumn();
    if (focused) focused->setFocus(Qt::OtherFocusReason);
}

void RoomCorrectionView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ViewTheme::color(ColorRole::WindowBackground, ViewTheme::appearanceOf(this)));
}

void RoomCorrectionView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) presenter_.shown();
}

void RoomCorrectionView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) presenter_.hidden();
}

void RoomCorrectionView::confirmReset() {
    const roomwizard::RoomWizardCorrectionTexts& texts = texts_.correction;
    guardReplacing(widgets::ReplacingOperation::ResetMeasurements, this, nullptr,
                   Replacement{[view = QPointer<RoomCorrectionView>(this)] {
                                   if (!view) return false;
                                   view->presenter().reset();
                                   return true;
                               },
                               {texts.resetQuestion, "", texts.reset, texts.resetCancel, std::nullopt},
                               {},
                               {}});
}

}  // namespace veltro
