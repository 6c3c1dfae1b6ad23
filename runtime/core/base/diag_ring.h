// The diagnostics ring: a fixed number of records, the newest overwriting
// the oldest, with the running total of records ever appended. A record's
// running index (0 for the first ever appended) names it while it is held;
// getters hand out the records array and the total, and the debug server
// reads the ring in that form.
#pragma once
#include "written_pages.h"

#include <cstdint>
#include <cstdlib>
#include <type_traits>

template <class Record, uint32_t Capacity> struct DiagRing {
    static_assert(Capacity > 0, "a ring holds at least one record");

    Record records[Capacity];
    uint64_t total;   // records ever appended
    uint32_t written; // slots below it may hold records since the ring was last empty

    // The slot the next record goes to, cleared, counted as appended.
    Record &append()
    {
        Record &r = next_slot();
        r = Record{};
        return r;
    }
    void append(const Record &record) { next_slot() = record; }
    // The record with running index `index` while it is held, else null.
    const Record *at(uint64_t index) const
    {
        return index < total && index + Capacity >= total ? &records[index % Capacity] : nullptr;
    }
    // The newest record but `back` (0: the newest), else null.
    const Record *newest(uint64_t back = 0) const { return back < total ? at(total - 1 - back) : nullptr; }
    // How many records are held: the total, at most the capacity.
    uint32_t held() const { return total < Capacity ? static_cast<uint32_t>(total) : Capacity; }
    static constexpr uint32_t capacity() { return Capacity; }
    void clear()
    {
        // A record whose empty form is all zero bits is cleared only in the
        // slots appends reached, and there only where its pages were
        // written: a large ring that never filled is not even read, so its
        // pages stay unmapped.
        if constexpr (std::is_trivially_default_constructible_v<Record> && std::is_trivially_copyable_v<Record>)
            psx_clear_written_pages(records, sizeof(Record) * (written < Capacity ? written : Capacity));
        else
            for (Record &r : records)
                r = Record{};
        total = 0;
        written = 0;
    }

  private:
    Record &next_slot()
    {
        const uint32_t slot = static_cast<uint32_t>(total % Capacity);
        if (slot >= written)
            written = slot + 1;
        ++total;
        return records[slot];
    }
};

// A diagnostics ring too large to keep in the image: its records are
// allocated (zero-filled, so untouched pages cost nothing) on the first
// append. If the allocation fails nothing is recorded. Clearing keeps the
// storage and forgets the records.
template <class Record, uint32_t Capacity> struct LazyDiagRing {
    static_assert(Capacity > 0, "a ring holds at least one record");

    Record *records;
    uint64_t total; // records ever appended
    bool failed;

    // The slot the next record goes to, cleared and counted; null when the
    // ring has no storage.
    Record *append()
    {
        if (!records && !failed) {
            records = static_cast<Record *>(std::calloc(Capacity, sizeof(Record)));
            failed = records == nullptr;
        }
        if (!records)
            return nullptr;
        Record &r = records[total % Capacity];
        r = Record{};
        ++total;
        return &r;
    }
    // The newest min(n, total, capacity) records into out, oldest first;
    // returns how many.
    uint32_t copy_newest(Record *out, uint32_t n) const
    {
        if (!out || !records)
            return 0;
        const uint64_t held = total < Capacity ? total : Capacity;
        const uint32_t count = static_cast<uint32_t>(n < held ? n : held);
        for (uint32_t i = 0; i < count; ++i)
            out[i] = records[(total - count + i) % Capacity];
        return count;
    }
    void clear() { total = 0; }
};
