#pragma once

#include <filesystem>
#include <optional>

#include "Models/OutputBusConfig.hpp"
#include "Views/Routing/BusConfigEditor.hpp"
#include "Views/Routing/Core/RoutingTexts.hpp"

class QComboBox;
class QPushButton;
class QGroupBox;
class QLabel;

namespace veltro {

class BusEditor;
struct ControllerStatus;
class NumericField;
class SegmentedPicker;

// The bus editor's crossover: "Enable" on exactly when the bus has one, then the type and order
// pickers, the 20…500 Hz slider and the 20…20000 Hz field. Every write is the crossover last shown
// with the one field changed; the section then shows what was stored.
class BusCrossoverSection final : public BusEditorSection {
public:
    explicit BusCrossoverSection(BusEditor& buses, QWidget* parent = nullptr);
    void setBus(const OutputBusConfig& bus, bool anotherBus) override;

private:
    void write(const std::optional<CrossoverConfig>& crossover);
    void show(const std::optional<CrossoverConfig>& crossover);
    void reread();

    BusEditor& buses_;
    std::optional<Uuid> busId_;
    std::optional<CrossoverConfig> shown_;
    QGroupBox* box_;
    QCheckBox* enable_;
    QWidget* rows_;
    SegmentedPicker* filterType_;
    SegmentedPicker* order_;
    SteppedSlider* slider_;
    NumericField* field_;
};

// The bus editor's channel routing: the "Source" menu of the four routings.
class BusChannelRoutingSection final : public BusEditorSection {
public:
    explicit BusChannelRoutingSection(BusEditor& buses, QWidget* parent = nullptr);
    void setBus(const OutputBusConfig& bus, bool anotherBus) override;

private:
    BusEditor& buses_;
    std::optional<Uuid> busId_;
    QGroupBox* box_;
    QComboBox* source_;
};

// The bus editor's impulse-response import: a help text, the response in use (named while the
// bus's correction filter is one imported here) and "Load Impulse Response…", which asks for a file
// and makes it the bus's correction filter.
class BusImpulseResponseSection final : public BusEditorSection {
public:
    BusImpulseResponseSection(BusEditor& buses, ControllerStatus& status, QWidget* parent = nullptr);
    void setBus(const OutputBusConfig& bus, bool anotherBus) override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void chooseFile();
    void importOver(const std::filesystem::path& path, const Uuid& id);
    void updateColors();

    BusEditor& buses_;
    ControllerStatus& status_;
    std::optional<Uuid> busId_;
    QGroupBox* box_;
    QLabel* help_;
    QLabel* inUse_;
    QPushButton* load_;
};

// The bus editor's correction filter: the room wizard's filter the bus keeps (its length, rate
// and source) with "Remove", which takes it off the bus. Shown only while the bus has one.
class BusCorrectionFilterSection final : public BusEditorSection {
    // Its page's texts.
    const routing::RoutingTexts& texts_;

public:
    explicit BusCorrectionFilterSection(BusEditor& buses,
                                        const routing::RoutingTexts& texts = routing::kRoutingTexts,
                                        QWidget* parent = nullptr);
    void setBus(const OutputBusConfig& bus, bool anotherBus) override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateColors();
    // Removes the filter once the user confirms, naming it.
    void askToRemove();

    BusEditor& buses_;
    std::optional<Uuid> busId_;
    QGroupBox* box_;
    QLabel* line_;
    QLabel* source_;
    QPushButton* remove_;
    QPushButton* attach_;
};

}  // namespace veltro
