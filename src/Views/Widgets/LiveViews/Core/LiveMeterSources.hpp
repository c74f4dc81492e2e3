#pragma once

namespace veltro {

class BusReadings;
class MeterReadings;
class StatusReadings;

// What the drawn meters and the bus sidebar read: whether processing runs, the bus list (its changes
// wake the ticker) and the meters' rendering set and peaks. The owners outlive the views.
struct LiveMeterSources {
    StatusReadings& status;
    BusReadings& buses;
    const MeterReadings& meters;
};

}  // namespace veltro
