#pragma once

#include <QWidget>

namespace veltro {

class DspAppState;

// The Operator window's "Parametric EQ" tab; for now it names the tab.
class ParametricEQView final : public QWidget {
public:
    explicit ParametricEQView(DspAppState& state, QWidget* parent = nullptr);
};

}  // namespace veltro
