#include "Views/OperatorWindow/OperatorWindowView.hpp"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

#include "Network/Documents/StatusReadings.hpp"
#include "Views/Widgets/Controls/ErrorBanner.hpp"
#include "Views/Widgets/Controls/UndoBar.hpp"
#include "Views/OperatorWindow/KeyboardVolumeControl.hpp"
#include "Views/Widgets/Controls/NoAudioSessionBanner.hpp"
#include "Views/Widgets/Controls/PlaybackBanner.hpp"
#include "Views/Widgets/Controls/UnreadableWorkingSetBanner.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/Widgets/Kit/SymbolIcon.hpp"
#include "Views/OperatorWindow/UpdateNotificationView.hpp"
#include "Views/Settings/Core/KeyboardVolumeTexts.hpp"
#include "Views/Settings/Core/UpdateTexts.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/Core/DesktopTexts.hpp"
#include "Views/Support/Core/Shortcuts.hpp"
#include "Views/OperatorWindow/OperatorToolbar.hpp"
#include "Views/Support/InPlaceUpdate.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"

namespace veltro {

namespace {

constexpr int kTabSymbolSize = 16;

}  // namespace

OperatorWindowView::OperatorWindowView(std::unique_ptr<OperatorWindowPresenter> presenter, Content content, QWidget* parent)
    : QWidget(parent),
      presenter_(std::move(presenter)),
      adaptiveUndo_(std::move(content.adaptiveUndo)),
      toolbar_(new OperatorToolbar(*presenter_, content.meters)),
      keyboardVolume_(new KeyboardVolumeControl(content.master, content.volume, settings::kKeyboardVolumeTexts)),
      banner_(new ErrorBanner(std::move(content.banner))),
      tabs_(new QTabWidget),
      pages_(std::move(content.pages)) {
    setObjectName(QStringLiteral("operatorWindowView"));
    keyboardVolume_->setObjectName(QStringLiteral("keyboardVolume"));

    tabs_->setObjectName(QStringLiteral("operatorTabs"));
    tabs_->setAccessibleName(qtext(operatorwindow::kPagesName));
    markFocusPane(tabs_);
    tabs_->setDocumentMode(true);
    // Each tab holds its page in a holder; the page is built when its tab first shows, the others
    // after the window's first frame, so the window comes on screen without waiting for them.
    for (int i = 0; i < static_cast<int>(operatorwindow::kTabs.size()); ++i) {
        auto* holder = new QWidget;
        auto* layout = new QVBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        markFocusPane(holder);
        tabs_->addTab(holder, QString());
        setPlainTabText(tabs_, i, qtext(operatorwindow::kTabs[static_cast<std::size_t>(i)].title));
    }
    tabs_->setIconSize(QSize(kTabSymbolSize, kTabSymbolSize));
    // The window's focus, when the program has to place it, goes into the shown tab, never onto the
    // tabs themselves.
    if (auto* pages = tabs_->findChild<QStackedWidget*>()) markWindowFocusEntry(pages);
    markPageSwitch(tabs_->tabBar());
    restyleTabs();
    installEventFilter(this);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(toolbar_);
    auto* divider = new DividerLine;
    divider->setObjectName(QStringLiteral("toolbarDivider"));
    stack->addWidget(divider);
    // As in the mixer window: the devices offered are not real, for as long as the program runs.
    if (content.noAudioSession) stack->addWidget(new NoAudioSessionBanner(support::kDesktopTexts));
    stack->addWidget(keyboardVolume_);
    stack->addWidget(new PlaybackBanner(presenter_->status().playback()));
    stack->addWidget(new UnreadableWorkingSetBanner(std::move(content.unreadableWorkingSet)));
    stack->addWidget(new UnreadableWorkingSetBanner(std::move(content.unreadableSettings)));
    stack->addWidget(banner_);
    if (adaptiveUndo_) stack->addWidget(new UndoBar(adaptiveUndo_->shelf()));
    stack->addWidget(tabs_, 1);

    // The user's choice goes to the controller; the controller's value comes back through syncTab.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0) buildPage(index);
        selectTab(index);
    });
    watch(this, [this] { syncTab(); }, presenter_->tabChanged);
    syncTab();
    buildPage(tabs_->currentIndex());

    for (int i = 0; i < static_cast<int>(operatorwindow::kTabs.size()); ++i) {
        auto* shortcut = new QShortcut(QKeySequence(qtext(support::kOperatorTabs[i])), this);
        shortcut->setObjectName(QStringLiteral("tabShortcut%1").arg(i + 1));
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, i] { selectTab(i); });
    }
    const auto add = [this](const char* sequence, const char* name, auto action) {
        auto* shortcut = new QShortcut(QKeySequence(qtext(sequence)), this);
        shortcut->setObjectName(qtext(name));
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, action);
        return shortcut;
    };
    // Both also while stopped, when the A/B button is hidden.
    add(support::kOperatorSpeakerControls, "abShortcut", [this] { presenter_->transport().toggleABCompare(); });
    markSilencingAction(
        add(support::kOperatorMasterMute, "muteShortcut", [this] { presenter_->transport().toggleMasterMute(); }));
    markWindowWideAction(
        add(support::kOperatorToggleProcessing, "startStopShortcut", [this] { toolbar_->startStopButton()->click(); }));

    presentUpdateNoticeWhileAvailable(this, content.updates, settings::kUpdateTexts);
}

OperatorWindowView::~OperatorWindowView() = default;

void OperatorWindowView::restyleTabs() {
    const QColor color = ViewTheme::color(ColorRole::Primary, ViewTheme::appearanceOf(this));
    for (int i = 0; i < static_cast<int>(operatorwindow::kTabs.size()); ++i)
        tabs_->setTabIcon(i, SymbolIcon(qtext(operatorwindow::kTabs[static_cast<std::size_t>(i)].symbol), color, kTabSymbolSize).icon());
}

void OperatorWindowView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyleTabs();
}

void OperatorWindowView::buildPage(int index) {
    auto& make = pages_[static_cast<std::size_t>(index)];
    if (!make) return;
    QWidget* page = std::exchange(make, nullptr)();
    markFocusPane(page);
    tabs_->widget(index)->layout()->addWidget(page);
}

QWidget* OperatorWindowView::page(int index) const {
    QWidget* holder = tabs_->widget(index);
    if (holder == nullptr || holder->layout()->count() == 0) return nullptr;
    return holder->layout()->itemAt(0)->widget();
}

void OperatorWindowView::buildAllPages() {
    for (int i = 0; i < static_cast<int>(pages_.size()); ++i) buildPage(i);
}

bool OperatorWindowView::eventFilter(QObject* watched, QEvent* event) {
    // After the first frame, once the loop turns: the pages not shown yet.
    if (watched == this && event->type() == QEvent::Paint) {
        removeEventFilter(this);
        QTimer::singleShot(0, this, [this] { buildAllPages(); });
    }
    return QWidget::eventFilter(watched, event);
}

void OperatorWindowView::selectTab(int index) {
    if (presenter_->selectTab(index)) syncTab();
}

void OperatorWindowView::syncTab() {
    // An index outside the table leaves the shown tab as it is.
    const std::optional<int> index = presenter_->shownTabIndex();
    if (index && *index >= 0 && *index < tabs_->count()) buildPage(*index);
    if (!index || tabs_->currentIndex() == *index) return;
    // The focus on the page left goes to the shown page's entry: Qt's own choice, the next control in
    // the chain, may be an action that stops or removes.
    QWidget* focused = QApplication::focusWidget();
    const bool onPage = focused != nullptr && tabs_->currentWidget() != nullptr && tabs_->currentWidget()->isAncestorOf(focused);
    if (onPage) tabs_->tabBar()->setFocus(Qt::OtherFocusReason);
    applyFromModel(tabs_, [index](QTabWidget* tabs) { tabs->setCurrentIndex(*index); });
    if (onPage)
        if (QWidget* entry = paneFocusEntry(tabs_->currentWidget())) entry->setFocus(Qt::OtherFocusReason);
}

}  // namespace veltro
