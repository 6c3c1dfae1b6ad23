// A diagnostics ring that two threads may write and a third read without a
// lock: record n lives in slot n modulo the capacity, a writer reserves its
// record number with an atomic increment (so none is lost or written
// twice) and stamps the slot once the record is in, and a reader copies a
// record under a sequence check, getting it whole or not at all. Writers
// that are alone on their ring (append_single) skip the locked increment.
//
// The record is kept in a slot type of relaxed atomic fields that mirror it
// (Fields::store(const Record &), Fields::load(Record *) const), so a copy
// that races a reuse of its slot is well defined and is refused by the
// check, and each field is written at its own width.
#pragma once
#include <atomic>
#include <cstdint>

template <class Record, class Fields, uint32_t Capacity> struct SharedRing {
    struct Slot {
        std::atomic<uint64_t> stamp; // 2 (n + 1) once record n is in; odd while it is written
        Fields fields;
    };

    Slot slots[Capacity];
    std::atomic<uint64_t> total; // records ever reserved

    // Appends from any number of threads.
    void append(const Record &r) { fill(total.fetch_add(1, std::memory_order_relaxed), r); }
    // Appends where this thread is the ring's only writer.
    void append_single(const Record &r)
    {
        const uint64_t n = total.load(std::memory_order_relaxed);
        total.store(n + 1, std::memory_order_relaxed);
        fill(n, r);
    }
    uint64_t count() const { return total.load(std::memory_order_acquire); }
    // Record n while it is held and whole: 1 with it copied to out, else 0
    // with out untouched.
    int get(uint64_t n, Record *out) const
    {
        const uint64_t t = count();
        if (n >= t || t - n > Capacity)
            return 0;
        const Slot &s = slots[n % Capacity];
        const uint64_t want = 2 * (n + 1);
        if (s.stamp.load(std::memory_order_acquire) != want)
            return 0;
        Record copy;
        s.fields.load(&copy);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (s.stamp.load(std::memory_order_relaxed) != want)
            return 0;
        if (out)
            *out = copy;
        return 1;
    }
    void clear()
    {
        for (Slot &s : slots)
            s.stamp.store(0, std::memory_order_relaxed);
        total.store(0, std::memory_order_release);
    }

  private:
    void fill(uint64_t n, const Record &r)
    {
        Slot &s = slots[n % Capacity];
        s.stamp.store(2 * n + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        s.fields.store(r);
        s.stamp.store(2 * (n + 1), std::memory_order_release);
    }
};

// A relaxed atomic field of a slot.
template <class T> inline void shared_ring_put(std::atomic<T> &field, T value)
{
    field.store(value, std::memory_order_relaxed);
}
template <class T> inline T shared_ring_take(const std::atomic<T> &field)
{
    return field.load(std::memory_order_relaxed);
}
