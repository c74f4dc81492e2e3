#include "Views/Widgets/Controls/UndoBar.hpp"

#include <QHBoxLayout>
#include <QPushButton>

#include "Views/Support/PlainText.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/WidgetHelpers.hpp"
#include "Views/Widgets/Controls/ElidedLabel.hpp"
#include "Views/Widgets/Controls/Core/UndoShelf.hpp"

namespace veltro {

namespace {

constexpr int kUndoBarPadding = 6;

}  // namespace

// A blue tint: an outcome with a way back, not a warning.
UndoBar::UndoBar(UndoShelf& shelf, QWidget* parent)
    : TintedPanel(ColorRole::Blue, kBannerOpacity, parent), shelf_(shelf), text_(new ElidedLabel), undo_(new QPushButton) {
    setObjectName(QStringLiteral("undoBar"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    text_->setObjectName(QStringLiteral("undoText"));
    undo_->setObjectName(QStringLiteral("undo"));
    undo_->setFocusPolicy(Qt::StrongFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kUndoBarPadding, kUndoBarPadding, kUndoBarPadding, kUndoBarPadding);
    row->addWidget(text_, 1);
    row->addWidget(undo_);
    connect(undo_, &QPushButton::clicked, this, [this] { (void)shelf_.undo(); });
    watch(this, [this] { sync(); }, shelf_.changed);
    sync();
}

void UndoBar::sync() {
    const auto& text = shelf_.text();
    if (!text) {
        hide();
        return;
    }
    text_->setFullText(qtext(*text));
    setPlainButtonText(undo_, qtext(shelf_.action()));
    setPlainToolTip(this, qtext(*text));
    setAccessibleName(qtext(*text));
    show();
}

}  // namespace veltro
