/*
 * Draws a combo box whose list rows and closed field show a status after their text, and a level
 * meter bar. The combo installs the row delegate on itself; both read the status under kStatusRole
 * and draw it through drawStatus, so list and field match. The combo also tracks whether its list
 * is open and calls its owner back after it closes. The meter stores the last level and derives
 * its drawing from it at paint time.
 */
#include "Views/RoomWizard/RoomWizardDeviceWidgets.hpp"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include "Views/RoomWizard/Core/RoomWizardDeviceTexts.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro {

namespace {

// Between a row's text and its status.
constexpr int kStatusGap = 8;

QColor secondaryText(const QWidget* widget) {
    return ViewTheme::color(ColorRole::Secondary, ViewTheme::appearanceOf(widget));
}

// Draws `status` after `text` in `box`, elided at the box's end.
void drawStatus(QPainter& painter, const QRect& box, const QFontMetrics& metrics, const QString& text,
                const QString& status, const QColor& color) {
    // The status gets what the text leaves: in a box 100 wide, a text 60 wide leaves 100 - 60 - 8
    // = 32 pixels. At zero or less nothing is drawn.
    const int x = box.left() + metrics.horizontalAdvance(text) + kStatusGap;
    const QRect rest(x, box.top(), box.right() - x + 1, box.height());
    if (rest.width() <= 0) return;
    painter.save();
    painter.setPen(color);
    painter.drawText(rest, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(status, Qt::ElideRight, rest.width()));
    painter.restore();
}

}  // namespace

// ---- WizardSelectionCombo

WizardSelectionCombo::WizardSelectionCombo(QWidget* parent) : QComboBox(parent) {
    setItemDelegate(new StatusRowDelegate(this));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
}

void WizardSelectionCombo::showPopup() {
    // Set before the list appears, so isPopupOpen() already holds while the base class is opening
    // it.
    popupOpen_ = true;
    QComboBox::showPopup();
}

void WizardSelectionCombo::hidePopup() {
    QComboBox::hidePopup();
    // Qt may call hidePopup with no list open; the flag limits the callback to once per opening.
    // It is cleared first, so the owner sees a closed list inside the callback and may rebuild its
    // rows there.
    if (!popupOpen_) return;
    popupOpen_ = false;
    // The choice that closed the list is reported after this returns; the owner catches up later.
    if (afterPopup_) afterPopup_();
}

void WizardSelectionCombo::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // A text wider than the field (a long name in a narrow pane) ends in "…" rather than being cut.
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The shortened text goes back into the option, and drawStatus measures that same text. A text
    // filling 98 of a field 100 wide leaves 100 - 98 - 8 = -6, so the status is dropped.
    option.currentText = fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width() - 2);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    const QString status = currentIndex() >= 0 ? itemData(currentIndex(), kStatusRole).toString() : QString();
    if (status.isEmpty()) return;
    drawStatus(painter, field, fontMetrics(), option.currentText, status, secondaryText(this));
}

// ---- StatusRowDelegate

void StatusRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    const QString status = index.data(WizardSelectionCombo::kStatusRole).toString();
    if (status.isEmpty()) return;
    // The base class fills its own copy of the option, so text, font and state have to be filled
    // in again here before they can be measured.
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QStyle* style = item.widget ? item.widget->style() : QApplication::style();
    const QRect textBox = style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
    // The text's own margin inside its box.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, item.widget) + 1;
    QColor color = secondaryText(item.widget);
    // On a selected row the highlight's own text colour, made partly transparent, replaces the
    // secondary colour, which is not chosen against the highlight background.
    if (item.state & QStyle::State_Selected) {
        color = item.palette.color(QPalette::HighlightedText);
        color.setAlphaF(0.7f);
    }
    drawStatus(*painter, textBox.adjusted(margin, 0, -margin, 0), QFontMetrics(item.font), item.text, status, color);
}

QSize StatusRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QString status = index.data(WizardSelectionCombo::kStatusRole).toString();
    // The row asks for the same gap and status width that paint() uses, so a list sized from this
    // hint has room for both.
    if (!status.isEmpty()) size.rwidth() += kStatusGap + option.fontMetrics.horizontalAdvance(status);
    return size;
}

// ---- LevelMeterBar

LevelMeterBar::LevelMeterBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LevelMeterBar::setLevel(float levelDb) {
    // NaN never equals itself: a NaN after a NaN repaints, harmlessly.
    if (levelDb == level_) return;
    level_ = levelDb;
    update();
}

// Computed afresh from the current level and size, and used by paintEvent too, so callers see the
// plan that a repaint would draw.
DrawPlan LevelMeterBar::plan() const { return roomwizard::levelMeterPlan(level_, width(), height()); }

void LevelMeterBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    PlanPainter::paint(painter, plan(), ViewTheme::appearanceOf(this));
}

}  // namespace veltro
