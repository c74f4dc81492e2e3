#include "Platform/Desktop/LoginItem.hpp"

#include <fstream>
#include <system_error>

#include "Platform/Core/ApplicationIdentity.hpp"
#include "Platform/Files/Paths.hpp"

namespace veltro {

namespace fs = std::filesystem;

namespace {
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}
// A string value of the key file: backslash escapes for what a line cannot hold.
std::string escapedValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out.push_back(c);
        }
    }
    return out;
}
}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(fs::path folder, fs::path executable)
    : folder_(std::move(folder)), executable_(std::move(executable)) {}

fs::path XdgAutostartLoginItem::defaultFolder() { return paths::configHome() / "autostart"; }

std::string XdgAutostartLoginItem::quotedExecArgument(const std::string& argument) {
    // Quoting inside the argument first, then the string escapes of the key
    // file, then the literal percent of the Exec key.
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    std::string out;
    for (char c : quoted) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '%': out += "%%"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

std::string XdgAutostartLoginItem::entryText() const {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + std::string(kApplicationName) + "\n"
           "Comment=Starts " + std::string(kApplicationName) + " in the system tray at login\n"
           // The icon the package installs in the hicolor theme.
           "Icon=veltro-dsp\n"
           "Exec=" + quotedExecArgument(executable_.string()) + "\n"
           // The desktop skips the entry once the program is gone.
           "TryExec=" + escapedValue(executable_.string()) + "\n"
           // At login it goes to the tray without launch feedback; the menu's entry asks for both.
           "StartupNotify=false\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool XdgAutostartLoginItem::registerItem(std::string* error) {
    if (executable_.empty() || !executable_.is_absolute()) {
        if (error) *error = "The program's own path is unknown";
        return false;
    }
    std::string folderError;
    if (!createPrivateDirectories(folder_, &folderError)) {
        if (error) *error = "Could not create " + folder_.string() + ": " + folderError;
        return false;
    }
    return writeFileAtomically(file(), entryText(), error);
}

bool XdgAutostartLoginItem::unregisterItem(std::string* error) {
    std::error_code ec;
    fs::remove(file(), ec);
    if (ec) {
        if (error) *error = "Could not remove " + file().string() + ": " + ec.message();
        return false;
    }
    return true;
}

bool XdgAutostartLoginItem::isRegistered() const {
    std::ifstream in(file());
    if (!in) return false;
    bool inMainGroup = false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto eq = line.find('=');
        if (!inMainGroup || eq == std::string::npos) continue;
        if (trimmed(line.substr(0, eq)) == "Hidden" && trimmed(line.substr(eq + 1)) == "true") return false;
    }
    return true;
}

}  // namespace veltro
