/*
 * Lays out a small console folder on disk and checks which status, content type and body
 * ConsoleAssets gives for a method and target. The fixture rebuilds the folder before each of its
 * tests, and one table of requests then runs against it. Further tests cover a missing folder and
 * the percent decoding alone. An empty result means the target is not the console's, which differs
 * from a refusal.
 */
#include "Network/Http/ConsoleAssets.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "Platform/Files/Paths.hpp"

namespace veltro {
namespace {

namespace fs = std::filesystem;

// An ofstream creates no folders, so the parents come first. The temporary stream closes at the
// end of its statement, so the text is on disk when this returns.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

class ConsoleAssetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.path() / "console";
        write(root / "index.html", "<html>");
        write(root / "css" / "site.CSS", "body{}");
        write(root / "css" / "app.css", "a{}");
        write(root / "js" / "app.js", "go()");
        // This file and logo.png exist, so their 404 rows cannot come from a missing file.
        write(root / "js" / "app.map", "{}");
        write(root / "img" / "logo.png", "PNG");
        // Lies beside root, not below it: out.css links here and gets 403, while in.css links to a
        // file within root and is served.
        write(dir.path() / "secret.css", "secret");
        fs::create_symlink(dir.path() / "secret.css", root / "css" / "out.css");
        fs::create_symlink(root / "css" / "app.css", root / "css" / "in.css");
    }
    TemporaryDirectory dir;
    fs::path root;
};

TEST_F(ConsoleAssetsTest, Answers) {
    const ConsoleAssets assets(root);
    struct Row {
        const char* method;
        const char* target;
        int status;
        const char* type;
        const char* body;
    };
    const char* plain = "text/plain; charset=utf-8";
    const char* refused = "Console asset unavailable";
    // Escapes are decoded once: %2e%2e becomes .. and gets 403, while %252e becomes %2e, which
    // still holds an escape, and gets 400. HEAD rows expect the same body as GET.
    const Row rows[] = {
        {"GET", "/console", 308, plain, ""},
        {"GET", "/console?x=1", 308, plain, ""},
        {"GET", "/", 308, plain, ""},
        {"HEAD", "/?x=1", 308, plain, ""},
        {"GET", "/console/", 200, "text/html; charset=utf-8", "<html>"},
        {"GET", "/console/index.html", 200, "text/html; charset=utf-8", "<html>"},
        {"HEAD", "/console/index.html", 200, "text/html; charset=utf-8", "<html>"},
        {"POST", "/console/index.html", 405, plain, refused},
        {"POST", "/console", 405, plain, refused},
        {"GET", "/console/%2e%2e/x", 403, plain, refused},
        {"GET", "/console/./index.html", 403, plain, refused},
        {"GET", "/console/css/%252e", 400, plain, refused},
        {"GET", "/console/%ZZ", 400, plain, refused},
        {"GET", "/console/%4", 400, plain, refused},
        {"GET", "/console/a%5Cb", 400, plain, refused},
        {"GET", "/console/%0A", 400, plain, refused},
        {"GET", "/console/%7F", 400, plain, refused},
        {"GET", "/console/%C0%AF", 400, plain, refused},
        {"GET", "/console/img/logo.png", 404, plain, refused},
        {"GET", "/console/css/", 404, plain, refused},
        {"GET", "/console/css/site.CSS", 200, "text/css; charset=utf-8", "body{}"},
        {"GET", "/console/js/app.js", 200, "text/javascript; charset=utf-8", "go()"},
        {"GET", "/console/js/app.map", 404, plain, refused},
        {"GET", "/console/js/missing.js", 404, plain, refused},
        {"GET", "/console/css/out.css", 403, plain, refused},
        {"GET", "/console/css/in.css", 200, "text/css; charset=utf-8", "a{}"},
        {"GET", "/console/css/app%2Ecss", 200, "text/css; charset=utf-8", "a{}"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.method) + " " + row.target);
        const auto r = assets.response(row.method, row.target);
        // Ends the test here on an empty result, which the lines below would dereference.
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->status, row.status);
        EXPECT_EQ(r->contentType, row.type);
        EXPECT_EQ(*r->data, row.body);
    }
    // Sharing the first letters is not enough, and case counts.
    for (const char* target : {"/consolex", "/api/console", "/status", "/Console/"}) {
        EXPECT_FALSE(assets.response("GET", target).has_value()) << target;
    }
    EXPECT_FALSE(assets.response("POST", "/").has_value()) << "only a read of the address leads to the console";
}

// The redirect needs no folder; only the file lookup fails.
TEST_F(ConsoleAssetsTest, NoFolder) {
    const ConsoleAssets assets(std::nullopt);
    EXPECT_EQ(assets.response("GET", "/console")->status, 308);
    EXPECT_EQ(assets.response("GET", "/console/index.html")->status, 404);
}

TEST(ConsoleAssetsDecoding, PercentDecode) {
    EXPECT_EQ(ConsoleAssets::percentDecode("Living%20Room"), "Living Room");
    EXPECT_EQ(ConsoleAssets::percentDecode("a+b"), "a+b");
    // Three escapes join into one UTF-8 character, whereas a lone %FF below is well-formed as an
    // escape but not valid UTF-8.
    EXPECT_EQ(ConsoleAssets::percentDecode("%E2%82%AC"), "\xE2\x82\xAC");
    EXPECT_EQ(ConsoleAssets::percentDecode("50%zz"), std::nullopt);
    EXPECT_EQ(ConsoleAssets::percentDecode("50%"), std::nullopt);
    EXPECT_EQ(ConsoleAssets::percentDecode("%FF"), std::nullopt);
}

}  // namespace
}  // namespace veltro
