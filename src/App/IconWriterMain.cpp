// Writes the application icon into a hicolor theme tree: scalable/apps/veltro-dsp.svg and
// <N>x<N>/apps/veltro-dsp.png for each installed size. Used by the build.
#include <cstdio>
#include <filesystem>
#include <string>

#include "App/AppIcon.hpp"
#include "Platform/Files/Paths.hpp"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    using namespace veltro;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <icon theme folder>\n", argv[0]);
        return 2;
    }
    const fs::path theme = argv[1];
    const std::string file = std::string(appicon::kName);
    std::error_code ec;
    std::string error;
    fs::create_directories(theme / "scalable" / "apps", ec);
    // The error code is tested first, so a failed folder creation skips the write and the message
    // comes from `ec`; otherwise it comes from `error`.
    if (ec || !writeFileAtomically(theme / "scalable" / "apps" / (file + ".svg"), appicon::svgText(), &error,
                                   FileAccess::UserUmask)) {
        std::fprintf(stderr, "cannot write the scalable icon: %s\n", ec ? ec.message().c_str() : error.c_str());
        return 1;
    }
    for (int size : appicon::kSizes) {
        const fs::path folder = theme / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
        // Reusing `ec` is fine because a successful call clears it, and a folder that already
        // exists is no error, so the program can run again over the same tree.
        fs::create_directories(folder, ec);
        const fs::path png = folder / (file + ".png");
        // The first size that fails ends the run with status 1; files written before it stay in
        // place.
        if (ec || !appicon::image(size).save(QString::fromStdString(png.string()), "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", png.c_str());
            return 1;
        }
    }
    return 0;
}
