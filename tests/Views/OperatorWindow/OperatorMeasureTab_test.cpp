// The room-correction wizard as the Operator window's "Measure" tab.
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Operator/OperatorWindow.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "App/OperatorWindowAssembly.hpp"
#include "Views/OperatorWindow/OperatorWindowView.hpp"
#include "Views/RoomWizard/RoomCorrectionView.hpp"
#include "Views/Support/RoomWizardTest.hpp"
#include "Views/RoomWizard/Core/WizardFaces.hpp"

namespace veltro::testing {
namespace {

using namespace std::chrono_literals;

using OperatorMeasureTab = RoomWizardTest;

// The bus is selected before the window is built, so the bus ID later found in the wizard's
// session can only have come from the controller. The test tone merely gives the session something
// to cancel.
TEST_F(OperatorMeasureTab, CtrlThreeShowsTheWizardOnStepOneAndLeavingTheTabCancelsItsSession) {
    const OutputBusConfig mains = addBus("Mains", "sim:mains");
    state().buses().selectBus(mains.id);
    addMicrophone();
    startProcessingAndSettle();
    auto window = std::make_unique<QWidget>();
    auto* view = assembleOperatorWindowView(state(), OperatorTab::Routing);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    window->resize(1100, 700);
    window->show();
    activate(window.get());
    pump();

    shortcut(window.get(), QKeySequence(QStringLiteral("Ctrl+3")));
    pump();
    EXPECT_EQ(state().operatorWindow().selectedOperatorTab.get(), OperatorTab::Measure);
    // page() is asked for the tab now current, so the cast gives null both when the shortcut went
    // to another tab and when the page is not the wizard.
    auto* wizard = dynamic_cast<RoomCorrectionView*>(view->page(byName<QTabWidget>(view, "operatorTabs")->currentIndex()));
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(wizard->currentStep().get(), WizardStep::devices);
    EXPECT_EQ(sessionOf(wizard->presenter()).selectedBusID().get(), std::optional<Uuid>(mains.id)) << "the controller's bus, taken on appearing";

    // The reference is still read after Ctrl+1, which works because the page outlives a tab
    // change. It must not be used once the window is reset.
    MeasurementSession& session = sessionOf(wizard->presenter());
    session.playTestTone();
    // Without this wait the idle checks further down would pass even for a tone that never began.
    ASSERT_TRUE(advanceUntil([&] { return session.phase().get().isActive(); }, 2s));
    shortcut(window.get(), QKeySequence(QStringLiteral("Ctrl+1")));
    pump();
    EXPECT_EQ(byName<QTabWidget>(view, "operatorTabs")->currentIndex(), 0);
    EXPECT_FALSE(session.isOperationActive());
    EXPECT_EQ(session.phase().get(), MeasurementPhase::idle());
    // The view works on state(), so it goes first, while the controller is still whole.
    window.reset();
    state().processing().stopProcessing(true);
    advance(300ms);
}

}  // namespace
}  // namespace veltro::testing
