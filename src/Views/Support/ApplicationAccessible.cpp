/*
 * Gives the application object an accessible element whose children are the roots of its top-level
 * windows. Each query builds the window list afresh, so nothing is cached and an index holds only
 * until the set of windows changes. The factory returns null for other objects, leaving them to
 * other factories.
 */
#include "Views/Support/ApplicationAccessible.hpp"

#include <QAccessible>
#include <QAccessibleObject>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include "Views/Support/WidgetHelpers.hpp"

namespace veltro {

namespace {

// The shown top-level windows' root objects, popups included; hidden popups (a combo box's
// closed list) are left out.
QObjectList windowRoots() {
    QObjectList roots;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->type() == Qt::Desktop || (window->type() == Qt::Popup && !window->isVisible())) continue;
        if (QAccessibleInterface* root = window->accessibleRoot(); root != nullptr && root->object() != nullptr)
            roots.append(root->object());
    }
    return roots;
}

class ApplicationAccessible final : public QAccessibleApplication {
public:
    int childCount() const override { return static_cast<int>(windowRoots().size()); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // An object that is not in the list also gives -1, because indexOf reports a miss that
        // way.
        return child == nullptr ? -1 : static_cast<int>(windowRoots().indexOf(child->object()));
    }
    QAccessibleInterface* child(int index) const override {
        const QObjectList roots = windowRoots();
        // The range check also covers an index that went stale because a window closed after the
        // caller read childCount().
        return index >= 0 && index < roots.size() ? QAccessible::queryAccessibleInterface(roots.at(index)) : nullptr;
    }
};

QAccessibleInterface* applicationAccessible(const QString&, QObject* object) {
    if (object != nullptr && object == QCoreApplication::instance()) return new ApplicationAccessible;
    return nullptr;
}

}  // namespace

void installApplicationAccessible() { installAccessibleFactoryOnce<applicationAccessible>(); }

}  // namespace veltro
