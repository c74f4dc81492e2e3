#pragma once

#include <filesystem>
#include <string>

namespace veltro {

// Starting the program when the user logs in. Main thread only.
class LoginItem {
public:
    virtual ~LoginItem() = default;
    // False with the reason in *error when the change could not be made.
    virtual bool registerItem(std::string* error) = 0;
    virtual bool unregisterItem(std::string* error) = 0;
    virtual bool isRegistered() const = 0;
};

// An XDG autostart entry: <folder>/veltro-dsp.desktop starting `executable`.
// Registered means the file exists and does not say Hidden=true.
class XdgAutostartLoginItem final : public LoginItem {
public:
    static constexpr const char* kFileName = "veltro-dsp.desktop";

    XdgAutostartLoginItem(std::filesystem::path folder, std::filesystem::path executable);
    // $XDG_CONFIG_HOME/autostart
    static std::filesystem::path defaultFolder();

    bool registerItem(std::string* error) override;
    bool unregisterItem(std::string* error) override;
    bool isRegistered() const override;

    std::filesystem::path file() const { return folder_ / kFileName; }
    // The entry's text; the executable is quoted and escaped for the Exec key.
    std::string entryText() const;
    static std::string quotedExecArgument(const std::string& argument);

private:
    std::filesystem::path folder_;
    std::filesystem::path executable_;
};

}  // namespace veltro
