/*
 * Builds the fixed-width master column once in the constructor and from then on updates it in
 * place. A click or a fader drag goes to the presenter, whose `changed` signal leads back to
 * `refresh`, so the readout and the button's look follow the controller's state and not the press
 * itself. A palette change runs the same `refresh`, because the colours are chosen for the
 * appearance in force when they are set.
 */
#include "Views/MixerPages/Strips/MasterStripView.hpp"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Views/Widgets/LiveViews/BusMeterView.hpp"
#include "Views/MixerPages/Common/VerticalFader.hpp"
#include "Views/MixerPages/Strips/Core/ChannelStripRules.hpp"
#include "Views/MixerPages/Common/StripParts.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/KeyboardFocus.hpp"

namespace veltro {


MasterStripView::MasterStripView(MasterControl& master, LiveMeterSources meters, QWidget* parent)
    : QWidget(parent), presenter_(master) {
    setObjectName(QStringLiteral("MasterStripView"));
    // 56 for the column plus 6 of padding on each side gives 68. The layout below uses the same 6
    // as its side margins, which leaves the children the full 56.
    setFixedWidth(mixerpages::kMasterColumnWidth + 2 * mixerpages::kMasterSidePadding);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(mixerpages::kMasterSidePadding, mixerpages::kMasterSpacing, mixerpages::kMasterSidePadding, 0);
    stack->setSpacing(mixerpages::kMasterSpacing);

    c_.title = new QLabel;
    c_.title->setObjectName(QStringLiteral("title"));
    c_.title->setFont(stripFont(10, FontWeight::Bold, false));
    setPlainLabel(c_.title, qtext(mixerpages::kMasterTitle));
    stack->addWidget(c_.title, 0, Qt::AlignHCenter);

    c_.meter = new BusMeterView(meters, std::nullopt, mixerpages::kMasterMeterHeight, false);
    c_.meter->setObjectName(QStringLiteral("meter"));
    c_.meter->setFixedWidth(mixerpages::kMasterMeterWidth);
    stack->addWidget(c_.meter, 0, Qt::AlignHCenter);

    c_.readout = new QLabel;
    c_.readout->setObjectName(QStringLiteral("readout"));
    c_.readout->setTextFormat(Qt::PlainText);
    c_.readout->setFont(stripFont(9, FontWeight::Medium, true));
    stack->addWidget(c_.readout, 0, Qt::AlignHCenter);

    // The fader gets the level through this pair of functions and not as a stored number. Its
    // range is the one the bus strips use, -60 to 12 dB.
    c_.fader = new VerticalFader(FloatBinding{[this] { return presenter_.level(); },
                                              [this](float db) { presenter_.setLevel(db); }},
                                 FaderScale::Range{mixerpages::kStripFaderLower, mixerpages::kStripFaderUpper}, [] {});
    c_.fader->setObjectName(QStringLiteral("fader"));
    c_.fader->setFixedHeight(mixerpages::kMasterFaderHeight);
    stack->addWidget(c_.fader, 0, Qt::AlignHCenter);

    c_.mute = new StripToggle(qtext(mixerpages::kMasterMute), {mixerpages::kMasterMuteWidth, mixerpages::kMasterMuteHeight},
                              stripFont(9, FontWeight::Bold, true), 3.0);
    c_.mute->setObjectName(QStringLiteral("mute"));
    markSilencingAction(c_.mute);
    connect(c_.mute, &QAbstractButton::clicked, this, [this] { presenter_.toggleMute(); });
    stack->addWidget(c_.mute, 0, Qt::AlignHCenter);
    stack->addStretch(1);

    watch(this, [this] { refresh(); }, presenter_.changed);
    // The panel is dark in either appearance: its texts and controls take the dark values.
    ViewTheme::applyAppearance(this, Appearance::Dark);
    // The first draw has to follow the dark appearance set just above, since `refresh` picks its
    // colours from `appearanceOf(this)`.
    refresh();
}

MasterStripView::~MasterStripView() = default;

void MasterStripView::refresh() {
    const Appearance appearance = ViewTheme::appearanceOf(this);
    const bool muted = presenter_.muted();
    const mixerpages::MasterReadout shown = presenter_.readout();
    c_.readout->setText(qtext(shown.text));
    setTextRole(c_.readout, shown.muted ? ColorRole::Red : ColorRole::Primary, appearance);
    setTextRole(c_.title, ColorRole::Secondary, appearance);
    // The optional second colour is given only while muted; unmuted, the button gets the secondary
    // role and no second colour.
    c_.mute->setLook(muted ? ColorRole::Red : ColorRole::Secondary, muted ? std::optional(ColorRole::Red) : std::nullopt,
                     0.20);
    // No value is pushed to the fader; it is told that its binding may now read differently, which
    // covers level changes made elsewhere.
    c_.fader->valueMayHaveChanged();
}

void MasterStripView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), mixerpages::kMasterCornerRadius, mixerpages::kMasterCornerRadius);
    const Rgba panel = mixerpages::kMasterPanel;
    // Only the rounded shape is filled, so the corners outside it stay unpainted and show what
    // lies behind the strip.
    painter.fillPath(shape, QColor(panel.r, panel.g, panel.b, panel.a));
}

void MasterStripView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) refresh();
}

}  // namespace veltro
