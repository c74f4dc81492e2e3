#include "Views/Support/DesktopUrlOpener.hpp"

#include <QDesktopServices>
#include <QUrl>

#include "Views/Support/PlainText.hpp"

namespace veltro {

bool DesktopUrlOpener::open(const std::string& url) {
    // A bare absolute path is a local file or folder.
    const QUrl target = !url.empty() && url.front() == '/' ? QUrl::fromLocalFile(qtext(url)) : QUrl(qtext(url));
    return target.isValid() && QDesktopServices::openUrl(target);
}

}  // namespace veltro
