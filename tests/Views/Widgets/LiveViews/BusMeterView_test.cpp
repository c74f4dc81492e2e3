/*
 * Checks the peak meter in three set-ups within one window: without a bus, with a bus, and with a
 * bus but lying on its side. After the sizes and names, the test switches processing and the set
 * of rendering buses, advances time and reads the tooltips. The bus meter has to follow each
 * change, while the meter without a bus keeps its text throughout.
 */
#include "Views/Widgets/LiveViews/LiveViewTest.hpp"

#include <QHBoxLayout>
#include <QImage>
#include <QPointer>

#include <chrono>
#include <memory>

#include "Views/Widgets/LiveViews/BusMeterView.hpp"
#include "Views/Widgets/LiveViews/ConsoleLiveViews.hpp"
#include "Views/Support/PlainText.hpp"

namespace veltro::testing {
namespace {

using namespace std::chrono_literals;

// The escapes are turned into UTF-8 bytes in the literal, which is why the text goes through
// fromUtf8.
const QString kNoOutput = QString::fromUtf8("No output \u2014 device IO has delivered no frames in the last 500 ms");
const QString kSamplePeak = QString::fromUtf8("Sample peak \u2022 \u221260 to 0 dBFS \u2022 30 Hz display");
const QString kMeterName = QString::fromUtf8("Stereo sample peak meter, \u221260 to 0 dBFS");

class BusMeterViewTest : public LiveViewTest {
protected:
    Uuid bus = Uuid::random();
};

TEST_F(BusMeterViewTest, BusMeterDefaultsNamesAndHelpFollowingTheMeter) {
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* master = new BusMeterView({state().status(), state().buses(), state().meters()});
    auto* busMeter = new BusMeterView({state().status(), state().buses(), state().meters()}, bus);
    auto* lying = new BusMeterView({state().status(), state().buses(), state().meters()}, bus, 14, true);
    // For a lying meter the 14 is its height, and the length comes from outside, here 120.
    lying->setFixedWidth(120);
    // The layout makes each meter a child of the window, so the window on the stack deletes them.
    row->addWidget(master);
    row->addWidget(busMeter);
    row->addWidget(lying);
    window.show();
    pump();

    EXPECT_EQ(master->height(), 80);
    EXPECT_FALSE(master->isHorizontal());
    auto* masterMeter = byName<ConsoleMeterView>(master, QStringLiteral("drawnMeter"));
    auto* lyingMeter = byName<ConsoleMeterView>(lying, QStringLiteral("drawnMeter"));
    EXPECT_FALSE(masterMeter->meter().horizontal());
    EXPECT_EQ(masterMeter->geometry(), master->rect()) << "the drawn meter fills the frame";
    EXPECT_EQ(lying->height(), 14);
    EXPECT_TRUE(lyingMeter->meter().horizontal());
    EXPECT_EQ(lyingMeter->size(), QSize(120, 14));
    // Each visible meter counts once at the shared ticker, and hiding the window at the end has to
    // bring the count back to 0.
    EXPECT_EQ(ConsoleTicker::shared().viewCount(), 3u);
    for (BusMeterView* meter : {master, busMeter, lying}) EXPECT_EQ(meter->accessibleName(), kMeterName);

    // Nothing renders yet: the bus meters say so, the master never does.
    EXPECT_EQ(master->toolTip(), kSamplePeak);
    EXPECT_EQ(busMeter->toolTip(), kNoOutput);

    // The help says what the meter draws: it changes with the meter's next frame.
    presetProcessing(true);
    presetRenderingBuses({bus});
    // One second is longer than the 500 ms named in the help text, and the tooltips are read after
    // it has passed.
    advance(1s);
    EXPECT_EQ(busMeter->toolTip(), kSamplePeak) << "the meter shows signal";
    EXPECT_EQ(master->toolTip(), kSamplePeak);
    presetRenderingBuses({});  // the device delivers nothing while processing runs
    advance(1s);
    EXPECT_EQ(busMeter->toolTip(), kNoOutput);
    EXPECT_EQ(master->toolTip(), kSamplePeak) << "the master ignores the rendering set";
    presetRenderingBuses({bus});
    advance(1s);
    EXPECT_EQ(busMeter->toolTip(), kSamplePeak);

    presetStop();  // the bus stops rendering
    advance(1s);
    EXPECT_EQ(busMeter->toolTip(), kNoOutput) << "the meter's last frame after the stop";
    EXPECT_EQ(master->toolTip(), kSamplePeak);

    // The exact characters: em dash, bullets and minus signs, no ASCII look-alikes.
    EXPECT_EQ(kNoOutput.at(10).unicode(), 0x2014);
    // "Sample peak " takes indexes 0 to 11, so the bullet is at 12 and, after a space, the minus
    // sign at 14.
    EXPECT_EQ(kSamplePeak.at(12).unicode(), 0x2022);
    EXPECT_EQ(kSamplePeak.at(14).unicode(), 0x2212);
    EXPECT_EQ(master->accessibleName().count(QChar(0x2212)), 1);

    window.hide();
    EXPECT_EQ(ConsoleTicker::shared().viewCount(), 0u);
}

}  // namespace
}  // namespace veltro::testing
