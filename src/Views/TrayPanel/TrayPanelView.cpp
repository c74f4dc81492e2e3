/*
 * Builds the tray panel once as a vertical stack, then keeps it in step with the presenter. Each
 * change runs refresh(), which takes one state snapshot and sets texts, visibility, bus rows, the
 * profile picker and the tab order from it. Controls work the other way: they call the presenter
 * or its transport and leave the display to refresh(). The make methods must all have run before
 * the first refresh(), since it touches the widgets they store. Colours fixed into icons and style
 * sheets are renewed separately when the palette changes.
 */
#include "Views/TrayPanel/TrayPanelView.hpp"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>

#include "Platform/Desktop/UrlOpener.hpp"
#include "Views/Widgets/Kit/ElidedLabel.hpp"
#include "Views/TrayPanel/Core/TrayPanelPresenter.hpp"
#include "Views/TrayPanel/LiveSpectrumView.hpp"
#include "Views/TrayPanel/OutputBusRow.hpp"
#include "Views/Widgets/Controls/ProgramMuteNote.hpp"
#include "Views/TrayPanel/ProfilePicker.hpp"
#include "Views/TrayPanel/StatusBadge.hpp"
#include "Views/TrayPanel/SymbolButton.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/Widgets/Kit/SteppedSlider.hpp"
#include "Views/Widgets/Kit/SymbolIcon.hpp"
#include "Views/Widgets/Kit/TintedPanel.hpp"
#include "Views/Widgets/Kit/WidgetMapping.hpp"
#include "Views/Support/Core/TransportActionsPresenter.hpp"
#include "Views/Widgets/Controls/UnreadableWorkingSetBanner.hpp"
#include "Views/Widgets/Controls/UnsavedChangesQuestion.hpp"
#include "Views/Support/Core/DesktopTexts.hpp"
#include "Views/Support/Core/Shortcuts.hpp"
#include "Views/Support/Core/ToolbarTexts.hpp"
#include "Views/Support/InPlaceUpdate.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ShellActions.hpp"
#include "Views/Support/ViewServices.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/WidgetHelpers.hpp"
#include "Views/Support/KeptRoom.hpp"

namespace veltro {

namespace {

constexpr int kMasterSymbolSize = 16;
constexpr int kButtonIconSize = 12;
constexpr double kBadgeCornerRadius = 3.0;

// Black bold caption text on an orange rounded rectangle.
class BypassBadge final : public QLabel {
public:
    BypassBadge() {
        setObjectName(QStringLiteral("bypassBadge"));
        setFont(ViewTheme::font(TextStyle::Caption, FontWeight::Bold));
        setTextFormat(Qt::PlainText);
        setContentsMargins(6, 2, 6, 2);
        setAlignment(Qt::AlignCenter);
        // The painted shape fills the whole widget, so a stretched label would mean a stretched
        // badge.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setPlainLabel(this, qtext(traypanel::kBypassBadge));
    }

protected:
    // Replaces the label's own painting. The text is drawn inside contentsRect(), so the margins
    // of 6 and 2 set in the constructor keep it off the rounded edge.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Appearance appearance = ViewTheme::appearanceOf(this);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kBadgeCornerRadius, kBadgeCornerRadius);
        painter.fillPath(shape, ViewTheme::color(ColorRole::Orange, appearance));
        painter.setPen(ViewTheme::color(ColorRole::Black, appearance));
        painter.drawText(contentsRect(), Qt::AlignCenter, QLabel::text());
    }
};

// A negative spacing keeps the style's own value, while 0 really means none. The margins are
// always set, so leaving them out gives zero and not the style's default.
QHBoxLayout* hbox(QWidget* owner, int spacing = -1, QMargins margins = {}) {
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(margins);
    if (spacing >= 0) layout->setSpacing(spacing);
    return layout;
}

// A notice's row on its tinted panel: the warning symbol in the notice's colour, then what the
// caller adds.
QHBoxLayout* noticeRow(QWidget* panel, ColorRole role, TextStyle symbolStyle) {
    // The symbol takes no stretch; callers add their text with stretch 1, which puts whatever
    // follows it at the right edge.
    auto* row = hbox(panel, 6, QMargins(12, 6, 12, 6));
    row->addWidget(new RoleSymbol(QStringLiteral("exclamationmark.triangle.fill"), role, symbolSize(symbolStyle)), 0,
                   Qt::AlignVCenter);
    return row;
}

// A flat button: the style draws no bezel, so no focus frame either; it rings itself.
class FlatButton final : public QPushButton {
protected:
    void paintEvent(QPaintEvent* event) override {
        // The base class paints first so that the ring lies on top of the button's text.
        QPushButton::paintEvent(event);
        if (!showsFocusRing(this)) return;
        QPainter painter(this);
        paintFocusRing(painter, QRectF(rect()).adjusted(1.0, 1.0, -1.0, -1.0), 4.0, this);
    }
};

// The button comes back without a parent: the caller must add it to a layout, which hands it to
// the widget that owns the layout. Connecting the click is also left to the caller.
QPushButton* button(const QString& name, const QString& title, bool flat) {
    auto* b = flat ? new FlatButton : new QPushButton;
    b->setObjectName(name);
    b->setFocusPolicy(Qt::StrongFocus);
    // In a dialog an auto-default button could be pressed by Enter while the focus is elsewhere.
    b->setAutoDefault(false);
    b->setFlat(flat);
    setPlainButtonText(b, title);
    return b;
}

}  // namespace


// The presenter is moved into its member first, because the make methods called below already read
// texts and state from it. The stack's order here is the order on screen, and sections() repeats
// it by hand, so a section added to one must be added to the other.
TrayPanelView::TrayPanelView(TrayPanelParts parts, ShellActions* shell, const support::DesktopTexts& texts,
                             QWidget* parent)
    : QWidget(parent),
      texts_(texts),
      presenter_(std::move(parts.presenter)),
      meters_(parts.meters),
      rowMeters_(parts.rowMeters),
      shell_(shell) {
    setObjectName(QStringLiteral("TrayPanelView"));
    // The panel itself holds the focus until Tab moves it to a control: Space then starts or stops.
    setFocusPolicy(Qt::ClickFocus);
    setAccessibleName(qtext(traypanel::kTitle));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    // Only the width is fixed here; event() sets the height from the content.
    setFixedWidth(traypanel::kPanelWidth);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(makeHeader());
    stack->addWidget(new DividerLine);
    // Asked once, during building: the banner exists for the panel's whole life or not at all.
    // That is why sections() tests its pointer while it asks the other banners whether they show.
    if (presenter_->noAudioSession()) {
        // The devices offered are not real: said for as long as the program runs.
        noAudioSessionBanner_ = new TintedPanel(ColorRole::Yellow, 0.1);
        noAudioSessionBanner_->setObjectName(QStringLiteral("noAudioSessionBanner"));
        auto* row = noticeRow(noAudioSessionBanner_, ColorRole::Yellow, TextStyle::Caption);
        auto* text = namedPlainLabel(QStringLiteral("bannerText"), ViewTheme::font(TextStyle::Caption));
        setPlainLabel(text, qtext(texts_.noAudioSessionBanner));
        row->addWidget(text, 1, Qt::AlignVCenter);
        stack->addWidget(noAudioSessionBanner_);
        stack->addWidget(new DividerLine);
    }
    // refresh() sets the visibility of the divider that follows, not of this banner, which is
    // handed the value and the dismissal directly. The settings banner below works the same way.
    workingSetBanner_ = new UnreadableWorkingSetBanner(
        {presenter_->unreadableWorkingSet(), [this] { presenter_->dismissUnreadableWorkingSet(); }});
    stack->addWidget(workingSetBanner_);
    stack->addWidget(workingSetDivider_ = new DividerLine);
    settingsBanner_ = new UnreadableWorkingSetBanner({presenter_->unreadableSettings(),
                                                      [this] { presenter_->dismissUnreadableSettings(); },
                                                      UnreadableWorkingSetBanner::kSettingsTitle, "unreadableSettings"});
    stack->addWidget(settingsBanner_);
    stack->addWidget(settingsDivider_ = new DividerLine);
    // makeBanner() writes the message label into stallText_, which stays empty until refresh()
    // fills it.
    stallBanner_ = makeBanner(&stallText_, qtext(traypanel::kDismissFromStallName));
    stallBanner_->setObjectName(QStringLiteral("stallBanner"));
    stack->addWidget(stallBanner_);
    stack->addWidget(stallDivider_ = new DividerLine);
    errorBanner_ = makeBanner(&errorText_, qtext(traypanel::kDismissErrorName));
    errorBanner_->setObjectName(QStringLiteral("errorBanner"));
    stack->addWidget(errorBanner_);
    stack->addWidget(errorDivider_ = new DividerLine);
    stack->addWidget(makePanicBar());
    stack->addWidget(panicDivider_ = new DividerLine);
    stack->addWidget(makeMaster());
    stack->addWidget(new DividerLine);

    // Strip and divider are separate widgets in the stack, so refresh() has to show and hide both;
    // otherwise a stopped panel would show two lines in a row.
    spectrumBox_ = new QWidget;
    spectrumBox_->setObjectName(QStringLiteral("spectrumStrip"));
    auto* spectrumLayout = new QVBoxLayout(spectrumBox_);
    spectrumLayout->setContentsMargins(12, 4, 12, 4);
    spectrum_ = new LiveSpectrumView(parts.rowMeters.status, meters_, true);
    spectrum_->setObjectName(QStringLiteral("spectrumStripView"));
    spectrum_->setFixedHeight(traypanel::kSpectrumHeight);
    spectrumLayout->addWidget(spectrum_);
    stack->addWidget(spectrumBox_);
    stack->addWidget(spectrumDivider_ = new DividerLine);

    // This label and the row holder below take turns: refreshRows() shows the one or the other,
    // depending on whether there are bus ids.
    noBuses_ = namedPlainLabel(QStringLiteral("noBuses"), ViewTheme::font(TextStyle::Caption));
    noBuses_->setAlignment(Qt::AlignCenter);
    noBuses_->setContentsMargins(0, 16, 0, 16);
    setPlainLabel(noBuses_, qtext(traypanel::kNoBuses));
    stack->addWidget(noBuses_);
    auto* rowsHolder = new QWidget;
    rowsHolder->setObjectName(QStringLiteral("busRows"));
    rowsLayout_ = new QVBoxLayout(rowsHolder);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    // Rows are keyed by bus id. refreshRows() hands over the wanted ids, and makeRow() builds the
    // row for an id.
    rows_ = std::make_unique<RowReconciler<Uuid>>(rowsLayout_, [this](const Uuid& id) { return makeRow(id); });
    stack->addWidget(rowsHolder);
    stack->addWidget(new DividerLine);

    webConsole_ = button(QStringLiteral("openWebConsole"), qtext(traypanel::kOpenWebConsole), false);
    connect(webConsole_, &QPushButton::clicked, this, [this] {
        // Nothing is reported either way, as for any link the desktop opens.
        const std::string address = presenter_->webConsoleAddress();
        // An empty address means there is nothing to open, and the click does nothing.
        if (!address.empty()) static_cast<void>(ViewServices::current().urlOpener->open(address));
    });
    // The Operator window beside it: the footer's row has no room left.
    operator_ = button(QStringLiteral("operator"), qtext(traypanel::kOperator), false);
    connect(operator_, &QPushButton::clicked, this, [this] { leaveFor([this] { presenter_->showOperatorWindow(); }); });
    auto* links = new QWidget;
    links->setObjectName(QStringLiteral("links"));
    auto* linksRow = hbox(links, 8, QMargins());
    linksRow->addWidget(webConsole_, 0, Qt::AlignVCenter);
    linksRow->addWidget(operator_, 0, Qt::AlignVCenter);
    stack->addWidget(links, 0, Qt::AlignHCenter);
    stack->addWidget(makeFooter());

    startStopKey_ = new QShortcut(QKeySequence(QString::fromLatin1(support::kPanelStartStop)), this);
    // Window context makes the key work wherever the focus is in this window, so updateSpaceKey()
    // has to switch it off while a control of the panel has the focus.
    startStopKey_->setContext(Qt::WindowShortcut);
    startStopKey_->setObjectName(QStringLiteral("startStopShortcut"));
    markWindowWideAction(startStopKey_);
    connect(startStopKey_, &QShortcut::activated, this, [this] { presenter_->transport().toggleProcessing(); });
    // A control that shows the focus takes Space itself.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this] { updateSpaceKey(); });
    // Ctrl+Q is the "Quit" button, as in the windows.
    auto* quitKey = new QShortcut(QKeySequence(QString::fromLatin1(support::kQuit)), this);
    quitKey->setContext(Qt::WindowShortcut);
    quitKey->setObjectName(QStringLiteral("quitShortcut"));
    markWindowWideAction(quitKey);
    // Clicking the button instead of quitting directly keeps one way out, which stops the
    // transport first. quit_ must exist by now, so this comes after makeFooter().
    connect(quitKey, &QShortcut::activated, quit_, &QPushButton::click);

    watch(this, [this] { refresh(); }, presenter_->changed);
    // Being told of changes does not fill the panel: until this first call the labels have no
    // state and the notices are not yet hidden.
    refresh();
}

// The focus moves while the children go: no longer followed by then.
TrayPanelView::~TrayPanelView() {
    // Child widgets are deleted in the base destructor, when this class's members are already
    // gone. A focus change at that moment would otherwise run updateSpaceKey() on them.
    disconnect(focusWatch_);
    // The picker may lose the focus while it is being deleted, and its callback would then call
    // refreshPicker() on a panel already half destroyed.
    picker_->forgetCallbacks();
}

QWidget* TrayPanelView::makeHeader() {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("header"));
    auto* row = hbox(header, -1, QMargins(12, 10, 12, 4));
    auto* title = namedPlainLabel(QStringLiteral("title"), ViewTheme::font(TextStyle::Headline));
    setPlainLabel(title, qtext(traypanel::kTitle));
    row->addWidget(title, 0, Qt::AlignVCenter);
    // The stretch holds the title at the left and both badges at the right, so hiding the bypass
    // badge does not move the status.
    row->addStretch(1);
    bypassBadge_ = new BypassBadge;
    row->addWidget(bypassBadge_, 0, Qt::AlignVCenter);
    status_ = new StatusBadge;
    row->addWidget(status_, 0, Qt::AlignVCenter);
    return header;
}

// Builds a notice with a wrapped message and a dismiss button. The label goes out through
// `textOut` so that refresh() can set it later. The object names inside are the same for each
// banner built here, so a search by name has to start from the banner and not from the panel.
QWidget* TrayPanelView::makeBanner(QLabel** textOut, const QString& dismissName) {
    auto* banner = new TintedPanel(ColorRole::Yellow, 0.1);
    auto* row = noticeRow(banner, ColorRole::Yellow, TextStyle::Caption);
    auto* message = namedWrappedLabel(QStringLiteral("bannerText"), ViewTheme::font(TextStyle::Caption));
    // Wrapped whole: the end of a message says the way out (which port to free, what to check).
    message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    *textOut = message;
    // The message takes all the width that is left and wraps within it, growing the panel in
    // height instead of pushing the dismiss button out.
    row->addWidget(message, 1, Qt::AlignVCenter);
    auto* dismiss = new SymbolButton(QStringLiteral("xmark"), ColorRole::Primary, symbolSize(TextStyle::Caption2) - 4);
    dismiss->setObjectName(QStringLiteral("dismiss"));
    dismiss->setAccessibleName(dismissName);
    // Either banner's button clears the error: the stall banner stays while a bus is stalled.
    connect(dismiss, &QAbstractButton::clicked, this, [this] { presenter_->dismissError(); });
    row->addWidget(dismiss, 0, Qt::AlignVCenter);
    return banner;
}

// Title and button text are read from the transport once, here; refresh() changes only whether the
// bar shows.
QWidget* TrayPanelView::makePanicBar() {
    panicBar_ = new TintedPanel(ColorRole::Red, 0.12);
    panicBar_->setObjectName(QStringLiteral("panicBar"));
    auto* row = noticeRow(panicBar_, ColorRole::Red, TextStyle::Subheadline);
    TransportActionsPresenter& transport = presenter_->transport();
    panicText_ = namedWrappedLabel(QStringLiteral("panicText"), ViewTheme::font(TextStyle::Subheadline, FontWeight::Bold));
    setPlainLabel(panicText_, qtext(transport.panicTitle()));
    row->addWidget(panicText_, 1, Qt::AlignVCenter);
    // Named as the mixer window's: it gives the sound back.
    clearPanic_ = button(QStringLiteral("unmute"), qtext(transport.clearPanicText()), false);
    connect(clearPanic_, &QPushButton::clicked, this, [this] { presenter_->transport().clearPanic(); });
    row->addWidget(clearPanic_, 0, Qt::AlignVCenter);
    // Must come after both the text and the button exist, since restyle() colours the two of them.
    restyle();
    return panicBar_;
}

// The red is resolved to a fixed colour and written into a palette and a style sheet, neither of
// which follows a change of appearance. So it runs once on building and again from changeEvent().
void TrayPanelView::restyle() {
    if (clearPanic_ == nullptr) return;  // not built yet
    const Appearance appearance = ViewTheme::appearanceOf(this);
    setPaletteTextRole(panicText_, ColorRole::Red, appearance);
    clearPanic_->setStyleSheet(prominentButtonStyle(ViewTheme::color(ColorRole::Red, appearance)));
}

QWidget* TrayPanelView::makeMaster() {
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("master"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(4);

    auto* top = new QHBoxLayout;
    auto* title = namedPlainLabel(QStringLiteral("masterTitle"), ViewTheme::font(TextStyle::Subheadline, FontWeight::Medium));
    setPlainLabel(title, qtext(traypanel::kMaster));
    top->addWidget(title, 0, Qt::AlignVCenter);
    top->addStretch(1);
    profileName_ = namedPlainLabel(QStringLiteral("activeProfile"), ViewTheme::font(TextStyle::Caption));
    top->addWidget(profileName_, 0, Qt::AlignVCenter);
    masterLevel_ = namedPlainLabel(QStringLiteral("masterLevel"), ViewTheme::font(TextStyle::Caption));
    top->addWidget(masterLevel_, 0, Qt::AlignVCenter);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    // Symbol and colour are only a start: refresh() swaps in the crossed-out red speaker while the
    // master is muted.
    masterMute_ = new SymbolButton(QStringLiteral("speaker.wave.2.fill"), ColorRole::Primary, kMasterSymbolSize);
    masterMute_->setObjectName(QStringLiteral("masterMute"));
    markSilencingAction(masterMute_);
    masterMute_->setAccessibleName(qtext(support::kToolbarTexts.masterMuteName));
    connect(masterMute_, &QAbstractButton::clicked, this, [this] { presenter_->transport().toggleMasterMute(); });
    bottom->addWidget(masterMute_, 0, Qt::AlignVCenter);
    masterSlider_ = trayVolumeSlider(QStringLiteral("masterSlider"));
    masterSlider_->setAccessibleName(qtext(support::kToolbarTexts.masterVolumeName));
    // Carries the user's choice to the presenter. The way back is setModelValue() in refresh(),
    // which puts the slider on the volume the state reports.
    connect(masterSlider_, &SteppedSlider::valueChosen, this, [this](double raw) { presenter_->setMasterVolume(raw); });
    bottom->addWidget(masterSlider_, 1, Qt::AlignVCenter);

    column->addLayout(top);
    column->addLayout(bottom);
    return section;
}

// Stacks three parts: the playing title, the unsaved-changes question and the row of controls. It
// stores the buttons that the constructor's shortcuts, chainControls() and refreshIcons() use
// afterwards.
QWidget* TrayPanelView::makeFooter() {
    auto* footer = new QWidget;
    footer->setObjectName(QStringLiteral("footer"));
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    nowPlaying_ = new QWidget;
    nowPlaying_->setObjectName(QStringLiteral("nowPlaying"));
    auto* line = hbox(nowPlaying_, 4, QMargins(12, 0, 12, 0));
    line->addWidget(new RoleSymbol(QStringLiteral("music.note"), ColorRole::Primary, symbolSize(TextStyle::Caption2)), 0,
                    Qt::AlignVCenter);
    auto* artist = new ElidedLabel;
    artist->setObjectName(QStringLiteral("nowPlayingArtist"));
    artist->setFont(ViewTheme::font(TextStyle::Caption));
    // Must stay an ElidedLabel: refresh() casts it back without a check to set the full text. The
    // same goes for title_.
    artist_ = artist;
    separator_ = namedPlainLabel(QStringLiteral("nowPlayingSeparator"), ViewTheme::font(TextStyle::Caption));
    setPlainLabel(separator_, qtext(support::kNowPlayingSeparator));
    auto* title = new ElidedLabel;
    title->setObjectName(QStringLiteral("nowPlayingTitle"));
    title->setFont(ViewTheme::font(TextStyle::Caption, FontWeight::Medium));
    title_ = title;
    line->addWidget(artist_, 0, Qt::AlignVCenter);
    line->addWidget(separator_, 0, Qt::AlignVCenter);
    line->addWidget(title_, 0, Qt::AlignVCenter);
    line->addStretch(1);
    column->addWidget(nowPlaying_);
    // The callback uses picker_, which is built further down, so it must not run before this
    // method has finished. It puts the picker back on the presenter's selection and then gives it
    // the focus.
    question_ = new UnsavedChangesQuestion(presenter_->profileSwitch(), [this] {
        refreshPicker();
        picker_->setFocus(Qt::OtherFocusReason);
    });
    column->addWidget(question_);

    auto* controls = new QWidget;
    controls->setObjectName(QStringLiteral("controlRow"));
    auto* row = hbox(controls, 8, QMargins(12, 8, 12, 8));
    startStop_ = button(QStringLiteral("startStop"), qtext(support::kToolbarTexts.start), false);
    startStop_->setFont(ViewTheme::font(TextStyle::Subheadline));
    markWindowWideAction(startStop_);
    startStop_->setIconSize(QSize(kButtonIconSize, kButtonIconSize));
    connect(startStop_, &QPushButton::clicked, this, [this] { presenter_->transport().toggleProcessing(); });
    row->addWidget(startStop_, 0, Qt::AlignVCenter);
    compare_ = button(QStringLiteral("compare"), qtext(support::kToolbarTexts.eqOn), false);
    compare_->setFont(ViewTheme::font(TextStyle::Subheadline, FontWeight::Medium));
    setPlainToolTip(compare_, qtext(traypanel::kCompareHelp));
    connect(compare_, &QPushButton::clicked, this, [this] { presenter_->transport().toggleABCompare(); });
    row->addWidget(compare_, 0, Qt::AlignVCenter);
    // Both moments need the same work: before the list opens the items must be current, and after
    // the focus leaves, a selection that was only browsed must return to the presenter's.
    picker_ = new ProfilePicker([this] { refreshPicker(); }, [this] { refreshPicker(); });
    picker_->setObjectName(QStringLiteral("profilePicker"));
    picker_->setAccessibleName(qtext(traypanel::kProfilePickerName));
    picker_->setFont(ViewTheme::font(TextStyle::Subheadline));
    setPlainToolTip(picker_, qtext(traypanel::kSwitchProfileHelp));
    // Connected to activated() and not to currentIndexChanged(): the index also moves while the
    // user browses with keys and when refreshPicker() sets it, and neither may switch the profile.
    connect(picker_, &QComboBox::activated, this, [this](int index) { choose(index); });
    row->addWidget(picker_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    mixer_ = button(QStringLiteral("mixer"), qtext(traypanel::kMixer), true);
    // The shell is looked up at the click, not captured while building, so a panel made without
    // its own shell uses the services in force at that time.
    connect(mixer_, &QPushButton::clicked, this, [this] { leaveFor([this] { shell().showMixerWindow(); }); });
    row->addWidget(mixer_, 0, Qt::AlignVCenter);
    quit_ = button(QStringLiteral("quit"), qtext(traypanel::kQuit), true);
    markWindowWideAction(quit_);
    connect(quit_, &QPushButton::clicked, this, [this] {
        // The stop has to come before the request to quit, while the presenter and its transport
        // are still there to carry it out.
        presenter_->transport().stopBeforeQuit();
        shell().quitApplication();
    });
    row->addWidget(quit_, 0, Qt::AlignVCenter);
    column->addWidget(controls);
    return footer;
}

// Returns null when the presenter no longer knows the id. The callbacks capture the id by value,
// because they live as long as the row and the reference does not. They name the bus by id, so
// they stay right when buses are reordered or their settings change.
QWidget* TrayPanelView::makeRow(const Uuid& id) {
    const std::optional<OutputBusConfig> bus = presenter_->bus(id);
    if (!bus) return nullptr;
    return new OutputBusRow(
        rowMeters_, *bus, presenter_->isWaiting(id), [this, id](float db) { presenter_->setBusVolume(id, db); },
        [this, id] { presenter_->toggleBusMute(id); }, [this, id] { presenter_->unmuteProgramMute(id); });
}

// The panel closes before the window it opens comes forward: an open popup keeps the activation
// to itself and hands it back to the window that had it before.
void TrayPanelView::leaveFor(const std::function<void()>& bringForward) {
    QWidget* top = window();
    // Hides only a visible popup that holds the panel. A panel that is its own window, or sits in
    // an ordinary one, stays open and the action simply runs.
    if (top != this && top->windowType() == Qt::Popup && top->isVisible()) top->hide();
    bringForward();
}

// A shell given to the constructor wins; otherwise the current services supply one, read anew at
// each call.
ShellActions& TrayPanelView::shell() const { return shell_ != nullptr ? *shell_ : *ViewServices::current().shell; }

// Works from one snapshot, so a notice, its divider and its text agree with each other. It runs on
// each change from the presenter, which is why most texts go through setters that skip an
// unchanged value.
void TrayPanelView::refresh() {
    const TrayPanelState shown = presenter_->state();
    setBarVisible(stallBanner_, shown.stalled);
    // What processing waits for or which output stalled; the general word while the state says nothing more.
    setPlainLabelIfChanged(stallText_, qtext(shown.playback.banner ? std::string(shown.playback.title) + ": " + shown.playback.reason
                                                                   : std::string(traypanel::kStallBanner)));
    setBarVisible(stallDivider_, shown.stalled);
    setBarVisible(workingSetDivider_, shown.workingSetUnreadable);
    setBarVisible(settingsDivider_, shown.settingsUnreadable);
    setBarVisible(errorBanner_, shown.error.has_value());
    setBarVisible(errorDivider_, shown.error.has_value());
    // Without an error the label keeps its last text, out of sight in the hidden banner.
    if (shown.error) setPlainLabelIfChanged(errorText_, qtext(*shown.error));
    setBarVisible(panicBar_, shown.panic);
    setBarVisible(panicDivider_, shown.panic);

    bypassBadge_->setVisible(shown.comparing);
    status_->setPlayback(shown.processing, shown.playback);

    profileName_->setVisible(shown.profileText.has_value());
    if (shown.profileText) {
        setPlainLabelIfChanged(profileName_, qtext(*shown.profileText));
        if (!shown.profileHelp.empty())
            setPlainToolTip(profileName_, qtext(shown.profileHelp));
        else
            setPlainToolTip(profileName_, QString());
    }
    setPlainLabelIfChanged(masterLevel_, qtext(shown.masterLevel));
    masterMute_->setSymbol(shown.masterMuted ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.2.fill"),
                           shown.masterMuted ? ColorRole::Red : ColorRole::Primary);
    masterSlider_->setModelValue(shown.masterVolumeDb);

    spectrumBox_->setVisible(shown.processing);
    spectrumDivider_->setVisible(shown.processing);
    refreshRows(shown);

    nowPlaying_->setVisible(shown.nowPlaying.has_value());
    if (shown.nowPlaying) {
        static_cast<ElidedLabel*>(artist_)->setFullText(qtext(shown.nowPlaying->artist));
        separator_->setVisible(shown.nowPlaying->separator);
        static_cast<ElidedLabel*>(title_)->setFullText(qtext(shown.nowPlaying->title));
    }

    // One string carries both facts: empty means the console can be opened, and anything else is
    // the reason it cannot. Setting it as the tooltip in either case also clears an old reason
    // once the console is available again.
    webConsole_->setEnabled(shown.consoleUnavailable.empty());
    setPlainToolTip(webConsole_, qtext(shown.consoleUnavailable));

    setPlainButtonText(startStop_, qtext(shown.startStop));
    compare_->setVisible(shown.processing);
    setPlainButtonText(compare_, qtext(shown.compare));
    refreshIcons();
    refreshPicker();
    // Comes last because refreshRows() may have added, removed or moved rows, and the tab order
    // has to be built from the rows as they now stand.
    chainControls();
}

void TrayPanelView::refreshRows(const TrayPanelState& shown) {
    noBuses_->setVisible(shown.busIds.empty());
    rowsLayout_->parentWidget()->setVisible(!shown.busIds.empty());
    // Has to run before the loop: it brings the rows in line with the ids, and only then can row()
    // find the widget for a new bus.
    rows_->reconcile(shown.busIds);
    for (const TrayPanelState::Row& shownRow : shown.rows) {
        auto* r = row(shownRow.config.id);
        // makeRow() gives no widget for a bus the presenter could not find, so such an id is
        // passed over.
        if (r == nullptr) continue;
        r->setConfig(shownRow.config, shownRow.waiting, shownRow.programMute);
        r->setDividerVisible(shownRow.divider);
    }
}

// Brings the picker to the presenter's items and selection. It serves the refresh, the opening of
// the list, a selection left unchosen and the end of a choice, so it must be free to run at any of
// these without choosing a profile itself.
void TrayPanelView::refreshPicker() {
    const bool itemsChanged = presenter_->refreshPickerItems();
    picker_->setVisible(presenter_->offersProfiles());
    // The list is rebuilt only when the items differ. Clearing and filling a combo box moves its
    // current index, the first item added to an empty one becoming current, so the selection is
    // compared and set after this step.
    if (itemsChanged) {
        applyFromModel(picker_, [this](QComboBox* box) {
            box->clear();
            for (const traypanel::PickerItem& item : presenter_->pickerItems()) box->addItem(qtext(item.text), qtext(item.tag));
        });
    }
    const std::optional<std::size_t> selected = presenter_->pickerSelection();
    // -1 is the combo box's value for no selection: the picker then shows none of its items as
    // current.
    const int index = selected ? static_cast<int>(*selected) : -1;
    if (picker_->currentIndex() != index) applyFromModel(picker_, [index](QComboBox* box) { box->setCurrentIndex(index); });
}

// Takes the index the picker reported. A negative one reaches no presenter call, and the question
// is refreshed only when the presenter's choose() returns true.
void TrayPanelView::choose(int index) {
    if (index >= 0 && presenter_->choose(static_cast<std::size_t>(index))) question_->refresh();
    // The picker shows the controller's profile, whatever was chosen.
    refreshPicker();
}

void TrayPanelView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system, such as a restored window, and leaves the
    // focus alone. Otherwise the panel takes the focus if no control had it or if the one that did
    // is now hidden, for instance the button of a dismissed banner. Space then starts or stops
    // again.
    if (!event->spontaneous() && (focusWidget() == nullptr || !focusWidget()->isVisible())) setFocus(Qt::OtherFocusReason);
}

// The key is on when nothing has the focus, when the panel itself has it, or when a widget outside
// the panel does. With the focus on the mute button, say, the shortcut is off and Space presses
// that button; left on, it would take the key and start or stop processing instead.
void TrayPanelView::updateSpaceKey() {
    const QWidget* focus = QApplication::focusWidget();
    startStopKey_->setEnabled(focus == nullptr || focus == this || !isAncestorOf(focus));
}

// Every control in reading order: banners, master, bus rows, the question, the links, the footer.
void TrayPanelView::chainControls() {
    // Buttons inside the banners are found by object name, so these strings must match the names
    // given there: after a rename, findChild() returns null and the button drops out of the chain.
    std::vector<QWidget*> order{workingSetBanner_->findChild<QWidget*>(QStringLiteral("dismissUnreadableWorkingSet")),
                                settingsBanner_->findChild<QWidget*>(QStringLiteral("dismissUnreadableSettings"))};
    for (QWidget* banner : {stallBanner_, errorBanner_})
        order.push_back(banner->findChild<QWidget*>(QStringLiteral("dismiss")));
    order.insert(order.end(), {clearPanic_, masterMute_, masterSlider_});
    // Follows the reconciler's order and not the order of creation, so after a reorder Tab still
    // walks the rows from top to bottom.
    for (const Uuid& id : rows_->order())
        if (OutputBusRow* r = row(id))
            order.insert(order.end(), {r->muteButton(), r->slider(), r->programMuteNote()->unmuteButton()});
    for (const char* name : {"saveChanges", "discardChanges", "cancelLoad"})
        order.push_back(question_->findChild<QWidget*>(QString::fromLatin1(name)));
    order.insert(order.end(), {webConsole_, operator_, startStop_, compare_, picker_, mixer_, quit_});
    chainTabOrder(order);
}

// Asks the presenter and not a snapshot, since changeEvent() calls it without one. The symbol is
// rendered in a fixed tint, so a new palette needs a new icon just as a start or stop does.
void TrayPanelView::refreshIcons() {
    const QColor tint = ViewTheme::color(ColorRole::Primary, ViewTheme::appearanceOf(this));
    const QString symbol = presenter_->isProcessing() ? QStringLiteral("stop.fill") : QStringLiteral("play.fill");
    startStop_->setIcon(SymbolIcon(symbol, tint, kButtonIconSize).icon());
}

// Lists the sections from top to bottom as the widgets show them, not as the presenter's state
// says. isVisibleTo(this) also answers for a panel that is itself hidden. Stopped, without notices
// and with two buses, the first with its line, it gives Header, Divider, Master, Divider, BusRow,
// RowDivider, BusRow, Divider, WebConsole, Footer.
std::vector<traypanel::Section> TrayPanelView::sections() const {
    traypanel::PanelConditions c;
    c.stalled = stallBanner_->isVisibleTo(this);
    c.hasError = errorBanner_->isVisibleTo(this);
    c.processing = spectrumBox_->isVisibleTo(this);
    std::vector<traypanel::Section> shown{traypanel::Section::Header, traypanel::Section::Divider};
    if (noAudioSessionBanner_ != nullptr) shown.insert(shown.end(), {traypanel::Section::NoAudioSessionBanner, traypanel::Section::Divider});
    if (workingSetBanner_->isVisibleTo(this))
        shown.insert(shown.end(), {traypanel::Section::UnreadableWorkingSetBanner, traypanel::Section::Divider});
    if (settingsBanner_->isVisibleTo(this))
        shown.insert(shown.end(), {traypanel::Section::UnreadableSettingsBanner, traypanel::Section::Divider});
    if (c.stalled) shown.insert(shown.end(), {traypanel::Section::StallBanner, traypanel::Section::Divider});
    if (c.hasError) shown.insert(shown.end(), {traypanel::Section::ErrorBanner, traypanel::Section::Divider});
    if (panicBar_->isVisibleTo(this)) shown.insert(shown.end(), {traypanel::Section::PanicBar, traypanel::Section::Divider});
    shown.insert(shown.end(), {traypanel::Section::Master, traypanel::Section::Divider});
    if (c.processing) shown.insert(shown.end(), {traypanel::Section::Spectrum, traypanel::Section::Divider});
    if (noBuses_->isVisibleTo(this)) shown.push_back(traypanel::Section::NoBuses);
    for (const Uuid& id : rows_->order()) {
        shown.push_back(traypanel::Section::BusRow);
        if (row(id)->divider()->isVisibleTo(this)) shown.push_back(traypanel::Section::RowDivider);
    }
    shown.insert(shown.end(), {traypanel::Section::Divider, traypanel::Section::WebConsole, traypanel::Section::Footer});
    return shown;
}

// The unchecked cast rests on makeRow() being the one factory of these rows. Null means there is
// no row for the id.
OutputBusRow* TrayPanelView::row(const Uuid& id) const { return static_cast<OutputBusRow*>(rows_->row(id)); }

std::vector<Uuid> TrayPanelView::rowOrder() const { return rows_->order(); }

bool TrayPanelView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // As tall as the content at the fixed width.
    if (event->type() == QEvent::LayoutRequest && layout() != nullptr) {
        QLayout* stack = layout();
        // Wrapped notices grow taller as they get narrower, so a plain size hint could be wrong
        // for them. Where the layout supports it, the height is asked for at the panel's fixed
        // width.
        const int height = stack->hasHeightForWidth() ? stack->totalHeightForWidth(traypanel::kPanelWidth)
                                                      : stack->totalSizeHint().height();
        // Zero is no usable height, and setting an equal one is skipped so that a settled panel
        // does not begin another round of layout.
        if (height > 0 && height != this->height()) setFixedHeight(height);
    }
    return handled;
}

void TrayPanelView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A palette change can arrive while the constructor is still building. startStop_ is made
    // after the panic bar, so once it exists both methods below find the widgets they recolour.
    if (event->type() == QEvent::PaletteChange && startStop_ != nullptr) {
        refreshIcons();
        restyle();
    }
}

}  // namespace veltro
