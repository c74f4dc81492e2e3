/*
 * Lays out checkable tool buttons as a row of choices, each carrying a tag, with one or none
 * selected. selected_ decides, and select() brings the buttons' checked states and colours into
 * line with it. A user's toggle goes through userClicked(), which announces a new choice with
 * tagChosen, while setSelectedTag() changes the selection without that signal. Assistive
 * technology meets the same buttons as radio buttons and chooses them by a click.
 */
#include "Views/Widgets/Kit/SegmentedPicker.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QToolButton>

#include <algorithm>

#include "Views/Support/PlainText.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/WidgetHelpers.hpp"

namespace veltro {

namespace {

// The picker is one group of choices: assistive technology reads it as a grouping of radio
// buttons, the selected one checked, each chosen by its press or toggle action as by a click.
class SegmentAccessible final : public QAccessibleWidget {
public:
    explicit SegmentAccessible(QToolButton* button) : QAccessibleWidget(button, QAccessible::RadioButton) {
        addControllingSignal(QStringLiteral("toggled(bool)"));
    }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && button()->accessibleName().isEmpty()) return button()->text();
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button()->isChecked();
        return s;
    }
    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (button()->isEnabled()) names << pressAction() << toggleAction();
        return names;
    }
    void doAction(const QString& name) override {
        // click() takes the same route as the mouse: it toggles the button, and the toggled signal
        // reaches userClicked().
        if ((name == pressAction() || name == toggleAction()) && button()->isEnabled()) {
            button()->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QToolButton* button() const { return static_cast<QToolButton*>(widget()); }
};

// A tool button counts as a segment when its direct parent is a picker; for other objects null
// lets Qt ask its other factories.
QAccessibleInterface* segmentedPickerAccessible(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr) return nullptr;
    if (qobject_cast<SegmentedPicker*>(widget) != nullptr) return new QAccessibleWidget(widget, QAccessible::Grouping);
    auto* button = qobject_cast<QToolButton*>(widget);
    if (button != nullptr && qobject_cast<SegmentedPicker*>(button->parentWidget()) != nullptr) return new SegmentAccessible(button);
    return nullptr;
}

}  // namespace

SegmentedPicker::SegmentedPicker(QWidget* parent) : QWidget(parent) {
    installAccessibleFactoryOnce<segmentedPickerAccessible>();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QToolButton* SegmentedPicker::addSegment(const QString& text, const QVariant& tag) {
    auto* button = new QToolButton(this);
    button->setObjectName(QStringLiteral("segment-") + text);
    button->setCheckable(true);
    // select() does the excluding instead, which also allows no selection at all.
    button->setAutoExclusive(false);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setPlainButtonText(button, text);
    // Taken before the push, so the first segment gets 0. The toggled handler keeps this number,
    // so segments must not be reordered or removed.
    const std::size_t index = segments_.size();
    segments_.push_back({button, tag});
    layout()->addWidget(button);
    // Toggled rather than clicked: the accessible toggle action chooses a segment as a click does.
    connect(button, &QToolButton::toggled, this, [this, index]() { userClicked(index); });
    return button;
}

void SegmentedPicker::setDesignWidth(int width) {
    designWidth_ = width;
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
}

// The design width is a lower bound: with 200, segments needing 150 give 200 and segments needing
// 240 give 240.
QSize SegmentedPicker::sizeHint() const {
    const QSize segments = QWidget::sizeHint();
    return {std::max(designWidth_, segments.width()), segments.height()};
}

QSize SegmentedPicker::minimumSizeHint() const {
    // 0 stands for no design width.
    if (designWidth_ == 0) return QWidget::minimumSizeHint();
    return sizeHint();
}

// The first segment with an equal tag wins; a tag that no segment has clears the selection.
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
        // Without the blocker setChecked() would emit toggled, and a change made by code would run
        // userClicked() as if the user had made it.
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
        // A fresh palette sets no colours of its own, so a segment that is no longer selected goes
        // back to the inherited ones.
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
    // The accent is stored in the buttons as a resolved colour, so it has to be looked up again
    // for the new appearance.
    if (event->type() == QEvent::PaletteChange) paintSelection();
}

void SegmentedPicker::userClicked(std::size_t index) {
    // Compared before select() overwrites selected_. With segment 1 selected, a click on 2 emits
    // the tag of 2; a click on 1 has already unchecked it, so select() checks it again and nothing
    // is emitted.
    const bool changed = selected_ != index;
    select(index);  // a click on the selected segment keeps it selected
    if (changed) Q_EMIT tagChosen(segments_[index].tag);
}

}  // namespace veltro
