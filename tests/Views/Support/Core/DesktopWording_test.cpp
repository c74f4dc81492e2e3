// Texts that send the user to places of another desktop appear nowhere in the program or its resources.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/SourceTree.hpp"

namespace veltro {
namespace {

TEST(DesktopWording, NoForeignDesktopTextsInSourcesOrResources) {
    // Matched as case-sensitive byte sequences anywhere in a file, comments included, so "macOS"
    // counts and "macos" does not.
    const std::vector<std::string> forbidden = {"macOS",       "System Settings", "Accessibility settings", "x-apple.",
                                                "\u2318", "Cmd+",            "login items"};
    const auto root = veltro::test::sourceRoot();
    std::vector<std::string> hits;
    int scanned = 0;
    for (const char* folder : {"src", "resources"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            if (!entry.is_regular_file()) continue;
            // Installed packages carry texts of their own; any path containing this name is left
            // out of the scan and of the count.
            if (entry.path().string().find("node_modules") != std::string::npos) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            ++scanned;
            const std::string contents = text.str();
            // A word is reported once per file however often it occurs, while a file with two of
            // the words gives two hits.
            for (const auto& word : forbidden)
                if (contents.find(word) != std::string::npos)
                    hits.push_back(std::filesystem::relative(entry.path(), root).string() + ": " + word);
        }
    }
    // Without this lower bound, a scan that found almost no files would pass with an empty hit
    // list.
    EXPECT_GT(scanned, 50);
    EXPECT_TRUE(hits.empty()) << ::testing::PrintToString(hits);
}

}  // namespace
}  // namespace veltro
