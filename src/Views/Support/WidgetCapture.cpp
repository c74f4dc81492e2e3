#include "Views/Support/WidgetCapture.hpp"

#include <QBuffer>
#include <QLayout>
#include <QPixmap>
#include <QWidget>

#include "Platform/Files/Paths.hpp"
#include "Views/Support/ViewTheme.hpp"

namespace veltro {

bool captureWidgetPngs(QWidget* widget, const std::filesystem::path& folder, const QString& name, std::string* error) {
    widget->ensurePolished();
    if (widget->layout() != nullptr) widget->layout()->activate();
    if (widget->size().isEmpty() || !widget->testAttribute(Qt::WA_Resized)) widget->resize(widget->sizeHint());
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        if (error != nullptr) *error = "cannot create " + folder.string() + ": " + ec.message();
        return false;
    }
    const QPalette before = widget->palette();
    const bool hadOwnPalette = widget->testAttribute(Qt::WA_SetPalette);
    bool ok = true;
    for (const auto appearance : {Appearance::Light, Appearance::Dark}) {
        ViewTheme::applyAppearance(widget, appearance);
        const QPixmap image = widget->grab();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) {
            if (error != nullptr) *error = "cannot encode " + name.toStdString();
            ok = false;
            break;
        }
        const auto file = folder / (name.toStdString() + (appearance == Appearance::Light ? "-light.png" : "-dark.png"));
        if (!writeFileAtomically(file, std::string_view(png.constData(), static_cast<std::size_t>(png.size())), error,
                                 FileAccess::UserUmask)) {
            ok = false;
            break;
        }
    }
    if (hadOwnPalette)
        widget->setPalette(before);
    else
        widget->setPalette(QPalette());  // inherit again
    return ok;
}

}  // namespace veltro
