/*
 * Turns a list entry of the preview into a live widget on the controller's state. A table maps
 * each screen kind to a placement and a function that makes the view; buildScreen() looks the kind
 * up and hands the result to its caller. The split wizard takes an extra step: invented
 * measurements are put into its session after the view exists, so that it has something to draw
 * without audio. Widgets are made without a parent, so the caller must give them one or delete
 * them.
 */
#include "App/OperatorPreviewFactories.hpp"

#include <QWidget>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "App/TrayPanelFaces.hpp"
#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Core/ControllerStatus.hpp"
#include "Controller/DspAppState.hpp"
#include "Controller/Profiles/ProfileControl.hpp"
#include "App/OperatorWindowAssembly.hpp"
#include "Views/OperatorWindow/OperatorWindowView.hpp"
#include "Measurement/Session/MeasurementSession.hpp"
#include "Views/Widgets/Kit/Sheet.hpp"
#include "Views/Widgets/Kit/UnavailableView.hpp"
#include "Views/RoomWizard/RoomCorrectionView.hpp"
#include "Views/RoomWizard/Core/RoomWizardTexts.hpp"
#include "Views/Support/Core/DesktopTexts.hpp"
#include "Views/TrayPanel/Core/TrayPanelPresenter.hpp"
#include "Views/TrayPanel/TrayPanelView.hpp"
#include "Views/MixerPages/BusDetail/BusDetailSheet.hpp"
#include "App/MixerWindowFaces.hpp"
#include "Views/MixerWindow/MixerContainerView.hpp"
#include "Views/MixerWindow/ProfilePopoverView.hpp"

namespace veltro::preview {

namespace {

// A room's response as a bus a few dB under full level gives it: a bass hump, a dip, ripple and
// the treble rolling off, on 240 points from 20 Hz to 20 kHz.
FrequencyResponse roomResponse() {
    constexpr int kPoints = 240;
    constexpr double kLevelDb = -7.0;
    FrequencyResponse response;
    response.sampleRate = 48000.0;
    for (int i = 0; i < kPoints; ++i) {
        // Logarithmic spacing: equal steps in `i` are equal ratios in frequency. Dividing by
        // kPoints - 1 makes the ends exact: i = 0 gives 20 Hz and i = 239 gives 20 × 1000 = 20000
        // Hz.
        const double f = 20.0 * std::pow(1000.0, static_cast<double>(i) / (kPoints - 1));
        // Hump and dip use the logarithm of the frequency ratio, so each is symmetrical in octaves
        // around 60 and 180 Hz. The hump lifts -7 to -2 dB at 60 Hz before the ripple. The
        // roll-off is 0 at 8 kHz, so the curve has no jump there, and reaches 6 dB at 16 kHz.
        const double db = kLevelDb + 5.0 * std::exp(-std::pow(std::log(f / 60.0), 2.0) * 2.0) -
                          4.0 * std::exp(-std::pow(std::log(f / 180.0), 2.0) * 6.0) + 2.0 * std::sin(std::log(f) * 4.0) -
                          (f > 8000.0 ? 6.0 * std::log2(f / 8000.0) : 0.0);
        response.frequencies.push_back(static_cast<float>(f));
        response.magnitudesDb.push_back(static_cast<float>(db));
    }
    return response;
}

// The first bus swept (a bare impulse, 40 dB over the noise) and a position measured on it put the
// wizard in its split layout with a curve in the chart and figures in the review; the wizard's
// session then reports `error`.
void showSplitWithError(RoomCorrectionView& wizard, MeasurementSession& session, const std::string& error) {
    // The sweep carries the id and name of a configured bus when there is one. With no buses, a
    // random id and "Main" stand in, since front() on an empty list is undefined.
    const std::vector<OutputBusConfig>& buses = wizard.presenter().readings().outputBusConfigs.get();
    const Uuid busId = buses.empty() ? Uuid::random() : buses.front().id;
    const std::string name = buses.empty() ? std::string("Main") : buses.front().name;
    constexpr float kSweepSNRDb = 40.0f;
    const auto now = std::chrono::system_clock::now();
    const ImpulseResponse ir(Uuid::random(), name, 48000.0, {1.0f}, now);
    const FrequencyResponse room = roomResponse();
    // Sweep, position, curve and error phase go in with one call; the same room curve serves as
    // the position's response and as the separate curve.
    session.showPreviewScene(BusSweepResult(Uuid::random(), busId, name, ir, FrequencyResponse(), kSweepSNRDb),
                             MeasurementPosition(Uuid::random(), "Listening position", ir, room, room, now), room,
                             MeasurementPhase::error(error));
}

struct Factory {
    ScreenKind kind;
    Placement placement;
    // The arguments are the state, the list entry and the selected bus. Only the bus detail reads
    // the bus, and only the wizard rows read the entry, for its step.
    std::function<QWidget*(DspAppState&, const PreviewScreen&, const std::optional<Uuid>&)> make;
};

// One row per kind of screen. The Operator window shows the tab the run selects before each shot.
const Factory kFactories[] = {
    {ScreenKind::Mixer, Placement::Fill,
     [](DspAppState& state, const PreviewScreen&, const auto&) -> QWidget* { return MixerWindowFaces::makeContainer(state); }},
    {ScreenKind::OperatorWindow, Placement::Fill,
     [](DspAppState& state, const PreviewScreen&, const auto&) -> QWidget* {
         return assembleOperatorWindowView(state, std::nullopt);
     }},
    {ScreenKind::TrayPanel, Placement::Centred,
     [](DspAppState& state, const PreviewScreen&, const auto&) -> QWidget* {
         return new TrayPanelView(trayPanelParts(state), nullptr, support::kDesktopTexts);
     }},
    {ScreenKind::BusDetail, Placement::Centred,
     [](DspAppState& state, const PreviewScreen&, const std::optional<Uuid>& bus) -> QWidget* {
         // The list holds this screen only when a bus is selected, so the empty id is not reached
         // in a capture run. The empty callback leaves the sheet's request without effect.
         return new BusDetailSheet(state.status(), state.buses(), bus.value_or(Uuid{}), [] {});
     }},
    {ScreenKind::ProfilePopover, Placement::Centred,
     [](DspAppState& state, const PreviewScreen&, const auto&) -> QWidget* { return new ProfilePopoverView(state.profiles(), state.profiles()); }},
    {ScreenKind::RoomCorrection, Placement::Fill,
     [](DspAppState& state, const PreviewScreen& entry, const auto&) -> QWidget* {
         return new RoomCorrectionView({state.status(), state.buses(), state.environment(), state.makeMeasurementSession()},
                                       roomwizard::WizardStep{entry.argument}, roomwizard::kRoomWizardTexts);
     }},
    {ScreenKind::RoomCorrectionSplit, Placement::Fill,
     [](DspAppState& state, const PreviewScreen& entry, const auto&) -> QWidget* {
         // Kept in a variable because the wizard and the scene below must share one session; a
         // scene put into another session would not show in this view.
         const std::shared_ptr<MeasurementSession> session = state.makeMeasurementSession();
         auto* wizard = new RoomCorrectionView({state.status(), state.buses(), state.environment(), session},
                                               roomwizard::WizardStep{entry.argument}, roomwizard::kRoomWizardTexts);
         // Runs after construction because it reads the bus list through the wizard's presenter.
         showSplitWithError(*wizard, *session, splitLayoutError(entry.argument));
         return wizard;
     }},
};

}  // namespace

BuiltScreen buildScreen(DspAppState& state, const PreviewScreen& entry, const std::optional<Uuid>& selectedBus) {
    for (const Factory& factory : kFactories)
        if (factory.kind == entry.kind) return {factory.make(state, entry, selectedBus), factory.placement};
    // Every kind has a row at present. A kind added without one gets a placeholder bearing its
    // name, so the run still has one widget per entry, which its shared index relies on.
    return {new UnavailableView(QStringLiteral("questionmark"), QString::fromStdString(entry.name)), Placement::Fill};
}

}  // namespace veltro::preview
