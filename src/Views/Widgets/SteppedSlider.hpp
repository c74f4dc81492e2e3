#pragma once

#include <QSlider>

#include "Views/Widgets/Core/SteppedScale.hpp"

namespace veltro {

class SliderModelBinding;

// A float slider over a closed range with a step, on integer step indices. Model values are shown
// without being reported and wait while the user holds the handle; a value outside the range puts
// the handle at the nearer end and is never written back. Every user change reports at once.
class SteppedSlider final : public QSlider {
    Q_OBJECT
public:
    SteppedSlider(const SteppedScale& scale, Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

    void setModelValue(double value);
    // The value of the handle's step.
    double steppedValue() const { return scale_.valueAt(value()); }
    const SteppedScale& scale() const { return scale_; }

Q_SIGNALS:
    void valueChosen(double value);

private:
    SteppedScale scale_;
    SliderModelBinding* binding_;
};

}  // namespace veltro
