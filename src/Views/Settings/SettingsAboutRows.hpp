#pragma once

#include <QWidget>

#include <string>

#include "Views/Settings/Core/SettingsTexts.hpp"

class QLabel;
class QPushButton;

namespace veltro {

// What the About section shows: the compiled version, build number and repository address.
struct SettingsAboutFacts {
    std::string version;
    std::string build;
    std::string repository;  // without its scheme; empty: no link
    static SettingsAboutFacts compiled();
};

// The About section's rows: Version, Build, Engine and Author, each with its label at the leading
// side and its value at the trailing side, then the repository link when there is an address.
class SettingsAboutRows final : public QWidget {
    // Its page's texts.
    const settings::SettingsTexts& texts_;

public:
    explicit SettingsAboutRows(const SettingsAboutFacts& facts,
                               const settings::SettingsTexts& texts = settings::kSettingsTexts,
                               QWidget* parent = nullptr);

    // Nothing without a repository address.
    QPushButton* link() const { return link_; }
    // What the link opens.
    const std::string& linkTarget() const { return target_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    QPushButton* link_ = nullptr;
    std::string target_;
};

}  // namespace veltro
