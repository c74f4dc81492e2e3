#pragma once

#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QString>

#include <array>
#include <cstddef>

namespace veltro {

enum class Wrap { none, words };

// A label whose text wraps at word boundaries (or, for a label class that serves both, stays on one
// line). Layouts ask a wrapped label its height for a width many times over (each box layout twice
// per width, every splitter and scroll area again); each answer lays the whole text out anew. This
// one keeps its last answers for as long as what they depend on (text, format, font, margins,
// alignment, wrapping) stays the same. Every label that wraps is one of these.
class WrappedLabel : public QLabel {
public:
    explicit WrappedLabel(QWidget* parent = nullptr) : WrappedLabel(Wrap::words, parent) {}
    explicit WrappedLabel(const QString& text, QWidget* parent = nullptr);
    explicit WrappedLabel(Wrap wrap, QWidget* parent = nullptr);

    int heightForWidth(int width) const override;

private:
    struct Key {
        QString text;
        QFont font;
        QMargins contents;
        int margin = 0;
        int indent = 0;
        Qt::Alignment alignment;
        Qt::TextFormat format = Qt::AutoText;
        bool wraps = true;
        bool operator==(const Key& other) const;
    };
    struct Answer {
        int width = -1;
        int height = 0;
    };

    Key key() const;

    mutable Key cachedFor_;
    mutable std::array<Answer, 6> answers_{};
    mutable std::size_t next_ = 0;
};

}  // namespace veltro
