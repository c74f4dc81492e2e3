// Profile names are one profile by the store's rule (ProfileManager::sameName): a name kept in one
// composition (the active one, the last used) and a listed name in another must still match. No
// code outside the rule compares profile names with == or != (C++) or === / !== (the console).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/SourceTree.hpp"

namespace veltro {
namespace {

// What holds a profile's name: the active profile's and the last-used name, however read (a plain
// `active` is often a flag: it counts as a name where it is dereferenced or meets a name).
const std::string kNameHolder =
    R"((?:\*(?:\w+(?:\.|->))?active\b|\*?\b(?:activeName|activeProfileName|activeAtRead_|lastUsed|lastUsedName)\b(?:\(\))?(?:\.get\(\))?)"
    R"(|\bactiveProfile\(\)(?:\.get\(\))?|\b(?:status|data)\.(?:active|activeProfile)\b))";
const std::string kActiveMeetsName = R"((?:\bactive\s*[!=]==?\s*\*?\w*[Nn]ame\b|\b\w*[Nn]ame\s*[!=]==?\s*\*?active\b))";
// In the files about profiles, a profile's or a summary's name member is one too.
const std::string kNameMember = R"((?:\b\w+(?:->|\.)name\b))";

// `operand` on either side of ==, != (and the console's ===, !==).
std::string comparedWith(const std::string& operand) {
    return "(?:" + operand + "\\s*[!=]==?(?!=))|(?:[!=]==?\\s*" + operand + ")";
}

bool comparesExactly(const std::string& line, bool profileFile) {
    if (line.find("==") == std::string::npos && line.find("!=") == std::string::npos) return false;
    static const std::regex holder(comparedWith(kNameHolder) + "|" + kActiveMeetsName);
    static const std::regex member(comparedWith(kNameMember));
    return std::regex_search(line, holder) || (profileFile && std::regex_search(line, member));
}

// The files that are the rule, where names are compared to make it.
const std::set<std::string> kTheRule = {"src/Profiles/ProfileManager.cpp", "src/Profiles/ProfileManager.hpp",
                                        "src/Profiles/ProfileFileNames.cpp"};

bool isAboutProfiles(const std::string& path) {
    return path.starts_with("src/Profiles/") || path.starts_with("src/Controller/Profiles/") ||
           path.starts_with("src/Views/Profiles/") || path.find("/ProfilePopover") != std::string::npos ||
           path.find("/ProfileSwitch") != std::string::npos;
}

// The scan itself tells these apart: each planted line is found, each clean one is not.
TEST(ProfileNameCompares, TheScanFindsEveryFormOfAnExactCompare) {
    struct Case {
        const char* line;
        bool profileFile;
        bool found;
    };
    const Case cases[] = {
        {"const bool wasActive = activeProfileName.get() == name;", false, true},
        {"if (activeProfileName.get() != name) return true;", false, true},
        {"out.push_back({name, active.has_value() && *active == name});", false, true},
        {"if (ProfileRow* r = row(s.name)) r->setSummary(s, active && *active == s.name, now);", false, true},
        {"if (parts_.store.lastUsedName() == name) return;", false, true},
        {"if (name == *lastUsed) return;", false, true},
        {"if (activeProfile().get() != before) reload();", false, true},
        {"const active = data.active === name;", false, true},
        {"if (status.activeProfile !== shown) redraw();", false, true},
        {"if (decoded && decoded->name == lastActive) {", true, true},
        {"return s.name == name;", true, true},
        {"return active.has_value() && ProfileManager::sameName(*active, name);", false, false},
        {"const active = sameProfileName(name, data.active);", false, false},
        {"if (activeProfileName.get().has_value()) save();", false, false},
        {"if (document.activeElement === input) return;", false, false},
        {"if (bus.name == other.name) return;", false, false},
        {"if (question.target == *question.active) return again;", false, true},
        {"if (active == active_) return;", false, false},
        {"if (active == Qt::ApplicationActive && state) activate();", false, false},
        {"return active == name || shown != active;", false, true},
        {"if (targetName !== active) ask();", false, true},
    };
    for (const Case& c : cases) EXPECT_EQ(comparesExactly(c.line, c.profileFile), c.found) << c.line;
}

TEST(ProfileNameCompares, NoCodeComparesProfileNamesOutsideTheRule) {
    std::vector<std::string> hits;
    const auto scan = [&](const std::string& path, const std::string& text) {
        if (kTheRule.contains(path)) return;
        std::istringstream lines(text);
        std::string line;
        for (int number = 1; std::getline(lines, line); ++number)
            if (comparesExactly(line, isAboutProfiles(path))) hits.push_back(path + ":" + std::to_string(number) + ": " + line);
    };
    const int sources = test::forEachSourceFile(scan);
    int scripts = 0;
    const std::filesystem::path root = test::sourceRoot();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "resources/console/js")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".js") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        ++scripts;
        scan(std::filesystem::relative(entry.path(), root).generic_string(), text.str());
    }
    EXPECT_GT(sources, 300);
    EXPECT_GT(scripts, 3);
    EXPECT_TRUE(hits.empty()) << ::testing::PrintToString(hits);
}

}  // namespace
}  // namespace veltro
