/*
 * Keeps recent timing events in a ring that writers fill without locks while readers copy from it.
 * append() takes a ticket from writeIndex_, maps it to a slot and brackets the field stores with
 * two steps of that slot's sequence. snapshot() walks the latest tickets and keeps a copy only if
 * the sequence was even before it and unchanged after it.
 */
#include "Platform/Realtime/RTEventLog.hpp"

#include <algorithm>

namespace veltro {

void RTEventLog::append(double time, std::int32_t kind, double shortfallUs, double captureDuration, double writeLag,
                        double outputTimestampDelta, std::int32_t reasonCode, double reasonValue) {
    // The index only grows and the remainder picks the slot: ticket 40 lands in slot 8, replacing
    // ticket 8.
    const std::int64_t i = writeIndex_.fetch_add(1);
    Slot& slot = slots_[i % capacity];

    std::int64_t s = slot.sequence.load();
    // An idle slot at 6 goes to 7 here and to 8 after the stores, so a reader that noted 6 can
    // tell that a write came between.
    const std::int64_t writing = s | 1;
    slot.sequence.compare_exchange_strong(s, writing);

    // Release stores paired with the snapshot's acquire loads: a reader that sees
    // any field of this write also sees the odd sequence that preceded it.
    constexpr auto order = std::memory_order_release;
    slot.time.store(time, order);
    slot.kind.store(kind, order);
    slot.shortfallUs.store(shortfallUs, order);
    slot.captureDuration.store(captureDuration, order);
    slot.writeLag.store(writeLag, order);
    slot.outputTimestampDelta.store(outputTimestampDelta, order);
    slot.reasonCode.store(reasonCode, order);
    slot.reasonValue.store(reasonValue, order);

    // Even again, one step further than before the write.
    std::int64_t expected = writing;
    slot.sequence.compare_exchange_strong(expected, writing + 1);
}

std::vector<RTEventLog::Event> RTEventLog::snapshot() const {
    const std::int64_t w = writeIndex_.load();
    // With 40 events appended, tickets 8 to 39 are walked; with 32 or fewer, the walk starts at 0.
    const std::int64_t first = std::max<std::int64_t>(w - capacity, 0);
    std::vector<Event> events;
    events.reserve(static_cast<std::size_t>(w - first));
    constexpr auto order = std::memory_order_acquire;
    for (std::int64_t i = first; i < w; ++i) {
        const Slot& slot = slots_[i % capacity];
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::int64_t before = slot.sequence.load();
            // A slot found mid-write uses up one of the three attempts.
            if ((before & 1) != 0) continue;
            Event e;
            e.time = slot.time.load(order);
            e.kind = slot.kind.load(order);
            e.shortfallUs = slot.shortfallUs.load(order);
            e.captureDuration = slot.captureDuration.load(order);
            e.writeLag = slot.writeLag.load(order);
            e.outputTimestampDelta = slot.outputTimestampDelta.load(order);
            e.reasonCode = slot.reasonCode.load(order);
            e.reasonValue = slot.reasonValue.load(order);
            if (slot.sequence.load() == before) {
                events.push_back(e);
                break;
            }
        }
    }
    return events;
}

}  // namespace veltro
