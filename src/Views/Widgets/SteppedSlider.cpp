/*
 * Maps slider positions to scale values: user moves leave through valueAt(), model values enter
 * through indexOf() and the binding.
 */
#include "Views/Widgets/SteppedSlider.hpp"

#include <algorithm>

#include "Views/Support/InPlaceUpdate.hpp"

namespace veltro {

SteppedSlider::SteppedSlider(const SteppedScale& scale, Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent), scale_(scale), binding_(new SliderModelBinding(this)) {
    setRange(0, scale_.count());
    setSingleStep(1);
    // A tenth of the range, at least one step: 45 gives 4, 5 gives 1.
    setPageStep(std::max(1, scale_.count() / 10));
    connect(this, &QAbstractSlider::valueChanged, this, [this](int index) { Q_EMIT valueChosen(scale_.valueAt(index)); });
}

void SteppedSlider::setModelValue(double value) { binding_->setModelValue(scale_.indexOf(value)); }

}  // namespace veltro
