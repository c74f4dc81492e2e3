#pragma once

// The measuring step's tests: the wizard alone in a window, on a chosen step, with its measuring
// page at hand; processing is stopped before a test ends.
#include <QVBoxLayout>

#include <memory>

#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/Processing/ProcessingControl.hpp"
#include "Views/RoomWizard/RoomCorrectionView.hpp"
#include "Views/RoomWizard/RoomWizardMeasureStep.hpp"
#include "Views/Support/RoomWizardTest.hpp"
#include "Views/RoomWizard/Core/WizardFaces.hpp"

namespace veltro::testing {

class MeasureStepFixture : public RoomWizardTest {
protected:
    void TearDown() override {
        window.reset();
        if (state().status().isProcessing.get()) {
            state().processing().stopProcessing(true);
            advance(std::chrono::milliseconds(300));
        }
    }

    void openWizard(int step, QSize size) {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        wizard = new RoomCorrectionView(wizardFaces(state()), WizardStep{step});
        layout->addWidget(wizard);
        window->resize(size);
        window->show();
        activate(window.get());
        pump();
        step3 = byName<MeasureStepView>(pageOf(wizard, 3), "measureStep");
        ASSERT_NE(step3, nullptr);
    }

    bool measuring() { return wizard->presenter().isMeasuring().get(); }

    std::unique_ptr<QWidget> window;
    RoomCorrectionView* wizard = nullptr;
    MeasureStepView* step3 = nullptr;
};

}  // namespace veltro::testing
