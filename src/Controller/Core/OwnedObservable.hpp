#pragma once

#include <type_traits>
#include <utility>

#include "Platform/Async/ReadOnlyObservable.hpp"

namespace veltro {

class BusEditor;
class ControlServerAdapter;
class ControllerSettings;
class DspAppState;
class LaunchSequence;
class MasterControl;
class Meters;
class NowPlayingFollower;
class OperatorWindow;
class ProcessingControl;
class ProcessingTick;
class ProfileControl;
class StallMonitor;
class StorageFailures;
class WorkingSetKeeper;
struct ControllerContext;
struct ControllerStatus;
struct DspAppStateTestAccess;
struct TestWrite;

// How an owned property notifies a write.
enum class Notify { onChange, always };

// A published property of the controller: everyone reads it and subscribes to it; only the
// controller's collaborators write it, so that a view changes it through the owner's named
// operations. The tests' access writes it to set a scene up.
template <typename T, Notify kNotify = Notify::onChange>
class OwnedObservable : public ReadOnlyObservable<T> {
public:
    OwnedObservable() = default;
    explicit OwnedObservable(T initial) : ReadOnlyObservable<T>(std::move(initial)) {}

private:
    friend class BusEditor;
    friend class ControlServerAdapter;
    friend class ControllerSettings;
    friend class DspAppState;
    friend class LaunchSequence;
    friend class MasterControl;
    friend class Meters;
    friend class NowPlayingFollower;
    friend class OperatorWindow;
    friend class ProcessingControl;
    friend class ProcessingTick;
    friend class ProfileControl;
    friend class StallMonitor;
    friend class StorageFailures;
    friend class WorkingSetKeeper;
    friend struct ControllerContext;
    friend struct ControllerStatus;
    friend struct DspAppStateTestAccess;
    friend struct TestWrite;

    // Under Notify::always every write notifies, equal or not.
    bool set(T value) {
        if constexpr (kNotify == Notify::always) {
            ReadOnlyObservable<T>::setAlways(std::move(value));
            return true;
        } else {
            return ReadOnlyObservable<T>::set(std::move(value));
        }
    }
    using ReadOnlyObservable<T>::setAlways;
    using ReadOnlyObservable<T>::mutate;
};

}  // namespace veltro
