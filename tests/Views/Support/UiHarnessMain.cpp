// The main of every UI test program: a headless, locale-free process with a private home, then one
// QApplication with the project's style, font and dark palette for all tests.
#include <QApplication>
#include <QFont>
#include <QLocale>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <memory>

#include "Platform/Files/Paths.hpp"
#include "Views/Support/QtExecutor.hpp"
#include "Views/Support/ViewStyle.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace {

// One screen of a common desktop's size, so that a window opens at its own default size and a
// stored frame comes back as it was whenever it fits. VELTRO_TEST_SCREEN ("1600x1000") sets
// another size for a test that runs itself again on it.
std::string screenConfiguration() {
    int width = 1920;
    int height = 1200;
    if (const char* asked = std::getenv("VELTRO_TEST_SCREEN")) {
        int w = 0;
        int h = 0;
        if (std::sscanf(asked, "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
            width = w;
            height = h;
        }
    }
    return R"({"synchronousWindowSystemEvents": false, "windowFrameMargins": true,
        "screens": [{"name": "Test", "x": 0, "y": 0, "width": )" +
           std::to_string(width) + R"(, "height": )" + std::to_string(height) +
           R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1.0}]})";
}

void prepareProcess(const std::filesystem::path& home) {
    const std::filesystem::path screens = home / "offscreen-screens.json";
    std::ofstream(screens) << screenConfiguration();
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens.string()).c_str(), 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("HOME", home.c_str(), 1);
    for (const auto& [variable, folder] : {std::pair{"XDG_CONFIG_HOME", ".config"}, std::pair{"XDG_DATA_HOME", ".local/share"},
                                           std::pair{"XDG_CACHE_HOME", ".cache"}, std::pair{"XDG_RUNTIME_DIR", "runtime"}}) {
        const auto path = home / folder;
        std::filesystem::create_directories(path);
        setenv(variable, path.c_str(), 1);
    }
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
}

QtMessageHandler standardHandler = nullptr;

// The offscreen platform says so for every window feature it lacks; nothing a test can act on.
void quietOffscreenNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("This plugin does not support"))) return;
    if (standardHandler != nullptr) standardHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    veltro::TemporaryDirectory home;
    prepareProcess(home.path());
    QLocale::setDefault(QLocale::c());
    standardHandler = qInstallMessageHandler(quietOffscreenNotes);
    int result = 0;
    {
        veltro::TurnCountingApplication app(argc, argv);
        QApplication::setStyle(new veltro::ViewStyle);
        QApplication::setFont(veltro::ViewTheme::systemFont());
        QApplication::setPalette(veltro::ViewTheme::palette(veltro::Appearance::Dark));
        ::testing::InitGoogleMock(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
