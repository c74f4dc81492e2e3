/*
 * Supplies the accessible interface for combo boxes, so that the name comes from the box or its
 * label and the value from its current choice. Once the factory is installed, Qt calls it with an
 * object and gets a ComboBoxAccessible for a combo box. The interface keeps no state of its own
 * and reads the box on each query.
 */
#include "Views/Widgets/Kit/ComboBoxAccessible.hpp"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "Views/Support/WidgetHelpers.hpp"

namespace veltro {

namespace {

// The label whose buddy the box is, within its window.
QString buddyText(const QComboBox* box) {
    // Searches the whole window at every depth, and the first match wins. The mnemonic marker is
    // dropped, so "&Output" is read as "Output"; without a matching label the name stays empty.
    for (const QLabel* label : box->window()->findChildren<QLabel*>())
        if (label->buddy() == box) return label->text().remove(QLatin1Char('&'));
    return {};
}

class ComboBoxAccessible final : public QAccessibleWidget {
public:
    explicit ComboBoxAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {
        addControllingSignal(QStringLiteral("activated(int)"));
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            const QString name = box()->accessibleName();
            return name.isEmpty() ? buddyText(box()) : name;
        }
        // lineEdit() is null for a box that is not editable, hence the check before it is used.
        if (kind == QAccessible::Value) return box()->isEditable() ? box()->lineEdit()->text() : box()->currentText();
        return QAccessibleWidget::text(kind);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        s.expanded = box()->view() != nullptr && box()->view()->isVisible();
        s.editable = box()->isEditable();
        return s;
    }
    // The popup's list view is the single child, at index 0. childCount(), child() and
    // indexOfChild() have to agree on this.
    int childCount() const override { return box()->view() != nullptr ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        return index == 0 && box()->view() != nullptr ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && box()->view() != nullptr && child->object() == box()->view() ? 0 : -1;
    }
    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} << QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        // Both actions toggle the popup, so pressing an open box closes it.
        if (name == showMenuAction() || name == pressAction()) {
            if (box()->view() != nullptr && box()->view()->isVisible()) {
                box()->hidePopup();
            } else {
                box()->showPopup();
            }
            return;
        }
        QAccessibleWidget::doAction(name);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    // The cast holds because the constructor accepts nothing but a QComboBox.
    QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
};

QAccessibleInterface* comboBoxAccessible(const QString&, QObject* object) {
    if (auto* box = qobject_cast<QComboBox*>(object)) return new ComboBoxAccessible(box);
    // Null leaves any other object to the remaining factories.
    return nullptr;
}

}  // namespace

void nameComboBoxesByTheirLabel() { installAccessibleFactoryOnce<comboBoxAccessible>(); }

}  // namespace veltro
