/*
 * Tests symbol drawing in two ways: as separate images judged by pixel counts, equality and log
 * records, and as a widget that paints the whole set of names on a grid. The image tests read
 * alpha, so they rely on the ground around a symbol being transparent. The grid test repeats the
 * cell arithmetic of paintEvent to find each symbol in a screenshot, so a change to the layout has
 * to be made in both places.
 */
#include "Views/Widgets/Kit/SymbolIcon.hpp"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <cstdlib>
#include <filesystem>

#include "Platform/Core/Logger.hpp"
#include "Views/Support/ViewHarness.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro::testing {
namespace {

class SymbolIconTest : public ViewTest {};

// Counts pixels whose alpha is above 32 of 255, so the faintest antialiased edges are not taken
// for ink.
int paintedPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 32) ++n;
    return n;
}

TEST_F(SymbolIconTest, EveryNameDrawsAGlyphAtEachSizeAndColour) {
    // Opened before the first icon is made, so that an error logged for a known name is seen by
    // the last check.
    ScopedMemoryLog log;
    for (const QString& name : SymbolIcon::names()) {
        EXPECT_TRUE(SymbolIcon::isKnownName(name)) << name.toStdString();
        for (int size : {16, 48}) {
            for (const QColor& color : {QColor(Qt::black), QColor(40, 140, 255)}) {
                const QImage image = SymbolIcon(name, color, size).image();
                ASSERT_EQ(image.size(), QSize(size, size));
                const int painted = paintedPixels(image);
                // Integer division sets the lower bound: more than 6 pixels at size 16 (256 / 40)
                // and more than 57 at size 48 (2304 / 40).
                EXPECT_GT(painted, size * size / 40) << name.toStdString() << " at " << size;
                EXPECT_LT(painted, size * size) << name.toStdString() << " fills its whole square";
            }
        }
    }
    EXPECT_TRUE(log.sink().records().empty());
}

TEST_F(SymbolIconTest, VariantsDifferFromTheirBase) {
    auto image = [](const char* name) { return SymbolIcon(QString::fromLatin1(name), Qt::black, 32).image(); };
    EXPECT_NE(image("speaker.slash"), image("speaker.slash.fill"));
    EXPECT_NE(image("waveform.badge.plus"), image("waveform.badge.minus"));
    EXPECT_NE(image("waveform.circle"), image("waveform.circle.fill"));
    EXPECT_NE(image("square.stack.3d.up"), image("square.stack.3d.up.slash"));
}

TEST_F(SymbolIconTest, UnknownNameDrawsTheFallbackAndLogsOnce) {
    ScopedMemoryLog log;
    const SymbolIcon icon(QStringLiteral("no.such.symbol"), Qt::black, 24);
    EXPECT_FALSE(icon.isKnown());
    EXPECT_GT(paintedPixels(icon.image()), 20);
    // A different unknown name has to give the same picture, so the fallback does not depend on
    // the name.
    EXPECT_EQ(icon.image(), SymbolIcon(QStringLiteral("another.unknown"), Qt::black, 24).image());
    const auto records = log.sink().records();
    // Three image() calls on two unknown names leave two records, so drawing the first icon again
    // adds none.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, LogLevel::Error);
    EXPECT_NE(records[0].message.find("no.such.symbol"), std::string::npos);
}

// Every symbol with its name, drawn in the sheet's own appearance.
class ContactSheet final : public QWidget {
public:
    static constexpr int kColumns = 6, kCell = 120, kRow = 64;
    ContactSheet() {
        // Rounds up, so a part-filled last row still gets its height: 13 names give (13 + 5) / 6 =
        // 3 rows.
        const auto rows = (SymbolIcon::names().size() + kColumns - 1) / kColumns;
        resize(kColumns * kCell, static_cast<int>(rows) * kRow);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const Appearance appearance = ViewTheme::appearanceOf(this);
        painter.fillRect(rect(), palette().window());
        const QColor ink = ViewTheme::color(ColorRole::Primary, appearance);
        painter.setFont(ViewTheme::font(TextStyle::Caption2));
        painter.setPen(ViewTheme::color(ColorRole::Secondary, appearance));
        const QStringList names = SymbolIcon::names();
        for (int i = 0; i < names.size(); ++i) {
            const QRect cell((i % kColumns) * kCell, (i / kColumns) * kRow, kCell, kRow);
            SymbolIcon::paint(painter, QRectF(cell.center().x() - 16, cell.top() + 6, 32, 32), names[i], ink);
            // The symbol ends 38 pixels below the cell's top, so the label starts at 42 and has
            // the last 22 pixels of the row.
            painter.drawText(cell.adjusted(2, 42, -2, 0), Qt::AlignHCenter | Qt::AlignTop, names[i]);
        }
    }
};

TEST_F(SymbolIconTest, ContactSheetInBothAppearances) {
    ContactSheet sheet;
    sheet.show();
    capture(&sheet, QStringLiteral("Symbols"));
    EXPECT_TRUE(std::filesystem::exists(artifactFolder() / "Symbols-dark.png"));
    EXPECT_TRUE(std::filesystem::exists(artifactFolder() / "Symbols-light.png"));

    // Every symbol inks its own box in the primary colour of each appearance: pixels at least half
    // way from the ground to the ink.
    const QStringList names = SymbolIcon::names();
    for (const Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        // Has to come before the grab and the palette read, since paintEvent takes its colours
        // from the widget's current palette and appearance.
        ViewTheme::applyAppearance(&sheet, appearance);
        const QImage image = sheet.grab().toImage();
        const int ground = qGray(sheet.palette().color(QPalette::Window).rgb());
        const int ink = qGray(ViewTheme::color(ColorRole::Primary, appearance).rgb());
        for (int i = 0; i < names.size(); ++i) {
            // For i = 7 the box is in column 1 of row 1: left = 120 + 60 - 16 = 164 and top = 64 +
            // 6 = 70.
            const int left = (i % ContactSheet::kColumns) * ContactSheet::kCell + ContactSheet::kCell / 2 - 16;
            const int top = (i / ContactSheet::kColumns) * ContactSheet::kRow + 6;
            int inked = 0;
            // Absolute differences let one test serve dark ink on light and light ink on dark.
            // With ground 240 and ink 40, a grey of 140 is just counted, as 2 * 100 reaches 200.
            for (int y = top; y < top + 32; ++y)
                for (int x = left; x < left + 32; ++x) inked += 2 * std::abs(qGray(image.pixel(x, y)) - ground) >= std::abs(ink - ground);
            EXPECT_GT(inked, 25) << names[i].toStdString() << (appearance == Appearance::Dark ? " dark" : " light");
        }
    }
}

}  // namespace
}  // namespace veltro::testing
