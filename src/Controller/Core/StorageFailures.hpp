#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Controller/Core/ControllerStatus.hpp"
#include "Platform/Async/Connection.hpp"

namespace veltro {

// The failed writes of state the program writes again until it is stored (the
// working set, the settings), and the other problems that stand until their own
// cause goes (a control API port another program holds). While one stands its
// message is the status's error: another error may take its place, but once the
// error is cleared, by a view or by the success of something else, it comes
// back; it goes only when its own state is stored. Main thread only.
class StorageFailures {
public:
    explicit StorageFailures(ControllerStatus& status);
    StorageFailures(const StorageFailures&) = delete;
    StorageFailures& operator=(const StorageFailures&) = delete;

    // The message of `source`'s failed write, shown at once; nothing once its state is stored.
    void report(const std::string& source, std::optional<std::string> message);

private:
    void showPending();

    ControllerStatus& status_;
    // In the order they failed; the newest is shown.
    std::vector<std::pair<std::string, std::string>> failures_;
    Connection connection_;
};

}  // namespace veltro
