/*
 * Shows an editable EQ graph and turns pointer, wheel and modifier-key input into band edits. The
 * widget itself paints the panel and grid, an optional spectrum child lies above them, and
 * TopLayer draws the curves' plan over both. Presses and moves feed drag_, whose results are
 * written to bands_ as the drag goes on; onChanged_ waits for a completed drag or a scroll edit.
 * Invisible child widgets mirror the bands for assistive technology, so syncHandleElements has to
 * run after a change of bands or size.
 */
#include "Views/DetailWindow/InteractiveEQCurve.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "Controller/DspAppState.hpp"
#include "Views/Components/ScrollWheelCatcher.hpp"
#include "Views/Console/ConsoleCard.hpp"
#include "Views/Console/ConsoleSpectrum.hpp"
#include "Views/Core/DetailWindow/EQGrid.hpp"
#include "Views/DetailWindow/EQPlotPainter.hpp"
#include "Views/Support/ViewTheme.hpp"
#include "Views/Support/Watch.hpp"

namespace veltro {

namespace {

constexpr double kPanelRadius = 8.0;
constexpr int kSpectrumInset = 2;
constexpr double kDefaultSampleRate = 48000.0;

bool isFine(Qt::KeyboardModifiers modifiers) { return (modifiers & (Qt::AltModifier | Qt::ShiftModifier)) != 0; }

// Takes anything but Alt for Shift, so callers must check for these two keys first, as the key
// handlers do.
Qt::KeyboardModifiers modifierOf(int key) { return key == Qt::Key_Alt ? Qt::AltModifier : Qt::ShiftModifier; }

PointF plotPoint(QPointF p) { return {p.x(), p.y()}; }

// Stands for one handle to assistive technology; draws nothing and takes no pointer input.
class HandleElement final : public QWidget {
public:
    explicit HandleElement(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
    // Written by syncHandleElements and read by HandleAccessible::text.
    QString value;
};

// Climbs the ancestors because a handle's direct parent is the top layer, not the curve.
InteractiveEQCurve* curveOf(QWidget* handle) {
    for (QWidget* w = handle ? handle->parentWidget() : nullptr; w != nullptr; w = w->parentWidget()) {
        if (auto* curve = dynamic_cast<InteractiveEQCurve*>(w)) return curve;
    }
    return nullptr;
}

class HandleAccessible final : public QAccessibleWidget {
public:
    explicit HandleAccessible(HandleElement* handle) : QAccessibleWidget(handle, QAccessible::Slider) {}
    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return static_cast<const HandleElement*>(widget())->value;
        return QAccessibleWidget::text(kind);
    }
    // Skips the top layer, which is the handle's real parent. This has to agree with
    // CurveAccessible, which lists the handles as its own children.
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(curveOf(widget()));
    }
};

// The graph presents its handles as its children, in band order.
class CurveAccessible final : public QAccessibleWidget {
public:
    explicit CurveAccessible(InteractiveEQCurve* curve) : QAccessibleWidget(curve, QAccessible::Graphic) {}
    // Counts the handle elements instead of the real child widgets, so the spectrum and the top
    // layer stay out of the list.
    int childCount() const override { return static_cast<int>(curve()->handleElements().size()); }
    QAccessibleInterface* child(int index) const override {
        const auto handles = curve()->handleElements();
        if (index < 0 || index >= static_cast<int>(handles.size())) return nullptr;
        return QAccessible::queryAccessibleInterface(handles[static_cast<std::size_t>(index)]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto handles = curve()->handleElements();
        // A null child matches no handle and gives -1.
        const auto it = std::find(handles.begin(), handles.end(), child ? child->object() : nullptr);
        return it == handles.end() ? -1 : static_cast<int>(it - handles.begin());
    }

private:
    InteractiveEQCurve* curve() const { return static_cast<InteractiveEQCurve*>(widget()); }
};

// Goes by the object's dynamic type and ignores the class name. Returning nullptr leaves other
// objects to Qt's remaining factories.
QAccessibleInterface* curveAccessible(const QString&, QObject* object) {
    if (auto* handle = dynamic_cast<HandleElement*>(object)) return new HandleAccessible(handle);
    if (auto* curve = dynamic_cast<InteractiveEQCurve*>(object)) return new CurveAccessible(curve);
    return nullptr;
}

void installAccessibleFactory() {
    // The static's initialiser runs once per process, at the first curve, however many follow.
    static const bool installed = [] {
        QAccessible::installFactory(curveAccessible);
        return true;
    }();
    (void)installed;
}

}  // namespace

// Draws over the spectrum; the graph itself takes the pointer.
class InteractiveEQCurve::TopLayer final : public QWidget {
public:
    explicit TopLayer(InteractiveEQCurve* curve) : QWidget(curve), curve_(curve) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipRect(rect());
        PlanPainter::paint(painter, curve_->topLayerPlan(), ViewTheme::appearanceOf(this));
    }

private:
    InteractiveEQCurve* curve_;
};

InteractiveEQCurve::InteractiveEQCurve(BandAccess& bands, DspAppState* state, bool showSpectrum, bool spectrumIsLive,
                                       std::function<void()> onChanged, EQResponseFunction response, QWidget* parent)
    : QWidget(parent),
      bands_(bands),
      state_(state),
      showSpectrum_(showSpectrum),
      spectrumIsLive_(spectrumIsLive),
      onChanged_(std::move(onChanged)),
      outlines_(std::move(response)),
      top_(new TopLayer(this)) {
    // Comes before the name is set and the handles are made, so that an interface requested for
    // them is built by curveAccessible.
    installAccessibleFactory();
    setAccessibleName(QStringLiteral("EQ response"));
    // Without tracking, Qt sends moves only while a button is held, and hovering would not work.
    setMouseTracking(true);
    // A click has to give focus, since Alt and Shift reach a running drag as key events.
    setFocusPolicy(Qt::ClickFocus);
    new ScrollWheelCatcher(this, [this](QPointF point, double deltaY, bool precise) { scroll(point, deltaY, precise); });
    if (state_ != nullptr) {
        watch(this, [this] { refresh(); }, state_->selectedBusId().changed, state_->outputBusConfigs().changed,
              state_->consoleSampleRate().changed);
    }
    updateSpectrumLayer();
    syncHandleElements();
}

InteractiveEQCurve::~InteractiveEQCurve() = default;

void InteractiveEQCurve::setShowSpectrum(bool show) {
    if (show == showSpectrum_) return;
    showSpectrum_ = show;
    updateSpectrumLayer();
    // The frozen badge depends on whether a spectrum exists, so the top layer changes too.
    top_->update();
}

void InteractiveEQCurve::setSpectrumIsLive(bool live) {
    if (live == spectrumIsLive_) return;
    spectrumIsLive_ = live;
    top_->update();
}

void InteractiveEQCurve::bandsMayHaveChanged() {
    // The hover is kept as an id, so it follows its band when the list is reordered and is dropped
    // when that band is gone.
    if (hovered_) {
        const auto& list = bands_.bands();
        if (std::none_of(list.begin(), list.end(), [&](const EQBandUI& b) { return b.id == *hovered_; })) hovered_.reset();
    }
    syncHandleElements();
    top_->update();
}

// Without a spectrum layer there is nothing to be frozen, whatever spectrumIsLive_ says.
bool InteractiveEQCurve::frozenBadgeShown() const { return spectrum_ != nullptr && !spectrumIsLive_; }

// A curve without a controller still draws, at 48 kHz and with no crossover.
double InteractiveEQCurve::sampleRate() const {
    return state_ != nullptr ? state_->consoleSampleRate().get() : kDefaultSampleRate;
}

std::vector<EQBandUI> InteractiveEQCurve::crossover() const {
    if (state_ == nullptr) return {};
    return eqgraph::crossoverBands(state_->outputBusConfigs().get(), state_->selectedBusId().get());
}

// Runs at each paint of the top layer and updates outlines_ first, because the plan is made from
// them. After a change it is therefore enough to call top_->update().
DrawPlan InteractiveEQCurve::topLayerPlan() {
    const auto& bands = bands_.bands();
    outlines_.update(bands, crossover(), width(), height(), sampleRate());
    return eqgraph::topLayerPlan(outlines_, bands, width(), height(), hovered_, frozenBadgeShown());
}

QWidget* InteractiveEQCurve::topLayer() const { return top_; }

std::vector<QWidget*> InteractiveEQCurve::handleElements() const { return handleElements_; }

void InteractiveEQCurve::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipRect(rect());
    const Appearance appearance = ViewTheme::appearanceOf(this);
    const RectF whole{0.0, 0.0, static_cast<double>(width()), static_cast<double>(height())};
    painter.fillPath(PlanPainter::toPainterPath(continuousCornerPath(whole, kPanelRadius)), ConsoleStyle::panelColor(this));
    EQPlotPainter::paintGrid(painter, EQGrid(width(), height()), appearance);
}

void InteractiveEQCurve::resizeEvent(QResizeEvent*) {
    // No layout manages the children, so they are resized by hand. The top layer covers the whole
    // widget, which lets handle positions use the curve's own coordinates.
    top_->setGeometry(rect());
    top_->raise();
    if (spectrum_ != nullptr) {
        spectrum_->setGeometry(rect().adjusted(kSpectrumInset, kSpectrumInset, -kSpectrumInset, -kSpectrumInset));
    }
    // Handle positions are worked out from the width and height.
    syncHandleElements();
}

void InteractiveEQCurve::mousePressEvent(QMouseEvent* event) {
    // A press of any button ends a drag in progress, not just the left one.
    cancelDrag();
    if (event->button() != Qt::LeftButton) return;
    const auto& bands = bands_.bands();
    const auto hit = eqgraph::hitBand(bands, plotPoint(event->position()), width(), height(), hovered_);
    // The band is handed over by its id, since an index would point elsewhere once the list
    // changes.
    if (hit) drag_.press(bands[*hit].id, plotPoint(event->position()));
    lastPointer_ = event->position();
}

void InteractiveEQCurve::mouseMoveEvent(QMouseEvent* event) {
    // While a press is held, moves go to the drag and the hover stays as it was.
    if (drag_.pressed()) {
        dragTo(event->position(), event->modifiers());
        return;
    }
    const auto& bands = bands_.bands();
    const auto hit = eqgraph::hitBand(bands, plotPoint(event->position()), width(), height(), hovered_);
    setHovered(hit ? std::optional<Uuid>(bands[*hit].id) : std::nullopt);
}

void InteractiveEQCurve::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !drag_.pressed()) return;
    const bool complete = drag_.release();
    top_->update();
    // Runs only if the drag reports itself complete, and after the edits have already been written
    // by dragTo.
    if (complete && onChanged_) onChanged_();
}

void InteractiveEQCurve::keyPressEvent(QKeyEvent* event) {
    // A modifier's own press may not carry it yet.
    if (drag_.dragging() && (event->key() == Qt::Key_Alt || event->key() == Qt::Key_Shift)) {
        // Repeats the last pointer position with the key added, so fine movement starts at once
        // even if the mouse is still.
        dragTo(lastPointer_, event->modifiers() | modifierOf(event->key()));
        return;
    }
    QWidget::keyPressEvent(event);
}

void InteractiveEQCurve::keyReleaseEvent(QKeyEvent* event) {
    if (drag_.dragging() && (event->key() == Qt::Key_Alt || event->key() == Qt::Key_Shift)) {
        // The event may still carry the key being released, so it is taken out. If Alt goes up
        // while Shift is down, Shift remains and the drag stays fine.
        dragTo(lastPointer_, event->modifiers() & ~modifierOf(event->key()));
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void InteractiveEQCurve::leaveEvent(QEvent* event) {
    // A drag may run outside the widget, so leaving does not clear the hover during a press.
    if (!drag_.pressed()) setHovered(std::nullopt);
    QWidget::leaveEvent(event);
}

void InteractiveEQCurve::hideEvent(QHideEvent* event) {
    // A widget hidden in the middle of a drag may not get the release that would end it.
    cancelDrag();
    setHovered(std::nullopt);
    QWidget::hideEvent(event);
}

bool InteractiveEQCurve::event(QEvent* event) {
    // Once the grab is lost the release may go elsewhere; a drag left open would keep editing on
    // later moves.
    if (event->type() == QEvent::UngrabMouse) cancelDrag();
    return QWidget::event(event);
}

void InteractiveEQCurve::dragTo(QPointF at, Qt::KeyboardModifiers modifiers) {
    // Kept for the key handlers, which repeat the drag from this point.
    lastPointer_ = at;
    const auto& bands = bands_.bands();
    const auto write = drag_.move(plotPoint(at), isFine(modifiers), bands, width(), height());
    if (!write) return;
    // The index belongs to the list given to move, so it is turned into an id before the edit can
    // alter that list.
    bands_.setFrequencyAndGain(bands[write->index].id, write->frequency, write->gainDb);
    syncHandleElements();
    top_->update();
}

void InteractiveEQCurve::scroll(QPointF point, double deltaY, bool precise) {
    const auto& bands = bands_.bands();
    const auto edit = eqgraph::scrollQ(bands, plotPoint(point), deltaY, precise, width(), height());
    if (!edit) return;
    bands_.setQ(bands[edit->index].id, edit->q);
    syncHandleElements();
    top_->update();
    // A scroll has no release to wait for, so each edit is reported at once.
    if (onChanged_) onChanged_();
}

void InteractiveEQCurve::setHovered(std::optional<Uuid> band) {
    // Pointer moves come in quick succession; repainting is limited to a real change of band.
    if (band == hovered_) return;
    hovered_ = band;
    top_->update();
}

void InteractiveEQCurve::cancelDrag() {
    // Callers need not know whether a drag is running; without a press there is nothing to cancel
    // or repaint.
    if (!drag_.pressed()) return;
    drag_.cancel();
    top_->update();
}

void InteractiveEQCurve::refresh() {
    // state_ needs no test here, because updateSpectrumLayer creates a spectrum only when there is
    // a controller.
    if (spectrum_ != nullptr) spectrum_->setBusId(state_->selectedBusId().get());
    top_->update();
}

void InteractiveEQCurve::updateSpectrumLayer() {
    const bool wanted = showSpectrum_ && state_ != nullptr;
    if (wanted && spectrum_ == nullptr) {
        spectrum_ = new ConsoleSpectrum(*state_, state_->selectedBusId().get(), true, this);
        spectrum_->setAttribute(Qt::WA_TransparentForMouseEvents);
        spectrum_->setGeometry(rect().adjusted(kSpectrumInset, kSpectrumInset, -kSpectrumInset, -kSpectrumInset));
        spectrum_->show();
        // A new child is placed above its siblings, so the top layer has to be raised over the
        // spectrum again.
        top_->raise();
    } else if (!wanted && spectrum_ != nullptr) {
        delete spectrum_;
        // Cleared because resizing, refresh() and frozenBadgeShown() test this pointer.
        spectrum_ = nullptr;
    }
}

void InteractiveEQCurve::syncHandleElements() {
    const auto& bands = bands_.bands();
    // Elements go with bands by position, not by id, so surplus ones leave from the end and those
    // kept are refilled below. Deleting an element also removes it from its parent widget.
    while (handleElements_.size() > bands.size()) {
        delete handleElements_.back();
        handleElements_.pop_back();
    }
    while (handleElements_.size() < bands.size()) {
        auto* element = new HandleElement(top_);
        // A child created after its parent is visible stays hidden until it is shown.
        element->show();
        handleElements_.push_back(element);
    }
    for (std::size_t i = 0; i < bands.size(); ++i) {
        auto* element = static_cast<HandleElement*>(handleElements_[i]);
        const PointF centre = eqgraph::handleCentre(bands[i].frequency, bands[i].gainDb, width(), height());
        // With a centre that is not finite the element keeps its last place, while its name and
        // value are still updated.
        if (std::isfinite(centre.x) && std::isfinite(centre.y)) {
            // The clamp keeps the rounded value within int: a centre at 2.5e10 becomes 100000
            // instead of overflowing.
            const auto x = static_cast<int>(std::lround(std::clamp(centre.x, -1e5, 1e5)));
            const auto y = static_cast<int>(std::lround(std::clamp(centre.y, -1e5, 1e5)));
            // A square of 22 pixels around the centre: x = 100 gives a left edge at 89 and a right
            // edge at 111.
            element->setGeometry(x - 11, y - 11, 22, 22);
        }
        element->setAccessibleName(QString::fromStdString(eqgraph::handleName(i)));
        element->value = QString::fromStdString(eqgraph::handleValue(bands[i]));
    }
}

}  // namespace veltro
