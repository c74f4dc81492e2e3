#pragma once

#include <QString>
#include <QWidget>

#include "Views/Support/Core/Theme.hpp"

namespace veltro {

// Small drawn marks whose colour is a role, resolved for the widget's appearance at every
// paint, so they follow a light/dark switch. They take no mouse input.

// A symbol of the icon set; its object name is "symbol-<name>".
class RoleSymbol final : public QWidget {
public:
    RoleSymbol(const QString& name, ColorRole role, int size, QWidget* parent = nullptr);
    void set(const QString& name, ColorRole role);
    const QString& name() const { return name_; }
    ColorRole role() const { return role_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString name_;
    ColorRole role_;
};

// A filled circle; shown empty while not lit.
class RoleDot final : public QWidget {
public:
    RoleDot(ColorRole role, int size, QWidget* parent = nullptr);
    void setRole(ColorRole role);
    ColorRole role() const { return role_; }
    void setLit(bool lit);
    bool isLit() const { return lit_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ColorRole role_;
    bool lit_ = true;
};

// The one-pixel line between rows and sections, as wide as its layout makes it; named "divider".
class DividerLine final : public QWidget {
public:
    explicit DividerLine(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace veltro
