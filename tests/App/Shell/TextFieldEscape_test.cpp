// Escape in a text field of any window gives back the text the field had and leaves what is stored
// as it was, whether the field stores at each key or when it is left.
#include "EveryWindowTest.hpp"

#include <QLineEdit>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Views/RoomWizard/Core/RoomWizardMeasureTexts.hpp"
#include "Views/Routing/Core/RoutingTexts.hpp"
#include "Views/Settings/Core/SettingsTexts.hpp"
#include "Views/Widgets/Kit/EscapeGivesBack.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

// Types one character into every visible, enabled and editable line edit of the visited windows,
// presses Escape, and compares the field's text and its stored value with what they were before. A
// table of StoringField rows links a field, by its accessible name, to a function that reads what
// it stores. Failures gather in one list checked at the end, so a single run names every offending
// field, along with fields lacking a row and rows whose field never appeared.
class TextFieldEscapeTest : public EveryWindowTest {
protected:
    // Ends each name with '|', so buses A and B read "A|B|" and a change to any bus shows, not
    // only to the selected one.
    std::string busNames() {
        std::string names;
        for (const OutputBusConfig& bus : state().buses().outputBusConfigs.get()) names += bus.name + '|';
        return names;
    }
    // A missing key reads "absent", so writing a value where none was stored counts as a change.
    std::string setting(std::string_view key) {
        const std::optional<double> value = machine().settings.getDouble(key);
        return value ? std::to_string(*value) : std::string("absent");
    }

    // Every editable text field the windows show, by the name it is read by, with what it stores.
    struct StoringField {
        std::string name;
        // True also demands that the stored value differ right after the key; false skips that
        // check.
        bool storesAsTyped;
        std::function<std::string(const Visited&)> stored;
    };
};

TEST_F(TextFieldEscapeTest, EscapeInEveryTextFieldGivesBackItsTextAndWhatWasStored) {
    const std::vector<StoringField> table{
        {routing::kRoutingTexts.name, true, [this](const Visited&) { return busNames(); }},
        {roomwizard::kRoomWizardMeasureTexts.positionLabel, true,
         [](const Visited& v) { return v.wizard->presenter().positionLabel().get(); }},
        {settings::kLatencyTarget.label, false, [this](const Visited&) { return setting(settings::kLatencyTarget.key); }},
        {settings::kLatencyMargin.label, false, [this](const Visited&) { return setting(settings::kLatencyMargin.key); }},
    };
    // The Routing page edits the selected bus.
    ASSERT_TRUE(state().buses().selectBus(state().buses().outputBusConfigs.get().front().id));
    QStringList failures;
    QSet<QString> seen;
    visitEveryWindow([&](const Visited& visited) {
        for (QLineEdit* field : visited.window->findChildren<QLineEdit*>()) {
            if (!field->isVisible() || !field->isEnabled() || field->isReadOnly()) continue;
            const QString at = visited.where + QStringLiteral(": ") + nameOf(field);
            const std::string name = field->accessibleName().toStdString();
            const auto row = std::find_if(table.begin(), table.end(), [&](const StoringField& r) { return r.name == name; });
            if (row == table.end()) {
                failures << at + QStringLiteral(" has no row");
                continue;
            }
            seen.insert(field->accessibleName());
            if (!field->property(EscapeGivesBack::kMark).toBool()) failures << at + QStringLiteral(" is not served");
            const QString before = field->text();
            // Read before the field gets focus, so anything stored from then on counts as a
            // change.
            const std::string storedBefore = row->stored(visited);
            field->setFocus(Qt::TabFocusReason);
            pump();
            keys(field, QStringLiteral("5"));
            pump();
            // Without this, a field that ignored the key would pass, since there would be nothing
            // for Escape to undo.
            if (row->storesAsTyped && row->stored(visited) == storedBefore) failures << at + QStringLiteral(" stored nothing as typed");
            key(field, Qt::Key_Escape);
            pump();
            if (field->text() != before) failures << at + QStringLiteral(" shows \"%1\" after Escape, not \"%2\"").arg(field->text(), before);
            // A field that stores when left does so here, so the stored value is compared only
            // afterwards.
            field->clearFocus();
            pump();
            if (row->stored(visited) != storedBefore)
                failures << at + QStringLiteral(" stores \"%1\" after Escape, not \"%2\"")
                                     .arg(QString::fromStdString(row->stored(visited)), QString::fromStdString(storedBefore));
        }
    });
    for (const StoringField& row : table)
        if (!seen.contains(QString::fromStdString(row.name))) failures << QString::fromStdString(row.name) + QStringLiteral(": never shown");
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
