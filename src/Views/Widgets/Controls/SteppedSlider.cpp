/*
 * Runs a slider on whole step indices, from 0 to the scale's count, while callers and assistive
 * technology deal in the scale's units. A move arrives as an index, is converted by the scale and
 * leaves as an accessibility event and as valueChosen. Values coming in pass through the scale's
 * indexOf() first, whether from the model or from assistive technology.
 */
#include "Views/Widgets/Controls/SteppedSlider.hpp"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QSizePolicy>

#include <algorithm>
#include <cmath>
#include <string>

#include "Views/Support/InPlaceUpdate.hpp"
#include "Views/Support/WidgetHelpers.hpp"

namespace veltro {

namespace {

// "%.Nf" with the fewest decimals (up to 3) that show every step exactly.
std::string stepFormat(double step) {
    int decimals = 0;
    // Multiplies by ten until the step is whole: 0.25 becomes 2.5, then 25, which gives two
    // decimals and "%.2f", while a step of 1 gives "%.0f". The tolerance absorbs binary rounding,
    // and a step such as 1/3 stops at three decimals.
    for (double scaled = step; decimals < 3 && std::abs(scaled - std::round(scaled)) > 1e-9 * std::max(1.0, scaled); scaled *= 10.0)
        ++decimals;
    return "%." + std::to_string(decimals) + "f";
}

// The slider as assistive technology sees it: values in the scale's units, the text in the format.
class SteppedSliderAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit SteppedSliderAccessible(SteppedSlider* slider) : QAccessibleWidget(slider, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: the class has two bases, and the caller needs the address of the value
        // interface within the object, which a plain `this` would not give through void*.
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return QString::fromStdString(slider()->valueText(slider()->steppedValue()));
        return QAccessibleWidget::text(kind);
    }

    QVariant currentValue() const override { return slider()->steppedValue(); }
    void setCurrentValue(const QVariant& value) override {
        bool ok = false;
        const double v = value.toDouble(&ok);
        // Something that is not a number, or a disabled slider, leaves the value alone. Otherwise
        // this ends in valueChanged like a user's move, if the index differs.
        if (ok && slider()->isEnabled()) slider()->setValue(slider()->scale().indexOf(v));
    }
    QVariant maximumValue() const override { return slider()->scale().upper(); }
    QVariant minimumValue() const override { return slider()->scale().lower(); }
    QVariant minimumStepSize() const override { return slider()->scale().step(); }

private:
    SteppedSlider* slider() const { return static_cast<SteppedSlider*>(widget()); }
};

QAccessibleInterface* steppedSliderAccessible(const QString&, QObject* object) {
    // Qt offers each object to the installed factories in turn; null leaves other widgets to the
    // next one.
    if (auto* slider = qobject_cast<SteppedSlider*>(object)) return new SteppedSliderAccessible(slider);
    return nullptr;
}

}  // namespace

SteppedSlider::SteppedSlider(const SteppedScale& scale, Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent), scale_(scale), format_(stepFormat(scale.step())), binding_(new SliderModelBinding(this)) {
    installAccessibleFactoryOnce<steppedSliderAccessible>();
    setRange(0, scale_.count());
    setSingleStep(1);
    // A tenth of the range: 100 steps page by 10. With 6 steps the division gives 0, which would
    // leave the page keys without effect, so it is raised to 1.
    setPageStep(std::max(1, scale_.count() / 10));
    connect(this, &QAbstractSlider::valueChanged, this, [this](int index) {
        // The toolkit announced the step index; the value in units follows.
        if (QAccessible::isActive()) {
            QAccessibleValueChangeEvent event(this, scale_.valueAt(index));
            QAccessible::updateAccessibility(&event);
        }
        Q_EMIT valueChosen(scale_.valueAt(index));
    });
}

void SteppedSlider::setValueUnit(std::string_view unit) {
    // The unit becomes part of the format: a step of 0.5 with "dB" gives "%.1f dB".
    format_ = NumberFormat(stepFormat(scale_.step()) + " " + std::string(unit));
}

void SteppedSlider::setDesignWidth(int design, int least) {
    designWidth_ = design;
    // A least width above the design width could not be met under the maximum set below, so least
    // 200 with design 120 becomes 120.
    leastWidth_ = std::min(least, design);
    setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
    setMaximumWidth(design);
    updateGeometry();
}

QSize SteppedSlider::sizeHint() const {
    const QSize own = QSlider::sizeHint();
    // Zero means that no design width was set, and the toolkit's own hint applies.
    return designWidth_ == 0 ? own : QSize(designWidth_, own.height());
}

QSize SteppedSlider::minimumSizeHint() const {
    const QSize own = QSlider::minimumSizeHint();
    return leastWidth_ == 0 ? own : QSize(leastWidth_, own.height());
}

void SteppedSlider::setModelValue(double value) { binding_->setModelValue(scale_.indexOf(value)); }

}  // namespace veltro
