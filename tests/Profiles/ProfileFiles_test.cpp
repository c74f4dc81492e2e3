#include <gtest/gtest.h>

#include <string>

#include "Profiles/ProfileFiles.hpp"

namespace veltro {
namespace {

// The digest that identifies an imported copy by its bytes: the standard SHA-256 values, at the
// lengths where the padding takes one block or two.
TEST(ProfileFiles, ContentDigestIsSha256) {
    std::string counting;
    for (int i = 0; i < 1280; ++i) counting += static_cast<char>(i % 256);
    const struct {
        std::string bytes;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {counting, "d414b085826eb06778483ba35564dc849e643359f69ed9747878ba6e54985bed"},
    };
    for (const auto& c : cases) EXPECT_EQ(profilefiles::contentDigest(c.bytes), c.digest) << c.bytes.size() << " bytes";
}

}  // namespace
}  // namespace veltro
