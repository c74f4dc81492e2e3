#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace veltro {

class UndoShelf;

// The folder import as every view that offers it starts it (the Profiles page's "Import folder…",
// Settings, the mixer's import offer): through the guard of the table, and once the import has
// ended, the stored profiles it replaced are offered back on the view's shelf in one offer, whose
// Undo puts each old file back over its imported copy. Main thread.
struct ProfileFolderImport {
    // Starts the import (its dialog first); `done` gets the names whose stored file it replaced.
    std::function<void(std::function<void(const std::vector<std::string>&)> done)> start;
    // Puts the replaced file of the name back; false with why.
    std::function<bool(const std::string& name, std::string* why)> restore;
    // How long a replaced file is kept from the end of the import: its undo is offered so long.
    std::chrono::nanoseconds kept{};
    // Whether the replaced file of the name is still kept (a later save of the name ends that).
    std::function<bool(const std::string& name)> isKept;
};

// "Replaced 'Desk' by the imported copy.", or for several "Replaced 3 profiles by the imported copies."
std::string replacedByImportText(const std::vector<std::string>& names);

// Starts the import; its undo is offered on `shelf` while `alive` lives, and an undo that fails
// says why through `report`.
void importProfileFolder(ProfileFolderImport import, UndoShelf& shelf, std::function<void(std::string)> report,
                         std::weak_ptr<const void> alive);

}  // namespace veltro
