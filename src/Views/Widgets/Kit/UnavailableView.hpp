#pragma once

#include <QWidget>

class QLabel;

namespace veltro {

// Shown where content is missing: a symbol, a title and an optional description, centred in all the
// space it is given.
class UnavailableView final : public QWidget {
public:
    UnavailableView(const QString& symbol, const QString& title, const QString& description = {},
                    QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setDescription(const QString& description);

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateSymbol();

    QString symbol_;
    QLabel* symbolLabel_;
    QLabel* title_;
    QLabel* description_;
};

}  // namespace veltro
