/*
 * Remembers the heights computed for recent widths, so repeated layout queries skip measuring the
 * text. A key of the label's current properties is compared on each query, so no setter has to
 * clear the cache.
 */
#include "Views/Support/WrappedLabel.hpp"

#include <utility>

namespace veltro {

WrappedLabel::WrappedLabel(Wrap wrap, QWidget* parent) : QLabel(parent) { setWordWrap(wrap == Wrap::words); }

WrappedLabel::WrappedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { setWordWrap(true); }

bool WrappedLabel::Key::operator==(const Key& other) const {
    return text == other.text && font == other.font && contents == other.contents && margin == other.margin &&
           indent == other.indent && alignment == other.alignment && format == other.format && wraps == other.wraps;
}

WrappedLabel::Key WrappedLabel::key() const {
    return {text(), font(), contentsMargins(), margin(), indent(), alignment(), textFormat(), wordWrap()};
}

int WrappedLabel::heightForWidth(int width) const {
    if (width < 0 || text().isEmpty()) return QLabel::heightForWidth(width);
    Key now = key();
    if (!(now == cachedFor_)) {
        cachedFor_ = std::move(now);
        answers_.fill(Answer{});
    } else {
        // Unused entries hold width -1, which cannot match because negative widths returned above.
        for (const Answer& answer : answers_)
            if (answer.width == width) return answer.height;
    }
    const int height = QLabel::heightForWidth(width);
    answers_[next_] = Answer{width, height};
    // The slots are reused in turn: with six of them, a seventh new width replaces the oldest
    // answer.
    next_ = (next_ + 1) % answers_.size();
    return height;
}

}  // namespace veltro
