// What assistive technology reads in every window: each control has a name, each knob names its
// bus or band, each value with a unit says its unit, each range is a range, every Tab stop and every
// focusable object is named, no two controls of a window read alike, and descriptions are plain
// text that says no more than the tooltip shown.
#include "EveryWindowTest.hpp"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QMap>
#include <QRegularExpression>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Views/Support/KeyboardFocus.hpp"
#include "Views/Widgets/Kit/NumericField.hpp"
#include "support/TestWrite.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

bool isControl(QAccessible::Role role) {
    switch (role) {
        case QAccessible::PushButton:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::ComboBox:
        case QAccessible::Slider:
        case QAccessible::Dial:
        case QAccessible::SpinBox:
        case QAccessible::EditableText:
        case QAccessible::PageTab:
        case QAccessible::ButtonMenu:
        case QAccessible::ButtonDropDown:
            return true;
        default:
            return false;
    }
}

bool isBareNumber(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^[-+\u2212]?[0-9]+([.,][0-9]+)?$"));
    return number.match(text.trimmed()).hasMatch();
}

// Values that have no unit: a filter's Q, a count of bands, a smoothing factor.
bool isUnitless(const QString& name) {
    static const QStringList unitless{QStringLiteral("Q"), QStringLiteral("Default Q"), QStringLiteral("Max Bands"),
                                      QStringLiteral("Spectrum smoothing")};
    // A band's Q knob ("Band 2 Q") and its readout ("Band 2 Q, type value").
    static const QRegularExpression bandQ(QStringLiteral("^(Band [0-9]+ )?Q(,|$)"));
    return unitless.contains(name) || bandQ.match(name).hasMatch();
}

// What a knob or its typed entry sets, named alone: every knob belongs to one bus or band of several
// and says whose it is ("Living Room delay", "Band 2 Gain").
bool namesNoOwner(QAccessible::Role role, const QString& name) {
    static const QRegularExpression bare(QStringLiteral("^(Delay|Frequency|Gain|Q|Crossover frequency|Volume)(, type value)?$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const bool knobOrEntry = role == QAccessible::Dial || name.endsWith(QStringLiteral(", type value"));
    return knobOrEntry && bare.match(name.trimmed()).hasMatch();
}

bool hasMarkup(const QString& text) {
    static const QRegularExpression markup(QStringLiteral("<[A-Za-z/!][^>]*>|&[A-Za-z]+;|&#[0-9]+;"));
    return markup.match(text).hasMatch();
}

class AccessibleTreeTest : public EveryWindowTest {
protected:
    // One window's walk: the objects it reached, and the controls by what they read.
    void walk(QWidget* window, const QString& where) {
        named.clear();
        check(QAccessible::queryAccessibleInterface(window), where, 0);
        for (auto it = named.cbegin(); it != named.cend(); ++it)
            if (it.value().size() > 1)
                failures << QStringLiteral("%1: %2 copies of one control read alike (%3): %4")
                                .arg(where).arg(it.value().size()).arg(it.key(), it.value().join(QStringLiteral(", ")));
    }

    void check(QAccessibleInterface* face, const QString& where, int depth) {
        if (face == nullptr || depth > 40 || face->state().invisible) return;
        const QAccessible::Role role = face->role();
        const QString name = face->text(QAccessible::Name);
        const QObject* object = face->object();
        const QString at = QStringLiteral("%1: %2 \"%3\" (%4)")
                               .arg(where, QString::number(role, 16), name,
                                    object != nullptr ? QString::fromLatin1(object->metaObject()->className()) + QLatin1Char('#') + object->objectName()
                                                      : QStringLiteral("-"));
        const QString description = face->text(QAccessible::Description);
        if (hasMarkup(description)) failures << at + QStringLiteral(" describes itself in markup: ") + description;
        if (const auto* widget = qobject_cast<const QWidget*>(object); widget != nullptr && !description.isEmpty() &&
                                                                      widget->toolTip().isEmpty() &&
                                                                      description == widget->property("plainToolTip").toString())
            failures << at + QStringLiteral(" keeps the description of a tooltip no longer shown: ") + description;
        if (face->state().focusable && depth > 0 && name.trimmed().isEmpty())
            failures << at + QStringLiteral(" takes the focus without a name");
        if (isControl(role)) {
            ++controls;
            if (name.trimmed().isEmpty()) failures << at + QStringLiteral(" has no name");
            // Two controls of one window that read alike are told apart by nothing a screen reader
            // says, whatever their kinds (a toolbar's and a strip's master mute): each says its place
            // or whose it is.
            else
                named[name.trimmed()] << at;
            if (namesNoOwner(role, name)) failures << at + QStringLiteral(" is named without its bus or band");
            if (!description.isEmpty() && isBareNumber(description)) failures << at + QStringLiteral(" has a number as description");
            if (QAccessibleValueInterface* value = face->valueInterface(); value != nullptr && role != QAccessible::EditableText) {
                const QVariant lower = value->minimumValue();
                const QVariant upper = value->maximumValue();
                if (!lower.isValid() || !upper.isValid() || !(lower.toDouble() < upper.toDouble()))
                    failures << at + QStringLiteral(" has the range %1..%2").arg(lower.toString(), upper.toString());
                const QVariant step = value->minimumStepSize();
                if (step.isValid() && !(step.toDouble() > 0.0)) failures << at + QStringLiteral(" has the step %1").arg(step.toString());
                const QString shown = face->text(QAccessible::Value);
                if (isBareNumber(shown) && !isUnitless(name))
                    failures << at + QStringLiteral(" gives its value \"%1\" without its unit").arg(shown);
            }
        }
        for (int i = 0; i < face->childCount(); ++i) check(face->child(i), where, depth + 1);
    }

    // Every shown widget the focus can land on, by its own focus policy or through the widget it
    // hands the focus to (a scroll area's viewport, which reads as focused while the area has it),
    // whatever its accessible state says: what a screen reader reads there has a name and says it
    // takes the focus.
    void takersOfTheFocus(QWidget* window, const QString& where) {
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (!widget->isVisible() || !widget->isEnabled() || widget->window() != window) continue;
            QWidget* taker = widget;
            while (taker->focusProxy() != nullptr) taker = taker->focusProxy();
            if (taker->focusPolicy() == Qt::NoFocus || !taker->isVisible() || !taker->isEnabled()) continue;
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
            if (face == nullptr || face->state().invisible) continue;
            const QString at = QStringLiteral("%1: %2#%3").arg(where, QString::fromLatin1(widget->metaObject()->className()), widget->objectName());
            if (face->text(QAccessible::Name).trimmed().isEmpty()) failures << at + QStringLiteral(" takes the focus without a name");
            else if (!face->state().focusable) failures << at + QStringLiteral(" takes the focus without saying it is focusable");
        }
    }

    // Every type-in field shown, opened for typing: the field and the editor it opens are named, as
    // a screen reader meets them once the field takes the focus.
    void typeInFields(QWidget* window, const QString& where) {
        for (NumericField* field : window->findChildren<NumericField*>()) {
            if (!field->isVisible() || !field->isEnabled() || field->window() != window) continue;
            ++typeIns;
            const QString at = QStringLiteral("%1: the type-in field %2").arg(where, field->objectName());
            field->startEditing();
            for (QWidget* editor : field->findChildren<QWidget*>(QStringLiteral("numericEditor"))) {
                QAccessibleInterface* face = editor->isVisible() ? QAccessible::queryAccessibleInterface(editor) : nullptr;
                if (face != nullptr && face->text(QAccessible::Name).trimmed().isEmpty())
                    failures << at + QStringLiteral(" opens for typing without a name");
            }
            field->cancel();
        }
    }

    QStringList failures;
    int controls = 0;
    int typeIns = 0;
    QMap<QString, QStringList> named;
};

TEST_F(AccessibleTreeTest, EveryControlOfEveryWindowIsNamedValuedInItsUnitAndRanged) {
    // With every banner of every window shown at once, panic's bar in the mixer and a measured
    // wizard.
    state().status().report("Could not start the stream");
    presetLaunchSafetyWarning("The last run ended while processing.");
    presetDeviceChangeBanner("Left Speaker was disconnected.");
    TestWrite::set(state().status().unreadableWorkingSet, std::optional<std::string>("working set: not JSON"));
    TestWrite::set(state().status().unreadableSettings, std::optional<std::string>("settings: not JSON"));
    state().master().triggerPanic();
    // Every section of a bus shown: its crossover's rows with their type-in field among them.
    CrossoverConfig crossover;
    crossover.frequency = 120.0f;
    const Uuid first = state().buses().outputBusConfigs.get()[0].id;
    state().buses().updateBusCrossover(first, crossover);
    ASSERT_TRUE(state().buses().selectBus(first));
    pump();
    withMeasurements = true;
    visitEveryWindow([&](const Visited& visited) {
        walk(visited.window, visited.where);
        for (QWidget* stop : tabStopsWithin(visited.window)) {
            if (!stop->isVisible() || !stop->isEnabled()) continue;
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(stop);
            if (face == nullptr || face->text(QAccessible::Name).trimmed().isEmpty())
                failures << QStringLiteral("%1: the Tab stop %2#%3 has no name")
                                .arg(visited.where, QString::fromLatin1(stop->metaObject()->className()), stop->objectName());
        }
        takersOfTheFocus(visited.window, visited.where);
        typeInFields(visited.window, visited.where);
    });
    EXPECT_GT(controls, 100);
    EXPECT_GE(typeIns, 8);
    failures.removeDuplicates();
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
