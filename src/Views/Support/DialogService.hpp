#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Async/Connection.hpp"

class QWidget;

namespace veltro {

// The one seam for file and confirmation dialogs. Every operation opens its dialog without blocking
// and answers exactly once, on the main thread, through its callback.
class DialogService {
public:
    // The chosen paths in order, or nothing when the user cancelled.
    using Paths = std::optional<std::vector<std::filesystem::path>>;
    using PathsCallback = std::function<void(Paths)>;
    using ConfirmCallback = std::function<void(bool confirmed)>;

    struct OpenFile {
        std::string title;
        std::string message;                   // empty: none
        std::vector<std::string> nameFilters;  // "Impulse responses (*.wav *.aiff)"
        std::filesystem::path startFolder;     // empty: the home folder
    };
    // Several folders and ".json" files at once.
    struct OpenFilesAndFolders {
        std::string title;
        std::string message;
        std::filesystem::path startFolder;
    };
    struct OpenFolder {
        std::string title;
        std::string message;
        std::filesystem::path startFolder;
        bool canCreateFolders = true;
    };
    struct SaveFile {
        std::string title;
        std::string proposedName;
        std::vector<std::string> nameFilters;
        std::filesystem::path startFolder;
    };
    // A folder to save into, new or existing.
    struct SaveFolder {
        std::string title;
        std::string proposedName;
        std::filesystem::path startFolder;
    };
    struct Confirm {
        std::string title;
        std::string message;
        std::string destructiveText;
        std::string cancelText;
        // What makes the question moot (the bus it is about deleted elsewhere), if anything: handed
        // the question's withdrawal, it returns the subscription that calls it. Withdrawn, the
        // question closes as turned down.
        std::function<Connection(std::function<void()> withdraw)> withdrawWhen;
    };

    virtual ~DialogService() = default;
    // `parent`: the window the dialog is modal to.
    virtual void openFile(QWidget* parent, OpenFile request, PathsCallback done) = 0;
    virtual void openFilesAndFolders(QWidget* parent, OpenFilesAndFolders request, PathsCallback done) = 0;
    virtual void openFolder(QWidget* parent, OpenFolder request, PathsCallback done) = 0;
    virtual void saveFile(QWidget* parent, SaveFile request, PathsCallback done) = 0;
    virtual void saveFolder(QWidget* parent, SaveFolder request, PathsCallback done) = 0;
    virtual void confirm(QWidget* parent, Confirm request, ConfirmCallback done) = 0;
};

}  // namespace veltro
