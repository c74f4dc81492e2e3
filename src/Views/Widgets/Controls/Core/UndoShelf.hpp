#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Async/Connection.hpp"
#include "Platform/Async/Executor.hpp"
#include "Platform/Async/Observable.hpp"
#include "Platform/Async/Signal.hpp"

namespace veltro {

// The undo a view offers after an operation that removed or replaced what the user set ("Deleted
// 'Couch'." with Undo), each offer kept for kOffered on the executor's clock (or as long as what it
// puts back is kept) and then withdrawn.
// A shelf that keeps one offer lets a newer one replace it (its operations build on each other);
// one that keeps each lists every offer until its own time is up (independent operations, such as
// deleting two profiles). Main thread; the executor outlives it.
class UndoShelf {
public:
    static constexpr std::chrono::seconds kOffered{15};
    static constexpr const char* kUndo = "Undo";
    static constexpr const char* kRedo = "Redo";

    enum class Keeps { One, Each };
    struct Offer {
        std::uint64_t id = 0;
        std::string text;
        std::string action;  // the bar's button: Undo, or Redo where the offer takes back an undo
    };

    explicit UndoShelf(Executor& executor, Keeps keeps = Keeps::One) : executor_(executor), keeps_(keeps) {}
    ~UndoShelf();
    UndoShelf(const UndoShelf&) = delete;
    UndoShelf& operator=(const UndoShelf&) = delete;

    // `undo` puts back what went; false (with its own message) when it could not. `action` names it
    // on the bar's button (Redo where the offer takes back an undo). Offered for `offered`: an undo
    // of something kept for a time is offered for exactly that time. With `stands`, the offer is
    // withdrawn at the first recheck() that finds it false (what it puts back is no longer kept).
    void offer(std::string text, std::function<bool()> undo, std::string action = kUndo,
               std::chrono::nanoseconds offered = kOffered, std::function<bool()> stands = {});
    // Withdraws every offer whose `stands` no longer holds.
    void recheck();
    // Rechecks after every emission of `signal` (while both live).
    void recheckOn(Signal<>& signal) { rechecks_.push_back(signal.connect([this] { recheck(); })); }
    // Runs the newest offer's undo and withdraws it; false when none was offered or it failed.
    bool undo();
    // The same for the offer `id`.
    bool undo(std::uint64_t id);
    // Every offer.
    void withdraw();
    // The newest offer's text while one is offered, and its action.
    const std::optional<std::string>& text() const { return newest_; }
    const std::string& action() const { return listed_.empty() ? kNoAction : listed_.front().action; }
    // The offers, newest first.
    const std::vector<Offer>& offers() const { return listed_; }

    // After every offer and withdrawal.
    Signal<> changed;

private:
    struct Kept {
        std::function<bool()> undo;
        Executor::TimerId expiry = 0;
        std::function<bool()> stands;
    };
    static inline const std::string kNoAction = kUndo;
    void drop(std::uint64_t id);
    void listChanged();

    Executor& executor_;
    Keeps keeps_;
    std::vector<Offer> listed_;
    std::vector<Kept> kept_;  // in the order of listed_
    std::optional<std::string> newest_;
    std::uint64_t nextId_ = 1;
    std::vector<Connection> rechecks_;
};

}  // namespace veltro
