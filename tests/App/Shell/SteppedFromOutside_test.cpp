// Every stepped control of every window (faders, knobs, sliders, the EQ graph's handles), on a setup
// that holds what the API or a file may and the controls may not: a bus and the master at -80 dB, a
// limiter threshold of -24 dB, a ceiling of +12 dB, a delay of 100 ms, bands at 22 kHz, +30 dB and
// Q 50, and at 10 Hz, -30 dB and Q 0.001. A key step and its opposite leave the setup exactly as it
// was and the profile unmodified; a step that leads away from the range changes nothing. The table
// names every control that starts outside its range, so a new one fails until it has its row.
#include "EveryWindowTest.hpp"

#include <QAccessible>
#include <QAccessibleValueInterface>

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>
#include <vector>

#include "Controller/Buses/BusEditor.hpp"
#include "Controller/Master/MasterControl.hpp"
#include "Views/EQEditor/InteractiveEQCurve.hpp"
#include "Views/MixerPages/Common/VerticalFader.hpp"
#include "Views/Widgets/Kit/RotaryControl.hpp"
#include "Views/Widgets/Kit/SteppedSlider.hpp"

using namespace veltro;
using namespace veltro::testing;
using namespace std::chrono_literals;

namespace {

// Where a control that starts outside its range is found, and what assistive technology calls it.
struct Outside {
    const char* where;
    const char* control;
};

// Every stepped control whose range is narrower than what its field may hold, with this setup.
const std::vector<std::pair<QString, QString>>& outsideRows() {
    static const std::vector<std::pair<QString, QString>> rows = [] {
        const Outside table[] = {
            // Bus level (API and files: -80 to +12 dB; the controls: -60 to +12).
            {"mixer Mixer", "Living Room volume"},
            {"tray panel", "Living Room volume"},
            {"Operator tab Routing", "Volume"},
            // Master level (the same).
            {"mixer *", "Master volume"},
            {"mixer Mixer", "Master strip volume"},
            {"tray panel", "Master volume"},
            {"Operator tab *", "Master volume"},
            // Delay (0 to 100 ms; the bus sheet's slider: 0 to 20).
            {"bus sheet", "Delay"},
            // Limiter threshold (-24 to 0 dB; the sliders: -12 to 0).
            {"bus sheet", "Limiter threshold"},
            {"Operator tab Routing", "Limiter threshold"},
            // Output ceiling (-60 to +12 dB; the sliders: up to 0).
            {"bus sheet", "Hard clip ceiling"},
            {"Operator tab Routing", "Hard clip ceiling"},
            // Bands (above 0 to 24 kHz, ±30 dB, Q 0.001 to 100; the knobs and handles: 20 Hz to
            // 20 kHz, ±24 dB, Q 0.1 to 20).
            {"mixer EQ", "Band 1 Frequency"},
            {"mixer EQ", "Band 1 Gain"},
            {"mixer EQ", "Band 1 Q"},
            {"mixer EQ", "Band 2 Frequency"},
            {"mixer EQ", "Band 2 Gain"},
            {"mixer EQ", "Band 2 Q"},
            {"mixer EQ", "Band 1, frequency and gain"},
            {"mixer EQ", "Band 2, frequency and gain"},
            {"Operator tab Parametric EQ", "Band 1 Frequency"},
            {"Operator tab Parametric EQ", "Band 1 Gain"},
            {"Operator tab Parametric EQ", "Band 1 Q"},
            {"Operator tab Parametric EQ", "Band 2 Frequency"},
            {"Operator tab Parametric EQ", "Band 2 Gain"},
            {"Operator tab Parametric EQ", "Band 2 Q"},
            {"Operator tab Parametric EQ", "Band 1, frequency and gain"},
            {"Operator tab Parametric EQ", "Band 2, frequency and gain"},
        };
        std::vector<std::pair<QString, QString>> out;
        for (const Outside& row : table) out.emplace_back(QString::fromUtf8(row.where), QString::fromUtf8(row.control));
        return out;
    }();
    return rows;
}

bool listed(const QString& where, const QString& control) {
    for (const auto& [w, c] : outsideRows()) {
        const bool place = w.endsWith(QLatin1Char('*')) ? where.startsWith(w.chopped(1)) : where == w;
        if (place && c == control) return true;
    }
    return false;
}

// A control with the keys that step it one way and back.
struct Stepped {
    QWidget* focus;
    QString name;
    bool outside;
    std::vector<std::pair<Qt::Key, Qt::Key>> keys;
};

class SteppedFromOutsideTest : public EveryWindowTest {
protected:
    void SetUp() override {
        EveryWindowTest::SetUp();
        const Uuid id = state().buses().outputBusConfigs.get()[0].id;
        BusEditor& buses = state().buses();
        buses.updateBusVolume(id, -80.0f);
        buses.updateBusDelay(id, 100.0);
        buses.updateBusLimiter(id, true, -24.0f);
        buses.updateBusOutputCap(id, 12.0f);
        ASSERT_TRUE(buses.updateBusPEQ(id, PEQBandText(R"([{"type":"peaking","freq":22000.0,"q":50.0,"gain":30.0},)"
                                                       R"({"type":"peaking","freq":10.0,"q":0.001,"gain":-30.0}])")));
        ASSERT_TRUE(buses.selectBus(id));
        state().master().setMasterVolume(-80.0f);
        ASSERT_TRUE(state().profiles().saveProfile("Living Room"));
        pump();
        ASSERT_FALSE(state().profiles().activeProfileModified.get());
    }

    struct Setup {
        std::vector<OutputBusConfig> buses;
        float master;
        bool modified;
        friend bool operator==(const Setup&, const Setup&) = default;
    };
    // No delay and a delay of 0 are one setup.
    Setup setup() {
        std::vector<OutputBusConfig> buses = state().buses().outputBusConfigs.get();
        for (OutputBusConfig& bus : buses)
            if (bus.delayMs == 0.0) bus.delayMs.reset();
        return {std::move(buses), state().master().masterVolumeDb.get(), state().profiles().activeProfileModified.get()};
    }

    // What differs between two setups, for the messages.
    static QString difference(const Setup& a, const Setup& b) {
        QStringList out;
        if (a.master != b.master) out << QStringLiteral("master %1 / %2").arg(a.master).arg(b.master);
        if (a.modified != b.modified) out << QStringLiteral("modified %1 / %2").arg(a.modified).arg(b.modified);
        for (std::size_t i = 0; i < std::min(a.buses.size(), b.buses.size()); ++i) {
            const OutputBusConfig& x = a.buses[i];
            const OutputBusConfig& y = b.buses[i];
            if (x == y) continue;
            out << QStringLiteral("%1: volume %2/%3 delay %4/%5 threshold %6/%7 cap %8/%9 bands %10 / %11")
                       .arg(QString::fromStdString(x.name)).arg(x.volumeDb).arg(y.volumeDb)
                       .arg(x.delayMs ? QString::number(*x.delayMs) : QStringLiteral("none"))
                       .arg(y.delayMs ? QString::number(*y.delayMs) : QStringLiteral("none"))
                       .arg(x.limiterThresholdDb).arg(y.limiterThresholdDb)
                       .arg(x.outputCapDb ? QString::number(*x.outputCapDb) : QStringLiteral("none"))
                       .arg(y.outputCapDb ? QString::number(*y.outputCapDb) : QStringLiteral("none"))
                       .arg(QString::fromStdString(x.userBands ? x.userBands->text() : std::string("none")))
                       .arg(QString::fromStdString(y.userBands ? y.userBands->text() : std::string("none")));
        }
        return out.join(QStringLiteral("; "));
    }

    static QString valueText(QWidget* focus) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(focus);
        return face != nullptr ? face->text(QAccessible::Value) : QString();
    }
    static QString nameOf(QWidget* focus) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(focus);
        return face != nullptr ? face->text(QAccessible::Name) : QString();
    }

    // The stepped controls shown and enabled in `window`.
    std::vector<Stepped> steppedIn(QWidget* window) {
        const std::pair<Qt::Key, Qt::Key> upDown{Qt::Key_Up, Qt::Key_Down}, downUp{Qt::Key_Down, Qt::Key_Up};
        std::vector<Stepped> out;
        const auto usable = [](QWidget* w) { return w->isVisible() && w->isEnabled(); };
        for (auto* fader : window->findChildren<VerticalFader*>()) {
            if (!usable(fader)) continue;
            const float v = fader->value();
            out.push_back({fader, nameOf(fader), v < fader->range().lower || v > fader->range().upper, {upDown, downUp}});
        }
        for (auto* knob : window->findChildren<RotaryControl*>()) {
            if (!usable(knob)) continue;
            const float v = knob->shownValue();
            out.push_back({knob->knob(), nameOf(knob->knob()), v < knob->law().lower || v > knob->law().upper, {upDown, downUp}});
        }
        for (auto* slider : window->findChildren<SteppedSlider*>()) {
            if (!usable(slider)) continue;
            const auto v = slider->modelValue();
            const bool outside = v && (*v < slider->scale().lower() || *v > slider->scale().upper());
            out.push_back({slider, nameOf(slider), outside, {upDown, downUp}});
        }
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            auto* graph = dynamic_cast<InteractiveEQCurve*>(widget);
            if (graph == nullptr || !usable(graph)) continue;
            for (QWidget* handle : graph->handleElements()) {
                // Every band of this setup lies outside the graph's ranges.
                out.push_back({handle, nameOf(handle), true,
                               {upDown, downUp, {Qt::Key_Left, Qt::Key_Right}, {Qt::Key_Right, Qt::Key_Left},
                                {Qt::Key_PageUp, Qt::Key_PageDown}, {Qt::Key_PageDown, Qt::Key_PageUp}}});
            }
        }
        return out;
    }

    void press(QWidget* focus, Qt::Key k) {
        focus->setFocus(Qt::TabFocusReason);
        key(focus, k);
        advance(1s);  // the EQ page hands its bands on after a pause
        pump();
    }
};

TEST_F(SteppedFromOutsideTest, AStepAndItsOppositeLeaveTheSetupAsStoredFromInsideOrOutsideTheRange) {
    const Setup stored = setup();
    std::set<std::pair<QString, QString>> outsideFound;
    QStringList failures;
    int steps = 0;
    visitEveryWindow([&](const Visited& visited) {
        for (const Stepped& control : steppedIn(visited.window)) {
            const QString at = visited.where + QStringLiteral(": ") + control.name;
            if (control.outside) {
                outsideFound.insert({visited.where, control.name});
                if (!listed(visited.where, control.name)) failures << at + QStringLiteral(" starts outside its range without a row");
            }
            for (const auto& [forth, back] : control.keys) {
                const QString before = valueText(control.focus);
                press(control.focus, forth);
                ++steps;
                if (setup() == stored && valueText(control.focus) == before) continue;  // at an end, or led away
                if (control.outside && setup() == stored)
                    failures << at + QStringLiteral(" moved from outside its range without writing");
                press(control.focus, back);
                if (setup() != stored)
                    failures << at + QStringLiteral(" does not come back after %1 and %2: %3")
                                         .arg(forth).arg(back).arg(difference(stored, setup()));
                if (valueText(control.focus) != before)
                    failures << at + QStringLiteral(" reads \"%1\" after %2 and %3, not \"%4\"")
                                         .arg(valueText(control.focus)).arg(forth).arg(back).arg(before);
                if (setup() != stored) {
                    // Put it back for the next control.
                    presetBuses(stored.buses);
                    state().master().setMasterVolume(stored.master);
                    ASSERT_TRUE(state().profiles().saveProfile("Living Room"));
                    pump();
                }
            }
        }
    });
    EXPECT_GT(steps, 100);
    for (const auto& [where, control] : outsideRows()) {
        const bool found = std::any_of(outsideFound.begin(), outsideFound.end(), [&](const auto& f) {
            return (where.endsWith(QLatin1Char('*')) ? f.first.startsWith(where.chopped(1)) : f.first == where) && f.second == control;
        });
        if (!found) failures << QStringLiteral("the row %1: %2 matches no control outside its range").arg(where, control);
    }
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
