#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Models/OutputBusConfig.hpp"
#include "Models/Uuid.hpp"
#include "Platform/Async/ReadOnlyObservable.hpp"

// What a view asks before it deletes a bus, takes or replaces its correction filter or saves over a
// stored profile: each question names what goes.
namespace veltro::widgets {

inline constexpr const char* kKeep = "Cancel";

using BusList = ReadOnlyObservable<std::vector<OutputBusConfig>>;

// The bus a question is about, by its id (another bus may bear its name), and the list it is
// looked for in: the question goes, turned down, once the bus is no longer listed.
struct AskedAboutBus {
    Uuid id;
    BusList* buses = nullptr;
    friend bool operator==(const AskedAboutBus&, const AskedAboutBus&) = default;
};

struct RemovalQuestion {
    std::string title;
    std::string message;
    std::string confirm;
    std::string cancel = kKeep;
    std::optional<AskedAboutBus> about;
    friend bool operator==(const RemovalQuestion&, const RemovalQuestion&) = default;
};

// "Delete 'Left'?", naming the settings that go with the bus; about the bus as `buses` lists it.
RemovalQuestion busRemovalQuestion(const OutputBusConfig& bus, BusList& buses);
// "Remove the correction filter of 'Left'?", naming the filter and how to get it back.
RemovalQuestion correctionRemovalQuestion(const OutputBusConfig& bus, BusList& buses);
// "Replace the correction filter of 'Left'?", naming the filter that goes and the one that comes.
RemovalQuestion correctionReplacementQuestion(const OutputBusConfig& bus, BusList& buses, const std::string& newSource);
// Whether the bus the question is about has gone from its list (never for a question about no bus).
bool askedAboutGoneBus(const RemovalQuestion& question);
// "A profile named 'Club' already exists. Replace it?", before a save writes over it.
RemovalQuestion profileReplacementQuestion(const std::string& name);
// What a device or pair change offers to undo: "Output of 'Left' moved from 'Desk' (channels 3–4).",
// with the device's text as the picker shows it.
std::string outputChangeUndoText(const OutputBusConfig& before, const std::string& deviceText);

}  // namespace veltro::widgets
