/*
 * Turns the record into JSON bytes and back. Decoding is all or nothing: a missing or mistyped
 * member gives no record rather than one filled up with defaults. Extra members are ignored, and
 * the reason strings are not checked against a list.
 */
#include "Models/ProcessingRecord.hpp"

#include <string_view>

#include <nlohmann/json.hpp>

#include "Platform/Text/JsonText.hpp"

namespace veltro {

SettingBytes ProcessingRecord::encode(const ProcessingRecord& record) {
    nlohmann::ordered_json doc{{"running", record.running},
                               {"cleanStop", record.cleanStop},
                               {"reason", record.reason},
                               {"reasonBeforeDeviceLoss", record.reasonBeforeDeviceLoss}};
    // The replace handler writes U+FFFD for invalid UTF-8, where the default handler would throw;
    // indent -1 keeps the text on one line.
    const std::string text = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return SettingBytes(text.begin(), text.end());
}

std::optional<ProcessingRecord> ProcessingRecord::decode(const SettingBytes& bytes) {
    const auto doc = jsontext::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!doc.is_object()) return std::nullopt;
    // The pointer refers into doc and is valid only while doc lives.
    auto member = [&](const char* name) -> const nlohmann::json* {
        auto it = doc.find(name);
        return it == doc.end() ? nullptr : &*it;
    };
    const auto* running = member("running");
    const auto* cleanStop = member("cleanStop");
    const auto* reason = member("reason");
    const auto* before = member("reasonBeforeDeviceLoss");
    // Each null test must precede its type test, which dereferences the pointer.
    if (!running || !running->is_boolean() || !cleanStop || !cleanStop->is_boolean() || !reason ||
        !reason->is_string() || !before || !before->is_string()) {
        return std::nullopt;
    }
    ProcessingRecord record;
    record.running = running->get<bool>();
    record.cleanStop = cleanStop->get<bool>();
    record.reason = reason->get<std::string>();
    record.reasonBeforeDeviceLoss = before->get<std::string>();
    return record;
}

}  // namespace veltro
