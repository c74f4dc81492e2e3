// Paint cost of the shared views: the empty-state view and a row of symbols, per frame against the
// 60 Hz frame period of a window resized by a drag, which repaints them every frame.
#include <QPainter>

#include "PaintBench.hpp"
#include "Views/Widgets/Kit/SymbolIcon.hpp"
#include "Views/Widgets/Kit/UnavailableView.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace {

using namespace veltro;

// Every symbol at 16 px, as a toolbar full of them paints.
class SymbolRow final : public QWidget {
public:
    SymbolRow() { resize(static_cast<int>(SymbolIcon::names().size()) * 20, 20); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        int x = 2;
        for (const QString& name : names_) {
            SymbolIcon::paint(painter, QRectF(x, 2, 16, 16), name, Qt::white);
            x += 20;
        }
    }

private:
    QStringList names_ = SymbolIcon::names();
};

}  // namespace

int main(int argc, char** argv) {
    veltro::bench::useOffscreenPlatform();
    QApplication app(argc, argv);
    QApplication::setPalette(ViewTheme::palette(Appearance::Dark));

    UnavailableView empty(QStringLiteral("waveform.badge.plus"), QStringLiteral("No Output Buses"),
                          QStringLiteral("Add a bus to route audio to a device."));
    empty.resize(480, 320);
    QImage emptyImage(empty.size(), QImage::Format_ARGB32_Premultiplied);
    SymbolRow row;
    QImage rowImage(row.size(), QImage::Format_ARGB32_Premultiplied);

    benchmark::RegisterBenchmark("BM_UnavailableView", [&](benchmark::State& s) {
        veltro::bench::paintFrames(s, "BM_UnavailableView", empty, emptyImage);
    });
    benchmark::RegisterBenchmark("BM_SymbolRow", [&](benchmark::State& s) {
        veltro::bench::paintFrames(s, "BM_SymbolRow", row, rowImage);
    });

    benchmark::Initialize(&argc, argv);
    veltro::bench::FrameBudgetReporter reporter(
        {{"BM_UnavailableView", "empty-state view paint, 480 x 320", veltro::bench::kDragHz},
         {"BM_SymbolRow", "row of every symbol paint, 16 px", veltro::bench::kDragHz}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
