/*
 * Builds the row of transport and master controls and keeps it in step with a presenter. A press
 * or slider move goes to the presenter and changes no widget here; the presenter's change signal
 * then runs sync(), which copies the new look into look_, updates texts and values, and ends in
 * restyle() for colours and symbols. A palette change runs restyle() alone, from the stored look.
 * The profile popover is opened and closed here too, but whether it counts as shown is kept in a
 * flag outside, reached through two functions.
 */
#include "Views/MixerWindow/MixerToolbar.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include "Views/Widgets/Kit/PopoverFrame.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/Widgets/Controls/StartStopButton.hpp"
#include "Views/Widgets/Kit/SteppedSlider.hpp"
#include "Views/Widgets/Kit/SymbolIcon.hpp"
#include "Views/Widgets/Kit/WidgetMapping.hpp"
#include "Views/Widgets/Controls/Core/ProfileNameText.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/Core/DesktopTexts.hpp"
#include "Views/Support/Core/ToolbarTexts.hpp"
#include "Views/MixerWindow/ProfilePopoverView.hpp"
#include "Views/Support/InPlaceUpdate.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/WidgetHelpers.hpp"
#include "Views/Support/Core/QuantityText.hpp"

namespace veltro {

namespace {


// Each setter changes its widget only when the value differs: a slider step re-syncs the whole
// toolbar, and icons and style sheets are costly to make again.
void setSymbol(QAbstractButton* button, const std::string& symbol, const QColor& color, int box) {
    setButtonSymbol(button, qtext(symbol), color, box);
}

QToolButton* plainButton(const QString& name) {
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setAutoRaise(true);
    // Tab reaches the button but a click does not move the focus to it, so the keyboard focus
    // stays where the user left it.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

}  // namespace

MixerToolbar::MixerToolbar(MixerToolbarPresenter& presenter, PopoverFlagBinding showingProfilePopover, const support::ToolbarTexts& texts,
                           const support::DesktopTexts& desktopTexts, QWidget* parent)
    : QWidget(parent),
      texts_(texts),
      desktopTexts_(desktopTexts),
      presenter_(presenter),
      showingPopover_(std::move(showingProfilePopover)),
      startStop_(new StartStopButton([&presenter] { presenter.transport().toggleProcessing(); })),
      dot_(new RoleDot(ColorRole::Grey, mixerwindow::kStatusDotSize)),
      ab_(new QPushButton),
      title_(new QLabel),
      profile_(new QPushButton),
      mute_(plainButton(QStringLiteral("masterMute"))),
      volume_(new SteppedSlider(SteppedScale(support::kMasterVolumeLower, support::kMasterVolumeUpper, support::kMasterVolumeStep))),
      readout_(new QLabel),
      panic_(plainButton(QStringLiteral("panic"))),
      operator_(plainButton(QStringLiteral("operator"))) {
    // The presenter and both text tables are held by reference and must outlive the toolbar. The
    // child widgets were created without a parent; adding them to the layouts below gives them
    // one, and with it an owner.
    setObjectName(QStringLiteral("mixerToolbar"));
    dot_->setObjectName(QStringLiteral("statusDot"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    ab_->setObjectName(QStringLiteral("abCompare"));
    ab_->setFont(ViewTheme::font(TextStyle::Subheadline, FontWeight::Medium));
    ab_->setAutoDefault(false);
    setPlainToolTip(ab_, qtext(texts_.abHelp));

    title_->setObjectName(QStringLiteral("title"));
    QFont titleFont = pixelFont(mixerwindow::kTitlePixelSize, FontWeight::Bold, true);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, mixerwindow::kTitleTracking);
    title_->setFont(titleFont);
    setPlainLabel(title_, qtext(mixerwindow::kToolbarTitle));

    profile_->setObjectName(QStringLiteral("profileButton"));
    profile_->setFont(ViewTheme::font(TextStyle::Subheadline));
    profile_->setAutoDefault(false);

    // Mute, slider and readout sit in a widget of their own, so that the row places them as one
    // item and they keep their own spacing.
    auto* master = new QWidget;
    master->setObjectName(QStringLiteral("masterGroup"));
    mute_->setAccessibleName(qtext(texts_.masterMuteName));
    markSilencingAction(mute_);
    volume_->setObjectName(QStringLiteral("masterVolume"));
    volume_->setValueUnit(support::kDecibels);
    volume_->setAccessibleName(qtext(texts_.masterVolumeName));
    volume_->setDesignWidth(mixerwindow::kSliderWidth, mixerwindow::kSliderLeastWidth);
    readout_->setObjectName(QStringLiteral("masterReadout"));
    readout_->setFont(pixelFont(mixerwindow::kReadoutPixelSize, FontWeight::Regular, true));
    // A fixed width with right alignment keeps the neighbours still while the number of digits
    // changes.
    readout_->setFixedWidth(mixerwindow::kReadoutWidth);
    readout_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    readout_->setTextFormat(Qt::PlainText);
    auto* group = new QHBoxLayout(master);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(mixerwindow::kGroupSpacing);
    group->addWidget(mute_, 0, Qt::AlignVCenter);
    group->addWidget(volume_, 0, Qt::AlignVCenter);
    group->addWidget(readout_, 0, Qt::AlignVCenter);

    panic_->setAccessibleName(qtext(mixerwindow::kPanicName));
    markWindowWideAction(panic_);
    setPlainToolTip(panic_, qtext(desktopTexts_.panicHelp));
    operator_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    operator_->setFont(pixelFont(mixerwindow::kOperatorPixelSize));
    setPlainButtonText(operator_, qtext(mixerwindow::kOperator));
    setPlainToolTip(operator_, qtext(mixerwindow::kOperatorHelp));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(mixerwindow::kItemSpacing);
    row->addWidget(startStop_, 0, Qt::AlignVCenter);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    row->addWidget(ab_, 0, Qt::AlignVCenter);
    // The spare width gathers here: Start/Stop, the dot and A/B stay at the left, the rest at the
    // right. When the A/B button appears or goes, this gap takes up the difference as long as
    // there is room.
    row->addStretch(1);
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addWidget(profile_, 0, Qt::AlignVCenter);
    row->addWidget(master, 0, Qt::AlignVCenter);
    row->addWidget(panic_, 0, Qt::AlignVCenter);
    row->addWidget(operator_, 0, Qt::AlignVCenter);

    connect(ab_, &QPushButton::clicked, this, [this] { presenter_.transport().toggleABCompare(); });
    connect(profile_, &QPushButton::clicked, this, [this] { toggleProfilePopover(); });
    connect(mute_, &QToolButton::clicked, this, [this] { presenter_.transport().toggleMasterMute(); });
    connect(volume_, &SteppedSlider::valueChosen, this,
            [this](double db) { presenter_.transport().setMasterVolume(db); });
    connect(panic_, &QToolButton::clicked, this, [this] { presenter_.transport().panic(); });
    connect(operator_, &QToolButton::clicked, this, [this] { presenter_.showOperator(); });

    // The watch covers later changes; the direct call fills look_ and the widgets for the first
    // time, so the toolbar does not wait for a change to show its state.
    watch(this, [this] { sync(); }, presenter_.changed);
    sync();
}

MixerToolbar::~MixerToolbar() {
    // The flag's owner may be going too: the closing popover must not write the flag.
    if (popover_) {
        // This must come before close(): it cuts the link from the popover's closed signal to this
        // toolbar, so closing no longer reaches the lambda that writes the flag. popover_ is a
        // QPointer and reads as null once the popover has been deleted.
        disconnect(popover_, nullptr, this, nullptr);
        popover_->close();
    }
}

// The flag decides, not the pointer. If it is set and the popover exists, closing it is enough,
// since the closed signal clears the flag. If it is set with no popover, for instance because the
// embedder set it, this press only clears it and the next one opens the popover.
void MixerToolbar::toggleProfilePopover() {
    if (showingPopover_.get()) {
        if (popover_)
            popover_->close();
        else
            showingPopover_.set(false);
        return;
    }
    // Local references rather than members: the builder below captures them by reference and so
    // refers to the presenter's objects themselves, not to this call's stack or to the toolbar.
    ProfileReadings& profiles = presenter_.profiles();
    ProfileCommands& commands = presenter_.profileCommands();
    popover_ = PopoverFrame::present(profile_, [&profiles, &commands](const std::function<void()>&) {
        return new ProfilePopoverView(profiles, commands);
    });
    popover_->setObjectName(QStringLiteral("profilePopover"));
    // Set before closed is connected, so that the lambda's false cannot be overwritten by this
    // true.
    showingPopover_.set(true);
    // Whichever way it closes: a click outside, Escape, a press on the profile button.
    connect(popover_, &PopoverFrame::closed, this, [this] { showingPopover_.set(false); });
}

void MixerToolbar::sync() {
    // Stored first, because the lines below and restyle() at the end read look_.
    look_ = presenter_.look();
    // dot_ is declared as a plain QWidget, but the constructor always makes it a RoleDot, so the
    // cast holds.
    static_cast<RoleDot*>(dot_)->setRole(look_.statusDot);
    dot_->setToolTip(qtext(look_.statusHelp));
    ab_->setVisible(look_.showsAB);
    setPlainButtonText(ab_, qtext(look_.abText));

    // A long name is cut so that it cannot widen the window (the modified mark stays after it); the
    // tooltip keeps it whole and says what the mark means.
    const QString name = qtext(look_.profileText);
    // The mark's width is taken off the limit before the name is cut, so name and mark together
    // keep within it. With a limit of 160 and a mark 12 wide, for example, the name may take 148
    // pixels.
    const QString mark = qtext(look_.profileMark);
    const QFontMetrics metrics(profile_->font());
    const QString shown = metrics.elidedText(name, Qt::ElideRight, mixerwindow::kProfileNameMaxWidth - metrics.horizontalAdvance(mark));
    setPlainButtonText(profile_, shown + mark);
    // An uncut name without a mark needs no tooltip. The empty string is set on purpose: the
    // button is reused, and the tooltip of an earlier, longer name would otherwise remain.
    if (shown == name && mark.isEmpty())
        setPlainToolTip(profile_, QString());
    else
        setPlainToolTip(profile_, qtext(widgets::profileNameHelp(look_.profileText, !mark.isEmpty())));

    // The slider's position comes from the presenter directly and not from look_, which is why it
    // is set here and not in restyle().
    volume_->setModelValue(presenter_.masterDb());
    setPlainLabel(readout_, qtext(look_.readout));
    restyle();
}

// Symbols are drawn in a given colour, so they have to be set again when the appearance changes,
// not only when the look does. Reads nothing from the presenter, which lets a palette change call
// it alone.
void MixerToolbar::restyle() {
    const Appearance appearance = ViewTheme::appearanceOf(this);
    const auto color = [appearance](ColorRole role) { return ViewTheme::color(role, appearance); };

    startStop_->setLook(look_.startStopText, look_.startStopSymbol, look_.startStopTint);
    // abTint is optional. Without one the empty style sheet takes away the tint of an earlier
    // look.
    setStyleSheetIfNew(ab_, look_.abTint ? tintedButtonStyle(color(*look_.abTint)) : QString());
    setTextColor(ab_, color(look_.abTextRole));
    setTextColor(title_, color(ColorRole::Primary));
    setSymbol(profile_, mixerwindow::kProfileSymbol, color(ColorRole::Primary), symbolBox(mixerwindow::kProfileSymbolPixelSize));
    setSymbol(mute_, look_.muteSymbol, color(look_.muteRole), symbolBox(mixerwindow::kMuteSymbolPixelSize));
    setTextColor(readout_, color(look_.readoutRole));
    setSymbol(panic_, mixerwindow::kPanicSymbol, color(ColorRole::Red), symbolBox(mixerwindow::kPanicSymbolPixelSize));
    setSymbol(operator_, mixerwindow::kOperatorSymbol, color(ColorRole::Primary), symbolBox(mixerwindow::kOperatorPixelSize));
    setTextColor(operator_, color(ColorRole::Primary));
}

void MixerToolbar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Colours depend on the appearance, texts and values do not, so a full sync() is not needed
    // here.
    if (event->type() == QEvent::PaletteChange) restyle();
}

}  // namespace veltro
