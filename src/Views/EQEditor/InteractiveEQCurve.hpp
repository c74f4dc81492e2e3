#pragma once

#include <QPointF>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Models/EQBand.hpp"
#include "Models/Uuid.hpp"
#include "Views/EQEditor/Core/EditableBand.hpp"
#include "Views/EQEditor/Core/EQGraphGeometry.hpp"
#include "Views/Widgets/Kit/Core/EQResponseShapes.hpp"
#include "Views/Widgets/Kit/Core/StepReturn.hpp"

class QPainter;

namespace veltro {

class BusEditor;
class ConsoleSpectrum;
class Meters;
struct ControllerStatus;

// The EQ response graph that edits its bands in place: panel, grid, the optional spectrum of the
// selected bus, a tinted area per band, the summed line with the bus's crossover, the summed area
// and a numbered handle with a frequency label per band. Dragging a handle moves its band (ten times
// finer with Alt or Shift held); the scroll wheel changes the Q of the nearest band. It owns no bands:
// it reads and writes them through `BandAccess` and calls `onChanged` once a drag ends and after
// every scroll step. The spectrum layer, while shown, is named "spectrum"; the layer over
// it (band areas, lines, handles, labels and the badge) "topLayer".
class InteractiveEQCurve final : public QWidget {
public:
    // The page's band list and its user-edit operations.
    class BandAccess {
    public:
        virtual ~BandAccess() = default;
        virtual const std::vector<EditableBand>& bands() const = 0;
        // Writes the frequency, then the gain, of the band with this id.
        virtual void setFrequencyAndGain(const Uuid& band, float frequency, float gainDb) = 0;
        virtual void setQ(const Uuid& band, float q) = 0;
    };

    // The controller's collaborators the graph reads: the selected bus and its crossover, the
    // mixer pages' sample rate and the spectrum overlay's sources.
    struct Faces {
        ControllerStatus& status;
        BusEditor& buses;
        Meters& meters;
    };

    // Without faces: no spectrum, no crossover and the default sample rate.
    InteractiveEQCurve(BandAccess& bands, std::optional<Faces> faces, bool showSpectrum, bool spectrumIsLive,
                       std::function<void()> onChanged, EQResponseFunction response = defaultEQResponseFunction(),
                       QWidget* parent = nullptr);
    ~InteractiveEQCurve() override;

    void setShowSpectrum(bool show);
    void setSpectrumIsLive(bool live);
    // The band list changed outside the graph: redraw.
    void bandsMayHaveChanged();

    const std::optional<Uuid>& hoveredBand() const { return hovered_; }
    bool isDragging() const { return drag_.dragging(); }
    bool frozenBadgeShown() const;
    // What the top layer draws for the current bands, size and state.
    DrawPlan topLayerPlan();
    double sampleRate() const;
    // Handle widgets standing for the handles to assistive technology, in band order.
    std::vector<QWidget*> handleElements() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

private:
    class TopLayer;
    struct KeptLayers;

    void dragTo(QPointF at, Qt::KeyboardModifiers modifiers);
    // What a move of the band at `index` may change: its area, the sums and its handle.
    QRect moveExtent(std::size_t index);
    void scroll(QPointF point, double deltaY, bool precise);
    // A key on the focused handle of band `index`; false for a key it does not use.
    bool pressHandleKey(std::size_t index, int key, Qt::KeyboardModifiers modifiers);
    void paintHandleFocus(QPainter& painter);
    void setHovered(std::optional<Uuid> band);
    // Each handle's way back to its band's given values, at the resolution the band row shows.
    struct HandleReturns {
        StepReturn frequency{1.0, StepReturn::Shown{eqeditor::kMinFrequencyHz, eqeditor::kMaxFrequencyHz}};
        StepReturn gain{0.1, StepReturn::Shown{eqeditor::kMinGainDb, eqeditor::kMaxGainDb}};
        StepReturn q{0.01, StepReturn::Shown{eqeditor::kMinQ, eqeditor::kMaxQ}};
    };
    static float land(StepReturn& back, float current, const std::function<float(float)>& step);
    void cancelDrag();
    void refresh();
    void paintTopLayer(QPainter& painter);
    // The areas and sums from kept images, the dragged band's area and the sums drawn live.
    void paintKeptShapes(QPainter& painter, double scale, Appearance appearance);
    void paintHandles(QPainter& painter, double scale, Appearance appearance);
    std::optional<std::size_t> movingBand() const;
    void updateSpectrumLayer();
    void syncHandleElements();
    EQBands crossover() const;

    BandAccess& bands_;
    std::optional<Faces> faces_;
    bool showSpectrum_;
    bool spectrumIsLive_;
    std::function<void()> onChanged_;
    eqeditor::ResponseOutlines outlines_;
    eqeditor::HandleDrag drag_;
    std::optional<Uuid> hovered_;
    std::map<Uuid, HandleReturns> stepReturns_;
    QPointF lastPointer_;
    ConsoleSpectrum* spectrum_ = nullptr;
    std::optional<Uuid> spectrumBus_;
    TopLayer* top_;
    std::vector<QWidget*> handleElements_;
    std::unique_ptr<KeptLayers> kept_;
    bool writingMove_ = false;  // a drag's own write: it repaints what it changed
};

}  // namespace veltro
