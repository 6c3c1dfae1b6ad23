// Main-executable writes, the save-state content scope and which packages'
// snapshot records are live.
#include "mod_exe_writes.h"

#include "mod_fingerprint.h"
#include "mod_runtime.h"
#include "plugin_registry.h"

#include "core/bus/code_tracking.h"
#include "core/bus/psx_memory.h"
#include "devices/checksum/psx_checksum.h"
#include "overlay/patch_sites.h"

#include <cstdio>
#include <string_view>
#include <unordered_map>

namespace VelmorantV4 {

namespace {

constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

bool main_write(const ModResolution::Write &w)
{
    return w.target == ModPatchTarget::main_exe;
}

uint8_t guest_byte(uint32_t address)
{
    return static_cast<uint8_t>(psx_read_byte(address));
}

// The first guest address whose byte differs from a guard, or false.
bool guard_fails_at(const ModResolution &plan, uint32_t &where)
{
    for (const ModResolution::Write &w : plan.writes) {
        if (!main_write(w))
            continue;
        for (size_t i = 0; i < w.expected.size(); ++i) {
            const uint32_t address = static_cast<uint32_t>(w.address + i);
            if (guest_byte(address) != w.expected[i]) {
                where = address;
                return true;
            }
        }
    }
    return false;
}

// Every byte the plan's main-executable writes store, the later write
// winning.
std::unordered_map<uint32_t, uint8_t> plan_bytes(const ModResolution &plan)
{
    std::unordered_map<uint32_t, uint8_t> bytes;
    const auto put = [&bytes](uint64_t address, const std::vector<uint8_t> &data) {
        for (size_t i = 0; i < data.size(); ++i)
            bytes[static_cast<uint32_t>(address + i)] = data[i];
    };
    for (const ModResolution::Write &w : plan.writes) {
        if (!main_write(w))
            continue;
        if (w.fields.empty())
            put(w.address, w.bytes);
        for (const ModResolution::Write::Field &f : w.fields)
            put(w.address + f.offset, f.bytes);
    }
    return bytes;
}

// After a restore of a state made before the writes: each guard byte must
// be the stock byte or the one the plan itself stores there.
bool guard_fails_after_restore(const ModResolution &plan, uint32_t &where)
{
    const std::unordered_map<uint32_t, uint8_t> own = plan_bytes(plan);
    for (const ModResolution::Write &w : plan.writes) {
        if (!main_write(w))
            continue;
        for (size_t i = 0; i < w.expected.size(); ++i) {
            const uint32_t address = static_cast<uint32_t>(w.address + i);
            const uint8_t byte = guest_byte(address);
            if (byte == w.expected[i])
                continue;
            const auto found = own.find(address);
            if (found == own.end() || found->second != byte) {
                where = address;
                return true;
            }
        }
    }
    return false;
}

// Applies every main-executable write in plan order; how many there were.
size_t apply_main_writes(const ModResolution &plan)
{
    size_t applied = 0;
    for (const ModResolution::Write &w : plan.writes)
        if (main_write(w)) {
            apply_main_write(w);
            ++applied;
        }
    return applied;
}

bool fingerprint_valid(const std::string &fingerprint)
{
    if (fingerprint.size() != 64)
        return false;
    for (const char c : fingerprint)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

const ModPackage *first_isolated_package(const ModResolution &plan)
{
    for (const ModPackage *package : plan.packages)
        if (package && package->save_compatibility == "isolated")
            return package;
    return nullptr;
}

// The scope hashed with the immediate selectors' values.
std::string immediate_scope(const std::string &scope)
{
    std::string text = kImmediateScopeTag + scope + "\n";
    for (uint32_t slot = 0; slot < 64; ++slot)
        text += std::to_string(psx_mod_immediate_select(slot)) + ",";
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, text.data(), text.size());
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    char hex[65];
    psx_sha256_hex(digest, hex);
    return hex;
}

bool scope_refused(std::string *error, const char *reason)
{
    if (error && error->empty())
        *error = reason;
    return false;
}

// The game's entry is dispatched for the first time this boot: the guards,
// then the writes. Kept out of line, so that the test above stays cheap.
__attribute__((noinline)) void apply_at_entry(RuntimeMods &m)
{
    uint32_t where = 0;
    m.writes_applied = true;
    if (guard_fails_at(m.plan, where)) {
        std::fprintf(stderr, "velmorant: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                     m.plan.fingerprint.c_str(), where);
        return;
    }
    if (m.plan.writes.empty())
        return;
    apply_main_writes(m.plan);
    std::printf("velmorant: applied mod plan %s\n", m.plan.fingerprint.c_str());
}

} // namespace

void apply_main_write(const ModResolution::Write &w)
{
    const uint32_t address = static_cast<uint32_t>(w.address);
    if (w.fields.empty()) {
        for (size_t i = 0; i < w.bytes.size(); ++i)
            psx_host_write_byte(address + static_cast<uint32_t>(i), w.bytes[i]);
        dirty_ram_mark_executable_range(address & kPhysicalMask, static_cast<uint32_t>(w.bytes.size()));
        return;
    }
    for (const ModResolution::Write::Field &f : w.fields) {
        const uint32_t at = address + static_cast<uint32_t>(f.offset);
        for (size_t i = 0; i < f.bytes.size(); ++i)
            psx_host_write_byte(at + static_cast<uint32_t>(i), f.bytes[i]);
        dirty_ram_mark_executable_range(at & kPhysicalMask, static_cast<uint32_t>(f.bytes.size()));
    }
}

bool mod_runtime_savestate_scope(std::string &scope, std::string *error)
{
    scope.clear();
    if (error)
        error->clear();
    const RuntimeMods &m = state();
    if (!m.initialized)
        return m.catalog.root.empty() || scope_refused(error, "Save-state mod catalog is unavailable");
    if (!m.committed)
        return scope_refused(error, "Save-state content plan has not been committed");
    if (first_isolated_package(m.plan)) {
        if (!m.plan.ok || !fingerprint_valid(m.plan.fingerprint) ||
            !netplay_resources_verified(m.plan.resources, nullptr))
            return scope_refused(error, "Isolated save states require a verified content plan");
        scope = m.plan.fingerprint;
    }
    if (g_psx_mod_immediate_live)
        scope = immediate_scope(scope);
    return true;
}

} // namespace VelmorantV4

extern "C" {

// Starts on a cache line, so that the whole fast path is decoded from one
// fetch window wherever the linker places the code around it.
__attribute__((aligned(64))) void mod_runtime_on_dispatch(uint32_t address)
{
    // The address is tested first: on nearly every dispatch it is not the
    // entry, the flags are not read, and the way out is the straight path
    // with no branch taken.
    VelmorantV4::RuntimeMods *m = VelmorantV4::g_runtime_mods_made;
    if (!m) [[unlikely]]
        return;
    if ((address & 0x1FFFFFFFu) != m->entry_address) [[likely]]
        return;
    if (m->initialized && !m->writes_applied)
        VelmorantV4::apply_at_entry(*m);
}

void mod_runtime_on_savestate_loaded(void)
{
    VelmorantV4::RuntimeMods &m = VelmorantV4::state();
    if (!m.initialized || !m.plan.ok || m.own_view)
        return;
    uint32_t where = 0;
    if (!m.writes_applied && VelmorantV4::guard_fails_after_restore(m.plan, where)) {
        std::fprintf(stderr, "velmorant: mod plan %s rejected after savestate restore at 0x%08X (expected-byte guard failed)\n",
                     m.plan.fingerprint.c_str(), where);
        return;
    }
    const size_t applied = VelmorantV4::apply_main_writes(m.plan);
    m.writes_applied = true;
    for (const VelmorantV4::ModResolution::Plugin &plugin : m.plan.plugins) {
        m.current_plugin = &plugin;
        VelmorantV4::mod_invoke_savestate_plugin(plugin.id);
        m.current_plugin = nullptr;
    }
    if (applied)
        std::printf("velmorant: reapplied mod plan %s after savestate restore\n", m.plan.fingerprint.c_str());
}

int mod_runtime_snapshot_package_active(const char *package_id)
{
    const VelmorantV4::RuntimeMods &m = VelmorantV4::state();
    if (!package_id || !m.initialized || !m.plan.ok || m.own_view)
        return 0;
    // A title netplay profile would name the one live package; none is
    // registered by this build. The id is measured once: save states ask
    // this for every registration.
    const std::string_view id(package_id);
    for (const VelmorantV4::ModPackage *package : m.plan.packages)
        if (package && package->id == id)
            return 1;
    return 0;
}
}
