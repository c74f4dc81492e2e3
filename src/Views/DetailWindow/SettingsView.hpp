#pragma once

#include <QWidget>

namespace veltro {

class DspAppState;

// The Operator window's "Settings" tab; for now it names the tab.
class SettingsView final : public QWidget {
public:
    explicit SettingsView(DspAppState& state, QWidget* parent = nullptr);
};

}  // namespace veltro
