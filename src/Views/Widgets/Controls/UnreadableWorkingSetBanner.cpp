/*
 * Shows a report for as long as an observable text holds one. sync() follows that text and sets
 * both the banner's visibility and its wording, and restyle() colours the title for the current
 * appearance. Dismiss only calls the report's callback; the banner goes when the observable is
 * emptied, so banners on the same text stay in step.
 */
#include "Views/Widgets/Controls/UnreadableWorkingSetBanner.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <utility>

#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/WidgetHelpers.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/Support/KeptRoom.hpp"
#include "Views/Support/WrappedLabel.hpp"

namespace veltro {

namespace {
constexpr int kUnreadablePadding = 10;
}  // namespace

UnreadableWorkingSetBanner::UnreadableWorkingSetBanner(Report report, QWidget* parent)
    : TintedPanel(ColorRole::Orange, kBannerOpacity, parent),
      report_(std::move(report)),
      symbol_(new RoleSymbol(QStringLiteral("exclamationmark.triangle.fill"), ColorRole::Orange,
                             symbolSize(TextStyle::Body))),
      title_(new QLabel),
      text_(new WrappedLabel) {
    // One name is the stem of all the object names, so that two banners in a window can be told
    // apart.
    const QString name = QString::fromLatin1(report_.name);
    setObjectName(name + QStringLiteral("Banner"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    title_->setObjectName(name + QStringLiteral("Title"));
    title_->setFont(ViewTheme::font(TextStyle::Headline));
    setPlainLabel(title_, qtext(report_.title));
    text_->setObjectName(name + QStringLiteral("Text"));
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_->setFont(ViewTheme::font(TextStyle::Caption));
    text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* dismiss = new QPushButton;
    // Raises the first letter: "unreadableWorkingSet" gives "dismissUnreadableWorkingSet".
    dismiss->setObjectName(QStringLiteral("dismiss") + name.left(1).toUpper() + name.mid(1));
    dismiss->setAutoDefault(false);
    setPlainButtonText(dismiss, qtext(kDismiss));
    // Two of these can show in one window: each Dismiss reads with its banner's title.
    dismiss->setAccessibleName(qtext(kDismiss) + QStringLiteral(": ") + qtext(report_.title));

    auto* lines = titleAndText(title_, text_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kUnreadablePadding, kUnreadablePadding, kUnreadablePadding, kUnreadablePadding);
    row->addWidget(symbol_, 0, Qt::AlignTop);
    row->addLayout(lines, 1);
    row->addWidget(dismiss, 0, Qt::AlignVCenter);

    connect(dismiss, &QPushButton::clicked, this, [this] {
        // Nothing is hidden here. Without a callback the press has no effect and the banner stays.
        if (report_.dismiss) report_.dismiss();
    });
    // `text` is a reference to the owner's observable, which has to outlive the banner.
    watch(this, [this] { sync(); }, report_.text.changed);
    restyle();
    // The observable may hold a report already, and watching it for changes alone would miss that
    // one.
    sync();
}

// With no report the banner is hidden, parent or not. With one, the text is set even if the
// visibility is left alone, so a banner built without a parent already has its wording when it is
// placed. The old text stays in the label once the report is gone, out of sight.
void UnreadableWorkingSetBanner::sync() {
    const auto& report = report_.text.get();
    // A banner not yet in a window is never shown on its own: it appears with its parent.
    if (parentWidget() != nullptr || !report) setBarVisible(this, report.has_value());
    if (report && text_->text() != qtext(*report)) setPlainLabel(text_, qtext(*report));
}

void UnreadableWorkingSetBanner::restyle() { setWindowTextRole(title_, ColorRole::Orange, ViewTheme::appearanceOf(this)); }

void UnreadableWorkingSetBanner::changeEvent(QEvent* event) {
    TintedPanel::changeEvent(event);
    // The title's colour was resolved for one appearance and has to be resolved again. restyle()
    // is given the title, not the banner, so it does not set off this event anew.
    if (event->type() == QEvent::PaletteChange) restyle();
}

}  // namespace veltro
