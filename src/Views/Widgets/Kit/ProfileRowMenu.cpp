/*
 * Lets the base menu fill in each item's style option, then recolours the text of actions flagged
 * as destructive, so the style still does all the drawing.
 */
#include "Views/Widgets/Kit/ProfileRowMenu.hpp"

#include <QStyleOptionMenuItem>

#include "Views/Support/ViewTheme.hpp"

namespace veltro {

QStyleOptionMenuItem ProfileRowMenu::itemOption(const QAction* action) const {
    QStyleOptionMenuItem option;
    initStyleOption(&option, action);
    return option;
}

void ProfileRowMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenu::initStyleOption(option, action);
    if (!action->property("destructive").toBool()) return;
    const QColor red = ViewTheme::color(ColorRole::Red, ViewTheme::appearanceOf(this));
    // Styles differ in the role they take item text from; HighlightedText keeps it red while
    // selected.
    for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::HighlightedText})
        option->palette.setColor(role, red);
}

}  // namespace veltro
