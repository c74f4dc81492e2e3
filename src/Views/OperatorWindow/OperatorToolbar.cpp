/*
 * Lays out the operator window's top row and keeps it in step with the presenter. User actions go
 * to the presenter's transport; its toolbarChanged signal leads back to sync(), which stores the
 * new look in look_, updates the widgets, restyles them and finally calls placeLoudness(). That
 * last step divides the width between readout, master slider and profile name, and runs again on
 * every resize and layout request. Because look_ is kept, a palette change can restyle the row
 * without asking the presenter.
 */
#include "Views/OperatorWindow/OperatorToolbar.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QToolButton>

#include <algorithm>

#include "Views/Widgets/Kit/ElidedLabel.hpp"
#include "Views/OperatorWindow/LoudnessReadout.hpp"
#include "Views/OperatorWindow/Core/OperatorWindowPresenter.hpp"
#include "Views/Widgets/Controls/StartStopButton.hpp"
#include "Views/Widgets/Kit/SteppedSlider.hpp"
#include "Views/Widgets/Kit/WidgetMapping.hpp"
#include "Views/Support/Core/ToolbarTexts.hpp"
#include "Views/Support/InPlaceUpdate.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/WidgetHelpers.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/Core/QuantityText.hpp"

namespace veltro {

namespace {


// Resolves the role against the widget's current appearance on each call. Code that paints with it
// follows a theme change by itself, while colours stored in a palette or style sheet have to be
// set again by restyle().
QColor roleColor(const QWidget* widget, ColorRole role, double opacity = 1.0) {
    return ViewTheme::color(role, ViewTheme::appearanceOf(widget), opacity);
}

// The status dot; while running a soft glow twice its size lies centred over it. The widget is the
// glow's size either way, so the row does not move when processing starts.
class StatusDot final : public QWidget {
public:
    StatusDot() {
        setObjectName(QStringLiteral("statusDot"));
        setFixedSize(operatorwindow::kGlowSize, operatorwindow::kGlowSize);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void set(ColorRole role, bool glows) {
        // sync() calls this on every toolbar change, so an unchanged state must not cause a
        // repaint.
        if (role == role_ && glows == glows_) return;
        role_ = role;
        glows_ = glows;
        update();
    }
    ColorRole role() const { return role_; }
    bool glows() const { return glows_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The floating-point rectangle gives the exact middle: for a 16 pixel square that is 8.0,
        // where the integer rectangle would give 7 and shift the dot.
        const QPointF centre = QRectF(rect()).center();
        if (glows_) {
            const QColor glow = roleColor(this, role_, operatorwindow::kGlowOpacity);
            QColor clear = glow;
            clear.setAlpha(0);
            QRadialGradient gradient(centre, operatorwindow::kGlowSize / 2.0);
            gradient.setColorAt(0.0, glow);
            // Full strength up to half the radius, then a fade to zero alpha at the widget's edge.
            gradient.setColorAt(0.5, glow);
            gradient.setColorAt(1.0, clear);
            painter.setBrush(gradient);
            painter.drawEllipse(centre, operatorwindow::kGlowSize / 2.0, operatorwindow::kGlowSize / 2.0);
        }
        // Painted last, so the solid dot covers the middle of the glow.
        painter.setBrush(roleColor(this, role_));
        painter.drawEllipse(centre, operatorwindow::kStatusDotSize / 2.0, operatorwindow::kStatusDotSize / 2.0);
    }

private:
    ColorRole role_ = ColorRole::Grey;
    bool glows_ = false;
};

// The rounded pill behind the dot and the status text.
class StatusPill final : public QWidget {
public:
    StatusPill() { setObjectName(QStringLiteral("statusPill")); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), operatorwindow::kPillCornerRadius, operatorwindow::kPillCornerRadius);
        painter.fillPath(path, roleColor(this, ColorRole::Secondary, operatorwindow::kPillFillOpacity));
    }
};

// A one-pixel vertical line of a fixed height.
QWidget* verticalDivider(const QString& name, int height) {
    class Line final : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), roleColor(this, ColorRole::Divider)); }
    };
    auto* line = new Line;
    line->setObjectName(name);
    line->setFixedSize(1, height);
    return line;
}

}  // namespace

// Most widgets are created without a parent and are adopted when a layout installed on the toolbar
// or one of its groups takes them in. The presenter and the texts it returns are held by reference
// and must outlive the toolbar.
OperatorToolbar::OperatorToolbar(OperatorWindowPresenter& presenter, const Meters& meters, QWidget* parent)
    : QWidget(parent),
      texts_(presenter.toolbarTexts()),
      presenter_(presenter),
      startStop_(new StartStopButton([&presenter] { presenter.transport().toggleProcessing(); })),
      pill_(new StatusPill),
      dot_(new StatusDot),
      status_(new QLabel),
      ab_(new QPushButton),
      loudnessSlot_(new QWidget),
      loudness_(new LoudnessReadout(presenter.status(), meters)),
      loudnessDivider_(verticalDivider(QStringLiteral("loudnessDivider"), operatorwindow::kLoudnessDividerHeight)),
      mute_(new QToolButton),
      volume_(new SteppedSlider(
          SteppedScale(support::kMasterVolumeLower, support::kMasterVolumeUpper, support::kMasterVolumeStep))),
      level_(new QLabel),
      profileDivider_(verticalDivider(QStringLiteral("profileDivider"), operatorwindow::kProfileDividerHeight)),
      profile_(new ElidedLabel) {
    setObjectName(QStringLiteral("operatorToolbar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    status_->setObjectName(QStringLiteral("statusText"));
    // Plain text keeps a status that happens to contain markup from being rendered as rich text.
    status_->setTextFormat(Qt::PlainText);
    status_->setFont(pixelFont(operatorwindow::kStatusPixelSize, FontWeight::Medium));
    auto* pill = new QHBoxLayout(pill_);
    pill->setContentsMargins(operatorwindow::kPillHorizontalPadding, operatorwindow::kPillVerticalPadding, operatorwindow::kPillHorizontalPadding, operatorwindow::kPillVerticalPadding);
    pill->setSpacing(operatorwindow::kPillSpacing);
    pill->addWidget(dot_, 0, Qt::AlignVCenter);
    pill->addWidget(status_, 0, Qt::AlignVCenter);

    ab_->setObjectName(QStringLiteral("abCompare"));
    ab_->setFont(ViewTheme::font(TextStyle::Subheadline, FontWeight::Medium));
    ab_->setAutoDefault(false);
    setPlainToolTip(ab_, qtext(operatorwindow::abHelp(texts_)));

    loudness_->setObjectName(QStringLiteral("loudness"));
    // The readout and its divider share one slot, so they appear and disappear together and
    // placeLoudness() can measure them as a single width.
    loudnessSlot_->setObjectName(QStringLiteral("loudnessSlot"));
    loudnessSlot_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto* slot = new QHBoxLayout(loudnessSlot_);
    slot->setContentsMargins(0, 0, 0, 0);
    slot->setSpacing(operatorwindow::kToolbarRowSpacing);
    slot->addWidget(loudness_, 0, Qt::AlignVCenter);
    slot->addWidget(loudnessDivider_, 0, Qt::AlignVCenter);

    auto* master = new QWidget;
    master->setObjectName(QStringLiteral("masterGroup"));
    mute_->setObjectName(QStringLiteral("masterMute"));
    markSilencingAction(mute_);
    mute_->setAutoRaise(true);
    // Reachable with Tab, but a click does not take the keyboard focus away from where the user
    // was working.
    mute_->setFocusPolicy(Qt::TabFocus);
    mute_->setAccessibleName(qtext(texts_.toolbar.masterMuteName));
    setPlainToolTip(mute_, qtext(texts_.muteHelp));
    volume_->setObjectName(QStringLiteral("masterVolume"));
    volume_->setValueUnit(support::kDecibels);
    volume_->setAccessibleName(qtext(texts_.toolbar.masterVolumeName));
    volume_->setDesignWidth(operatorwindow::kSliderWidth, operatorwindow::kSliderLeastWidth);
    level_->setObjectName(QStringLiteral("masterLevel"));
    level_->setFont(pixelFont(operatorwindow::kLevelPixelSize, FontWeight::Medium, true));
    // A fixed width keeps the slider and its neighbours still while the number changes its length.
    level_->setFixedWidth(operatorwindow::kLevelWidth);
    level_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    level_->setTextFormat(Qt::PlainText);
    auto* group = new QHBoxLayout(master);
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(operatorwindow::kMasterSpacing);
    group->addWidget(mute_, 0, Qt::AlignVCenter);
    group->addWidget(volume_, 0, Qt::AlignVCenter);
    group->addWidget(level_, 0, Qt::AlignVCenter);

    // The name gives way first when the row is short: it never sets the window's minimum width.
    profile_->setObjectName(QStringLiteral("profileName"));
    profile_->setFont(ViewTheme::font(TextStyle::Caption));
    profile_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(operatorwindow::kHorizontalPadding, operatorwindow::kVerticalPadding, operatorwindow::kHorizontalPadding, operatorwindow::kVerticalPadding);
    row->setSpacing(operatorwindow::kToolbarRowSpacing);
    row->addWidget(startStop_, 0, Qt::AlignVCenter);
    row->addWidget(pill_, 0, Qt::AlignVCenter);
    row->addWidget(ab_, 0, Qt::AlignVCenter);
    // Spare width collects here, which holds the transport controls at the left and the loudness,
    // master and profile parts at the right.
    row->addStretch(1);
    row->addWidget(loudnessSlot_, 0, Qt::AlignVCenter);
    row->addWidget(master, 0, Qt::AlignVCenter);
    row->addWidget(profileDivider_, 0, Qt::AlignVCenter);
    row->addWidget(profile_, 0, Qt::AlignVCenter);

    connect(ab_, &QPushButton::clicked, this, [this] { presenter_.transport().toggleABCompare(); });
    connect(mute_, &QToolButton::clicked, this, [this] { presenter_.transport().toggleMasterMute(); });
    // The slider reports the chosen level to the transport; the level shown beside it is set in
    // sync() from the presenter's look.
    connect(volume_, &SteppedSlider::valueChosen, this, [this](double db) { presenter_.transport().setMasterVolume(db); });

    watch(this, [this] { sync(); }, presenter_.toolbarChanged);
    // Fills the row once now, since the watch reacts only to later changes.
    sync();
}

// Safe to repeat, as it rebuilds the row from the presenter's current look. look_ has to be
// assigned first, because restyle() and placeLoudness() read it.
void OperatorToolbar::sync() {
    look_ = presenter_.toolbarLook();
    setPlainToolTip(startStop_, qtext(look_.startStopHelp));
    static_cast<StatusDot*>(dot_)->set(look_.statusDot, look_.glows);
    if (status_->text() != qtext(look_.statusText)) setPlainLabel(status_, qtext(look_.statusText));
    status_->setToolTip(qtext(look_.statusHelp));
    // Hidden widgets take no room in the row.
    ab_->setVisible(look_.showsAB);
    setPlainButtonText(ab_, qtext(look_.abText));
    volume_->setModelValue(presenter_.masterVolumeDb());
    if (level_->text() != qtext(look_.levelText)) setPlainLabel(level_, qtext(look_.levelText));
    // Without a profile name the divider goes as well, so no line is left standing at the end of
    // the row.
    profileDivider_->setVisible(look_.profileName.has_value());
    profile_->setVisible(look_.profileName.has_value());
    if (look_.profileName) {
        profile_->setFullText(qtext(*look_.profileName));
        // The whole name, also while the row is too short for it.
        setPlainToolTip(profile_, qtext(look_.profileHelp));
    }
    // Sets the start/stop text, the mute symbol and the A/B style, which can alter widths, so it
    // has to come before the measuring.
    restyle();
    // Once every text of the row is set: what the row needs is measured once.
    placeLoudness();
}

// Gives the width of the row as if the readout were absent, with the slider at its least. With
// whole set the profile name counts uncut, otherwise the layout's minimum is used. For example, a
// hint of 1070 with a slot of 200, a spacing of 10 and a slider 60 above its least gives 1070 -
// 210 - 60 = 800.
int OperatorToolbar::widthWithoutLoudness(bool whole) const {
    const int all = whole ? layout()->sizeHint().width() : layout()->minimumSize().width();
    // The slot is subtracted only if the layout counted it. isVisibleTo also answers correctly
    // while the toolbar itself is not yet on screen, where isVisible would be false for the slot.
    const int loudness = loudnessSlot_->isVisibleTo(this) ? loudnessSlot_->sizeHint().width() + operatorwindow::kToolbarRowSpacing : 0;
    // The slider counts at its least: it gives way before the name is cut.
    const int slider = whole ? std::min(volume_->sizeHint().width(), volume_->maximumWidth()) - volume_->leastWidth() : 0;
    return all - loudness - slider;
}

// Chooses the readout's visibility first and the slider's width second, since the slider gets what
// the first choice leaves over. Its own changes can bring further layout requests back here, so
// both are applied only when they differ from the current state; otherwise the calls could go on
// without end.
void OperatorToolbar::placeLoudness() {
    // Where the row is short the master slider gives way first, down to its least width; then the
    // readout steps aside where that keeps the profile name whole, and where the row is too short
    // for it even with the name cut; the window's minimum width never counts it.
    const int readout = loudnessSlot_->sizeHint().width() + operatorwindow::kToolbarRowSpacing;
    const int whole = widthWithoutLoudness(true);
    const bool fitsWhole = width() >= whole + readout;
    const bool nameWholeWithout = width() >= whole;
    const bool fitsCut = width() >= widthWithoutLoudness(false) + readout;
    // Example with whole 800, cut 500 and readout 210: from 1010 the readout fits beside the whole
    // name; from 800 to 1009 it is hidden to keep the name whole; from 710 to 799 the name is cut
    // either way, so the readout returns; below 710 it is hidden again.
    const bool fits = fitsWhole || (!nameWholeWithout && fitsCut);
    // Before the toolbar is on screen its width means nothing yet, so the look alone decides.
    const bool shown = look_.showsLoudness && (fits || !isVisible());
    if (loudnessSlot_->isVisibleTo(this) != shown) loudnessSlot_->setVisible(shown);
    const int least = volume_->leastWidth();
    // whole already contains the slider's least width, so that is added back to what remains. At
    // width 1040 with whole 800, readout 210 and least 60, the slider gets 1040 - 800 - 210 + 60 =
    // 90. A negative result in a very narrow row is raised to the least width by the clamp.
    const int room = isVisible() ? width() - whole - (shown ? readout : 0) + least : operatorwindow::kSliderWidth;
    const int slider = std::clamp(room, least, operatorwindow::kSliderWidth);
    if (volume_->maximumWidth() != slider) {
        volume_->setMaximumWidth(slider);
        // The row reads the group's new width now, not after the group's own layout request.
        volume_->parentWidget()->updateGeometry();
    }
}

bool OperatorToolbar::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // A new text size or a new name changes what the row needs.
    if (event->type() == QEvent::LayoutRequest) placeLoudness();
    return handled;
}

// Leaves the readout out of the minimum. If it counted, the window could never become narrow
// enough for the readout to step aside, and the minimum would jump whenever it was shown or
// hidden.
QSize OperatorToolbar::minimumSizeHint() const {
    return {widthWithoutLoudness(false), QWidget::minimumSizeHint().height()};
}

void OperatorToolbar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Each new width may move the row across one of the limits for the readout or change the
    // slider's share.
    placeLoudness();
}

// Works from look_ alone and covers what keeps a colour once set, so it serves both a new look and
// a new palette.
void OperatorToolbar::restyle() {
    startStop_->setLook(look_.startStopText, look_.startStopSymbol, look_.startStopTint);
    setTextColor(status_, roleColor(this, ColorRole::Secondary));
    // Without a tint the empty style sheet returns the button to its normal appearance.
    setStyleSheetIfNew(ab_, look_.abTint ? tintedButtonStyle(roleColor(this, *look_.abTint)) : QString());
    setButtonSymbol(mute_, qtext(look_.muteSymbol), roleColor(this, look_.muteRole), symbolBox(operatorwindow::kMuteSymbolPixelSize));
    setTextColor(level_, roleColor(this, ColorRole::Primary));
    setTextColor(profile_, roleColor(this, ColorRole::Secondary));
}

void OperatorToolbar::paintEvent(QPaintEvent*) {
    // A flat tint of the window's bar colour in place of a translucent material.
    QPainter(this).fillRect(rect(), roleColor(this, ColorRole::ControlBackground));
}

void OperatorToolbar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        restyle();
        // The bar's background takes its colour while painting, so it needs a repaint rather than
        // a restyle.
        update();
    }
}

}  // namespace veltro
