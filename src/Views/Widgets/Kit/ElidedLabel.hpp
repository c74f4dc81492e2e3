#pragma once

#include <QLabel>

namespace veltro {

// A one-line plain-text label that cuts its text with "…" at the right when it is given less width
// than the text needs. Its size hint is the whole text; it can shrink to the ellipsis.
class ElidedLabel final : public QLabel {
public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    // The whole text as the tooltip while it is cut (none while it shows whole).
    void setFullTextTip(bool on);
    const QString& fullText() const { return full_; }
    bool isElided() const { return text() != full_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString full_;
    bool fullTextTip_ = false;
};

}  // namespace veltro
