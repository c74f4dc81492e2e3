#include "Views/Widgets/Controls/Core/UndoShelf.hpp"

#include <utility>

namespace veltro {

UndoShelf::~UndoShelf() {
    if (expiry_ != 0) executor_.cancel(expiry_);
}

void UndoShelf::offer(std::string text, std::function<bool()> undo, std::string action) {
    if (expiry_ != 0) executor_.cancel(expiry_);
    text_ = std::move(text);
    action_ = std::move(action);
    undo_ = std::move(undo);
    expiry_ = executor_.postAfter(kOffered, [this] {
        expiry_ = 0;
        withdraw();
    });
    changed.emit();
}

bool UndoShelf::undo() {
    if (!text_) return false;
    const std::function<bool()> undo = std::move(undo_);
    withdraw();
    return undo && undo();
}

void UndoShelf::withdraw() {
    if (expiry_ != 0) executor_.cancel(expiry_);
    expiry_ = 0;
    undo_ = nullptr;
    if (!text_) return;
    text_.reset();
    changed.emit();
}

}  // namespace veltro
