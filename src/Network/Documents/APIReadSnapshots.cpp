/*
 * Holds finished JSON texts behind one mutex and replaces them by exchanging shared pointers, so a
 * reader keeps a consistent text even while a newer one is published. Serialising is done before
 * the lock is taken, and a failure leaves the stored texts as they were. The spectrum has a
 * shortcut: restampSpectrum only notes a new time, and the next readSpectrum writes it into the
 * text, so several stamps between two reads cost one rewrite.
 */
#include "Network/Documents/APIReadSnapshots.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "Network/Http/ResponseWriter.hpp"

namespace veltro {

// Every text starts as a valid document, so a read before the first publish never returns a null
// pointer.
APIReadSnapshots::APIReadSnapshots() {
    state_.status = std::make_shared<const std::string>("{}");
    state_.rebuildingStatus = std::make_shared<const std::string>("{\"rebuilding\":true}");
    state_.measurement = std::make_shared<const std::string>("{\"result\":{},\"inputs\":[],\"buses\":[]}");
    state_.spectrum =
        std::make_shared<const std::string>("{\"ts\":0,\"bandsHz\":[],\"master\":[],\"buses\":{},\"peakHold\":{}}");
}

void APIReadSnapshots::publish(nlohmann::json& status, const nlohmann::json& measurement) {
    if (!status.is_object()) return;
    // Both variants from the one text: only the flag differs. Members sort by name, so when every
    // member after the flag is a plain value its text is the last such member of the document.
    status["rebuilding"] = false;
    auto plainText = ResponseWriter::jsonText(status);
    if (!plainText) return;
    std::optional<std::string> rebuildingText;
    const auto after = std::next(status.find("rebuilding"));
    // A nested object after the flag could hold a "rebuilding" member of its own, which the
    // backward search would find first. Plain values cannot mislead it, as quotes inside a string
    // are escaped.
    const bool plainAfter = std::all_of(after, status.end(), [](const nlohmann::json& v) { return v.is_primitive(); });
    constexpr std::string_view kPlainFlag = "\"rebuilding\":false";
    if (const auto at = plainText->rfind(kPlainFlag); plainAfter && at != std::string::npos) {
        rebuildingText = *plainText;
        rebuildingText->replace(at, kPlainFlag.size(), "\"rebuilding\":true");
    } else {
        // The slower way serialises the tree a second time and leaves its flag true; the next
        // publish sets it to false again before writing.
        status["rebuilding"] = true;
        rebuildingText = ResponseWriter::jsonText(status);
    }
    if (!rebuildingText) return;
    auto measurementText = ResponseWriter::jsonText(measurement);
    if (!measurementText) return;
    publishTexts(std::move(*plainText), std::move(*rebuildingText), std::move(*measurementText));
}

void APIReadSnapshots::publishTexts(std::string status, std::string rebuildingStatus, std::string measurement) {
    // Allocated before the lock. As the guard is declared after these pointers it is destroyed
    // first, so the swapped-out texts are freed with the mutex already released.
    Text a = std::make_shared<const std::string>(std::move(status));
    Text b = std::make_shared<const std::string>(std::move(rebuildingStatus));
    Text c = std::make_shared<const std::string>(std::move(measurement));
    std::lock_guard lock(mutex_);
    state_.status.swap(a);
    state_.rebuildingStatus.swap(b);
    state_.measurement.swap(c);
    // The old texts are released after the lock, outside the critical section.
}

void APIReadSnapshots::publishSpectrum(const nlohmann::json& spectrum) {
    auto text = ResponseWriter::jsonText(spectrum);
    if (!text) return;
    publishSpectrumText(std::move(*text));
}

void APIReadSnapshots::publishSpectrumText(std::string text, std::size_t headLength) {
    Text next = std::make_shared<const std::string>(std::move(text));
    std::lock_guard lock(mutex_);
    state_.spectrum.swap(next);
    // A head as long as the text or longer leaves no room for a value, so it is stored as 0, which
    // turns restamping off.
    state_.spectrumHeadLength = headLength < state_.spectrum->size() ? headLength : 0;
    // A stamp still waiting belonged to the previous text and must not overwrite the time in this
    // one.
    state_.spectrumStamp.reset();
}

bool APIReadSnapshots::restampSpectrum(double ts) {
    std::lock_guard lock(mutex_);
    if (state_.spectrumHeadLength == 0) return false;
    // A non-finite time is dropped, yet the result is still true because the text can be
    // restamped; an earlier waiting stamp stays.
    if (std::isfinite(ts)) state_.spectrumStamp = ts;
    return true;
}

void APIReadSnapshots::setRebuilding(bool rebuilding) {
    std::lock_guard lock(mutex_);
    state_.rebuilding = rebuilding;
}

APIReadSnapshots::Text APIReadSnapshots::readStatus() const {
    std::lock_guard lock(mutex_);
    return state_.rebuilding ? state_.rebuildingStatus : state_.status;
}

APIReadSnapshots::Text APIReadSnapshots::readMeasurement() const {
    std::lock_guard lock(mutex_);
    return state_.measurement;
}

APIReadSnapshots::Text APIReadSnapshots::readSpectrum() const {
    std::lock_guard lock(mutex_);
    if (state_.spectrumStamp) {
        if (const auto stamp = ResponseWriter::jsonText(*state_.spectrumStamp)) {
            // Everything from the head onwards is rewritten: with the head {"ts": and a stamp of 5
            // the text becomes {"ts":5}. The head itself is unchanged, so its length holds for the
            // next stamp.
            std::string text = state_.spectrum->substr(0, state_.spectrumHeadLength);
            text += *stamp;
            text += '}';
            // A new string instead of an edit in place, because earlier readers may still share
            // the old one.
            state_.spectrum = std::make_shared<const std::string>(std::move(text));
        }
        state_.spectrumStamp.reset();
    }
    return state_.spectrum;
}

}  // namespace veltro
