// One value reads alike in every window: a crossover at 178.5 Hz, a band at 178.5 Hz and a delay of
// 1.255 ms read 179 Hz and 1.26 ms, a master at -20.25 dB reads -20.3 and a bus at 2.35 dB reads
// 2.4 wherever a label, a readout, a badge, a field or assistive technology shows them, never 178,
// 1.25, -20.2 or 2.3. The tables name where each is shown.
#include "EveryWindowTest.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Views/Widgets/Kit/ElidedLabel.hpp"

using namespace veltro;
using namespace veltro::testing;

namespace {

class OneReadingTest : public EveryWindowTest {
protected:
    void SetUp() override {
        EveryWindowTest::SetUp();
        const Uuid id = state().buses().outputBusConfigs.get()[0].id;
        BusEditor& buses = state().buses();
        CrossoverConfig crossover;
        crossover.type = CrossoverConfig::FilterType::lowPass;
        crossover.frequency = 178.5f;
        crossover.order = 4;
        buses.updateBusCrossover(id, crossover);
        buses.updateBusDelay(id, 1.255);
        ASSERT_TRUE(buses.updateBusPEQ(id, PEQBandText(R"([{"type":"peaking","freq":178.5,"q":1.0,"gain":-3.0}])")));
        buses.updateBusVolume(id, 2.35f);
        state().master().setMasterVolume(-20.25f);
        ASSERT_TRUE(buses.selectBus(id));
        pump();
    }

    // Each row's reading is shown where it says, and no window shows the value another way.
    struct Shown {
        const char* where;
        const char* text;
    };
    void expectReadings(const std::vector<Shown>& shown, const QRegularExpression& otherReading) {
        QStringList failures;
        QMap<QString, QStringList> seen;
        visitEveryWindow([&](const Visited& visited) {
            const QStringList texts = textsOf(visited.window);
            seen[visited.where] = texts;
            for (const QString& text : texts)
                if (otherReading.match(text).hasMatch()) failures << visited.where + QStringLiteral(": reads \"") + text + QLatin1Char('"');
        });
        for (const auto& row : shown) {
            const QStringList& texts = seen[QString::fromUtf8(row.where)];
            const bool found = std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(QString::fromUtf8(row.text)); });
            if (!found)
                failures << QStringLiteral("%1 shows no \"%2\" among: %3")
                                .arg(QString::fromUtf8(row.where), QString::fromUtf8(row.text), texts.join(QStringLiteral(" | ")));
        }
        failures.removeDuplicates();
        EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    }

    // Every text the window shows or gives assistive technology.
    static QStringList textsOf(QWidget* window) {
        QStringList texts;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (!w->isVisible()) continue;
            if (auto* elided = dynamic_cast<ElidedLabel*>(w)) texts << elided->fullText();
            if (auto* label = qobject_cast<QLabel*>(w)) texts << label->text();
            if (auto* field = qobject_cast<QLineEdit*>(w)) texts << field->text();
            if (auto* button = qobject_cast<QAbstractButton*>(w)) texts << button->text();
            if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w))
                texts << face->text(QAccessible::Value) << face->text(QAccessible::Name) << face->text(QAccessible::Description);
        }
        texts.removeAll(QString());
        return texts;
    }
};

TEST_F(OneReadingTest, AFrequencyAndADelayReadTheSameInEveryWindow) {
    // Where each reading is shown.
    const std::vector<Shown> shown = {
        {"mixer Crossover", "179 Hz"},        // the crossover knob
        {"mixer EQ", "LP 179"},               // the bus list's badge
        {"mixer EQ", "179 Hz"},               // the band's knob and handle
        {"mixer EQ", "\u0394" "1.26ms"},      // the bus list's delay badge
        {"bus sheet", "179 Hz"},              // the crossover readout and the band summary
        {"bus sheet", "1.26 ms"},             // the delay readout
        {"mixer Mixer", "1.26 ms"},           // the strip's delay knob
        {"mixer Timing", "1.26 ms"},          // the timing card's knob
        {"Operator tab Routing", "179 Hz"},   // the crossover field
        {"Operator tab Routing", "1.26 ms"},  // the delay readout
        {"Operator tab Parametric EQ", "LP 179"},
        {"Operator tab Parametric EQ", "179 Hz"},
    };
    static const QRegularExpression otherReading(QStringLiteral("(^|[^0-9.])(178|1\\.25|1\\.2 ?ms)([^0-9]|$)"));
    expectReadings(shown, otherReading);
}

TEST_F(OneReadingTest, ALevelReadsTheSameInEveryWindow) {
    const std::vector<Shown> shown = {
        {"mixer Mixer", "-20.3"},              // the toolbar's and the master strip's readouts
        {"mixer Mixer", "-20.3 dB"},           // the master fader's value
        {"mixer Mixer", "+2.4 dB"},            // the bus strip's level
        {"mixer Mixer", "2.4 dB"},             // the bus fader's value
        {"tray panel", "-20.3 dB"},            // the master's level
        {"tray panel", "2.4"},                 // the bus row's level
        {"Operator tab Routing", "-20.3 dB"},  // the toolbar's master
        {"Operator tab Routing", "+2.4 dB"},   // the bus editor's volume
    };
    static const QRegularExpression otherReading(QStringLiteral("(^|[^0-9.])(-20\\.2|\\+?2\\.3)([^0-9]|$)"));
    expectReadings(shown, otherReading);
}

}  // namespace
