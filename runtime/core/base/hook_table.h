// Hook tables: structs made only of pointers, almost all to functions,
// through which a lower layer calls into the subsystems above it (the few
// others point at a subsystem's flag, read with no call). Each table has
// defaults that answer as if the subsystem were absent, so a call checks for
// null only where an entry says it may be null; installing a table takes
// over its non-null entries.
#pragma once
#include <cstdint>
#include <cstring>
#include <type_traits>

template <class Table> void psx_hook_table_merge(Table &to, const Table &from)
{
    static_assert(std::is_trivially_copyable_v<Table>);
    static_assert(sizeof(Table) % sizeof(void (*)()) == 0, "a hook table holds pointers only");
    constexpr size_t kEntry = sizeof(void (*)());
    // An entry is read as an integer to tell null (all bits zero) from set.
    static_assert(sizeof(uintptr_t) == kEntry, "a function pointer fits an integer exactly");
    auto *dst = reinterpret_cast<unsigned char *>(&to);
    const auto *src = reinterpret_cast<const unsigned char *>(&from);
    for (size_t at = 0; at < sizeof(Table); at += kEntry) {
        uintptr_t entry = 0;
        std::memcpy(&entry, src + at, kEntry);
        if (entry)
            std::memcpy(dst + at, src + at, kEntry);
    }
}

// Installs a table: the absent subsystem's answers, then hooks' non-null
// entries over them (none for null hooks).
template <class Table> void psx_hook_table_install(Table &table, const Table &absent, const Table *hooks)
{
    table = absent;
    if (hooks)
        psx_hook_table_merge(table, *hooks);
}

// Adds a table over the one installed: hooks' non-null entries replace
// those there, so that several parts may each install theirs; null hooks
// put the absent subsystem's answers back.
template <class Table> void psx_hook_table_add(Table &table, const Table &absent, const Table *hooks)
{
    if (hooks)
        psx_hook_table_merge(table, *hooks);
    else
        table = absent;
}

// The default answers most tables share: nothing done, and 0 (false, none).
inline void psx_hook_nothing() {}
inline int psx_hook_answer_no()
{
    return 0;
}
