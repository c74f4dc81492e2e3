/*
 * Answers requests for the browser console from a folder on disk. A request path is split from its
 * query, decoded once, checked as text, then resolved on disk and checked again before the file is
 * read. Each stage ends with its own status, so the order of the checks decides which one a bad
 * request gets. A separate entry point builds a small page for console requests whose host is not
 * the loopback address with the given port.
 */
#include "Network/Http/ConsoleAssets.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <utility>

#include "Platform/Core/ApplicationIdentity.hpp"
#include "Platform/Text/NumberText.hpp"
#include "Platform/Text/Utf8.hpp"

namespace veltro {

namespace {

constexpr std::string_view kPlain = "text/plain; charset=utf-8";

// The body is created once and shared by all refusals, so only the status tells them apart.
ConsoleAssets::Response refusal(int status) {
    static const auto body = std::make_shared<const std::string>("Console asset unavailable");
    return {status, std::string(kPlain), body};
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only listed extensions have a type, and the caller refuses the others. Letter case is folded for
// ASCII alone: "app.JS" gives "js".
std::optional<std::string_view> contentTypeFor(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    if (ext.empty()) return std::nullopt;
    ext.erase(0, 1);
    for (char& c : ext) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kTypes{{
        {"html", "text/html; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"json", "application/json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"woff2", "font/woff2"},
    }};
    for (const auto& [e, type] : kTypes) {
        if (ext == e) return type;
    }
    return std::nullopt;
}

// Opens without following a final link and reads a regular file whole.
std::optional<std::string> readRegularFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::string> out;
    // The check runs on the open descriptor, so it describes the same file that is read below,
    // even if the path is replaced meanwhile. Folders and devices give nothing.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        std::string bytes;
        std::array<char, 65536> buffer{};
        for (;;) {
            const auto n = ::read(fd, buffer.data(), buffer.size());
            // A read error discards the bytes gathered so far, so a partial file is not returned
            // as a whole one.
            if (n < 0) {
                ::close(fd);
                return std::nullopt;
            }
            if (n == 0) break;
            bytes.append(buffer.data(), static_cast<std::size_t>(n));
        }
        out = std::move(bytes);
    }
    ::close(fd);
    return out;
}

}  // namespace

std::optional<std::string> ConsoleAssets::percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%4" has size 2 and fails at i = 0, while "%41"
        // has size 3 and passes.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hexValue(text[i + 1]);
        const int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    // Checked only at the end, since one escape may be a single byte of a longer character:
    // "%C3%A9" is valid only as a pair.
    if (!isValidUtf8(out)) return std::nullopt;
    return out;
}

std::optional<ConsoleAssets::Response> ConsoleAssets::response(std::string_view method, std::string_view target) const {
    const std::string_view path = target.substr(0, target.find('?'));
    // The server's own address leads to the console.
    if (path == "/" && (method == "GET" || method == "HEAD"))
        return Response{308, std::string(kPlain), std::make_shared<const std::string>()};
    // The prefix is compared before decoding, so a path that spells "/console" with escapes counts
    // as no console path and gives nothing.
    if (path != "/console" && path.rfind("/console/", 0) != 0) return std::nullopt;
    if (method != "GET" && method != "HEAD") return refusal(405);

    const auto decoded = percentDecode(path);
    if (!decoded) return refusal(400);
    for (const char c : *decoded) {
        const auto u = static_cast<unsigned char>(c);
        // A percent sign left after decoding means the path was escaped twice: "%252e" becomes
        // "%2e" and is refused rather than decoded again.
        if (c == '%' || c == '\\' || u < 0x20 || u == 0x7F) return refusal(400);
    }
    if (*decoded == "/console") return Response{308, std::string(kPlain), std::make_shared<const std::string>()};

    std::size_t start = 0;
    // The bound includes the size itself, so the empty piece after a trailing slash is visited
    // too; start then becomes size + 1 and the loop ends. Only whole pieces count, so a name such
    // as "a..b" passes.
    while (start <= decoded->size()) {
        auto end = decoded->find('/', start);
        if (end == std::string::npos) end = decoded->size();
        const std::string_view piece = std::string_view(*decoded).substr(start, end - start);
        if (piece == "." || piece == "..") return refusal(403);
        start = end + 1;
    }

    // Eight is the length of "/console", so the leading slash stays: "/console/css/a.css" becomes
    // "/css/a.css".
    std::string relative = decoded->substr(8);
    if (relative.empty() || relative == "/") relative = "/index.html";
    if (relative != "/index.html" && relative.rfind("/css/", 0) != 0 && relative.rfind("/js/", 0) != 0)
        return refusal(404);
    if (!root_) return refusal(404);

    std::error_code ec;
    const auto folder = std::filesystem::weakly_canonical(*root_, ec);
    if (ec) return refusal(404);
    // The leading slash is dropped because joining an absolute path would replace the folder.
    // Canonical form resolves links, so the comparison below sees where the file really lies.
    const auto file = std::filesystem::weakly_canonical(folder / relative.substr(1), ec);
    if (ec) return refusal(404);
    const std::string folderText = folder.string();
    const std::string fileText = file.string();
    // A matching prefix is not enough: for the folder "/srv/web", the file "/srv/web2/x" also
    // begins with it, but has '2' where the separator must be. The size test comes first and keeps
    // that index in range.
    if (fileText.size() <= folderText.size() + 1 || fileText.compare(0, folderText.size(), folderText) != 0 ||
        fileText[folderText.size()] != '/')
        return refusal(403);

    // The type follows the resolved file, so for a link the extension of its destination counts.
    const auto type = contentTypeFor(file);
    if (!type) return refusal(404);
    auto bytes = readRegularFile(file);
    if (!bytes) return refusal(404);
    return Response{200, std::string(*type), std::make_shared<const std::string>(std::move(*bytes))};
}

std::optional<ConsoleAssets::Response> ConsoleAssets::addressNotice(std::string_view request,
                                                                   const std::vector<std::string>& hosts,
                                                                   std::uint16_t port) {
    const std::string address = "127.0.0.1:" + numtext::integer(static_cast<long>(port));
    bool elsewhere = false;
    // One differing host is enough for the notice; an empty list gives none.
    for (const auto& host : hosts) elsewhere = elsewhere || host != address;
    if (!elsewhere) return std::nullopt;
    // "GET /console/ HTTP/1.1": the method in any letter case, the target up to its query.
    const std::string_view line = request.substr(0, request.find("\r\n"));
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    std::string method(line.substr(0, space));
    // The method is folded to upper case here because it comes from the raw request line.
    for (char& c : method) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    std::string_view target = line.substr(space + 1);
    while (!target.empty() && target.front() == ' ') target.remove_prefix(1);
    target = target.substr(0, target.find(' '));
    target = target.substr(0, target.find('?'));
    if ((method != "GET" && method != "HEAD") || (target != "/console/" && target != "/console/index.html"))
        return std::nullopt;
    const std::string url = "http://" + address + "/console/";
    auto page = std::make_shared<const std::string>(
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + std::string(kApplicationName) +
        " console</title></head>\n"
        "<body><h1>Open the console at 127.0.0.1</h1>\n"
        "<p>The console works only at its own address, <a href=\"" + url + "\">" + url +
        "</a>. Open that address instead of this one.</p></body></html>\n");
    // For HEAD the page is still attached, and the flag tells the sender to leave the body out.
    return Response{200, "text/html; charset=utf-8", std::move(page), method == "HEAD"};
}

}  // namespace veltro
