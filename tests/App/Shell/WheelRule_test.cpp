// The wheel over every control it could turn, in every window the shell opens, without the focus:
// nothing changes, neither the control nor what the controller stores.
#include "EveryWindowTest.hpp"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <map>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Views/MixerPages/Common/VerticalFader.hpp"
#include "Views/Widgets/Kit/RotaryControl.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

// What a control the wheel could turn shows; empty for any other widget.
QString turnableValue(QWidget* widget) {
    if (qobject_cast<QScrollBar*>(widget) != nullptr) return {};
    if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) return QString::number(slider->value());
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget)) return QStringLiteral("spin ") + spin->text();
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return QStringLiteral("%1 %2").arg(combo->currentIndex()).arg(combo->currentText());
    if (auto* knob = qobject_cast<RotaryControl*>(widget->parentWidget()); knob != nullptr && widget == knob->knob())
        return QString::fromStdString(knob->valueText());
    if (auto* fader = qobject_cast<VerticalFader*>(widget)) return QString::number(static_cast<double>(fader->value()));
    return {};
}

class WheelRuleTest : public EveryWindowTest {
protected:
    // Wheels one notch each way over every visible, enabled control of `window` that the wheel could
    // turn, with the focus elsewhere; one line per control that changed or took the focus. Returns
    // how many controls it tried.
    int sweep(QWidget* window, const QString& where) {
        activate(window);
        int tried = 0;
        for (QWidget* found : window->findChildren<QWidget*>()) {
            const QPointer<QWidget> control = found;
            if (turnableValue(control).isEmpty() || !control->isVisible() || !control->isEnabled()) continue;
            for (QWidget* up = control->parentWidget(); up != nullptr && up != window; up = up->parentWidget())
                if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(control);
            if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
            pump();
            ++tried;
            const QString before = turnableValue(control);
            const std::vector<OutputBusConfig> buses = state().buses().outputBusConfigs.get();
            const float master = state().master().masterVolumeDb.get();
            const QString name = QStringLiteral("%1: %2#%3").arg(where, QString::fromLatin1(control->metaObject()->className()),
                                                                 control->objectName());
            for (const int notch : {120, -120, -120}) {
                const QPoint over = control->mapTo(window, control->rect().center());
                wheel(window, over, {}, {0, notch});
                if (control.isNull()) break;
            }
            if (control.isNull()) {
                failures << name + QStringLiteral(" went away");
                continue;
            }
            if (turnableValue(control) != before) failures << name + QStringLiteral(" turned");
            if (state().buses().outputBusConfigs.get() != buses || state().master().masterVolumeDb.get() != master)
                failures << name + QStringLiteral(" changed what is stored");
            if (control->hasFocus()) failures << name + QStringLiteral(" took the focus");
        }
        return tried;
    }

    QStringList failures;
};

TEST_F(WheelRuleTest, NoControlOfAnyWindowTurnsUnderTheWheelWithoutTheFocus) {
    std::map<QString, int> tried;
    visitEveryWindow([&](const Visited& visited) { tried[visited.where] = sweep(visited.window, visited.where); });
    // Each bus's device and channel pickers at least.
    EXPECT_GE(tried[QStringLiteral("mixer Hardware")], 6);
    EXPECT_GT(tried[QStringLiteral("bus sheet")], 4);
    EXPECT_GT(tried[QStringLiteral("tray panel")], 1);
    EXPECT_EQ(failures, QStringList());
}

}  // namespace
