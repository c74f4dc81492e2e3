/*
 * Shows a note about a mute with a button that calls back to lift it. The note decides nothing
 * itself: display() is handed the look to show, or none to hide it, and a click only runs the
 * callback, leaving any change of the note to the next display().
 */
#include "Views/Widgets/Controls/ProgramMuteNote.hpp"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/WidgetHelpers.hpp"
#include "Views/Widgets/Kit/WidgetMapping.hpp"

namespace veltro {

namespace {
constexpr int kNotePadding = 4;
}  // namespace

ProgramMuteNote::ProgramMuteNote(std::function<void()> unmute, QWidget* parent)
    : TintedPanel(ColorRole::Red, kBannerOpacity, parent),
      onUnmute_(std::move(unmute)),
      text_(namedWrappedLabel(QStringLiteral("programMuteText"), ViewTheme::font(TextStyle::Caption))),
      unmute_(new QPushButton(qtext(support::kUnmuteTitle))) {
    setObjectName(QStringLiteral("programMuteNote"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Ignores the text's own width, so a long note wraps in the width the column has instead of
    // widening it.
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    unmute_->setObjectName(QStringLiteral("programMuteUnmute"));
    unmute_->setFocusPolicy(Qt::StrongFocus);
    applyControlSize(unmute_, ControlSize::Small);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kNotePadding, kNotePadding, kNotePadding, kNotePadding);
    column->setSpacing(kNotePadding);
    column->addWidget(text_);
    column->addWidget(unmute_, 0, Qt::AlignLeft);
    connect(unmute_, &QPushButton::clicked, this, [this] {
        if (onUnmute_) onUnmute_();
    });
    // An explicit hide keeps the note from appearing with its parent before display() has been
    // given a look.
    hide();
}

void ProgramMuteNote::display(const std::optional<support::ProgramMuteLook>& look) {
    // An unchanged look leaves the labels alone; when the look goes, the old text stays in the
    // hidden note.
    if (look != shown_) {
        shown_ = look;
        if (look) {
            setPlainLabel(text_, qtext(look->note));
            unmute_->setAccessibleName(qtext(look->unmuteName));
            unmute_->setAccessibleDescription(qtext(look->note));
        }
    }
    // A note not yet in a window is never shown on its own: it appears with its parent.
    if (parentWidget() != nullptr || !look) setVisible(look.has_value());
}

}  // namespace veltro
