/*
 * Shows one message at a time from two observables, the error before the notice, and hides when
 * neither holds a text. A change of either runs sync(), which picks the message and calls
 * restyle() only when the kind of message switches. restyle() also runs on palette changes, since
 * the text colour is computed for the current appearance.
 */
#include "Views/Widgets/Controls/ErrorBanner.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <utility>

#include "Views/Widgets/Kit/RoleShapes.hpp"
#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/KeptRoom.hpp"
#include "Views/Support/WrappedLabel.hpp"

namespace veltro {

namespace {
constexpr int kPadding = 10;
constexpr const char* kDismiss = "Dismiss";
constexpr const char* kDismissName = "Dismiss error";
}  // namespace

ErrorBanner::ErrorBanner(Texts texts, QWidget* parent)
    : QWidget(parent),
      texts_(std::move(texts)),
      symbol_(new RoleSymbol(QStringLiteral("exclamationmark.triangle"), ColorRole::Orange,
                             textStyleMetrics(TextStyle::Body).pixelSize + 3)),
      text_(new WrappedLabel),
      dismiss_(new QPushButton) {
    setObjectName(QStringLiteral("errorBanner"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    text_->setObjectName(QStringLiteral("errorText"));
    text_->setTextFormat(Qt::PlainText);
    text_->setFont(ViewTheme::systemFont());
    text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    dismiss_->setObjectName(QStringLiteral("dismiss"));
    // In a dialog, an auto-default button could be pressed by an Enter meant for something else.
    dismiss_->setAutoDefault(false);
    setPlainButtonText(dismiss_, qtext(kDismiss));
    dismiss_->setAccessibleName(qtext(kDismissName));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    row->addWidget(symbol_);
    row->addWidget(text_, 1);
    row->addWidget(dismiss_);

    // A notice behind the error is older than it: both go.
    connect(dismiss_, &QPushButton::clicked, this, [this] {
        if (texts_.dismiss) texts_.dismiss();
    });
    watch(this, [this] { sync(); }, texts_.error.changed, texts_.notice.changed);
    // showsError_ starts true, so a first error is no switch for sync() and its text would not get
    // its colour without this call.
    restyle();
    sync();
}

void ErrorBanner::sync() {
    const bool error = texts_.error.get().has_value();
    // With error "Lost" and notice "Saved" the banner says "Lost"; if the error alone is cleared,
    // the next sync() finds "Saved".
    const auto& message = error ? texts_.error.get() : texts_.notice.get();
    // Hidden, so that the row takes no room. A banner not yet in a window is never shown on its
    // own: it appears with its parent.
    if (parentWidget() != nullptr || !message) setBarVisible(this, message.has_value());
    if (message && text_->text() != qtext(*message)) setPlainLabel(text_, qtext(*message));
    // With no message left the last style stays, as there is nothing to show in it.
    if (message && error != showsError_) {
        showsError_ = error;
        restyle();
    }
}

void ErrorBanner::restyle() {
    const ColorRole role = showsError_ ? ColorRole::Orange : ColorRole::Primary;
    symbol_->set(showsError_ ? QStringLiteral("exclamationmark.triangle") : QStringLiteral("checkmark.circle"),
                 showsError_ ? ColorRole::Orange : ColorRole::Green);
    // The colour goes into the label's own palette: setting the banner's would send the banner
    // another PaletteChange and could run restyle() again from within itself.
    QPalette palette = text_->palette();
    palette.setColor(QPalette::WindowText, ViewTheme::color(role, ViewTheme::appearanceOf(this)));
    text_->setPalette(palette);
}

void ErrorBanner::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle();
}

}  // namespace veltro
