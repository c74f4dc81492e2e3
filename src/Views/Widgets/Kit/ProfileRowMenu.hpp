#pragma once

#include <QMenu>

class QStyleOptionMenuItem;

namespace veltro {

// A row's context menu (the profiles list, the measured positions); an action whose "destructive"
// property is set draws its text in red.
class ProfileRowMenu final : public QMenu {
public:
    explicit ProfileRowMenu(QWidget* parent = nullptr) : QMenu(parent) {}
    // How the style is asked to draw the item.
    QStyleOptionMenuItem itemOption(const QAction* action) const;

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
};

}  // namespace veltro
