/*
 * Builds the mixer window as one column of toolbar, banners, page picker, scrolling page and
 * status bar, and keeps it in step with its presenter. Four presenter signals each lead to one
 * sync method, which reads the presenter afresh and updates its own part. User actions go the
 * other way: clicks call the presenter, and the picker and the offer's buttons also sync at once.
 * The page and the import offer are created and dropped while the window lives; the rest is built
 * in the constructor, before the first sync, because the sync methods use those widgets without
 * null checks.
 */
#include <algorithm>

#include "Views/MixerWindow/MixerContainerView.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "Views/Widgets/Kit/ElidedLabel.hpp"
#include "Views/Widgets/Controls/ErrorBanner.hpp"
#include "Views/Widgets/Controls/NoAudioSessionBanner.hpp"
#include "Views/Widgets/Controls/PlaybackBanner.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/Widgets/Kit/SegmentedPicker.hpp"
#include "Views/Widgets/Kit/Sheet.hpp"
#include "Views/Widgets/Kit/SymbolIcon.hpp"
#include "Views/Widgets/Controls/UndoBar.hpp"
#include "Views/Widgets/Controls/UnreadableWorkingSetBanner.hpp"
#include "Views/Widgets/Kit/WidgetMapping.hpp"
#include "Views/Widgets/LiveViews/ConsoleCard.hpp"
#include "Views/Widgets/LiveViews/StatusBanners.hpp"
#include "Views/MixerWindow/MixerPages.hpp"
#include "Views/MixerWindow/MixerToolbar.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/Core/DesktopTexts.hpp"
#include "Views/Support/Core/NowPlayingLine.hpp"
#include "Views/Support/Core/ToolbarTexts.hpp"
#include "Views/Support/Core/TransportActionsPresenter.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/WidgetHelpers.hpp"
#include "Views/Support/KeptRoom.hpp"
#include "Views/Support/WrappedLabel.hpp"

namespace veltro {

namespace {


// A row of the window, optionally on a translucent tint of a colour role.
class Strip final : public QWidget {
public:
    explicit Strip(const QString& name, std::optional<ColorRole> tint = std::nullopt, double opacity = 0.0)
        : tint_(tint), opacity_(opacity) {
        setObjectName(name);
        // The fixed vertical policy holds a strip at its hinted height, so spare height goes to
        // the page area instead of stretching the bars.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!tint_) return;
        QPainter painter(this);
        // The colour is looked up at each paint, so a tinted strip follows an appearance change
        // without any work in restyle().
        painter.fillRect(rect(), ViewTheme::color(*tint_, ViewTheme::appearanceOf(this), opacity_));
    }

private:
    std::optional<ColorRole> tint_;
    double opacity_;
};

QLabel* wrappingLabel(const QString& name, const QFont& font) {
    auto* label = new WrappedLabel;
    label->setObjectName(name);
    // Qt's default format guesses whether a text is rich text; plain text shows a character such
    // as < as it was written.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return label;
}

QPushButton* dismissButton(const char* accessibleName) {
    auto* button = new QPushButton;
    // Both dismiss buttons carry this object name, so a lookup by name has to start from the
    // banner that holds the button.
    button->setObjectName(QStringLiteral("dismiss"));
    setPlainButtonText(button, qtext(mixerwindow::kDismiss));
    button->setAccessibleName(qtext(accessibleName));
    return button;
}

// Without a text, the banner is hidden and the label keeps its old words. The comparison spares
// the label a rewrite when a sync brings the same text: a warning "A" that is hidden and then
// returns as "A" changes only the bar's visibility.
void setOptionalText(QWidget* banner, QLabel* label, const std::optional<std::string>& text) {
    setBarVisible(banner, text.has_value());
    if (text && label->text() != qtext(*text)) setPlainLabel(label, qtext(*text));
}

}  // namespace

// The presenter is moved into presenter_ before the body runs, so the body must use the member;
// the parameter is empty by then.
MixerContainerView::MixerContainerView(std::unique_ptr<MixerContainerPresenter> presenter, MixerPages::Faces pages,
                                       QWidget* parent)
    : QWidget(parent), presenter_(std::move(presenter)), pages_(pages) {
    setObjectName(QStringLiteral("MixerContainerView"));

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(makeToolbar());
    stack->addWidget(new DividerLine);
    // Read once, while the column is built: a later change of this value would neither add nor
    // remove the banner.
    if (presenter_->faces().noAudioSession) stack->addWidget(new NoAudioSessionBanner(support::kDesktopTexts));
    stack->addWidget(makeLaunchSafetyBanner());
    // Two banners of the same class, one for each report, so both can show at the same time.
    stack->addWidget(new UnreadableWorkingSetBanner(unreadableWorkingSetReport(presenter_->faces().status)));
    stack->addWidget(new UnreadableWorkingSetBanner(unreadableSettingsReport(presenter_->faces().status)));
    stack->addWidget(new PlaybackBanner(presenter_->faces().status.playbackState));
    stack->addWidget(makeDeviceBanner());
    stack->addWidget(makeErrorBanner());
    stack->addWidget(new UndoBar(presenter_->importUndoShelf()));
    stack->addWidget(new UndoBar(presenter_->adaptiveUndoShelf()));
    stack->addWidget(makePanicBar());
    stack->addWidget(makePagePicker());
    // The page takes the height left; where the window is smaller than the page needs (a small
    // screen, large text), the page scrolls and the bars around it stay.
    auto* pageScroll = new QScrollArea;
    pageScroll->setObjectName(QStringLiteral("consoleContent"));
    pageScroll->setFrameShape(QFrame::NoFrame);
    pageScroll->setWidgetResizable(true);
    pageScroll->setFocusPolicy(Qt::NoFocus);
    markFocusPane(pageScroll);
    pageScroll->viewport()->setAutoFillBackground(false);
    auto* pageHolder = new QWidget;
    pageHolder->setObjectName(QStringLiteral("consolePages"));
    pageHolder->setAutoFillBackground(false);
    // The holder gets its layout before setWidget(); Qt needs it there by then for pages added
    // later to appear in the scroll area.
    pageSlot_ = new QVBoxLayout(pageHolder);
    pageSlot_->setContentsMargins(0, 0, 0, 0);
    pageScroll->setWidget(pageHolder);
    // The only entry in this column with a stretch factor, so height left over by the bars goes to
    // the page.
    stack->addWidget(pageScroll, 1);
    stack->addWidget(new DividerLine);
    stack->addWidget(makeStatusBar());

    watch(this, [this] { syncBanners(); }, presenter_->bannersChanged);
    watch(this, [this] { syncPage(); }, presenter_->pageChanged);
    watch(this, [this] { syncStatus(); }, presenter_->statusChanged);
    // This watcher is kept, unlike the other three, because showEvent() has to schedule it again.
    offerWatcher_ = watch(this, [this] { syncOffer(); }, presenter_->offerChanged);

    // The starting state is applied directly. syncOffer() is not among these calls: a widget still
    // being constructed is not visible, so it could not present the sheet, and showEvent()
    // schedules it instead.
    restyle();
    syncBanners();
    syncPage();
    syncStatus();
}

MixerContainerView::~MixerContainerView() = default;

QWidget* MixerContainerView::makeToolbar() {
    auto* toolbar = new Strip(QStringLiteral("toolbar"));
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(10);
    MixerContainerPresenter* presenter = presenter_.get();
    // Whether the profile popover is open is kept in the presenter; the toolbar gets just a getter
    // and a setter for it.
    toolbar_ = new MixerToolbar(presenter_->toolbar(), {[presenter] { return presenter->showingProfilePopover(); },
                                        [presenter](bool showing) { presenter->setShowingProfilePopover(showing); }},
                               support::kToolbarTexts, support::kDesktopTexts);
    row->addWidget(toolbar_);
    return toolbar;
}

QWidget* MixerContainerView::makeLaunchSafetyBanner() {
    launchBanner_ = new Strip(QStringLiteral("launchSafetyBanner"), ColorRole::Red, 0.14);
    auto* row = new QHBoxLayout(launchBanner_);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    launchText_ = wrappingLabel(QStringLiteral("launchSafetyText"), ViewTheme::font(TextStyle::Caption));
    auto* dismiss = dismissButton(mixerwindow::kDismissLaunchWarningName);
    // The click does not hide the banner itself. It goes when a later syncBanners() finds no
    // launch warning in the presenter.
    connect(dismiss, &QPushButton::clicked, this, [this] { presenter_->dismissLaunchWarning(); });
    row->addWidget(new RoleSymbol(QStringLiteral("exclamationmark.triangle.fill"), ColorRole::Red,
                                  symbolSize(TextStyle::Caption)),
                   0, Qt::AlignTop);
    // Top alignment keeps the symbol and the button level with the first line when the warning
    // wraps over several.
    row->addWidget(launchText_, 1, Qt::AlignTop);
    row->addWidget(dismiss, 0, Qt::AlignTop);
    return launchBanner_;
}

QWidget* MixerContainerView::makeDeviceBanner() {
    deviceBanner_ = new Strip(QStringLiteral("deviceBanner"), ColorRole::Orange, 0.12);
    auto* row = new QHBoxLayout(deviceBanner_);
    row->setContentsMargins(12, 6, 12, 6);
    deviceText_ = wrappingLabel(QStringLiteral("deviceBannerText"), ViewTheme::font(TextStyle::Caption));
    auto* dismiss = dismissButton(mixerwindow::kDismissDeviceChangeName);
    connect(dismiss, &QPushButton::clicked, this, [this] { presenter_->dismissDeviceChange(); });
    row->addWidget(
        new RoleSymbol(QStringLiteral("cable.connector.slash"), ColorRole::Orange, symbolSize(TextStyle::Caption)));
    row->addWidget(deviceText_, 1);
    row->addWidget(dismiss);
    return deviceBanner_;
}

QWidget* MixerContainerView::makeErrorBanner() {
    // Gets its source of texts here, so syncBanners() has nothing to do for it.
    errorBanner_ = new ErrorBanner(errorBannerTexts(presenter_->faces().status));
    return errorBanner_;
}

QWidget* MixerContainerView::makePanicBar() {
    panicBar_ = new Strip(QStringLiteral("panicBar"), ColorRole::Red, 0.12);
    auto* row = new QHBoxLayout(panicBar_);
    row->setContentsMargins(12, 6, 12, 6);
    panicText_ = new QLabel;
    panicText_->setObjectName(QStringLiteral("panicText"));
    panicText_->setFont(ViewTheme::font(TextStyle::Headline, FontWeight::Bold));
    // The panic wording is set once, here and on the button below; syncBanners() later changes
    // just the bar's visibility.
    setPlainLabel(panicText_, qtext(presenter_->toolbar().transport().panicTitle()));
    unmute_ = new QPushButton;
    unmute_->setObjectName(QStringLiteral("unmute"));
    setPlainButtonText(unmute_, qtext(presenter_->toolbar().transport().clearPanicText()));
    connect(unmute_, &QPushButton::clicked, this, [this] { presenter_->clearPanic(); });
    row->addWidget(new RoleSymbol(QStringLiteral("exclamationmark.triangle.fill"), ColorRole::Red,
                                  symbolSize(TextStyle::Headline)));
    row->addWidget(panicText_);
    row->addStretch(1);
    row->addWidget(unmute_);
    return panicBar_;
}

QWidget* MixerContainerView::makePagePicker() {
    auto* frame = new Strip(QStringLiteral("pagePickerRow"));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(10, 10, 10, 10);
    picker_ = new SegmentedPicker;
    picker_->setObjectName(QStringLiteral("pagePicker"));
    markWindowFocusEntry(picker_);
    markPageSwitch(picker_);
    picker_->setAccessibleName(qtext(mixerwindow::kPagePickerName));
    picker_->setDesignWidth(kPagePickerWidth);
    // The title is both the segment's text and its tag. syncPage() selects by pageTitle(), which
    // reads the same table, so the two match as long as both come from kPages.
    for (const auto& entry : mixerwindow::kPages) picker_->addSegment(qtext(entry.title), qtext(entry.title));
    connect(picker_, &SegmentedPicker::tagChosen, this, [this](const QVariant& tag) {
        presenter_->choosePage(tag.toString().toStdString());
        // Syncing here switches the page within the click; a later sync for the same change finds
        // the page already shown and stops early. If the presenter kept its old page, this also
        // puts the picker back on it.
        syncPage();
    });
    row->addWidget(picker_, 0, Qt::AlignCenter);
    return frame;
}

QWidget* MixerContainerView::makeStatusBar() {
    auto* bar = new Strip(QStringLiteral("statusBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(12);

    // Symbol, artist, separator and title share one parent, so syncStatus() shows or hides them
    // together and restyle() sets their text role in one place.
    nowPlaying_ = new QWidget;
    nowPlaying_->setObjectName(QStringLiteral("nowPlaying"));
    auto* line = new QHBoxLayout(nowPlaying_);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    artist_ = new ElidedLabel;
    artist_->setObjectName(QStringLiteral("nowPlayingArtist"));
    artist_->setFont(ViewTheme::font(TextStyle::Caption));
    separator_ = new QLabel;
    separator_->setObjectName(QStringLiteral("nowPlayingSeparator"));
    separator_->setFont(ViewTheme::font(TextStyle::Caption));
    setPlainLabel(separator_, qtext(support::kNowPlayingSeparator));
    title_ = new ElidedLabel;
    title_->setObjectName(QStringLiteral("nowPlayingTitle"));
    title_->setFont(ViewTheme::font(TextStyle::Caption, FontWeight::Medium));
    const int note = textStyleMetrics(TextStyle::Caption2).pixelSize;
    line->addWidget(new RoleSymbol(QStringLiteral("music.note"), ColorRole::Secondary, note), 0, Qt::AlignTop);
    line->addWidget(artist_, 0, Qt::AlignTop);
    line->addWidget(separator_, 0, Qt::AlignTop);
    line->addWidget(title_, 0, Qt::AlignTop);

    // A long name gives way rather than widening the window.
    profile_ = new ElidedLabel;
    profile_->setFullTextTip(true);
    profile_->setObjectName(QStringLiteral("activeProfile"));
    profile_->setFont(ViewTheme::font(TextStyle::Caption));
    busCount_ = new QLabel;
    busCount_->setObjectName(QStringLiteral("busCount"));
    busCount_->setFont(ViewTheme::font(TextStyle::Caption));

    row->addWidget(nowPlaying_);
    // Keeps the profile and bus count at the right edge, also while the now-playing part is
    // hidden.
    row->addStretch(1);
    row->addWidget(profile_);
    row->addWidget(busCount_);
    return bar;
}

QWidget* MixerContainerView::makeOfferContent() {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("profileImportOfferContent"));
    content->setMinimumWidth(kOfferWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto* title = new QLabel;
    title->setFont(ViewTheme::font(TextStyle::Headline));
    setPlainLabel(title, qtext(mixerwindow::kImportOfferTitle));
    auto* text = wrappingLabel(QStringLiteral("offerText"), ViewTheme::systemFont());
    setPlainLabel(text, qtext(mixerwindow::kImportOfferText));
    column->addWidget(title, 0, Qt::AlignLeft);
    column->addWidget(text);

    auto* buttons = new QHBoxLayout;
    // The outer lambda may capture by reference because it is called only inside this method. The
    // click handler outlives the method, so it takes its own copy of the action.
    const auto add = [&](const char* label, auto action) {
        auto* button = new QPushButton;
        setPlainButtonText(button, qtext(label));
        connect(button, &QPushButton::clicked, this, [this, action] {
            action();
            // Once the action has made the presenter stop offering, this call closes the sheet. If
            // the offer still stands, the sheet stays open, since syncOffer() does not present a
            // second one.
            syncOffer();
        });
        buttons->addWidget(button);
    };
    add(mixerwindow::kImportOfferImport, [this] { presenter_->importProfiles(); });
    add(mixerwindow::kImportOfferNotNow, [this] { presenter_->declineImportForNow(); });
    add(mixerwindow::kImportOfferNever, [this] { presenter_->neverOfferImport(); });
    buttons->addStretch(1);
    column->addLayout(buttons);
    return content;
}

// Covers the launch, device and panic bars; the remaining banners are handed their texts or
// readings when they are constructed.
void MixerContainerView::syncBanners() {
    const MixerContainerPresenter::Banners banners = presenter_->banners();
    setOptionalText(launchBanner_, launchText_, banners.launchWarning);
    setOptionalText(deviceBanner_, deviceText_, banners.deviceChange);
    setBarVisible(panicBar_, banners.panic);
}

void MixerContainerView::syncPage() {
    const mixerwindow::MixerPage page = presenter_->page();
    // Set before the early return below, so the picker is corrected even when the page itself
    // stays the same.
    picker_->setSelectedTag(qtext(mixerwindow::pageTitle(page)));
    // page_ is tested too because the first call has no page yet, and currentPage_ alone could not
    // tell that a page must still be made.
    if (page_ && page == currentPage_) return;
    // The page replaced goes with its redraws and ticker registrations.
    if (page_) {
        // deleteLater() destroys the old page only once control is back in the event loop, so code
        // still running in it can finish. Until then it would share the slot with the new page,
        // hence it is hidden and taken out of the layout first. Going from Mixer to EQ, the Mixer
        // page vanishes at once, the EQ page takes its place, and the Mixer object is destroyed
        // afterwards.
        page_->hide();
        pageSlot_->removeWidget(page_);
        page_->setObjectName(QString());  // a lookup by name finds only the page shown
        page_->deleteLater();
    }
    currentPage_ = page;
    page_ = MixerPages::make(page, pages_);
    page_->setObjectName(QStringLiteral("consolePage"));
    page_->setProperty("consolePage", qtext(mixerwindow::pageTitle(page)));
    pageSlot_->addWidget(page_);
}

void MixerContainerView::syncStatus() {
    const MixerContainerPresenter::StatusLine status = presenter_->statusLine();
    // With nothing playing, the whole group is hidden and its labels keep their last texts, which
    // are replaced before the group's next use.
    nowPlaying_->setVisible(status.nowPlaying.has_value());
    if (status.nowPlaying) {
        const support::NowPlayingLine& line = *status.nowPlaying;
        artist_->setFullText(qtext(line.artist));
        // The title gives way first: the artist keeps its whole name, up to a limit.
        artist_->setMinimumWidth(std::min(artist_->sizeHint().width(), kArtistKeptWidth));
        separator_->setVisible(line.separator);
        title_->setFullText(qtext(line.title));
    }
    profile_->setVisible(status.profile.has_value());
    if (status.profile) {
        profile_->setFullText(qtext(*status.profile));
        // The text is set first so that the hint measures the new name. Taking the smaller value
        // keeps a short name from reserving spare room: were the limit 150, a name 60 wide would
        // get a minimum of 60, while one 400 wide would get 150 and be elided when the row is
        // tight.
        profile_->setMinimumWidth(std::min(profile_->sizeHint().width(), kProfileKeptWidth));
    }
    setPlainLabel(busCount_, qtext(status.busCount));
}

// Brings the sheet in line with the presenter, and can be called repeatedly: an offer that is gone
// closes an open sheet, an offer already on screen is left alone, and a new one is presented if
// the window is visible.
void MixerContainerView::syncOffer() {
    const bool offered = presenter_->offersProfileImport();
    if (!offered) {
        // offer_ is not cleared here; the sheet's closing callback below does that and tells the
        // presenter.
        if (offer_) offer_->reject();
        return;
    }
    // The offer waits for the window: a sheet needs a window on screen to belong to.
    if (offer_ || !isVisible()) return;
    // The callback may run after this view has been destroyed. The guarded pointer is null by
    // then, so the callback returns without touching members.
    QPointer<MixerContainerView> self(this);
    offer_ = presentSheet(this, makeOfferContent(), SheetOptions{}, [self](int) {
        if (!self) return;
        // Cleared before the presenter is told, so that a syncOffer() reached from offerClosed()
        // does not reject a sheet that has already finished.
        self->offer_ = nullptr;
        // Closed any other way (Escape, the window's close button): the offer is declined for now.
        self->presenter_->offerClosed();
    });
    offer_->setObjectName(QStringLiteral("profileImportOffer"));
    offer_->setWindowTitle(qtext(mixerwindow::kImportOfferTitle));
}

// Applies the colours that are stored in palettes and a style sheet and so do not follow a new
// appearance by themselves. It must set palettes on child widgets only: changing this widget's own
// palette would send another PaletteChange and lead back here.
void MixerContainerView::restyle() {
    if (unmute_ == nullptr) return;  // not built yet
    const Appearance appearance = ViewTheme::appearanceOf(this);
    setPaletteTextRole(launchText_, ColorRole::Red, appearance);
    setPaletteTextRole(panicText_, ColorRole::Red, appearance);
    setPaletteTextRole(nowPlaying_, ColorRole::Secondary, appearance);
    setPaletteTextRole(profile_, ColorRole::Tertiary, appearance);
    setPaletteTextRole(busCount_, ColorRole::Tertiary, appearance);
    unmute_->setStyleSheet(prominentButtonStyle(ViewTheme::color(ColorRole::Red, appearance)));
}

void MixerContainerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Painted beneath all the child widgets, so it shows wherever they leave their background
    // unpainted, as an untinted strip does.
    painter.fillRect(rect(), ConsoleStyle::backgroundColor(this));
}

void MixerContainerView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle();
}

void MixerContainerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // An offer that arrived while the window was hidden made syncOffer() return without presenting
    // it, and offerChanged need not fire again. Scheduling the watcher on each show gives such an
    // offer another chance.
    offerWatcher_->schedule();
}

}  // namespace veltro
