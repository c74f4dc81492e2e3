#include "Views/Widgets/Controls/UndoBar.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <set>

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
    : TintedPanel(ColorRole::Blue, kBannerOpacity, parent), shelf_(shelf), lines_(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("undoBar"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    lines_->setContentsMargins(kUndoBarPadding, kUndoBarPadding, kUndoBarPadding, kUndoBarPadding);
    lines_->setSpacing(kUndoBarPadding);
    watch(this, [this] { sync(); }, shelf_.changed);
    sync();
}

QWidget* UndoBar::makeLine(std::uint64_t id) {
    auto* line = new QWidget;
    auto* text = new ElidedLabel;
    auto* undo = new QPushButton;
    text->setObjectName(QStringLiteral("undoText"));
    undo->setObjectName(QStringLiteral("undo"));
    undo->setFocusPolicy(Qt::StrongFocus);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(text, 1);
    row->addWidget(undo);
    connect(undo, &QPushButton::clicked, this, [this, id] { (void)shelf_.undo(id); });
    return line;
}

void UndoBar::sync() {
    const auto& offers = shelf_.offers();
    std::set<std::uint64_t> listed;
    for (const auto& offer : offers) listed.insert(offer.id);
    for (auto it = shown_.begin(); it != shown_.end();) {
        if (listed.contains(it->first)) {
            ++it;
            continue;
        }
        lines_->removeWidget(it->second);
        it->second->deleteLater();
        it->second->hide();
        it = shown_.erase(it);
    }
    QString names;
    int index = 0;
    for (const auto& offer : offers) {
        QWidget*& line = shown_[offer.id];
        if (line == nullptr) line = makeLine(offer.id);
        if (lines_->indexOf(line) != index) {
            lines_->removeWidget(line);
            lines_->insertWidget(index, line);
        }
        const QString text = qtext(offer.text);
        line->findChild<ElidedLabel*>(QStringLiteral("undoText"))->setFullText(text);
        setPlainToolTip(line, text);
        auto* button = line->findChild<QPushButton*>(QStringLiteral("undo"));
        setPlainButtonText(button, qtext(offer.action));
        button->setAccessibleName(qtext(offer.action) + QStringLiteral(": ") + text);
        names += (names.isEmpty() ? QString() : QStringLiteral("\n")) + text;
        ++index;
    }
    setAccessibleName(names);
    setPlainToolTip(this, names);
    setVisible(!offers.empty());
}

}  // namespace veltro
