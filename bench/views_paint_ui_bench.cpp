// Paint cost of the shared views: the empty-state view and a row of symbols, each against a plain
// fill of the same image.
#include <QPainter>

#include "PaintBench.hpp"
#include "Views/Components/SymbolIcon.hpp"
#include "Views/Components/UnavailableView.hpp"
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

    benchmark::RegisterBenchmark("BM_UnavailableView", [&](benchmark::State& s) { veltro::bench::paintFrames(s, empty, emptyImage); });
    benchmark::RegisterBenchmark("BM_FillUnavailable", [&](benchmark::State& s) { veltro::bench::fillFrames(s, emptyImage); });
    benchmark::RegisterBenchmark("BM_SymbolRow", [&](benchmark::State& s) { veltro::bench::paintFrames(s, row, rowImage); });
    benchmark::RegisterBenchmark("BM_FillSymbolRow", [&](benchmark::State& s) { veltro::bench::fillFrames(s, rowImage); });

    benchmark::Initialize(&argc, argv);
    veltro::bench::PaintRatioReporter reporter({{"BM_UnavailableView", "BM_FillUnavailable"}, {"BM_SymbolRow", "BM_FillSymbolRow"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
