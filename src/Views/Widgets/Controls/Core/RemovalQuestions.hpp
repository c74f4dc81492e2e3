#pragma once

#include <string>

#include "Models/OutputBusConfig.hpp"

// What a view asks before it deletes a bus, takes or replaces its correction filter or saves over a
// stored profile: each question names what goes.
namespace veltro::widgets {

inline constexpr const char* kKeep = "Cancel";

struct RemovalQuestion {
    std::string title;
    std::string message;
    std::string confirm;
    std::string cancel = kKeep;
    friend bool operator==(const RemovalQuestion&, const RemovalQuestion&) = default;
};

// "Delete 'Left'?", naming the settings that go with the bus.
RemovalQuestion busRemovalQuestion(const OutputBusConfig& bus);
// "Remove the correction filter of 'Left'?", naming the filter and how to get it back.
RemovalQuestion correctionRemovalQuestion(const OutputBusConfig& bus);
// "Replace the correction filter of 'Left'?", naming the filter that goes and the one that comes.
RemovalQuestion correctionReplacementQuestion(const OutputBusConfig& bus, const std::string& newSource);
// "A profile named 'Club' already exists. Replace it?", before a save writes over it.
RemovalQuestion profileReplacementQuestion(const std::string& name);
// What a device or pair change offers to undo: "Output of 'Left' moved from 'Desk' (channels 3–4).",
// with the device's text as the picker shows it.
std::string outputChangeUndoText(const OutputBusConfig& before, const std::string& deviceText);

}  // namespace veltro::widgets
