#include "Controller/ProcessingLifecycle.hpp"

#include <nlohmann/json.hpp>

#include "Models/UserPreferences.hpp"
#include "Platform/Text/JsonText.hpp"

namespace veltro {

namespace {
constexpr const char* kDeviceLoss = "deviceLoss";
}

ProcessingLifecycle::ProcessingLifecycle(Settings& defaults) : defaults_(defaults) {
    std::optional<Record> stored;
    if (auto bytes = defaults_.getBytes(kKey)) stored = decode(*bytes);
    if (!stored && defaults_.contains(kKey))
        loadProblem_ = std::string("\"") + kKey +
                       "\" cannot be read as the record of whether processing was on; if it was, it was not resumed";
    if (stored) {
        record_ = std::move(*stored);
    } else {
        namespace Key = UserPreferences::Key;
        record_.running = defaults_.getBool(Key::processingWasRunning).value_or(false);
        record_.cleanStop = defaults_.getBool(Key::didCleanTerminate).value_or(false);
        record_.reason = defaults_.getString(Key::lastStopReason).value_or("none");
        record_.reasonBeforeDeviceLoss = "none";
    }
    if (record_.running) {
        interrupted_ = !record_.cleanStop;
        if (!record_.cleanStop) {
            record_.reason = "crash";
            record_.reasonBeforeDeviceLoss = "crash";
        }
    }
    persist();
}

void ProcessingLifecycle::started() {
    beforeStart_ = record_;
    record_.running = true;
    record_.cleanStop = false;
    persist();
}

void ProcessingLifecycle::startFailed() {
    record_ = beforeStart_;
    persist();
}

void ProcessingLifecycle::stopped(bool userInitiated) {
    record_.running = false;
    record_.cleanStop = true;
    if (userInitiated) record_.reason = "user";
    persist();
}

void ProcessingLifecycle::terminated(bool wasRunning) {
    record_.running = wasRunning;
    record_.cleanStop = true;
    record_.reason = "user";
    persist();
}

void ProcessingLifecycle::deviceRecovery(bool hasUnrecoveredLoss) {
    if (hasUnrecoveredLoss) {
        if (record_.reason != kDeviceLoss) record_.reasonBeforeDeviceLoss = record_.reason;
        record_.reason = kDeviceLoss;
    } else if (record_.reason == kDeviceLoss) {
        record_.reason = record_.reasonBeforeDeviceLoss;
    }
    persist();
}

SettingBytes ProcessingLifecycle::encode(const Record& record) {
    nlohmann::ordered_json doc{{"running", record.running},
                               {"cleanStop", record.cleanStop},
                               {"reason", record.reason},
                               {"reasonBeforeDeviceLoss", record.reasonBeforeDeviceLoss}};
    const std::string text = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return SettingBytes(text.begin(), text.end());
}

std::optional<ProcessingLifecycle::Record> ProcessingLifecycle::decode(const SettingBytes& bytes) {
    const auto doc = jsontext::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!doc.is_object()) return std::nullopt;
    auto member = [&](const char* name) -> const nlohmann::json* {
        auto it = doc.find(name);
        return it == doc.end() ? nullptr : &*it;
    };
    const auto* running = member("running");
    const auto* cleanStop = member("cleanStop");
    const auto* reason = member("reason");
    const auto* before = member("reasonBeforeDeviceLoss");
    if (!running || !running->is_boolean() || !cleanStop || !cleanStop->is_boolean() || !reason ||
        !reason->is_string() || !before || !before->is_string()) {
        return std::nullopt;
    }
    Record record;
    record.running = running->get<bool>();
    record.cleanStop = cleanStop->get<bool>();
    record.reason = reason->get<std::string>();
    record.reasonBeforeDeviceLoss = before->get<std::string>();
    return record;
}

// On disk before it returns, also when the store coalesces its writes.
void ProcessingLifecycle::persist() {
    defaults_.setBytes(kKey, encode(record_));
    defaults_.flush();
}

}  // namespace veltro
