#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace veltro::test {

// The source tree's root, for tests that read its resources/ or scripts/. CTest passes it in
// the environment (compiled-in paths would tie the build cache to one checkout's folder).
inline std::filesystem::path sourceRoot() {
    const char* root = std::getenv("VELTRO_SOURCE_ROOT");
    if (root == nullptr || *root == '\0') {
        throw std::runtime_error("VELTRO_SOURCE_ROOT is not set: run the tests through ctest");
    }
    return root;
}

// Calls `each` with the path (from the root, with '/') and the text of every .cpp and .hpp file
// under src/; returns how many it read.
inline int forEachSourceFile(const std::function<void(const std::string& path, const std::string& text)>& each) {
    const std::filesystem::path root = sourceRoot();
    int read = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "src")) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".hpp")) continue;
        ++read;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        each(std::filesystem::relative(entry.path(), root).generic_string(), text.str());
    }
    return read;
}

}  // namespace veltro::test
