/*
 * Keeps a list of playable devices and listens for changes that could make it stale. A refresh
 * enumerates the hardware, replaces the list and then matches the per-device listeners to the
 * devices present. Both kinds of listener end in one handler, which either hands the decision to
 * the owner's callback or refreshes by itself. Lookups such as the default device work on the
 * stored list, so they are as current as the last refresh.
 */
#include "Audio/Devices/OutputDeviceManager.hpp"

#include <algorithm>
#include <set>

#include "Models/DeviceNameCleaner.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro {

namespace {

// The last `count` characters (code points) of UTF-8 text, or all of it.
std::string lastCharacters(const std::string& text, std::size_t count) {
    std::size_t pos = text.size();
    for (std::size_t seen = 0; seen < count && pos > 0;) {
        --pos;
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so the cut falls on
        // the first byte of a character and never inside one.
        if ((static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80) ++seen;
    }
    return text.substr(pos);
}

}  // namespace

std::string AudioOutputDevice::serialSuffix() const {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= uid.size()) {
        // Without a further colon the end becomes the text's size, which puts start past it and
        // ends the loop. For "AB:CD:123456:1" the parts number four, the second-to-last is
        // "123456" and the suffix is "3456".
        const std::size_t end = std::min(uid.find(':', start), uid.size());
        if (end > start) parts.push_back(uid.substr(start, end - start));
        start = end + 1;
    }
    const std::string& source = parts.size() >= 4 ? parts[parts.size() - 2] : uid;
    return lastCharacters(source, 4);
}

std::string AudioOutputDevice::label(const std::vector<AudioOutputDevice>& among) const {
    const bool shared = std::any_of(among.begin(), among.end(),
                                    [&](const AudioOutputDevice& d) { return d.uid != uid && d.name == name; });
    return shared ? name + " \u2026" + serialSuffix() : name;
}

OutputDeviceManager::OutputDeviceManager(AudioHardware& hardware) : hardware_(hardware) {
    refresh();
    // The listener captures this object, which is why the destructor must remove it. If
    // registration fails, listListener_ stays 0 and the destructor has nothing to remove for it.
    const auto added = hardware_.addDeviceListListener([this] { deviceSetChanged(); });
    if (added.ok()) listListener_ = added.value;
}

OutputDeviceManager::~OutputDeviceManager() {
    if (listListener_ != 0) hardware_.removeListener(listListener_);
    for (const auto& [device, listener] : aliveListeners_) hardware_.removeListener(listener);
}

void OutputDeviceManager::deviceSetChanged() {
    if (onDevicesChanged) {
        // The call goes through a copy because the callback may replace or clear onDevicesChanged,
        // which would otherwise destroy the function while it runs.
        auto callback = onDevicesChanged;
        callback();
    } else {
        refresh();
    }
}

std::vector<AudioOutputDevice> OutputDeviceManager::enumerate() {
    std::vector<AudioOutputDevice> result;
    const auto ids = hardware_.devices();
    // Recorded before the early return so that an empty list caused by a failed query can be told
    // from a machine without output devices.
    serverReachable_ = ids.ok();
    if (!ids.ok()) return result;
    for (AudioObjectID id : ids.value) {
        const auto layout = hardware_.bufferLayout(id, AudioScope::Output);
        if (!layout.ok()) continue;
        std::uint32_t channels = 0;
        for (std::uint32_t c : layout.value) channels += c;
        if (channels == 0) continue;  // input only

        const auto alive = hardware_.readUInt(id, AudioUIntProperty::IsAlive, AudioScope::Global);
        if (!alive.ok() || alive.value == 0) continue;

        const auto uid = hardware_.deviceUID(id);
        std::string uidText = uid.ok() ? uid.value : std::string();
        if (uidText.find(kOwnDeviceMarker) != std::string::npos) continue;

        const auto name = hardware_.deviceName(id);
        std::string nameText = name.ok() ? DeviceNameCleaner::clean(name.value) : std::string("Unknown Device");

        const auto rate = hardware_.nominalSampleRate(id, AudioScope::Global);
        result.push_back(AudioOutputDevice{id, std::move(uidText), std::move(nameText), channels,
                                           rate.ok() ? rate.value : 48000.0});
    }
    return result;
}

void OutputDeviceManager::refresh() {
    devices_ = enumerate();
    updateAliveListeners();
    logger_.info("Found " + numtext::integer(static_cast<long long>(devices_.size())) + " output device(s)");
    for (const auto& d : devices_) {
        logger_.info("  " + d.name + " [" + d.uid + "] " + numtext::integer(d.channelCount) + "ch @ " +
                     numtext::fixed(d.sampleRate, 6) + "Hz");
    }
}

// Watches all device IDs the hardware reports, including those that enumerate() leaves out, so a
// device that is not listed can also trigger a change. When the query fails, the existing
// listeners stay in place.
void OutputDeviceManager::updateAliveListeners() {
    const auto ids = hardware_.devices();
    if (!ids.ok()) return;
    const std::set<AudioObjectID> present(ids.value.begin(), ids.value.end());
    for (auto it = aliveListeners_.begin(); it != aliveListeners_.end();) {
        if (present.count(it->first)) {
            ++it;
            continue;
        }
        hardware_.removeListener(it->second);
        // Erasing invalidates the iterator, so the loop goes on from the one that erase() returns.
        it = aliveListeners_.erase(it);
    }
    for (AudioObjectID id : ids.value) {
        if (aliveListeners_.count(id)) continue;
        const auto added = hardware_.addAliveListener(id, [this] { deviceSetChanged(); });
        // A failed registration is not stored, so the next refresh tries that device again.
        if (added.ok()) aliveListeners_[id] = added.value;
    }
}

std::optional<AudioOutputDevice> OutputDeviceManager::defaultDevice() const {
    const auto id = hardware_.defaultOutputDevice();
    if (!id.ok()) return std::nullopt;
    // The system default may be a device the list leaves out or does not hold yet; the result is
    // then absent.
    for (const auto& d : devices_)
        if (d.id == id.value) return d;
    return std::nullopt;
}

}  // namespace veltro
