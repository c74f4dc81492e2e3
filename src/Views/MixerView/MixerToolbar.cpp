/*
 * Builds the mixer window's toolbar and keeps it in step with the controller. Clicks and slider
 * choices call the controller state, and its change signals run sync(), which works out look_ and
 * sets the texts, then calls restyle() for colours and symbols. A palette change runs restyle()
 * alone, on the look_ of the last sync(). Whether the profile popover is open is kept in a flag
 * owned outside the toolbar, which toggleProfilePopover() and the popover's closed signal write.
 */
#include "Views/MixerView/MixerToolbar.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

#include "Controller/DspAppState.hpp"
#include "Views/Components/PopoverFrame.hpp"
#include "Views/Components/RoleShapes.hpp"
#include "Views/Components/StartStopButton.hpp"
#include "Views/Components/SteppedSlider.hpp"
#include "Views/Components/SymbolIcon.hpp"
#include "Views/Components/WidgetMapping.hpp"
#include "Views/Core/Components/ProfileNameText.hpp"
#include "Views/Core/DesktopTexts.hpp"
#include "Views/MixerView/ProfilePopoverView.hpp"
#include "Views/Support/InPlaceUpdate.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/WidgetHelpers.hpp"

namespace veltro {

namespace {

using namespace mixertoolbar;

// Each setter changes its widget only when the value differs: a slider step re-syncs the whole
// toolbar, and icons and style sheets are costly to make again.
void setSymbol(QAbstractButton* button, const std::string& symbol, const QColor& color, int box) {
    setButtonSymbol(button, qtext(symbol), color, box);
}

QToolButton* plainButton(const QString& name) {
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setAutoRaise(true);
    // Tab reaches the button but a click does not focus it, so clicking leaves the keyboard focus
    // where it was.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

}  // namespace

// The child widgets start without a parent; the layouts at the end of the constructor adopt them,
// and from then on Qt deletes them with the toolbar. A widget added here but not to a layout would
// need a parent of its own.
MixerToolbar::MixerToolbar(DspAppState& state, PopoverFlagBinding showingProfilePopover, QWidget* parent)
    : QWidget(parent),
      state_(state),
      showingPopover_(std::move(showingProfilePopover)),
      startStop_(new StartStopButton(state.status(), state.processing())),
      dot_(new RoleDot(ColorRole::Grey, mixertoolbar::kStatusDotSize)),
      ab_(new QPushButton),
      title_(new QLabel),
      profile_(new QPushButton),
      mute_(plainButton(QStringLiteral("masterMute"))),
      volume_(new SteppedSlider(SteppedScale(kVolumeLower, kVolumeUpper, kVolumeStep))),
      readout_(new QLabel),
      panic_(plainButton(QStringLiteral("panic"))),
      operator_(plainButton(QStringLiteral("operator"))) {
    setObjectName(QStringLiteral("mixerToolbar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    ab_->setObjectName(QStringLiteral("abCompare"));
    ab_->setFont(ViewTheme::font(TextStyle::Subheadline, FontWeight::Medium));
    // Without this, Enter in a dialog could press the button.
    ab_->setAutoDefault(false);
    setPlainToolTip(ab_, QString::fromUtf8(kABHelp));

    title_->setObjectName(QStringLiteral("title"));
    QFont titleFont = pixelFont(mixertoolbar::kTitlePixelSize, FontWeight::Bold, true);
    // Absolute spacing counts the tracking in pixels, not as a percentage of the letter width.
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, mixertoolbar::kTitleTracking);
    title_->setFont(titleFont);
    setPlainLabel(title_, QString::fromUtf8(mixertoolbar::kTitle));

    profile_->setObjectName(QStringLiteral("profileButton"));
    profile_->setFont(ViewTheme::font(TextStyle::Subheadline));
    profile_->setAutoDefault(false);

    // Mute, slider and readout get a widget of their own so that they can sit at kGroupSpacing
    // while the row uses kItemSpacing.
    auto* master = new QWidget;
    master->setObjectName(QStringLiteral("masterGroup"));
    mute_->setAccessibleName(QString::fromUtf8(kMuteName));
    volume_->setObjectName(QStringLiteral("masterVolume"));
    volume_->setAccessibleName(QString::fromUtf8(kVolumeName));
    volume_->setFixedWidth(mixertoolbar::kSliderWidth);
    readout_->setObjectName(QStringLiteral("masterReadout"));
    readout_->setFont(pixelFont(mixertoolbar::kReadoutPixelSize, FontWeight::Regular, true));
    // A fixed width with right-aligned text keeps the neighbouring items still while the number of
    // digits changes.
    readout_->setFixedWidth(mixertoolbar::kReadoutWidth);
    readout_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Keeps the label from guessing at rich text, so the characters appear as they are.
    readout_->setTextFormat(Qt::PlainText);
    auto* group = new QHBoxLayout(master);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(mixertoolbar::kGroupSpacing);
    group->addWidget(mute_, 0, Qt::AlignVCenter);
    group->addWidget(volume_, 0, Qt::AlignVCenter);
    group->addWidget(readout_, 0, Qt::AlignVCenter);

    panic_->setAccessibleName(QString::fromUtf8(kPanicName));
    setPlainToolTip(panic_, QString::fromUtf8(desktoptexts::kPanicHelp));
    operator_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    operator_->setFont(pixelFont(kOperatorPixelSize));
    setPlainButtonText(operator_, QString::fromUtf8(mixertoolbar::kOperator));
    setPlainToolTip(operator_, QString::fromUtf8(kOperatorHelp));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kItemSpacing);
    row->addWidget(startStop_, 0, Qt::AlignVCenter);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    row->addWidget(ab_, 0, Qt::AlignVCenter);
    // The row's one stretch: start/stop, status dot and A/B stay at the left edge, the title and
    // what follows it at the right.
    row->addStretch(1);
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addWidget(profile_, 0, Qt::AlignVCenter);
    row->addWidget(master, 0, Qt::AlignVCenter);
    row->addWidget(panic_, 0, Qt::AlignVCenter);
    row->addWidget(operator_, 0, Qt::AlignVCenter);

    // Each action reads the controller when it is clicked, not what the toolbar showed.
    connect(ab_, &QPushButton::clicked, this, [this] { (void)state_.toggleABCompare(); });  // refusals show as the error text
    connect(profile_, &QPushButton::clicked, this, [this] { toggleProfilePopover(); });
    connect(mute_, &QToolButton::clicked, this, [this] { state_.toggleMasterMute(); });
    connect(volume_, &SteppedSlider::valueChosen, this,
            [this](double db) { state_.setMasterVolume(static_cast<float>(db)); });
    connect(panic_, &QToolButton::clicked, this, [this] { state_.triggerPanic(); });
    connect(operator_, &QToolButton::clicked, this, [this] { state_.showDetailWindow(); });

    // These are the six values sync() reads. A value added there needs its signal here too, or the
    // toolbar goes stale when only that value changes.
    watch(this, [this] { sync(); }, state_.isProcessing().changed, state_.isABComparing().changed,
          state_.activeProfileName().changed, state_.activeProfileModified().changed, state_.masterVolumeDb().changed,
          state_.isMasterMuted().changed);
    // Fills look_ and the widgets without waiting for a first change.
    sync();
}

MixerToolbar::~MixerToolbar() {
    // The flag's owner may be going too: the closing popover must not write the flag.
    if (popover_) {
        // Has to come before close(), or the closed signal could still reach the lambda connected
        // in toggleProfilePopover().
        disconnect(popover_, nullptr, this, nullptr);
        popover_->close();
    }
}

// The flag, not the popover pointer, decides between opening and closing. When a popover is there,
// closing it clears the flag through the closed signal; a flag set with no popover is cleared
// directly, so that the next press opens one.
void MixerToolbar::toggleProfilePopover() {
    if (showingPopover_.get()) {
        if (popover_)
            popover_->close();
        else
            showingPopover_.set(false);
        return;
    }
    // The content builder captures the controller state, not the toolbar, so it does not depend on
    // `this`.
    DspAppState& state = state_;
    popover_ = PopoverFrame::present(profile_, [&state](const std::function<void()>&) {
        return new ProfilePopoverView(state);
    });
    popover_->setObjectName(QStringLiteral("profilePopover"));
    showingPopover_.set(true);
    // Whichever way it closes: a click outside, Escape, a press on the profile button.
    connect(popover_, &PopoverFrame::closed, this, [this] { showingPopover_.set(false); });
}

void MixerToolbar::sync() {
    const auto& profile = state_.activeProfileName().get();
    const bool modified = state_.activeProfileModified().get();
    look_ = mixertoolbar::toolbarLook({state_.isProcessing().get(), state_.isABComparing().get(), profile,
                         state_.masterVolumeDb().get(), state_.isMasterMuted().get(), modified});
    // The constructor creates dot_ as a RoleDot, which is what makes this cast valid.
    static_cast<RoleDot*>(dot_)->setRole(look_.statusDot);
    ab_->setVisible(look_.showsAB);
    setPlainButtonText(ab_, qtext(look_.abText));

    // A long name is cut so that it cannot widen the window (the modified mark stays after it); the
    // tooltip keeps it whole and says what the mark means.
    const QString name = qtext(look_.profileText);
    const QString mark = qtext(look_.profileMark);
    const QFontMetrics metrics(profile_->font());
    // The mark's width is taken off first, so that name and mark together fit: a mark 10 px wide
    // leaves the name kProfileNameMaxWidth - 10.
    const QString shown = metrics.elidedText(name, Qt::ElideRight, kProfileNameMaxWidth - metrics.horizontalAdvance(mark));
    setPlainButtonText(profile_, shown + mark);
    // A name shown whole and unmarked needs no tooltip; clearing it also removes the one left by
    // an earlier profile.
    if (shown == name && mark.isEmpty())
        profile_->setToolTip(QString());
    else
        setPlainToolTip(profile_, qtext(viewtext::profileNameHelp(look_.profileText, !mark.isEmpty())));

    // The slider takes the stored level itself, while the readout takes the text made from it.
    volume_->setModelValue(state_.masterVolumeDb().get());
    setPlainLabel(readout_, qtext(look_.readout));
    // Comes last because it reads the look_ assigned above.
    restyle();
}

void MixerToolbar::restyle() {
    // Read once, so that all the colours below belong to the same appearance.
    const Appearance appearance = ViewTheme::appearanceOf(this);
    const auto color = [appearance](ColorRole role) { return ViewTheme::color(role, appearance); };

    startStop_->setLook(look_.startStopText, look_.startStopSymbol, look_.startStopTint);
    // Without a tint the empty style sheet takes off the one set during an earlier comparison.
    setStyleSheetIfNew(ab_, look_.abTint ? tintedButtonStyle(color(*look_.abTint)) : QString());
    setTextColor(ab_, color(look_.abTextRole));
    setTextColor(title_, color(ColorRole::Primary));
    setSymbol(profile_, kProfileSymbol, color(ColorRole::Primary), symbolBox(kProfileSymbolPixelSize));
    setSymbol(mute_, look_.muteSymbol, color(look_.muteRole), symbolBox(mixertoolbar::kMuteSymbolPixelSize));
    setTextColor(readout_, color(look_.readoutRole));
    setSymbol(panic_, kPanicSymbol, color(ColorRole::Red), symbolBox(kPanicSymbolPixelSize));
    setSymbol(operator_, kOperatorSymbol, color(ColorRole::Primary), symbolBox(kOperatorPixelSize));
    setTextColor(operator_, color(ColorRole::Primary));
}

void MixerToolbar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // New colours leave the texts as they are, so the controller is not read again.
    if (event->type() == QEvent::PaletteChange) restyle();
}

}  // namespace veltro
