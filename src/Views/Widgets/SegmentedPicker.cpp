/*
 * Shows a row of checkable buttons, each standing for a tag, with at most one checked. User
 * toggles arrive in userClicked() and are reported through tagChosen, while setSelectedTag()
 * changes the choice silently; both go through select(), which updates the index, checked states
 * and colours together. Segments are known by position, so selected_ stays valid only while
 * segments_ keeps its order.
 */
#include "Views/Widgets/SegmentedPicker.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QToolButton>

#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro {

SegmentedPicker::SegmentedPicker(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QToolButton* SegmentedPicker::addSegment(const QString& text, const QVariant& tag) {
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("segment-") + text);
    button->setCheckable(true);
    button->setAutoExclusive(false);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setPlainButtonText(button, text);
    const std::size_t index = segments_.size();
    segments_.push_back({button, tag});
    layout()->addWidget(button);
    // Toggled rather than clicked: the accessible toggle action chooses a segment as a click does.
    connect(button, &QToolButton::toggled, this, [this, index]() { userClicked(index); });
    return button;
}

// The first segment with an equal tag wins; an unknown tag leaves nothing selected.
void SegmentedPicker::setSelectedTag(const QVariant& tag) {
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < segments_.size(); ++i)
        if (segments_[i].tag == tag) {
            index = i;
            break;
        }
    select(index);
}

std::optional<QVariant> SegmentedPicker::selectedTag() const {
    if (!selected_) return std::nullopt;
    return segments_[*selected_].tag;
}

void SegmentedPicker::select(std::optional<std::size_t> index) {
    selected_ = index;
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        // setChecked() would otherwise emit toggled and re-enter userClicked(), reporting a choice
        // nobody made.
        const QSignalBlocker blocker(segments_[i].button);
        segments_[i].button->setChecked(index && *index == i);
    }
    paintSelection();
}

void SegmentedPicker::paintSelection() {
    // A checked tool button alone hardly differs from the others in the dark palette: the selected
    // segment is filled with the accent.
    const Appearance appearance = ViewTheme::appearanceOf(this);
    for (std::size_t i = 0; i < segments_.size(); ++i) {
        // A default palette sets no colour of its own, so a segment that loses the selection drops
        // the accent and inherits again.
        QPalette palette;
        if (selected_ == i) {
            palette.setColor(QPalette::Button, ViewTheme::color(ColorRole::Accent, appearance));
            palette.setColor(QPalette::ButtonText, QColor(Qt::white));
        }
        segments_[i].button->setPalette(palette);
    }
}

void SegmentedPicker::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) paintSelection();
}

void SegmentedPicker::userClicked(std::size_t index) {
    // Compared before select() overwrites selected_. With segment 1 selected, toggling 1 unchecks
    // it, select(1) checks it again and nothing is emitted; toggling 2 emits the tag of segment 2.
    const bool changed = selected_ != index;
    select(index);  // a click on the selected segment keeps it selected
    if (changed) Q_EMIT tagChosen(segments_[index].tag);
}

}  // namespace veltro
