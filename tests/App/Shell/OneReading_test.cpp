// One value reads alike in every window: a crossover at 178.5 Hz, a band at 178.5 Hz and a delay of
// 1.255 ms read 179 Hz and 1.26 ms wherever a label, a readout, a badge or assistive technology
// shows them, never 178 or 1.25. The table names where each is shown.
#include "EveryWindowTest.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

#include "Controller/Buses/BusEditor.hpp"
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
        ASSERT_TRUE(buses.selectBus(id));
        pump();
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
    const struct {
        const char* where;
        const char* text;
    } shown[] = {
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
        if (!found) failures << QStringLiteral("%1 shows no \"%2\"").arg(QString::fromUtf8(row.where), QString::fromUtf8(row.text));
    }
    failures.removeDuplicates();
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
