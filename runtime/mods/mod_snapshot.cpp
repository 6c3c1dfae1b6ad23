// The plugin snapshot registry and the 'MSNP' block (little-endian):
// header {magic, version 1, record count 1..64, 0}, then per record
// {tag, name length N, payload size S, N name bytes, S payload bytes} in
// ascending name order, with nothing between or after them.
#include "mod_snapshot.h"

#include "mod_package.h"
#include "mod_runtime.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr uint32_t kMagic = 0x504E534Du; // "MSNP"
constexpr uint32_t kVersion = 1;
constexpr size_t kMaxRegistrations = 64;
constexpr size_t kMaxObservers = 64;
// Bounds the work of the cookie match, which tries each subset of the tagged guards: 8 guards give
// at most 256 subsets.
constexpr uint32_t kMaxTaggedGuards = 8;
constexpr uint32_t kMaxBlock = 16u * 1024 * 1024;
constexpr uint32_t kHeaderBytes = 16;
constexpr uint32_t kRecordHeaderBytes = 12;
constexpr uint32_t kMaxNameLength = 96;
constexpr uint32_t kFnvBasis = 0x811C9DC5u;
constexpr uint32_t kFnvPrime = 16777619u;

// Providers and guards share one table, so a name can belong to one of them only. A guard's size,
// save and restore are null, so check guard before calling those.
struct Registration {
    std::string name;
    bool guard;
    PsxModSnapshotProvider fields; // a guard uses tag, validate and ready
};

struct Observer {
    std::string name;
    void (*callback)(const void *, uint32_t);
};

// Inserting into registry moves its entries, so pointers to a Registration and the positions in an
// Activity hold only until the next registration.
struct SnapshotRegistry {
    std::vector<Registration> registry; // ascending by name
    uint32_t legacy_guards = 0;         // guards with a tag
    std::vector<Observer> observers;    // registration order
};

SnapshotRegistry s_snap;

bool name_valid(const char *name)
{
    return name && VelmorantV4::mod_id_valid(name);
}

bool registered(const std::string &name)
{
    return std::any_of(s_snap.registry.begin(), s_snap.registry.end(),
                       [&](const Registration &r) { return r.name == name; });
}

bool active(const std::string &name)
{
    return mod_runtime_snapshot_package_active(name.c_str()) != 0;
}

// Which registrations count now, by registry position: asked once per
// operation, since each answer looks the name up in the plan.
using Activity = std::vector<char>;

Activity activity()
{
    Activity on(s_snap.registry.size());
    for (size_t i = 0; i < on.size(); ++i)
        on[i] = active(s_snap.registry[i].name);
    return on;
}

// Works by address, so r must be the registry's own element; a copy would give a meaningless
// position.
size_t index_of(const Registration &r)
{
    return static_cast<size_t>(&r - s_snap.registry.data());
}

// Asks providers and guards alike. An entry without a ready callback counts as ready, and the
// callback of an inactive one is not called.
bool ready_now(const Activity &on)
{
    for (size_t i = 0; i < on.size(); ++i) {
        const Registration &r = s_snap.registry[i];
        if (r.fields.ready && on[i] && r.fields.ready() == 0)
            return false;
    }
    return true;
}

// The registration of exactly this name (the registry is sorted), or null.
const Registration *find_registration(std::string_view name)
{
    const auto at = std::lower_bound(s_snap.registry.begin(), s_snap.registry.end(), name,
                                     [](const Registration &a, std::string_view n) { return a.name < n; });
    return at != s_snap.registry.end() && at->name == name ? &*at : nullptr;
}

// Keeping name order here makes the block layout, the guard numbering and the cookie independent
// of the order in which plugins register. find_registration's binary search relies on it too.
void insert_sorted(Registration r)
{
    const auto at = std::lower_bound(s_snap.registry.begin(), s_snap.registry.end(), r.name,
                                     [](const Registration &a, const std::string &n) { return a.name < n; });
    s_snap.registry.insert(at, std::move(r));
}

std::vector<const Registration *> active_providers(const Activity &on)
{
    std::vector<const Registration *> list;
    for (size_t i = 0; i < on.size(); ++i)
        if (!s_snap.registry[i].guard && on[i])
            list.push_back(&s_snap.registry[i]);
    return list;
}

void put32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Reading byte by byte works at any address, which matters because records follow each other
// without padding. Each byte is widened before its shift, so the top one cannot reach a sign bit.
uint32_t get32(const uint8_t *p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void fnv(uint32_t &h, const uint8_t *bytes, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        h ^= bytes[i];
        h *= kFnvPrime;
    }
}

// The cookie over the active providers and the tagged guards whose bit is
// set in subset (guards numbered in name order).
uint32_t cookie_over(uint32_t subset, const Activity &on)
{
    uint32_t h = kFnvBasis;
    bool any = false;
    uint32_t guard_index = 0;
    // The registry's name order fixes the hash. A guard without a tag matches neither branch below
    // and never counts.
    for (const Registration &r : s_snap.registry) {
        bool included = false;
        // guard_index advances for each tagged guard, included or not, so bit numbers stay fixed.
        // With two tagged guards, subset 2 (binary 10) takes only the second by name. Whether the
        // guard is active plays no part.
        if (r.guard && r.fields.tag != 0)
            included = (subset >> guard_index++) & 1u;
        else if (!r.guard)
            included = on[index_of(r)] != 0;
        if (!included)
            continue;
        any = true;
        // The extra byte is the name's terminating zero, which marks where the name ends and the
        // tag begins.
        fnv(h, reinterpret_cast<const uint8_t *>(r.name.c_str()), r.name.size() + 1);
        uint8_t tag[4];
        put32(tag, r.fields.tag);
        fnv(h, tag, sizeof tag);
    }
    if (!any)
        return 0;
    // 0 is kept for "nothing included", so a real hash that comes out as 0 is moved to 1.
    return h == 0 ? 1 : h;
}

struct ParsedRecord {
    const Registration *owner;
    const uint8_t *payload;
    uint32_t size;
};

// The records of a block, checked against the registry (see the header).
bool parse_records(const void *block, uint32_t size, const Activity &on, std::vector<ParsedRecord> &records)
{
    records.clear();
    const auto *p = static_cast<const uint8_t *>(block);
    // The size must cover the header before any field of it is read.
    if (!p || size < kHeaderBytes || size > kMaxBlock)
        return false;
    const uint32_t count = get32(p + 8);
    const size_t providers = active_providers(on).size();
    // count may exceed the number of active providers, because records owned by tagged guards are
    // accepted as well; fewer can never be complete.
    if (get32(p) != kMagic || get32(p + 4) != kVersion || get32(p + 12) != 0 || count == 0 ||
        count > kMaxRegistrations || count < providers)
        return false;
    uint32_t at = kHeaderBytes;
    const std::string *previous = nullptr;
    size_t counted = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // at never passes size, so this cannot wrap. For a 40-byte block with one record, a 4-byte
        // name and an 8-byte payload: at is 16, remaining 24, after_name 8, and at ends on 40.
        const uint32_t remaining = size - at;
        if (remaining < kRecordHeaderBytes)
            return false;
        const uint32_t tag = get32(p + at);
        const uint32_t name_length = get32(p + at + 4);
        const uint32_t payload = get32(p + at + 8);
        // The length is compared with what is left rather than added to at, so a huge value from
        // the block cannot overflow the sum.
        if (name_length < 1 || name_length > kMaxNameLength || name_length > remaining - kRecordHeaderBytes)
            return false;
        const std::string_view name(reinterpret_cast<const char *>(p + at + kRecordHeaderBytes), name_length);
        const Registration *owner = find_registration(name);
        // Names must strictly ascend, which also rules out two records for one owner. An untagged
        // guard cannot own a record.
        if (!owner || owner->fields.tag == 0 || owner->fields.tag != tag || (previous && !(*previous < owner->name)))
            return false;
        // Only providers have to be active; a tagged guard's record is accepted either way and
        // left out of the tally.
        if (!owner->guard) {
            if (!on[index_of(*owner)])
                return false;
            ++counted;
        }
        const uint32_t after_name = remaining - kRecordHeaderBytes - name_length;
        if (payload > after_name)
            return false;
        // The record points into the caller's block, so it is valid only as long as that block.
        // The payload may start at any alignment.
        records.push_back({owner, p + at + kRecordHeaderBytes + name_length, payload});
        previous = &owner->name;
        at += kRecordHeaderBytes + name_length + payload;
    }
    // Owners are distinct and each counted one is an active provider, so equal counts mean that no
    // active provider is left out. The first test refuses trailing bytes.
    return at == size && counted == providers;
}

// Steps 5 to 7 of capture: the measured block written into buffer.
bool write_block(const std::vector<const Registration *> &providers, const std::vector<uint32_t> &sizes,
                 uint8_t *buffer, uint32_t total)
{
    put32(buffer, kMagic);
    put32(buffer + 4, kVersion);
    put32(buffer + 8, static_cast<uint32_t>(providers.size()));
    put32(buffer + 12, 0);
    uint32_t at = kHeaderBytes;
    for (size_t i = 0; i < providers.size(); ++i) {
        const Registration &r = *providers[i];
        // The size is asked again because the buffer was allocated from the earlier answers; a
        // provider that has grown since would write past its share.
        const uint32_t size = r.fields.size();
        if (size != sizes[i])
            return false;
        const uint32_t name_length = static_cast<uint32_t>(r.name.size());
        put32(buffer + at, r.fields.tag);
        put32(buffer + at + 4, name_length);
        put32(buffer + at + 8, size);
        std::memcpy(buffer + at + kRecordHeaderBytes, r.name.data(), name_length);
        at += kRecordHeaderBytes + name_length;
        if (!r.fields.save(buffer + at, size))
            return false;
        at += size;
    }
    return at == total;
}

// Step 8: nothing changed while the block was written.
bool validate_with(const void *block, uint32_t size, const Activity &on)
{
    std::vector<ParsedRecord> records;
    if (!parse_records(block, size, on, records))
        return false;
    // validate is never null here: registration demands it of providers and of tagged guards, and
    // no other entry can own a record.
    for (const ParsedRecord &r : records)
        if (!r.owner->fields.validate(r.payload, r.size))
            return false;
    return true;
}

// Takes a fresh Activity, since save callbacks ran in between. Comparing the pointer lists detects
// a provider that became active or inactive, and the finished block must then pass the same checks
// as a loaded one.
bool still_consistent(const std::vector<const Registration *> &providers, const std::vector<uint32_t> &sizes,
                      const uint8_t *buffer, uint32_t total)
{
    const Activity on = activity();
    if (active_providers(on) != providers || !ready_now(on))
        return false;
    for (size_t i = 0; i < providers.size(); ++i)
        if (providers[i]->fields.size() != sizes[i])
            return false;
    return validate_with(buffer, total, on);
}

} // namespace

extern "C" {

// Returns 0 and changes nothing on a bad name, a duplicate, a full table, a zero tag or a missing
// callback; only ready may be null. The struct is copied, so the caller's need not outlive the
// call.
int psx_mod_register_snapshot_provider(const char *name, const PsxModSnapshotProvider *provider)
{
    if (!name_valid(name) || !provider || provider->tag == 0 || !provider->size || !provider->save ||
        !provider->validate || !provider->restore || registered(name) ||
        s_snap.registry.size() >= kMaxRegistrations)
        return 0;
    insert_sorted({name, false, *provider});
    return 1;
}

int psx_mod_register_snapshot_guard(const char *name, int (*ready)(void), uint32_t tag,
                                    int (*validate)(const void *, uint32_t))
{
    // Tag and validate come together or not at all: a guard has both, and can then own records, or
    // neither, and then only its ready callback matters.
    if (!name_valid(name) || (tag != 0) != (validate != nullptr) || s_snap.registry.size() >= kMaxRegistrations ||
        (tag != 0 && s_snap.legacy_guards >= kMaxTaggedGuards) || registered(name))
        return 0;
    PsxModSnapshotProvider fields{};
    fields.tag = tag;
    fields.validate = validate;
    fields.ready = ready;
    insert_sorted({name, true, fields});
    // Must stay equal to the number of tagged guards in the registry, because the cookie match
    // derives its subsets from it.
    if (tag != 0)
        ++s_snap.legacy_guards;
    return 1;
}

// The name is compared with other observers only, so one package may have both an observer and a
// provider or guard.
int psx_mod_register_snapshot_loaded_observer(const char *name, void (*callback)(const void *, uint32_t))
{
    if (!name_valid(name) || !callback || s_snap.observers.size() >= kMaxObservers ||
        std::any_of(s_snap.observers.begin(), s_snap.observers.end(),
                    [&](const Observer &o) { return o.name == name; }))
        return 0;
    s_snap.observers.push_back({name, callback});
    return 1;
}

int psx_mod_snapshot_ready(void)
{
    return ready_now(activity()) ? 1 : 0;
}

// Success with a null block and size 0 means there is nothing to store. Otherwise the block comes
// from malloc and passes to the caller; on failure the outputs stay null and 0.
int psx_mod_snapshot_capture(void **block, uint32_t *size)
{
    if (!block || !size)
        return 0;
    *block = nullptr;
    *size = 0;
    if (s_snap.registry.empty())
        return 1;
    const Activity on = activity();
    if (!ready_now(on))
        return 0;
    const std::vector<const Registration *> providers = active_providers(on);
    if (providers.empty())
        return 1;
    // Summed in 64 bits and checked after each provider, so large sizes cannot wrap. One provider
    // with a 3-byte name and 5 bytes of state gives 16 + 12 + 3 + 5 = 36.
    uint64_t total = kHeaderBytes;
    std::vector<uint32_t> sizes;
    for (const Registration *r : providers) {
        sizes.push_back(r->fields.size());
        total += kRecordHeaderBytes + r->name.size() + sizes.back();
        if (total > kMaxBlock)
            return 0;
    }
    auto *buffer = static_cast<uint8_t *>(std::malloc(total));
    if (!buffer)
        return 0;
    const uint32_t bytes = static_cast<uint32_t>(total);
    if (!write_block(providers, sizes, buffer, bytes) || !still_consistent(providers, sizes, buffer, bytes)) {
        std::free(buffer);
        return 0;
    }
    *block = buffer;
    *size = bytes;
    return 1;
}

int psx_mod_snapshot_validate(const void *block, uint32_t size)
{
    return validate_with(block, size, activity()) ? 1 : 0;
}

// The whole block is parsed before the first restore, so a malformed one changes nothing. The
// validate callbacks are not run here; psx_mod_snapshot_validate does that. Guard records are
// skipped, as guards have no restore.
void psx_mod_snapshot_read(const void *block, uint32_t size)
{
    std::vector<ParsedRecord> records;
    if (!parse_records(block, size, activity(), records))
        return;
    for (const ParsedRecord &r : records)
        if (!r.owner->guard)
            r.owner->fields.restore(r.payload, r.size);
}

// Subset 0 leaves out the tagged guards, so the cookie covers the active providers alone and is 0
// when there are none.
uint32_t psx_mod_snapshot_layout_cookie(void)
{
    return cookie_over(0, activity());
}

int psx_mod_snapshot_layout_cookie_matches(uint32_t stored)
{
    if (s_snap.registry.empty())
        return stored == 0 ? 1 : 0;
    const Activity on = activity();
    // Subset 0 is the current layout cookie; the others accept a stored cookie that also covered
    // some tagged guards. Three such guards give 8 candidates.
    const uint32_t subsets = 1u << s_snap.legacy_guards;
    for (uint32_t subset = 0; subset < subsets; ++subset)
        if (cookie_over(subset, on) == stored)
            return 1;
    return 0;
}

void psx_mod_snapshot_notify_loaded(const void *state, uint32_t state_size)
{
    if (!state || state_size == 0)
        return;
    std::vector<void (*)(const void *, uint32_t)> called;
    for (const Observer &o : s_snap.observers) {
        // A callback registered under several names runs once per load. An inactive name does not
        // mark it as called, so a later active name can still trigger it.
        if (!active(o.name) || std::find(called.begin(), called.end(), o.callback) != called.end())
            continue;
        called.push_back(o.callback);
        o.callback(state, state_size);
    }
}

void psx_mod_snapshot_reset_for_tests(void)
{
    // Replaces the lists and the guard count together, so the count cannot fall out of step with
    // the registry.
    s_snap = SnapshotRegistry{};
}

} // extern "C"
