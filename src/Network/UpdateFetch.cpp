#include "Network/UpdateFetch.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "Platform/Text/NumberText.hpp"

namespace veltro {

namespace {

constexpr long kConnectTimeoutSeconds = 10;
constexpr long kTotalTimeoutSeconds = 30;
constexpr long kMaxRedirects = 5;

struct Transfer {
    std::string body;
    bool overCap = false;
    const std::atomic<bool>* cancelled = nullptr;
};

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

int checkCancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* transfer = static_cast<const Transfer*>(user);
    return transfer->cancelled->load(std::memory_order_acquire) ? 1 : 0;
}

}  // namespace

void prepareUpdateTransport() {
    static std::once_flag once;
    std::call_once(once, [] { (void)curl_global_init(CURL_GLOBAL_DEFAULT); });
}

FetchOutcome fetchUpdateRecord(const std::string& url, const std::atomic<bool>& cancelled) {
    FetchOutcome outcome;
    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        outcome.error = "the HTTP client could not be created";
        return outcome;
    }
    Transfer transfer;
    transfer.cancelled = &cancelled;
    char errorText[CURL_ERROR_SIZE] = {};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, kTotalTimeoutSeconds);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, checkCancelled);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode code = curl_easy_perform(c);
    if (transfer.overCap) {
        outcome.error = "the response is larger than " + numtext::integer(static_cast<long long>(kMaxUpdateBodyBytes)) +
                        " bytes";
        return outcome;
    }
    if (code != CURLE_OK) {
        outcome.error = errorText[0] != '\0' ? std::string(errorText) : std::string(curl_easy_strerror(code));
        return outcome;
    }
    long status = 0;
    if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) status = -1;
    outcome.status = status;
    outcome.body = std::move(transfer.body);
    return outcome;
}

}  // namespace veltro
