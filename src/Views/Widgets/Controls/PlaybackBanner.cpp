/*
 * Mirrors the published playback state in a warning panel. Each change runs sync(), which turns
 * the state into one PlaybackLook and takes the visibility, title and reason from it, so the three
 * agree. The observable is held by reference and must stay alive as long as sync() can run.
 */
#include "Views/Widgets/Controls/PlaybackBanner.hpp"

#include <QHBoxLayout>
#include <QLabel>

#include "Views/Support/Core/PlaybackLook.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/WidgetHelpers.hpp"
#include "Views/Widgets/Kit/RoleShapes.hpp"

namespace veltro {

namespace {
constexpr int kPlaybackBannerPadding = 8;
}  // namespace

PlaybackBanner::PlaybackBanner(ReadOnlyObservable<PlaybackState>& playback, QWidget* parent)
    : TintedPanel(ColorRole::Orange, kBannerOpacity, parent),
      playback_(playback),
      title_(namedPlainLabel(QStringLiteral("playbackTitle"), ViewTheme::font(TextStyle::Headline))),
      text_(namedWrappedLabel(QStringLiteral("playbackText"), ViewTheme::font(TextStyle::Caption))) {
    setObjectName(QStringLiteral("playbackBanner"));
    markBanner(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Lets the reason be selected and copied with the mouse; selecting by keyboard is not turned
    // on.
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* lines = titleAndText(title_, text_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kPlaybackBannerPadding, kPlaybackBannerPadding, kPlaybackBannerPadding, kPlaybackBannerPadding);
    // Top alignment keeps the symbol beside the title when the reason wraps onto more lines.
    row->addWidget(new RoleSymbol(QStringLiteral("exclamationmark.triangle.fill"), ColorRole::Orange,
                                  symbolSize(TextStyle::Body)),
                   0, Qt::AlignTop);
    row->addLayout(lines, 1);
    watch(this, [this] { sync(); }, playback_.changed);
    // Shows the state already held at construction, which no later change would announce.
    sync();
}

void PlaybackBanner::sync() {
    const support::PlaybackLook look = support::playbackLook(playback_.get());
    // A banner not yet in a window is never shown on its own: it appears with its parent.
    if (parentWidget() != nullptr || !look.banner) setVisible(look.banner);
    // Set even while hidden, so the labels already match the state when the banner appears with
    // its parent.
    setPlainLabelIfChanged(title_, qtext(look.title));
    setPlainLabelIfChanged(text_, qtext(look.reason));
}

}  // namespace veltro
