#pragma once

#include <QLayout>

#include <vector>

namespace veltro {

// A row of controls left to right that wraps onto a further line when the next item does not fit
// the width; an item that expands horizontally takes what its line leaves over. Its minimum width
// is its widest item's, so a narrow pane never clips the row.
class MeasureRowLayout final : public QLayout {
public:
    MeasureRowLayout(QWidget* parent, int spacing);
    ~MeasureRowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    // The lines the items take at a width (for tests).
    int lineCount(int width) const;

private:
    // Places the items in `rect` when `apply`; the height they take and the number of lines.
    std::pair<int, int> arrange(const QRect& rect, bool apply) const;

    std::vector<QLayoutItem*> items_;
};

}  // namespace veltro
