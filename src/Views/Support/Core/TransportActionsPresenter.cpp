/*
 * Gives the transport controls their words and symbols and forwards their actions to the
 * processing and master commands. Labels and the start/stop action ask for the current state on
 * every call, so they follow it without a copy kept here.
 */
#include "Views/Support/Core/TransportActionsPresenter.hpp"

#include "Network/Routes/MasterCommands.hpp"
#include "Network/Routes/ProcessingCommands.hpp"

namespace veltro {

TransportActionsPresenter::TransportActionsPresenter(Faces faces, const support::ToolbarTexts& texts)
    : faces_(faces), texts_(texts) {}

const char* TransportActionsPresenter::startStopText() const { return isProcessing() ? texts_.stop : texts_.start; }

const char* TransportActionsPresenter::startStopSymbol() const {
    return isProcessing() ? texts_.stopSymbol : texts_.startSymbol;
}

const char* TransportActionsPresenter::compareText() const { return isComparing() ? texts_.eqBypassed : texts_.eqOn; }

// Chooses the direction from the state at the moment of the call, by the same test as the label.
void TransportActionsPresenter::toggleProcessing() {
    if (isProcessing())
        faces_.processingCommands.stopProcessing(true);
    else
        faces_.processingCommands.startProcessing();
}

// Sends the stop without asking whether processing runs, unlike the toggle.
void TransportActionsPresenter::stopBeforeQuit() { faces_.processingCommands.stopProcessing(true); }

// The cast discards the command's result on purpose.
void TransportActionsPresenter::toggleABCompare() { static_cast<void>(faces_.master.toggleABCompare()); }

void TransportActionsPresenter::toggleMasterMute() { faces_.master.toggleMasterMute(); }

// Narrowed to float without clamping; the slider's half-decibel steps, such as -20.5, are exact in
// a float.
void TransportActionsPresenter::setMasterVolume(double db) { faces_.master.setMasterVolume(static_cast<float>(db)); }

void TransportActionsPresenter::panic() { faces_.master.triggerPanic(); }

void TransportActionsPresenter::clearPanic() { faces_.master.clearPanic(); }

}  // namespace veltro
