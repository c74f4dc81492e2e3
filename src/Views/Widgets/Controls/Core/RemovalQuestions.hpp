#pragma once

#include <string>

#include "Models/OutputBusConfig.hpp"

// What a view asks before it deletes a bus or takes its correction filter off: each question names
// what goes.
namespace veltro::widgets {

struct RemovalQuestion {
    std::string title;
    std::string message;
    std::string confirm;
    friend bool operator==(const RemovalQuestion&, const RemovalQuestion&) = default;
};

inline constexpr const char* kKeep = "Cancel";

// "Delete 'Left'?", naming the settings that go with the bus.
RemovalQuestion busRemovalQuestion(const OutputBusConfig& bus);
// "Remove the correction filter of 'Left'?", naming the filter and how to get it back.
RemovalQuestion correctionRemovalQuestion(const OutputBusConfig& bus);

}  // namespace veltro::widgets
