#include "App/WindowFrame.hpp"

#include <QByteArray>
#include <QWidget>

#include "Platform/Files/Settings.hpp"
#include "Views/Support/ViewServices.hpp"

namespace veltro {

namespace {
Settings* frameSettings(bool reviewMode) {
    if (reviewMode || !ViewServices::installed()) return nullptr;
    return ViewServices::current().settings;
}
}  // namespace

bool restoreWindowFrame(QWidget& window, std::string_view key, bool reviewMode) {
    Settings* settings = frameSettings(reviewMode);
    if (settings == nullptr) return false;
    const auto frame = settings->getBytes(key);
    if (!frame) return false;
    const QByteArray bytes(reinterpret_cast<const char*>(frame->data()), static_cast<qsizetype>(frame->size()));
    return window.restoreGeometry(bytes);
}

void rememberWindowFrame(const QWidget& window, std::string_view key, bool reviewMode) {
    Settings* settings = frameSettings(reviewMode);
    if (settings == nullptr) return;
    const QByteArray bytes = window.saveGeometry();
    settings->setBytes(key, SettingBytes(bytes.begin(), bytes.end()));
}

}  // namespace veltro
