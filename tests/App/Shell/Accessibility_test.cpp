// What assistive technology reads in the windows: values in the user's units, the font size as one
// group of radio buttons, number fields valued by their number, the wizard's steps with their state.
#include "AppShellTest.hpp"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QTabWidget>

#include <optional>
#include <string>
#include <vector>

#include "App/OperatorWindowHost.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Operator/OperatorWindowFactory.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Models/UserPreferences.hpp"
#include "Views/RoomWizard/Core/RoomWizardRules.hpp"
#include "Views/RoomWizard/RoomCorrectionView.hpp"
#include "Views/RoomWizard/RoomWizardHeader.hpp"
#include "Views/Widgets/Kit/NumericField.hpp"
#include "Views/Widgets/Kit/SegmentedPicker.hpp"
#include "Views/Widgets/Kit/SteppedSlider.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

// Qt caches the interface and owns it, so callers keep it only while the object lives and never
// delete it. A null object gives null.
QAccessibleInterface* accessible(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

class AccessibilityTest : public AppShellTest {
protected:
    void SetUp() override {
        machine().addDevice("sim:desk");
        presetBuses({ControllerFixture::bus("Desk", "sim:desk")});
        // Without a tray the shell opens the mixer window itself at start, so mixer() is non-null
        // here with no call to showMixerWindow(). The device and its bus are preset before that,
        // so the window starts with a strip to show.
        startShellWithWindows(false);
        ASSERT_NE(mixer(), nullptr);
        activate(mixer());
    }
};

TEST_F(AccessibilityTest, SlidersReadAndTakeValuesInTheirUnitsNeverAStepIndex) {
    auto* slider = byName<SteppedSlider>(mixer(), QStringLiteral("masterVolume"));
    ASSERT_NE(slider, nullptr);
    QAccessibleInterface* face = accessible(slider);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Slider);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Master volume"));
    EXPECT_EQ(face->text(QAccessible::Value), QStringLiteral("0.0 dB"));
    QAccessibleValueInterface* value = face->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toDouble(), 0.0);
    EXPECT_EQ(value->minimumValue().toDouble(), slider->scale().lower());
    EXPECT_EQ(value->maximumValue().toDouble(), slider->scale().upper());
    EXPECT_EQ(value->minimumStepSize().toDouble(), slider->scale().step());
    // The widget counts in whole steps from the bottom of its scale, so at 0.0 dB its own value()
    // is not 0. An interface that passed the index through would therefore fail the 0.0 check
    // above.
    EXPECT_NE(slider->value(), 0) << "the step index differs from the value";

    // Written the way a screen reader would set it, in dB. The value has to reach the controller
    // as well as the slider's own text. Comparing floats for equality works because -6 has an
    // exact binary form.
    value->setCurrentValue(-6.0);
    pump();
    EXPECT_EQ(state().master().masterVolumeDb.get(), -6.0f);
    EXPECT_EQ(face->text(QAccessible::Value), QStringLiteral("-6.0 dB"));
}

TEST_F(AccessibilityTest, TheFontSizeIsOneGroupOfRadioButtonsAndNumberFieldsAreValuedByTheirNumber) {
    QWidget* window = openOperatorWindow();
    ASSERT_NE(window, nullptr);
    auto* tabs = window->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    // The font size picker is looked for on the last tab, whatever the number of tabs before it.
    tabs->setCurrentIndex(tabs->count() - 1);
    pump();
    auto* picker = byName<SegmentedPicker>(window, QStringLiteral("fontSizePicker"));
    ASSERT_NE(picker, nullptr);
    QAccessibleInterface* group = accessible(picker);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), QStringLiteral("Font size"));
    // Reads the children again at each call, so the same lambda serves before and after the press.
    // The checks inside are EXPECT because an ASSERT returns void, which a lambda returning a list
    // can't do. Returning every checked name, and not just the first, also catches two buttons
    // checked at once.
    const auto checkedNames = [&] {
        QStringList names;
        for (int i = 0; i < group->childCount(); ++i) {
            QAccessibleInterface* choice = group->child(i);
            EXPECT_EQ(choice->role(), QAccessible::RadioButton);
            EXPECT_TRUE(choice->state().checkable);
            if (choice->state().checked) names << choice->text(QAccessible::Name);
        }
        return names;
    };
    // Fatal on a mismatch, since child(2) is used below without a null check.
    ASSERT_EQ(group->childCount(), 3);
    EXPECT_EQ(checkedNames(), QStringList{QStringLiteral("Normal")});
    QAccessibleInterface* large = group->child(2);
    ASSERT_EQ(large->text(QAccessible::Name), QStringLiteral("Large"));
    // Pressed through the accessible action, with no mouse or key event. It must do all that a
    // real choice does: move the check from Normal to Large and store the setting.
    large->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    pump();
    EXPECT_EQ(checkedNames(), QStringList{QStringLiteral("Large")});
    EXPECT_EQ(machine().settings.getString(UserPreferences::Key::fontScale), std::optional<std::string>("large"));

    // A knob's typed entry: one number, its text as value and the hint as help.
    tabs->setCurrentIndex(1);
    pump();
    // The readout belongs to the mixer's page of strips, so that page is shown before the field is
    // looked up.
    state().operatorWindow().showMixerPage(MixerPage::Mixer);
    pump();
    auto* field = byName<NumericField>(mixer(), QStringLiteral("readout"));
    ASSERT_NE(field, nullptr);
    QAccessibleInterface* face = accessible(field);
    EXPECT_EQ(face->role(), QAccessible::SpinBox);
    EXPECT_EQ(face->text(QAccessible::Value), QString::fromStdString(field->valueText()));
    EXPECT_EQ(face->text(QAccessible::Description), QStringLiteral("Click to edit"));
    EXPECT_EQ(face->childCount(), 0) << "no label child repeating the number";
    ASSERT_NE(face->valueInterface(), nullptr);
    // The same field answers twice: as formatted text through QAccessible::Value, and as a plain
    // number here. The widget's number is widened to double because the interface hands its value
    // over in a QVariant.
    EXPECT_EQ(face->valueInterface()->currentValue().toDouble(), static_cast<double>(field->value()));
}

TEST_F(AccessibilityTest, TheWizardsStepsSayWhichIsCurrentAndWhichAreDone) {
    // A wizard of its own, outside the shell's windows, opened directly at the measure step. That
    // step is the third of six, so the header has steps on both sides of the current one to
    // describe.
    RoomCorrectionView wizard({state().status(), state().buses(), state().environment(), state().makeMeasurementSession()},
                              roomwizard::WizardStep::measure);
    wizard.resize(900, 700);
    wizard.show();
    pump();
    auto* header = byName<RoomWizardHeader>(&wizard, QStringLiteral("wizardHeader"));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(accessible(header)->role(), QAccessible::PageTabList);
    struct Seen {
        bool selected;
        bool checked;
        QString description;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    // Counts from 1, as the indicators' object names do: stepIndicator1 is the first.
    for (int step = 1; step <= RoomCorrectionView::totalSteps; ++step) {
        QAccessibleInterface* face = accessible(byName(&wizard, QStringLiteral("stepIndicator%1").arg(step)));
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), QAccessible::PageTab);
        EXPECT_FALSE(face->text(QAccessible::Name).isEmpty());
        // The accessible state is made of one-bit fields, and comparing with 0 turns each into a
        // bool.
        seen.push_back({face->state().selected != 0, face->state().checked != 0, face->text(QAccessible::Description)});
    }
    // Selected marks the current step and checked marks a finished one, so no step has both. For
    // step 3 that gives selected, not checked and "current"; steps 1 and 2 are checked only, and
    // steps 4 to 6 are neither.
    const std::vector<Seen> expected{
        {false, true, QStringLiteral("Step 1 of 6, done")},     {false, true, QStringLiteral("Step 2 of 6, done")},
        {true, false, QStringLiteral("Step 3 of 6, current")},  {false, false, QStringLiteral("Step 4 of 6, not done")},
        {false, false, QStringLiteral("Step 5 of 6, not done")}, {false, false, QStringLiteral("Step 6 of 6, not done")},
    };
    // Compared field by field so that a failure shows which property differs, with i + 1 giving
    // the step's number as the user sees it.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].selected, expected[i].selected) << i + 1;
        EXPECT_EQ(seen[i].checked, expected[i].checked) << i + 1;
        EXPECT_EQ(seen[i].description, expected[i].description) << i + 1;
    }
}

}  // namespace
