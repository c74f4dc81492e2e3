// The one-appearance PNG writer: one grab with the widget's own palette, and failures that name the file.
#include "Views/Support/WidgetCapture.hpp"

#include <QImage>

#include "Platform/Files/Paths.hpp"
#include "Views/Support/ViewHarness.hpp"

namespace veltro::testing {
namespace {

class WidgetCaptureTest : public ViewTest {};

TEST_F(WidgetCaptureTest, OnePictureDrawnWithTheWidgetsOwnPalette) {
    TemporaryDirectory folder;
    // Both appearances are tried, so a picture drawn with a fixed palette would fail in one of
    // them. Each round writes to the same path, which is why a single file is expected at the end.
    for (const Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        QWidget widget;
        widget.setAutoFillBackground(true);
        widget.resize(120, 80);
        ViewTheme::applyAppearance(&widget, appearance);
        const auto file = folder.path() / "shot.png";
        std::string error;
        ASSERT_TRUE(captureWidgetPng(&widget, file, &error)) << error;
        const QImage image(QString::fromStdString(file.string()));
        EXPECT_EQ(image.size(), QSize(120, 80));
        // The widget has no children, so the middle of its 120x80 picture is plain ground in the
        // palette's Window colour.
        EXPECT_EQ(image.pixelColor(60, 40).rgb(), ViewTheme::palette(appearance).color(QPalette::Window).rgb());
        EXPECT_EQ(ViewTheme::appearanceOf(&widget), appearance) << "the palette is left as it was";
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "one file, no pair";
}

TEST_F(WidgetCaptureTest, AFileThatCannotBeWrittenIsReportedByItsPath) {
    TemporaryDirectory folder;
    // A folder standing where the file should go makes the write fail although the parent exists;
    // the other case fails because its parent is missing.
    std::filesystem::create_directories(folder.path() / "taken.png");
    QWidget widget;
    widget.resize(40, 30);
    for (const auto& file : {folder.path() / "missing" / "shot.png", folder.path() / "taken.png"}) {
        std::string error;
        EXPECT_FALSE(captureWidgetPng(&widget, file, &error));
        EXPECT_NE(error.find(file.parent_path().string()), std::string::npos) << error;
    }
    // The failed write must not have created the missing folder on its way.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing"));
}

}  // namespace
}  // namespace veltro::testing
