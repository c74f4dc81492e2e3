#pragma once

#include <QWidget>

#include <memory>
#include <optional>

#include "Models/Uuid.hpp"
#include "Views/Support/Core/Theme.hpp"

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace veltro {

class ConsoleSpectrumView;
struct ControllerStatus;
class BusReadings;
class Meters;
class SegmentedPicker;
template <typename Id>
class RowReconciler;

// One legend item: a filled circle in the series' colour, then the name on one line, elided when
// the row is too narrow. The name is drawn as plain text.
class SpectrumLegendEntry final : public QWidget {
public:
    SpectrumLegendEntry(const QString& name, ColorRole color, QWidget* parent = nullptr);

    void set(const QString& name, ColorRole color);
    const QString& name() const { return name_; }
    ColorRole color() const { return color_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    ColorRole color_;
};

// The mixer pages' spectrum panel around the drawn spectrum: a header (title, processing state, a
// "Peak hold" toggle and the smooth / third-octave picker) that sits in one row when it fits and
// puts the controls under the title when not, the spectrum area with its level scale, the frequency
// strip and a legend of the master and every configured bus. As an overlay (behind an EQ curve) it
// is the bare, transparent area alone. Peak hold and third octaves belong to the panel instance and
// are not stored.
class ConsoleSpectrum final : public QWidget {
public:
    static constexpr int kSpacing = 10;
    static constexpr int kPickerWidth = 160;

    // The controller's collaborators the panel reads: the snapshot from the meters, the buses from the
    // bus list.
    struct Faces {
        ControllerStatus& status;
        const Meters& meters;
        BusReadings& buses;
    };
    ConsoleSpectrum(Faces faces, std::optional<Uuid> busId, bool overlay, QWidget* parent = nullptr);
    ~ConsoleSpectrum() override;

    // The bus shown alone; none: the master and every bus.
    void setBusId(std::optional<Uuid> busId);
    bool isOverlay() const { return overlay_; }

    // The header's title and controls side by side (else the controls under the title).
    bool headerIsWide() const { return wide_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildHeader();
    void buildLegend(QHBoxLayout* row);
    void arrangeHeader();
    void shareLegend();
    void refresh();
    void updateColors();

    Faces faces_;
    bool overlay_;
    QWidget* area_ = nullptr;
    ConsoleSpectrumView* view_ = nullptr;
    QWidget* header_ = nullptr;
    QGridLayout* headerGrid_ = nullptr;
    QWidget* titleBlock_ = nullptr;
    QWidget* controls_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QPushButton* peakHold_ = nullptr;
    SegmentedPicker* picker_ = nullptr;
    SpectrumLegendEntry* masterEntry_ = nullptr;
    std::unique_ptr<RowReconciler<Uuid>> legendRows_;
    std::optional<bool> arrangedWide_;
    bool wide_ = true;
};

}  // namespace veltro
