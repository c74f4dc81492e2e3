#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Async/Executor.hpp"
#include "Platform/Async/Observable.hpp"

namespace veltro {

// The undo a view offers after an operation that removed or replaced what the user set ("Deleted
// 'Couch'." with Undo): one offer at a time, a newer one replacing it, kept for kOffered on the
// executor's clock and then withdrawn. Main thread; the executor outlives it.
class UndoShelf {
public:
    static constexpr std::chrono::seconds kOffered{15};
    static constexpr const char* kUndo = "Undo";
    static constexpr const char* kRedo = "Redo";

    explicit UndoShelf(Executor& executor) : executor_(executor) {}
    ~UndoShelf();
    UndoShelf(const UndoShelf&) = delete;
    UndoShelf& operator=(const UndoShelf&) = delete;

    // `undo` puts back what went; false (with its own message) when it could not. `action` names it
    // on the bar's button (Redo where the offer takes back an undo).
    void offer(std::string text, std::function<bool()> undo, std::string action = kUndo);
    // Runs the offered undo and withdraws the offer; false when none was offered or it failed.
    bool undo();
    void withdraw();
    // The offer's text while one is offered.
    const std::optional<std::string>& text() const { return text_; }
    const std::string& action() const { return action_; }

    // After every offer and withdrawal.
    Signal<> changed;

private:
    Executor& executor_;
    std::optional<std::string> text_;
    std::string action_ = kUndo;
    std::function<bool()> undo_;
    Executor::TimerId expiry_ = 0;
};

}  // namespace veltro
