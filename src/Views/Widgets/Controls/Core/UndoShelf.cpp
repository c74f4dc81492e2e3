/*
 * Keeps undo offers in two parallel vectors, newest first: listed_ holds what a view shows, kept_
 * the undo, the timer and the check behind it. offer() fills both, and an offer ends by its timer,
 * a failed recheck(), its undo, withdraw(), or a newer offer under Keeps::One. A change must touch
 * both vectors at the same index and finish with listChanged(), which refreshes newest_ before it
 * emits.
 */
#include "Views/Widgets/Controls/Core/UndoShelf.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

namespace veltro {

UndoShelf::~UndoShelf() {
    // The timers' callbacks capture `this`, so the pending ones are cancelled before the shelf
    // goes.
    for (const Kept& kept : kept_)
        if (kept.expiry != 0) executor_.cancel(kept.expiry);
}

void UndoShelf::offer(std::string text, std::function<bool()> undo, std::string action, std::chrono::nanoseconds offered,
                      std::function<bool()> stands) {
    if (keeps_ == Keeps::One) {
        for (const Kept& kept : kept_)
            if (kept.expiry != 0) executor_.cancel(kept.expiry);
        listed_.clear();
        kept_.clear();
    }
    const std::uint64_t id = nextId_++;
    // The callback holds the id, not an index, because each newer offer shifts the older ones
    // back.
    const Executor::TimerId expiry = executor_.postAfter(offered, [this, id] {
        const auto at = std::find_if(listed_.begin(), listed_.end(), [id](const Offer& o) { return o.id == id; });
        if (at == listed_.end()) return;
        // Cleared so that drop() does not cancel the timer that is firing right now.
        kept_[static_cast<std::size_t>(at - listed_.begin())].expiry = 0;
        drop(id);
        listChanged();
    });
    listed_.insert(listed_.begin(), Offer{id, std::move(text), std::move(action)});
    kept_.insert(kept_.begin(), Kept{std::move(undo), expiry, std::move(stands)});
    listChanged();
}

void UndoShelf::recheck() {
    // The ids are gathered first, since drop() erases from the vectors this loop walks.
    std::vector<std::uint64_t> ended;
    for (std::size_t i = 0; i < listed_.size(); ++i)
        if (kept_[i].stands && !kept_[i].stands()) ended.push_back(listed_[i].id);
    if (ended.empty()) return;
    for (const std::uint64_t id : ended) drop(id);
    listChanged();
}

bool UndoShelf::undo() { return !listed_.empty() && undo(listed_.front().id); }

bool UndoShelf::undo(std::uint64_t id) {
    const auto at = std::find_if(listed_.begin(), listed_.end(), [id](const Offer& o) { return o.id == id; });
    if (at == listed_.end()) return false;
    // Moved out before drop() destroys its entry, and run last: an undo that makes an offer of its
    // own, such as a Redo, finds the old one already gone.
    const std::function<bool()> undo = std::move(kept_[static_cast<std::size_t>(at - listed_.begin())].undo);
    drop(id);
    listChanged();
    return undo && undo();
}

void UndoShelf::withdraw() {
    if (listed_.empty()) return;
    for (const Kept& kept : kept_)
        if (kept.expiry != 0) executor_.cancel(kept.expiry);
    listed_.clear();
    kept_.clear();
    listChanged();
}

void UndoShelf::drop(std::uint64_t id) {
    const auto at = std::find_if(listed_.begin(), listed_.end(), [id](const Offer& o) { return o.id == id; });
    if (at == listed_.end()) return;
    const auto index = at - listed_.begin();
    const auto kept = std::next(kept_.begin(), index);
    if (kept->expiry != 0) executor_.cancel(kept->expiry);
    kept_.erase(kept);
    listed_.erase(at);
}

void UndoShelf::listChanged() {
    if (listed_.empty())
        newest_.reset();
    else
        newest_ = listed_.front().text;
    changed.emit();
}

}  // namespace veltro
