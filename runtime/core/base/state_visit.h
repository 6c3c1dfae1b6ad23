// State visitors: a unit describes its saved state once, as a visit of its
// fields in the order and at the widths of its save-state section, and every
// operation on the section is derived from that one description:
//
//   template <class V> constexpr void dma_state_visit(V &v, DmaState &s)
//   {
//       v.u32(s.dpcr);
//       v.u8(s.walker.active); ...
//   }
//
//   StateWriter   writes the section, little-endian, into a buffer
//   StateReader   reads it back, refusing a buffer of another length
//   StateSizer    counts its bytes (the section length, at compile time)
//   StateHasher   feeds the same bytes to a digest (the device digests are
//                 CRC-32 of the section)
//   StateCoverage notes which bytes of the state struct were visited, so a
//                 test can show that a field added to the struct but left out
//                 of the visit is caught
//
// A field is visited at a wire width no wider than the field itself (a flag
// kept in a uint32_t may travel as one byte), so a section read back can
// never overflow what it fills. Visits are constexpr so the section length
// is a compile-time constant.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace psx_state {

template <class T> constexpr void check_field()
{
    static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "a visited field is an integer");
}

template <size_t Wire, class T> constexpr void check_width()
{
    check_field<T>();
    static_assert(sizeof(T) >= Wire, "a field travels at most at its own width");
}

} // namespace psx_state

// The common visit surface: u8/u16/u32/u64 at their wire widths, byte
// arrays, and runs from buffers outside the state. Derived visitors implement
// put(value, wire bytes) for scalars and raw(pointer, count) for byte runs.
template <class Derived> struct StateVisitor {
    template <class T> constexpr void u8(T &field) { scalar<1>(field); }
    template <class T> constexpr void u16(T &field) { scalar<2>(field); }
    template <class T> constexpr void u32(T &field) { scalar<4>(field); }
    template <class T> constexpr void u64(T &field) { scalar<8>(field); }
    template <size_t N> constexpr void bytes(uint8_t (&field)[N]) { self().raw(field, N); }
    // Every element of an array of integers at one wire width.
    template <size_t Wire, class T, size_t N> constexpr void array(T (&field)[N])
    {
        for (T &element : field)
            scalar<Wire>(element);
    }
    // `count` integers at one wire width from a buffer outside the state,
    // whose length a field visited earlier gives: the variable part of a
    // section. A run of bytes goes through as one block.
    template <size_t Wire, class T> constexpr void run(T *field, size_t count)
    {
        psx_state::check_width<Wire, T>();
        if constexpr (std::is_same_v<std::remove_cv_t<T>, uint8_t>) {
            if (count)
                self().raw(field, count);
        } else {
            for (size_t i = 0; i < count; ++i)
                self().template put<Wire>(field[i]);
        }
    }

private:
    constexpr Derived &self() { return static_cast<Derived &>(*this); }
    template <size_t Wire, class T> constexpr void scalar(T &field)
    {
        psx_state::check_width<Wire, T>();
        self().template put<Wire>(field);
    }
};

// Writes the visited fields into a buffer of at least the section's length.
struct StateWriter : StateVisitor<StateWriter> {
    uint8_t *at;
    explicit StateWriter(uint8_t *buffer) : at(buffer) {}

    template <size_t Wire, class T> void put(const T &field)
    {
        const uint64_t value = static_cast<uint64_t>(field);
        for (size_t i = 0; i < Wire; ++i)
            *at++ = static_cast<uint8_t>(value >> (8 * i));
    }
    void raw(const uint8_t *field, size_t n)
    {
        std::memcpy(at, field, n);
        at += n;
    }
};

// Reads the visited fields from a buffer; `ok` stays true only while the
// buffer holds them all. Signed fields are sign-extended from their wire
// width.
struct StateReader : StateVisitor<StateReader> {
    const uint8_t *at;
    const uint8_t *end;
    bool ok = true;
    StateReader(const uint8_t *buffer, size_t length) : at(buffer), end(buffer + length) {}

    template <size_t Wire, class T> void put(T &field)
    {
        if (!take(Wire))
            return;
        uint64_t value = 0;
        for (size_t i = 0; i < Wire; ++i)
            value |= static_cast<uint64_t>(at[i]) << (8 * i);
        at += Wire;
        field = convert<Wire, T>(value);
    }
    void raw(uint8_t *field, size_t n)
    {
        if (!take(n))
            return;
        std::memcpy(field, at, n);
        at += n;
    }
    // True when every byte of the buffer was read.
    bool finished() const { return ok && at == end; }

private:
    bool take(size_t n)
    {
        if (!ok || static_cast<size_t>(end - at) < n)
            ok = false;
        return ok;
    }
    template <size_t Wire, class T> static T convert(uint64_t value)
    {
        if constexpr (std::is_enum_v<T>) {
            return static_cast<T>(convert<Wire, std::underlying_type_t<T>>(value));
        } else if constexpr (std::is_signed_v<T> && Wire < 8) {
            const uint64_t sign = uint64_t{1} << (8 * Wire - 1);
            return static_cast<T>(static_cast<int64_t>((value ^ sign) - sign));
        } else {
            return static_cast<T>(value);
        }
    }
};

// Counts the bytes of the visited fields.
struct StateSizer : StateVisitor<StateSizer> {
    size_t total = 0;
    template <size_t Wire, class T> constexpr void put(const T &) { total += Wire; }
    constexpr void raw(const uint8_t *, size_t n) { total += n; }
};

// Feeds the bytes the writer would write to a digest: Sink::feed(bytes, n).
template <class Sink> struct StateHasher : StateVisitor<StateHasher<Sink>> {
    Sink &sink;
    explicit StateHasher(Sink &s) : sink(s) {}

    template <size_t Wire, class T> void put(const T &field)
    {
        uint8_t buffer[8] = {};
        const uint64_t value = static_cast<uint64_t>(field);
        for (size_t i = 0; i < Wire; ++i)
            buffer[i] = static_cast<uint8_t>(value >> (8 * i));
        sink.feed(buffer, Wire);
    }
    void raw(const uint8_t *field, size_t n) { sink.feed(field, n); }
};

// Notes which bytes of a state struct the visit reached (each field with its
// whole storage, whatever its wire width); runs from buffers outside the
// struct are no part of it.
template <class State> struct StateCoverage : StateVisitor<StateCoverage<State>> {
    static_assert(std::has_unique_object_representations_v<State>,
                  "a state struct has no padding, so every byte belongs to a field");
    const State &state;
    bool covered[sizeof(State)] = {};
    explicit StateCoverage(const State &s) : state(s) {}

    template <size_t Wire, class T> void put(const T &field) { mark(&field, sizeof field); }
    void raw(const uint8_t *field, size_t n) { mark(field, n); }
    // Bytes of the struct no visit reached.
    size_t missed() const
    {
        size_t n = 0;
        for (bool c : covered)
            n += !c;
        return n;
    }

private:
    void mark(const void *field, size_t n)
    {
        const auto *base = reinterpret_cast<const uint8_t *>(&state);
        const auto *p = static_cast<const uint8_t *>(field);
        if (p < base || p + n > base + sizeof(State))
            return;
        for (size_t i = 0; i < n; ++i)
            covered[p - base + i] = true;
    }
};
