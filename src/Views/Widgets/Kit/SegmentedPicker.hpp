#pragma once

#include <QVariant>
#include <QWidget>

#include <optional>
#include <vector>

class QToolButton;

namespace veltro {

// A row of segments, each carrying a tag; at most one is selected, and none when the model's value
// is a tag no segment carries. Reports only the user's choices: setting the selection from the model
// reports nothing.
class SegmentedPicker final : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedPicker(QWidget* parent = nullptr);

    // `text` is shown as it is (no mnemonic); the segment's object name is "segment-<text>". Segments
    // stand left to right in the order added.
    QToolButton* addSegment(const QString& text, const QVariant& tag);
    void setSelectedTag(const QVariant& tag);
    std::optional<QVariant> selectedTag() const;
    int count() const { return static_cast<int>(segments_.size()); }
    // The width the picker keeps, unless its segments' texts need more (a larger text size).
    void setDesignWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void tagChosen(const QVariant& tag);

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Segment {
        QToolButton* button;
        QVariant tag;
    };
    void select(std::optional<std::size_t> index);
    void userClicked(std::size_t index);
    void paintSelection();

    std::vector<Segment> segments_;
    std::optional<std::size_t> selected_;
    int designWidth_ = 0;
};

}  // namespace veltro
