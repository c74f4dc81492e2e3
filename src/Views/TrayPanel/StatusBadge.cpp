/*
 * Turns the processing flag and the playback look into a coloured dot, a word and a tooltip. It
 * starts as grey and inactive; from then on setPlayback() is the one place that changes all three.
 */
#include "Views/TrayPanel/StatusBadge.hpp"

#include <QHBoxLayout>
#include <QLabel>

#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/WidgetHelpers.hpp"
#include "Views/TrayPanel/Core/TrayPanelRules.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"

namespace veltro {

namespace {

constexpr int kStatusDotSize = 8;

}  // namespace

StatusBadge::StatusBadge(QWidget* parent)
    : QWidget(parent), dot_(new RoleDot(ColorRole::Grey, kStatusDotSize, this)),
      label_(namedPlainLabel(QStringLiteral("statusText"), ViewTheme::font(TextStyle::Caption), this)) {
    setObjectName(QStringLiteral("statusBadge"));
    dot_->setObjectName(QStringLiteral("statusDot"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(QMargins());
    layout->setSpacing(4);
    layout->addWidget(dot_, 0, Qt::AlignVCenter);
    layout->addWidget(label_, 0, Qt::AlignVCenter);
    setPlainLabel(label_, qtext(traypanel::kInactive));
}

void StatusBadge::setPlayback(bool active, const support::PlaybackLook& look) {
    active_ = active;
    look_ = look;
    // dotColor() reads active_ and look_, so both must be stored before this line.
    static_cast<RoleDot*>(dot_)->setRole(dotColor());
    // A look with a banner counts only while active: switched off, the badge reads inactive and
    // the old reason leaves the tooltip.
    const bool troubled = active && look.banner;
    setPlainLabelIfChanged(label_, qtext(troubled ? look.word : active ? traypanel::kActive : traypanel::kInactive));
    setToolTip(troubled ? qtext(look.reason) : QString());
}

ColorRole StatusBadge::dotColor() const {
    if (active_ && look_.banner) return look_.dot;
    return active_ ? ColorRole::Green : ColorRole::Grey;
}

}  // namespace veltro
