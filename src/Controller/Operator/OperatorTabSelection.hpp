#pragma once

#include "Controller/Operator/OperatorTab.hpp"
#include "Platform/Async/ReadOnlyObservable.hpp"

namespace veltro {

// The Operator window's selected tab, which the controller keeps for the windows; the Operator
// window's owner implements it. Main thread.
class OperatorTabSelection {
public:
    virtual ~OperatorTabSelection() = default;
    virtual ReadOnlyObservable<OperatorTab>& operatorTab() = 0;
    virtual void selectOperatorTab(OperatorTab tab) = 0;
};

}  // namespace veltro
