/*
 * Runs a folder import through the guard for replacing operations and turns its outcome into a
 * single undo offer. The guard is given a start step that receives the offer function; when the
 * import ends, the names it replaced travel into the offer's text, its undo action and its test of
 * whether there is still something to undo.
 */
#include "Views/Widgets/Controls/Core/ProfileFolderImport.hpp"

#include <algorithm>
#include <utility>

#include "Platform/Text/NumberText.hpp"
#include "Views/Widgets/Controls/Core/Replacement.hpp"
#include "Views/Widgets/Controls/Core/ReplacingOperations.hpp"
#include "Views/Widgets/Controls/Core/UndoShelf.hpp"

namespace veltro {

std::string replacedByImportText(const std::vector<std::string>& names) {
    if (names.size() == 1) return "Replaced '" + names.front() + "' by the imported copy.";
    return "Replaced " + numtext::integer(static_cast<long long>(names.size())) + " profiles by the imported copies.";
}

void importProfileFolder(ProfileFolderImport import, UndoShelf& shelf, std::function<void(std::string)> report,
                         std::weak_ptr<const void> alive) {
    const auto start = [import = std::move(import), report = std::move(report), alive = std::move(alive)](OfferUndo offer) {
        import.start([restore = import.restore, kept = import.kept, isKept = import.isKept, report, alive,
                      offer = std::move(offer)](const std::vector<std::string>& names) {
            // Checked when the import ends, not when it starts, as the view may have gone in
            // between.
            if (names.empty() || alive.expired()) return;
            const auto keptNow = [isKept](const std::string& name) { return !isKept || isKept(name); };
            offer(replacedByImportText(names), [restore, report, names, keptNow] {
                std::string failures;
                // A failed name does not stop the others, and their reasons are joined into one
                // report. Names whose old file is no longer kept are passed over without counting
                // as failures.
                for (const std::string& name : names) {
                    std::string why;
                    if (keptNow(name) && !restore(name, &why)) failures += (failures.empty() ? "" : " ") + why;
                }
                if (!failures.empty()) report(failures);
                return failures.empty();
            }, kept, [names, keptNow] { return std::any_of(names.begin(), names.end(), keptNow); });
        });
    };
    guardReplacingLater(widgets::ReplacingOperation::ImportProfileFolder, &shelf, start);
}

}  // namespace veltro
