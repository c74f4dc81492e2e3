/*
 * Mirrors the shelf's offers into rows of a tinted bar. A change of the shelf runs sync(), which
 * matches the number of rows to the offers, fills them by position and hides the bar when nothing
 * is left. A press undoes the offer its row holds at that moment. After an undo,
 * focusWhatCameBack() moves the keyboard focus off the bar, whether the undo came from a press or
 * from elsewhere.
 */
#include "Views/Widgets/Controls/UndoBar.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "Views/Support/PlainText.hpp"
#include "Views/Support/Watch.hpp"
#include "Views/Support/WidgetHelpers.hpp"
#include "Views/Widgets/Kit/ElidedLabel.hpp"
#include "Views/Widgets/Controls/Core/UndoShelf.hpp"
#include "Views/Support/KeptRoom.hpp"
#include "Views/Support/KeyboardFocus.hpp"

namespace veltro {

namespace {

constexpr int kUndoBarPadding = 6;

}  // namespace

// A blue tint: an outcome with a way back, not a warning.
UndoBar::UndoBar(UndoShelf& shelf, QWidget* parent)
    : TintedPanel(ColorRole::Blue, kBannerOpacity, parent), shelf_(shelf), column_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("undoBar"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    column_->setContentsMargins(kUndoBarPadding, kUndoBarPadding, kUndoBarPadding, kUndoBarPadding);
    column_->setSpacing(kUndoBarPadding);
    // sync() writes to the first row even when there are no offers, so one has to exist before it
    // runs.
    addLine(0);
    watch(this, [this] { sync(); }, shelf_.changed);
    sync();
}

void UndoBar::addLine(std::size_t index) {
    Line line{new QWidget, new ElidedLabel, new QPushButton};
    line.text->setObjectName(QStringLiteral("undoText"));
    line.button->setObjectName(QStringLiteral("undo"));
    line.button->setFocusPolicy(Qt::StrongFocus);
    setPlainButtonText(line.button, qtext(UndoShelf::kUndo));
    auto* row = new QHBoxLayout(line.widget);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(line.text, 1);
    row->addWidget(line.button);
    connect(line.button, &QPushButton::clicked, this, [this, index] {
        // The handler keeps the row's position, not an offer, because rows are reused. A removed
        // row's button lives on until its deferred deletion, when its index may lie past the end.
        if (index >= lines_.size()) return;
        // Read before the undo, because the shelf's change can hide the bar and move the focus.
        // With no focused widget the answer is false.
        const bool focusHere = isAncestorOf(QApplication::focusWidget());
        if (shelf_.undo(lines_[index].offer) && focusHere) focusWhatCameBack();
    });
    column_->addWidget(line.widget);
    lines_.push_back(line);
}

void UndoBar::focusWhatCameBack() {
    if (broughtBack_)
        if (QWidget* back = broughtBack_(); back != nullptr && takesFocusNow(back)) {
            back->setFocus(Qt::OtherFocusReason);
            return;
        }
    // Moved off the bar already (the bar went with its last offer): where the focus keeper put it.
    QWidget* focused = QApplication::focusWidget();
    // Focus that already sits outside the bar is left there. With none at all the search below
    // starts from the bar itself.
    if (focused != nullptr && !isAncestorOf(focused)) return;
    QWidget* pane = focusPaneOf(this);
    if (pane == nullptr) return;
    for (QWidget* stop : harmlessStopsNear(focused != nullptr ? focused : this, pane))
        if (!isAncestorOf(stop) && takesFocusNow(stop)) {
            stop->setFocus(Qt::OtherFocusReason);
            return;
        }
}

void UndoBar::sync() {
    // The offer whose button has the focus: a key that undid it leaves a Redo under the focus.
    QWidget* focused = QApplication::focusWidget();
    // Looked up anew at each call, because adding or removing rows below can invalidate a pointer
    // into `lines_`.
    const auto focusedLine = [&]() -> Line* {
        for (Line& line : lines_)
            if (line.button == focused) return &line;
        return nullptr;
    };
    // The id is taken before the rows are rewritten, for the comparison at the end; 0 stands for
    // no offer.
    const std::uint64_t focusedOffer = focusedLine() != nullptr ? focusedLine()->offer : 0;
    const auto& offers = shelf_.offers();
    while (lines_.size() < offers.size()) addLine(lines_.size());
    // Lines beyond the offers go, but the first stays (the bar hides instead).
    while (lines_.size() > std::max<std::size_t>(1, offers.size())) {
        QWidget* gone = lines_.back().widget;
        lines_.pop_back();
        column_->removeWidget(gone);
        gone->hide();
        // The change can come from a press of this row's own button, which must not be destroyed
        // while its handler runs. Until then it is hidden, since leaving the layout does not hide
        // it.
        gone->deleteLater();
    }
    QString names;
    for (std::size_t i = 0; i < offers.size(); ++i) {
        Line& line = lines_[i];
        const QString text = qtext(offers[i].text);
        line.offer = offers[i].id;
        line.text->setFullText(text);
        setPlainToolTip(line.widget, text);
        setPlainButtonText(line.button, qtext(offers[i].action));
        line.button->setAccessibleName(qtext(offers[i].action) + QStringLiteral(": ") + text);
        line.widget->show();
        names += (names.isEmpty() ? QString() : QStringLiteral("\n")) + text;
    }
    if (offers.empty()) {
        // The first row stays behind the hidden bar, so its old id is cleared.
        lines_.front().offer = 0;
        setBarVisible(this, false);
        return;
    }
    setAccessibleName(names);
    setPlainToolTip(this, names);
    setBarVisible(this, true);
    // Say the focused button held offer 7 and its row now holds offer 8. If 8 is a Redo, the focus
    // moves away, so that a second press of the key does not take the undo back. If another Undo
    // slid into the row, the focus stays.
    if (const Line* line = focusedLine(); focusedOffer != 0 && line != nullptr && line->offer != focusedOffer) {
        const auto now = std::find_if(offers.begin(), offers.end(), [line](const UndoShelf::Offer& o) { return o.id == line->offer; });
        if (now != offers.end() && now->action == UndoShelf::kRedo) focusWhatCameBack();
    }
}

}  // namespace veltro
