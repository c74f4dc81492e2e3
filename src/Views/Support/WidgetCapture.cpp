/*
 * Renders a widget to PNG files, either once as it stands or once per appearance. Both entry
 * points first settle the widget's style, layout and size, then pass through writeGrab(), which
 * encodes the picture in memory before any file is touched. The two-appearance path changes the
 * widget's palette between grabs and puts it back at the end, whether or not the writing worked.
 */
#include "Views/Support/WidgetCapture.hpp"

#include <QBuffer>
#include <QImage>
#include <QLayout>
#include <QPixmap>
#include <QWidget>

#include "Platform/Files/Paths.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro {

namespace {

// Polishes and lays the widget out; one never sized gets its preferred size.
void prepareForCapture(QWidget* widget) {
    widget->ensurePolished();
    if (widget->layout() != nullptr) widget->layout()->activate();
    if (widget->size().isEmpty() || !widget->testAttribute(Qt::WA_Resized)) widget->resize(widget->sizeHint());
}

// One grab of the widget as it is drawn now, encoded and written atomically; `grabbed` gets it.
bool writeGrab(QWidget* widget, const std::filesystem::path& file, std::string* error, QPixmap* grabbed = nullptr) {
    const QPixmap image = widget->grab();
    if (grabbed != nullptr) *grabbed = image;
    if (image.isNull()) {
        if (error != nullptr) *error = "the picture for " + file.string() + " is empty";
        return false;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Encoding into memory first means a failure here leaves a file already at that path as it
    // was.
    if (!image.save(&buffer, "PNG")) {
        if (error != nullptr) *error = "cannot encode " + file.string() + " as PNG";
        return false;
    }
    return writeFileAtomically(file, std::string_view(png.constData(), static_cast<std::size_t>(png.size())), error,
                               FileAccess::UserUmask);
}

}  // namespace

bool captureWidgetPngs(QWidget* widget, const std::filesystem::path& folder, const QString& name, std::string* error,
                       const CapturedPicture& written) {
    prepareForCapture(widget);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        if (error != nullptr) *error = "cannot create " + folder.string() + ": " + ec.message();
        return false;
    }
    const QPalette before = widget->palette();
    // palette() gives a full palette even when it is inherited, so only this flag, read before the
    // first applyAppearance(), tells whether there is an own palette to put back.
    const bool hadOwnPalette = widget->testAttribute(Qt::WA_SetPalette);
    bool ok = true;
    for (const auto appearance : {Appearance::Light, Appearance::Dark}) {
        ViewTheme::applyAppearance(widget, appearance);
        const auto file = folder / (name.toStdString() + (appearance == Appearance::Light ? "-light.png" : "-dark.png"));
        QPixmap picture;
        if (!writeGrab(widget, file, error, &picture)) {
            ok = false;
            // Leaves the loop rather than the function, so the palette is still restored below. A
            // light picture already written stays on disk when the dark one fails.
            break;
        }
        if (written) written(picture.toImage(), appearance);
    }
    if (hadOwnPalette)
        widget->setPalette(before);
    else
        widget->setPalette(QPalette());  // inherit again
    return ok;
}

bool captureWidgetPng(QWidget* widget, const std::filesystem::path& file, std::string* error) {
    prepareForCapture(widget);
    return writeGrab(widget, file, error);
}

}  // namespace veltro
