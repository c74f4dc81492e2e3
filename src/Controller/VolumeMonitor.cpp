/*
 * Keeps one volume listener on the default output device and one tap on the media keys, and brings
 * both in line whenever something changes. Device changes, processing changes, access requests and
 * a repeating timer all end in refreshKeyboardControl or its IfNeeded form, which weigh
 * processing, access and settable volume against tapArmed_. Callbacks handed to the hardware, the
 * keys and the executor are wrapped in whileAlive, so one that runs after destruction does
 * nothing.
 */
#include "Controller/VolumeMonitor.hpp"

#include "Controller/KeyboardVolumeStatus.hpp"
#include "Platform/Text/NumberText.hpp"

namespace veltro {

VolumeMonitor::VolumeMonitor(AudioHardware& hardware, MediaKeys& mediaKeys, Executor& executor)
    : hardware_(hardware), mediaKeys_(mediaKeys), executor_(executor) {
    // Registered before the first bind, so a change of default between the two steps is not
    // missed. A refused listener leaves the id 0, which the destructor reads as nothing to remove.
    const auto listener = hardware_.addDefaultDeviceListener(whileAlive([this] { bindDefaultDevice(); }));
    if (listener.ok()) defaultDeviceListener_ = listener.value;
    bindDefaultDevice();
}

VolumeMonitor::~VolumeMonitor() {
    stopPermissionTimer();
    removeTap();
    if (defaultDeviceListener_ != 0) hardware_.removeListener(defaultDeviceListener_);
    if (currentDeviceID_ != 0 && listenerBlock_ != 0) hardware_.removeListener(listenerBlock_);
    // Expires the token behind whileAlive, so a callback still queued returns a default value
    // instead of touching this object.
    alive_.reset();
}

// --- following the default device ---

void VolumeMonitor::bindDefaultDevice() {
    const auto read = hardware_.defaultVolumeDevice();
    // A failed read counts as device 0, so the old listener is dropped and nothing is followed
    // until the next change.
    const AudioObjectID device = read.ok() ? read.value : 0;
    if (device == currentDeviceID_) return;
    if (currentDeviceID_ != 0 && listenerBlock_ != 0) {
        hardware_.removeListener(listenerBlock_);
        listenerBlock_ = 0;
    }
    // Set before the refresh below, which asks about the volume of currentDeviceID_.
    currentDeviceID_ = device;
    if (device != 0) addDeviceListener(device);
    refreshKeyboardControl();
}

void VolumeMonitor::addDeviceListener(AudioObjectID device) {
    const auto listener =
        hardware_.addVolumeListener(device, whileAlive([this, device] { deliverVolumeAndMute(device); }));
    listenerBlock_ = listener.ok() ? listener.value : 0;
    logger_.info("Volume monitoring active on device " + numtext::integer(device));
}

// The notification does not say what changed, so volume and mute are both read and reported each
// time. A value that cannot be read is skipped, not reported as a default.
void VolumeMonitor::deliverVolumeAndMute(AudioObjectID device) {
    auto volume = hardware_.volume(device, 0);
    if (!volume.ok()) volume = hardware_.volume(device, 1);
    if (volume.ok() && onVolumeChanged) onVolumeChanged(volume.value);
    const auto mute = hardware_.mute(device, 0);
    if (mute.ok() && onMuteChanged) onMuteChanged(mute.value != 0);
}

float VolumeMonitor::currentVolume() {
    if (currentDeviceID_ == 0) return 1.0f;
    auto volume = hardware_.volume(currentDeviceID_, 0);
    if (!volume.ok()) volume = hardware_.volume(currentDeviceID_, 1);
    return volume.ok() ? volume.value : 1.0f;
}

bool VolumeMonitor::isMuted() {
    if (currentDeviceID_ == 0) return false;
    const auto mute = hardware_.mute(currentDeviceID_, 0);
    return mute.ok() && mute.value != 0;
}

// One settable element among 0 to 2 is enough: with element 0 fixed and element 1 settable the
// result is true and the keys are not taken. A failed query counts as not settable.
bool VolumeMonitor::hasWritableVolume(AudioObjectID device) {
    if (device == 0) return false;
    for (std::uint32_t element = 0; element <= 2; ++element) {
        if (!hardware_.hasVolume(device, element)) continue;
        const auto settable = hardware_.isVolumeSettable(device, element);
        if (settable.ok() && settable.value) return true;
    }
    return false;
}

// --- the key take-over ---

void VolumeMonitor::setProcessing(bool processing) {
    processing_ = processing;
    // Cancelled first, so calling this twice with true still leaves a single timer running.
    stopPermissionTimer();
    refreshKeyboardControl();
    if (processing) startPermissionTimer();
}

void VolumeMonitor::startPermissionTimer() {
    permissionTimer_ = executor_.postAfter(kPermissionInterval, whileAlive([this] {
                                               // The fired timer's id is spent. The next one is
                                               // armed before the refresh, so a status callback
                                               // that calls setProcessing(false) cancels it; armed
                                               // afterwards, it would keep running.
                                               permissionTimer_ = 0;
                                               startPermissionTimer();
                                               refreshKeyboardControlIfNeeded();
                                           }));
}

void VolumeMonitor::stopPermissionTimer() {
    if (permissionTimer_ != 0) executor_.cancel(permissionTimer_);
    permissionTimer_ = 0;
}

void VolumeMonitor::refreshKeyboardControl() {
    const bool trusted = mediaKeys_.available();
    const bool writable = hasWritableVolume(currentDeviceID_);
    // An armed tap that is still wanted stays in place, with no disarm and re-arm.
    if (processing_ && trusted && !writable && tapArmed_) {
        publish(trusted, writable);
        return;
    }
    removeTap();
    if (!processing_ || writable || !trusted) {
        publish(trusted, writable);
        return;
    }
    tapArmed_ = mediaKeys_.arm(whileAlive([this](const MediaKeyEvent& event) { return handleKeyEvent(event); }));
    publish(trusted, writable);
}

void VolumeMonitor::refreshKeyboardControlIfNeeded() {
    const bool trusted = mediaKeys_.available();
    const bool writable = hasWritableVolume(currentDeviceID_);
    // Two mismatches call for a change: armed although access is gone or the volume became
    // settable, and unarmed although both conditions hold. Access granted during processing, or an
    // earlier failed arm, is thus picked up at the next timer tick.
    if (processing_ && ((tapArmed_ && (!trusted || writable)) || (!tapArmed_ && trusted && !writable))) {
        refreshKeyboardControl();
        return;
    }
    publish(trusted, writable);
}

void VolumeMonitor::requestKeyboardControl() {
    (void)mediaKeys_.requestAccess();
    refreshKeyboardControl();
}

void VolumeMonitor::openAccessibilitySettings() {
    if (executor_.isMainThread()) {
        mediaKeys_.openSettings();
        return;
    }
    executor_.post(whileAlive([this] { mediaKeys_.openSettings(); }));
}

void VolumeMonitor::publish(bool trusted, bool writable) {
    // Reads tapArmed_, so callers publish only after arming or removing the tap.
    const std::string text = KeyboardVolumeStatus::text(processing_, trusted, writable, tapArmed_);
    if (onKeyboardStatusChanged) onKeyboardStatusChanged(text);
}

void VolumeMonitor::removeTap() {
    if (!tapArmed_) return;
    mediaKeys_.disarm();
    tapArmed_ = false;
}

// Returns true for the volume key events it claims, including releases and repeats it does not act
// on, and false for everything else.
bool VolumeMonitor::handleKeyEvent(const MediaKeyEvent& event) {
    if (event.kind != MediaKeyEvent::Kind::Key) {
        if (tapArmed_ && processing_) mediaKeys_.reenable();
        return false;
    }
    if (!processing_) return false;
    if (event.subtype != MediaKeyEvent::kVolumeKeysSubtype) return false;
    const auto key = mediaVolumeKeyFromData(event.data1);
    if (!key) return false;
    // Bits 8 to 15 carry the key state and bit 0 the repeat mark: data1 ending in 0x0A01 has state
    // 0x0A and repeat 1. Repeats of the other volume keys pass on to onMediaKey, so holding one
    // keeps stepping.
    if (((event.data1 >> 8) & 0xFFu) != MediaKeyEvent::kStatePressed) return true;  // a release
    if (*key == MediaVolumeKey::mute && (event.data1 & 1u) != 0) return true;        // a held mute toggles once
    if (onMediaKey) onMediaKey(*key);
    return true;
}

}  // namespace veltro
