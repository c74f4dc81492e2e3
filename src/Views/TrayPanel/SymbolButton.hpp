#pragma once

#include <QAbstractButton>
#include <QString>

#include "Views/Support/Core/Theme.hpp"

namespace veltro {

// A system symbol drawn in a colour role as a flat button; Tab reaches it and draws its focus mark.
class SymbolButton final : public QAbstractButton {
public:
    SymbolButton(const QString& symbol, ColorRole role, int size, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol, ColorRole role);
    const QString& symbol() const { return symbol_; }
    ColorRole role() const { return role_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    ColorRole role_;
    int size_;
};

}  // namespace veltro
