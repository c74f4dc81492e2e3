#pragma once

#include <array>

// Every operation of the windows that writes over or removes what the user set or stored, and the
// guard it goes through: it asks first (ProfileSwitch's question, or the DialogService's confirmation
// naming what goes), it acts and offers its undo (UndoShelf, with the UndoBar where it was done), or
// it keeps what is stored by its nature (it refuses a taken name or takes a free one). Every view runs
// such an operation through guardReplacingWith() (Replacement.hpp), which follows guardOf(). A new
// such operation is added here (one line in the enum, one in kReplacingOperations, one case in
// guardOf()), and its guard is then required by guardOf() and by the table test.
namespace veltro::widgets {

enum class ReplacingOperation {
    LoadProfile,             // mixer popover, tray picker (mouse and keys), Profiles page
    SaveOverProfile,         // a save under another stored profile's name: mixer popover, Profiles page
    DeleteProfile,           // Profiles page row menu
    RenameProfile,           // Profiles page rename sheet: a stored name is refused
    ImportProfile,           // Profiles page Import: a stored name is kept, the file takes a free one
    ImportProfileFolder,     // Import folder… (Profiles page), Settings' and the mixer's import: older copies replaced
    DuplicateProfile,        // Profiles page row menu: the copy takes a free name
    DeleteBus,               // Hardware page trash, the bus editor's Remove
    RemoveCorrectionFilter,  // bus editor's correction filter section
    ReplaceCorrectionFilter, // an impulse response or the wizard's filter over a bus's filter
    ChangeBusDevice,         // the device and pair pickers: bus sheet, Hardware page, Operator window
    FlatEQ,                  // EQ page's Flat
    ApplyEQPreset,           // EQ page's Presets over listed bands
    RemoveEQBand,            // EQ page's "Remove band N", by mouse or keyboard
    UndoEQEdit,              // EQ page's Undo (bar or Ctrl+Z): takes back the newest step; Redo puts it back
    RedoEQEdit,              // EQ page's Redo (bar, Ctrl+Y or Ctrl+Shift+Z): brings back the newest step undone
    ResetMeasurements,       // the wizard's Reset All
    ApplyCorrectionEQ,       // the wizard's Apply of EQ bands over a bus's bands
};

enum class ReplacingGuard {
    AsksFirst,
    OffersUndo,
    // Writes nothing over what is stored: a taken name is refused or a free one is taken.
    KeepsStored,
};

inline constexpr std::array kReplacingOperations{
    ReplacingOperation::LoadProfile,
    ReplacingOperation::SaveOverProfile,
    ReplacingOperation::DeleteProfile,
    ReplacingOperation::RenameProfile,
    ReplacingOperation::ImportProfile,
    ReplacingOperation::ImportProfileFolder,
    ReplacingOperation::DuplicateProfile,
    ReplacingOperation::DeleteBus,
    ReplacingOperation::RemoveCorrectionFilter,
    ReplacingOperation::ReplaceCorrectionFilter,
    ReplacingOperation::ChangeBusDevice,
    ReplacingOperation::FlatEQ,
    ReplacingOperation::ApplyEQPreset,
    ReplacingOperation::RemoveEQBand,
    ReplacingOperation::UndoEQEdit,
    ReplacingOperation::RedoEQEdit,
    ReplacingOperation::ResetMeasurements,
    ReplacingOperation::ApplyCorrectionEQ,
};

// No default: an operation without its guard does not build.
constexpr ReplacingGuard guardOf(ReplacingOperation operation) {
    switch (operation) {
    case ReplacingOperation::LoadProfile:
    case ReplacingOperation::SaveOverProfile:
    case ReplacingOperation::DeleteBus:
    case ReplacingOperation::RemoveCorrectionFilter:
    case ReplacingOperation::ReplaceCorrectionFilter:
    case ReplacingOperation::ResetMeasurements:
        return ReplacingGuard::AsksFirst;
    case ReplacingOperation::DeleteProfile:
    case ReplacingOperation::ImportProfileFolder:
    case ReplacingOperation::ChangeBusDevice:
    case ReplacingOperation::FlatEQ:
    case ReplacingOperation::ApplyEQPreset:
    case ReplacingOperation::RemoveEQBand:
    case ReplacingOperation::UndoEQEdit:
    case ReplacingOperation::RedoEQEdit:
    case ReplacingOperation::ApplyCorrectionEQ:
        return ReplacingGuard::OffersUndo;
    case ReplacingOperation::RenameProfile:
    case ReplacingOperation::ImportProfile:
    case ReplacingOperation::DuplicateProfile:
        return ReplacingGuard::KeepsStored;
    }
    return ReplacingGuard::AsksFirst;
}

}  // namespace veltro::widgets
