#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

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

}  // namespace veltro::test
