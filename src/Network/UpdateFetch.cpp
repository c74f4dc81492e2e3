/*
 * Performs one blocking HTTP GET through a libcurl that is loaded at run time, and returns either
 * an error text or a status with a body. `loadedCurl` resolves the functions that
 * `fetchUpdateRecord` then calls through pointers. During the transfer libcurl calls back into two
 * functions here, one collecting the body up to a size cap and one polling the caller's cancel
 * flag. Both share a `Transfer` that lives on the fetching function's stack.
 */
#include "Network/UpdateFetch.hpp"

#include <curl/curl.h>

#include <memory>
#include <string>

#include "Platform/Core/SharedLibrary.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro {

namespace {

constexpr long kConnectTimeoutSeconds = 10;
// Covers the whole transfer, connecting and redirects included, so it also bounds how long the
// calling thread is held.
constexpr long kTotalTimeoutSeconds = 30;
constexpr long kMaxRedirects = 5;

// Handed to both callbacks as their user pointer. `overCap` records why a transfer was stopped,
// since libcurl itself reports only a write error.
struct Transfer {
    std::string body;
    bool overCap = false;
    const std::atomic<bool>* cancelled = nullptr;
};

// libcurl calls this once for each chunk. The cap is tested before appending, so `body` never
// exceeds it; a body of exactly the cap is accepted.
std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (transfer->body.size() + bytes > kMaxUpdateBodyBytes) {
        transfer->overCap = true;
        return 0;  // ends the transfer with a write error
    }
    transfer->body.append(data, bytes);
    return bytes;
}

// Any result other than 0 makes libcurl abort the transfer, which is how a cancelled check ends
// before its timeout.
int checkCancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* transfer = static_cast<const Transfer*>(user);
    return transfer->cancelled->load(std::memory_order_acquire) ? 1 : 0;
}

// libcurl, loaded at the first check: it brings a TLS stack and its libraries, which a program that
// never checks (or has not checked yet) does not map or initialise.
struct CurlFunctions {
    CURLcode (*globalInit)(long) = nullptr;
    CURL* (*easyInit)() = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    // Variadic, so the compiler does not check the values passed: number options need a real
    // `long`, hence the `L` suffixes and the `long` constants.
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    const char* (*easyStrerror)(CURLcode) = nullptr;
};

// One shared instance, so the error text read after a failed load belongs to that same load.
SharedLibrary& curlLibrary() {
    static SharedLibrary library("libcurl.so.4");
    return library;
}

// The library once loaded and set up, or null (its error says why).
const CurlFunctions* loadedCurl() {
    static CurlFunctions functions;
    const bool ready = curlLibrary().load(functions, [](SharedLibrary& lib, CurlFunctions& f) {
        if (!(lib.find(f.globalInit, "curl_global_init") && lib.find(f.easyInit, "curl_easy_init") &&
              lib.find(f.easyCleanup, "curl_easy_cleanup") && lib.find(f.easySetopt, "curl_easy_setopt") &&
              lib.find(f.easyPerform, "curl_easy_perform") && lib.find(f.easyGetinfo, "curl_easy_getinfo") &&
              lib.find(f.easyStrerror, "curl_easy_strerror")))
            return false;
        (void)f.globalInit(CURL_GLOBAL_DEFAULT);
        return true;
    });
    return ready ? &functions : nullptr;
}

}  // namespace

void prepareUpdateTransport() { (void)loadedCurl(); }

// Blocks until the transfer ends, so it belongs on a worker thread. `cancelled` must outlive the
// call. An HTTP error such as 404 is not an error here: it comes back as a status for the caller
// to judge.
FetchOutcome fetchUpdateRecord(const std::string& url, const std::atomic<bool>& cancelled) {
    FetchOutcome outcome;
    const CurlFunctions* lib = loadedCurl();
    if (lib == nullptr) {
        outcome.error = curlLibrary().error();
        return outcome;
    }
    // Releases the handle on every return path; the deleter is the library's own function and is
    // not called for a null handle.
    std::unique_ptr<CURL, void (*)(CURL*)> curl(lib->easyInit(), lib->easyCleanup);
    if (!curl) {
        outcome.error = "the HTTP client could not be created";
        return outcome;
    }
    Transfer transfer;
    transfer.cancelled = &cancelled;
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    lib->easySetopt(c, CURLOPT_URL, url.c_str());
    lib->easySetopt(c, CURLOPT_HTTPGET, 1L);
    // Keeps libcurl from using signals for its timeouts, which is unsuitable in a program with
    // several threads.
    lib->easySetopt(c, CURLOPT_NOSIGNAL, 1L);
    lib->easySetopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    lib->easySetopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    // Stricter than the first request: a redirect may lead only to https, even when the configured
    // address is plain http.
    lib->easySetopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    lib->easySetopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    lib->easySetopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    lib->easySetopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    lib->easySetopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    lib->easySetopt(c, CURLOPT_TIMEOUT, kTotalTimeoutSeconds);
    lib->easySetopt(c, CURLOPT_WRITEFUNCTION, collectBody);
    lib->easySetopt(c, CURLOPT_WRITEDATA, &transfer);
    // Progress reporting is off by default, and without this `checkCancelled` would never be
    // called.
    lib->easySetopt(c, CURLOPT_NOPROGRESS, 0L);
    lib->easySetopt(c, CURLOPT_XFERINFOFUNCTION, checkCancelled);
    lib->easySetopt(c, CURLOPT_XFERINFODATA, &transfer);
    lib->easySetopt(c, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode code = lib->easyPerform(c);
    // Tested before `code`, because hitting the cap also fails the transfer and the general
    // message would hide the reason.
    if (transfer.overCap) {
        outcome.error = "the response is larger than " + numtext::integer(static_cast<long long>(kMaxUpdateBodyBytes)) +
                        " bytes";
        return outcome;
    }
    if (code != CURLE_OK) {
        // libcurl may leave the buffer empty, so the general text for the code stands in.
        outcome.error = errorText[0] != '\0' ? std::string(errorText) : std::string(lib->easyStrerror(code));
        return outcome;
    }
    long status = 0;
    // -1 is not 200, so the caller treats an unreadable status as a failed check.
    if (lib->easyGetinfo(c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) status = -1;
    outcome.status = status;
    outcome.body = std::move(transfer.body);
    return outcome;
}

}  // namespace veltro
