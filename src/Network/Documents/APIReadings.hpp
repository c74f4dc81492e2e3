#pragma once

#include "Network/Documents/BusReadings.hpp"
#include "Network/Documents/DiagnosticsReadings.hpp"
#include "Network/Documents/MasterReadings.hpp"
#include "Network/Documents/MeterReadings.hpp"
#include "Network/Documents/ProcessingReadings.hpp"
#include "Network/Documents/ProfileReadings.hpp"
#include "Network/Documents/StallReadings.hpp"
#include "Network/Documents/StatusReadings.hpp"

namespace veltro {

// What the control API reads: each owner's readings, as the owner implements them. The status,
// measurement and spectrum documents are made of them, and the routes read them back after a
// command. Every call is made on the main thread; what the documents read twenty times a second is
// lent from the owner's own storage, valid until it next changes.
struct APIReadings {
    StatusReadings* status = nullptr;
    ProcessingReadings* processing = nullptr;
    BusReadings* buses = nullptr;
    MasterReadings* master = nullptr;
    ProfileReadings* profiles = nullptr;
    StallReadings* stalls = nullptr;
    MeterReadings* meters = nullptr;
    DiagnosticsReadings* diagnostics = nullptr;

    bool bound() const { return status && processing && buses && master && profiles && stalls && meters && diagnostics; }
};

}  // namespace veltro
