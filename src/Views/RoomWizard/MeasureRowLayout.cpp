/*
 * Lays items out in lines, filling each from the left until the next item would pass the right
 * edge. A single routine, arrange, does both the measuring and the placing, so the height reported
 * for a width is the one the items then take. heightForWidth and lineCount run it without moving
 * anything, and setGeometry runs it to place the items. Empty items, such as hidden widgets, take
 * neither width nor spacing.
 */
#include "Views/RoomWizard/MeasureRowLayout.hpp"

#include <algorithm>

namespace veltro {

MeasureRowLayout::MeasureRowLayout(QWidget* parent, int spacing) : QLayout(parent) {
    // The size and placing code does not count margins, so they have to stay at zero.
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

// The layout owns its items, and QLayout does not delete those a subclass stores. Taking the first
// until none is left frees them; the widgets belong to their parent.
MeasureRowLayout::~MeasureRowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void MeasureRowLayout::addItem(QLayoutItem* item) { items_.push_back(item); }

int MeasureRowLayout::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* MeasureRowLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? items_[static_cast<std::size_t>(index)] : nullptr;
}

// Passes ownership to the caller. Null for an index out of range is what ends loops that take
// items until none is left.
QLayoutItem* MeasureRowLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    QLayoutItem* item = items_[static_cast<std::size_t>(index)];
    items_.erase(items_.begin() + index);
    return item;
}

int MeasureRowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false).first; }

int MeasureRowLayout::lineCount(int width) const { return arrange(QRect(0, 0, width, 0), false).second; }

void MeasureRowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// The size with all shown items on one line: widths 40, 60 and 50 at spacing 8 give 150 + 16 =
// 166. The clamp keeps an empty row from getting a negative spacing.
QSize MeasureRowLayout::sizeHint() const {
    int width = 0, height = 0, shown = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        width += item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
        ++shown;
    }
    return {width + std::max(0, shown - 1) * spacing(), height};
}

QSize MeasureRowLayout::minimumSize() const {
    QSize size;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
    return size;
}

std::pair<int, int> MeasureRowLayout::arrange(const QRect& rect, bool apply) const {
    const int gap = spacing();
    int y = rect.y();
    int lines = 0;
    std::vector<QLayoutItem*> line;
    int lineWidth = 0;
    // Closes the collected line: finds its height, places its items, then moves `y` down and
    // empties the line for the next one.
    auto place = [&] {
        int lineHeight = 0;
        for (QLayoutItem* item : line) lineHeight = std::max(lineHeight, item->sizeHint().height());
        int extra = std::max(0, rect.width() - lineWidth);
        int x = rect.x();
        for (QLayoutItem* item : line) {
            int width = item->sizeHint().width();
            // The first expanding item takes the whole rest and sets it to 0, so a second one on
            // the line keeps its hinted width. Items of 40 and 30 with a gap of 8 in a width of
            // 100 leave 22.
            if ((item->expandingDirections() & Qt::Horizontal) && extra > 0) {
                width += extra;
                extra = 0;
            }
            width = std::min(width, rect.width());
            const int height = item->sizeHint().height();
            if (apply) item->setGeometry(QRect(x, y + (lineHeight - height) / 2, width, height));
            x += width + gap;
        }
        y += lineHeight + gap;
        ++lines;
        line.clear();
        lineWidth = 0;
    };
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        const int width = item->sizeHint().width();
        // The test for an empty line lets an item wider than the row start a line instead of
        // wrapping forever; it then stands alone and is cut to the row's width.
        if (!line.empty() && lineWidth + gap + width > rect.width()) place();
        lineWidth += (line.empty() ? 0 : gap) + width;
        line.push_back(item);
    }
    if (!line.empty()) place();
    // Takes off the gap added after the last line: two lines of 20 with a gap of 8 end at y = 56
    // and give 48. Without lines there is no such gap, so the height is 0.
    return {lines > 0 ? y - gap - rect.y() : 0, lines};
}

}  // namespace veltro
