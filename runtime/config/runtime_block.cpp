// The runtime block: [localization], [runtime] (debug port, controller,
// disc timing, warm CD routes, BIOS and overlay switches, the capture folder
// and the overlay region floor), [tulimon_timing] and [timing] with the
// guest-cycle-scale gate; then the video, launcher, audio and controller
// tables of runtime_video.cpp.
#include "runtime_block.h"

#include "host_paths.h"
#include "toml_reader.h"

#include <cstdio>

namespace fs = std::filesystem;

namespace VelmorantV4 {

using namespace toml_reader;

namespace {

// The messages below spell out the route, LBA and gate limits as plain text, so changing a limit
// means changing its message too.
constexpr uint32_t kMaxLba = 0x7FFFFFFF;
constexpr size_t kMaxRoutes = 16;
constexpr size_t kMaxRouteLbas = 64;
constexpr size_t kMaxGates = 8;

// ---- [runtime] warm CD routes ----

void read_warm_cd_route(RuntimeConfig &r, const toml::value &t, const std::string &context)
{
    if (!has(t, "arm_lba") || !has(t, "lbas"))
        fail("{} arm_lba and lbas are required", context);
    // The route is built apart and joins r.warm_cd_routes as the last step, after its values and
    // the duplicate test have passed.
    RuntimeConfig::WarmCdRoute route;
    const int64_t arm = integer(t, "arm_lba");
    // The check is made on the 64-bit value. Narrowing first would turn -1 or 0x100000000 into
    // some other number that could pass.
    if (!in_range(arm, 0, kMaxLba))
        fail("{} arm_lba out of range: {}", context, arm);
    route.arm_lba = static_cast<uint32_t>(arm);
    const std::vector<int64_t> lbas = integers(t, "lbas");
    // An empty list must be refused here, since the duplicate test below calls front() on this
    // route and on those already stored.
    if (lbas.empty() || lbas.size() > kMaxRouteLbas)
        fail("{} lbas must contain 1..64 entries", context);
    for (int64_t lba : lbas) {
        if (!in_range(lba, 0, kMaxLba))
            fail("{} LBA out of range: {}", context, lba);
        route.lbas.push_back(static_cast<uint32_t>(lba));
    }
    // Without the key the route keeps the default that its struct declares.
    if (has(t, "instant_max_per_frame")) {
        const int64_t n = integer(t, "instant_max_per_frame");
        if (!in_range(n, 1, 4096))
            fail("{} instant_max_per_frame out of range (1..4096): {}", context, n);
        route.instant_max_per_frame = static_cast<uint32_t>(n);
    }
    // Two routes clash when both the arm LBA and the first LBA agree. Arm 100 with [200, 201]
    // clashes with arm 100 with [200, 300], but not with arm 100 with [300].
    for (const RuntimeConfig::WarmCdRoute &other : r.warm_cd_routes)
        if (other.arm_lba == route.arm_lba && other.lbas.front() == route.lbas.front())
            fail("{} duplicates route arm {} / first LBA {}", context, route.arm_lba, route.lbas.front());
    r.warm_cd_routes.push_back(std::move(route));
}

void read_warm_cd_routes(const toml::value &t, RuntimeConfig &r)
{
    // The old single table still works. It passes through the same checks and is stored first, so
    // an array route that repeats it is reported as a duplicate.
    if (has(t, "warm_cd_route")) {
        std::fputs("velmorant: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n",
                   stderr);
        read_warm_cd_route(r, value(t, "warm_cd_route"), "[runtime.warm_cd_route]");
    }
    if (!has(t, "warm_cd_routes"))
        return;
    const toml::value &routes = value(t, "warm_cd_routes");
    // Leaving the key out is fine, but an array that is present and empty is refused.
    if (!routes.is_array() || routes.as_array().empty() || routes.as_array().size() > kMaxRoutes)
        fail("[[runtime.warm_cd_routes]] must contain 1..16 routes");
    for (size_t i = 0; i < routes.as_array().size(); ++i) {
        const toml::value &entry = routes.as_array()[i];
        if (!entry.is_table())
            fail("[[runtime.warm_cd_routes]] entries must be tables");
        // The entry number in messages counts from 0.
        read_warm_cd_route(r, entry, fmt::format("[[runtime.warm_cd_routes]] entry {}", i));
    }
}

// ---- [runtime] capture folder ----

bool separator(char c)
{
    return c == '/' || c == '\\';
}

// A folder inside the project, written relative to it; checked as text and
// then where it really leads: joined with the project root and made
// canonical (symbolic links followed), it must lie under the canonical root,
// component by component.
void check_capture_dir(const std::string &text, const fs::path &project_root)
{
    const char *field = "runtime.overlay_capture_persist_dir";
    // File-system calls take C strings, so a NUL would cut the path short and the folder used
    // would differ from the text checked here.
    if (text.find('\0') != std::string::npos)
        fail("{} must not contain a NUL byte", field);
    // A drive prefix is refused even without a separator after it, so "C:caps" fails here although
    // host_path_is_absolute calls it relative. The cast is needed because isalpha is undefined for
    // negative char values.
    const bool absolute = !text.empty() && (separator(text[0]) ||
                                            (text.size() >= 2 && text[1] == ':' &&
                                             (std::isalpha(static_cast<unsigned char>(text[0])) || separator(text[0]))));
    if (absolute)
        fail("{} must be project-relative", field);
    // Cuts the text at either separator and refuses a ".." component wherever it stands, so
    // "a/../b" fails although it would end up inside. "..b" is an ordinary name and passes. The <=
    // lets an empty last piece, as in "a/", be looked at as well.
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find_first_of("/\\", start);
        if (text.substr(start, end == std::string::npos ? std::string::npos : end - start) == "..")
            fail("{} must stay inside the project", field);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // An empty text names no folder, so there is nothing to resolve.
    if (text.empty())
        return;
    std::error_code ec;
    // weakly_canonical accepts a path whose last parts do not exist yet, so the capture folder
    // need not have been created.
    const fs::path root = fs::weakly_canonical(project_root, ec);
    // The second call runs only if the first succeeded; otherwise it could clear ec and hide the
    // first error.
    const fs::path target = ec ? fs::path() : fs::weakly_canonical(project_root / text, ec);
    if (ec)
        fail("{} must stay inside the project", field);
    // Comparing components rather than characters keeps /p/game2 from passing as a folder inside
    // /p/game. A target equal to the root passes. If "caps" is a link to /tmp, the target becomes
    // /tmp and is refused.
    auto r = root.begin(), t = target.begin();
    for (; r != root.end(); ++r, ++t)
        if (t == target.end() || *r != *t)
            fail("{} must stay inside the project", field);
}

// ---- [runtime] overlay region floor ----

void read_overlay_region_floor(const toml::value &t, RuntimeConfig &r)
{
    const toml::value &v = value(t, "overlay_region_floor");
    uint32_t floor = 0;
    if (v.is_string())
        floor = parse_hex(v.as_string(), "runtime.overlay_region_floor");
    else if (v.is_integer())
        floor = integer_in(t, "overlay_region_floor", 0, 0xFFFFFFFFu,
                           "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 "
                           "prefix allowed): {}");
    else
        refuse_type(t, "overlay_region_floor", "an integer or a hexadecimal string");
    // The mask drops the segment bits and the low 16 bits, so the range is tested in 64 KiB pages.
    // 0x80012345 becomes 0x10000 and passes, 0x8000FFFF becomes 0 and fails, and 0x80800000
    // becomes 0x800000 and fails.
    const uint32_t page = floor & 0x1FFF0000u;
    if (page < 0x10000u || page > 0x7F0000u)
        fail("[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix allowed): "
             "0x{:08X}",
             floor);
    // The value is stored as written, with its segment bits and low bits, not as the masked page.
    r.overlay_region_floor = floor;
    r.has_overlay_region_floor = true;
}

// The has_ fields record that the file itself set a key, which the value alone cannot show when it
// equals the default. A key that is absent leaves both the value and its has_ field untouched.
void read_runtime_text_keys(const toml::value &t, const fs::path &project_root, RuntimeConfig &r)
{
    // Replaces a language taken from [localization], because parse_runtime_block reads that table
    // first.
    if (has(t, "language"))
        r.language = text(t, "language");
    if (has(t, "debug_port")) {
        r.debug_port = static_cast<uint16_t>(
            integer_in(t, "debug_port", 0, 65535, "[runtime] debug_port out of range (0..65535): {}"));
        r.has_debug_port = true;
    }
    if (has(t, "window_title")) {
        r.window_title = text(t, "window_title");
        r.has_window_title = true;
    }
    if (has(t, "controller")) {
        // Lower-cased before the comparison, so "DualShock" is accepted and stored as "dualshock".
        r.controller = lower_ascii(text(t, "controller"));
        if (r.controller != "digital" && r.controller != "dualshock")
            fail("[runtime] controller must be 'digital' or 'dualshock', got '{}'", r.controller);
        r.has_controller = true;
    }
    if (has(t, "memcard_dir")) {
        // A relative folder is completed from the project root, not from the current folder.
        r.memcard_dir = host_resolve(project_root, text(t, "memcard_dir"));
        r.has_memcard_dir = true;
    }
    if (has(t, "disc_speed")) {
        r.disc_speed = text(t, "disc_speed");
        r.has_disc_speed = true;
    }
    if (has(t, "instant_max_per_frame")) {
        r.instant_max_per_frame = integer_in(t, "instant_max_per_frame", 1, 4096,
                                             "[runtime] instant_max_per_frame out of range (1..4096): {}");
        r.has_instant_max_per_frame = true;
    }
    if (has(t, "headless_frames")) {
        const int64_t n = integer(t, "headless_frames");
        if (!in_range(n, 0, 0xFFFFFFFFu))
            fail("[runtime] headless_frames out of range (0..4294967295): {}", n);
        r.headless_frames = static_cast<uint32_t>(n);
    }
}

void read_runtime_switches(const toml::value &t, const fs::path &project_root, RuntimeConfig &r)
{
    // Passing the field's present value as the fallback keeps its default when the key is absent,
    // so the defaults live in RuntimeConfig alone.
    r.fast_boot = flag_or(t, "fast_boot", r.fast_boot);
    r.openbios = flag_or(t, "openbios", r.openbios);
    r.bios_hle = flag_or(t, "bios_hle", r.bios_hle);
    r.bios_hle_keep_intro = flag_or(t, "bios_hle_keep_intro", r.bios_hle_keep_intro);
    r.hide_hidden_mod_features = flag_or(t, "hide_hidden_mod_features", r.hide_hidden_mod_features);
    r.hle_scheduler = flag_or(t, "hle_scheduler", r.hle_scheduler);
    r.overlay_cache = flag_or(t, "overlay_cache", r.overlay_cache);
    r.overlay_capture_history = flag_or(t, "overlay_capture_history", r.overlay_capture_history);
    if (has(t, "overlay_capture_persist_dir")) {
        r.overlay_capture_persist_dir = text(t, "overlay_capture_persist_dir");
        check_capture_dir(r.overlay_capture_persist_dir, project_root);
    }
    if (has(t, "turbo_loads")) {
        // The key is known to be present, so the false fallback is never used; has_turbo_loads is
        // what tells an explicit false from no setting.
        r.turbo_loads = flag_or(t, "turbo_loads", false);
        r.has_turbo_loads = true;
    }
    if (has(t, "offer_turbo_loads")) {
        r.offer_turbo_loads = flag_or(t, "offer_turbo_loads", false);
        r.has_offer_turbo_loads = true;
    }
    r.turbo_audio_sink = flag_or(t, "turbo_audio_sink", r.turbo_audio_sink);
    r.idle_skip_store_counters = flag_or(t, "idle_skip_store_counters", r.idle_skip_store_counters);
    append_hex_list(t, "idle_skip_store_counter_sites", "runtime.idle_skip_store_counter_sites",
                    r.idle_skip_store_counter_sites);
    r.idle_skip = flag_or(t, "idle_skip", r.idle_skip);
}

void read_runtime_overlay(const toml::value &t, RuntimeConfig &r)
{
    r.overlay_autocompile_cmd = text_or(t, "overlay_autocompile_cmd", r.overlay_autocompile_cmd);
    // Goes by the resulting text, not by the key: an empty string in the file counts as no
    // command.
    r.has_overlay_autocompile_cmd = !r.overlay_autocompile_cmd.empty();
    r.overlay_autocompile_cmd_tcc = text_or(t, "overlay_autocompile_cmd_tcc", r.overlay_autocompile_cmd_tcc);
    r.has_overlay_autocompile_cmd_tcc = !r.overlay_autocompile_cmd_tcc.empty();
    r.overlay_backend = text_or(t, "overlay_backend", r.overlay_backend);
    if (has(t, "overlay_region_floor"))
        read_overlay_region_floor(t, r);
    append_hex_list(t, "overlay_native_block", "runtime.overlay_native_block", r.overlay_native_block);
}

// ---- [tulimon_timing] ----

uint32_t read_tulimon_timing_offset(const toml::value &t, const char *key)
{
    // The doubled braces come out of this first format as "{}", the placeholder that integer_in's
    // message keeps for the rejected value.
    const std::string message = fmt::format("[tulimon_timing] {} out of range (0..60): {{}}", key);
    return integer_in(t, key, 0, 60, message.c_str());
}

// ---- [timing] guest-cycle-scale gate ----

uint32_t read_gate_field(const toml::value &t, const char *key)
{
    // The key is filled in here and no placeholder remains, so this message names the field but
    // not the rejected value.
    const std::string message = fmt::format("[timing] guest_cycle_scale_gate: {} must be 0..0xFFFFFFFF", key);
    return integer_in(t, key, 0, 0xFFFFFFFFu, message.c_str());
}

RuntimeConfig::GuestCycleScaleGatePred read_gate(const toml::value &t)
{
    RuntimeConfig::GuestCycleScaleGatePred g;
    g.addr = read_gate_field(t, "addr");
    g.value = read_gate_field(t, "value");
    // size and mask are optional and otherwise keep the defaults of the struct.
    if (has(t, "size"))
        g.size = read_gate_field(t, "size");
    if (has(t, "mask"))
        g.mask = read_gate_field(t, "mask");
    // Aligned to its size, in the main-RAM window of a segment that maps RAM
    // (KUSEG, KSEG0 or KSEG1): a gate elsewhere could never be read.
    const bool size_ok = g.size == 1 || g.size == 2 || g.size == 4;
    // Once size is known to be 1, 2 or 4, size - 1 is its alignment mask. For size 4 the test
    // covers bits 0..1 and 23..28: 0x80010002 leaves 2 and is refused, while the same address with
    // size 2 passes.
    if (!size_ok || (g.addr & ((g.size - 1) | 0x1F800000u)) != 0 || g.addr >= 0xC0000000u)
        fail("[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4");
    return g;
}

} // namespace

double toml_number(const toml::value &table, const char *key)
{
    return number(table, key);
}

void read_localization(const toml::value &t, RuntimeConfig &r)
{
    if (has(t, "language"))
        r.language = text(t, "language");
    // Read after "language", so "default" wins when the table has both.
    if (has(t, "default"))
        r.language = text(t, "default");
    // A languages key that is not an array is skipped without an error.
    if (!has(t, "languages") || !value(t, "languages").is_array())
        return;
    for (const toml::value *entry : tables(t, "languages")) {
        const toml::value &e = *entry;
        if (!has(e, "code"))
            continue;
        RuntimeConfig::LanguageOption option{text(e, "code"), ""};
        // The label falls back to the code when its key is absent. A label that is present but
        // empty stays empty.
        option.label = has(e, "label") ? text(e, "label") : option.code;
        if (!option.code.empty())
            r.languages.push_back(std::move(option));
    }
}

void read_runtime(const toml::value &t, const fs::path &project_root, RuntimeConfig &r)
{
    read_runtime_text_keys(t, project_root, r);
    read_warm_cd_routes(t, r);
    read_runtime_switches(t, project_root, r);
    read_runtime_overlay(t, r);
}

void read_tulimon_timing(const toml::value &t, RuntimeConfig &r)
{
    // Set by the presence of the table alone, even when it is empty.
    r.has_tulimon_timing = true;
    if (has(t, "mode"))
        r.tulimon_timing_mode = lower_ascii(text(t, "mode"));
    if (has(t, "extra_early"))
        r.tulimon_timing_extra_early = read_tulimon_timing_offset(t, "extra_early");
    if (has(t, "extra_late"))
        r.tulimon_timing_extra_late = read_tulimon_timing_offset(t, "extra_late");
}

void read_timing(const toml::value &t, RuntimeConfig &r)
{
    if (has(t, "guest_cycle_scale"))
        r.guest_cycle_scale = integer_in(t, "guest_cycle_scale", 1, 64, "[timing] guest_cycle_scale must be 1..64");
    r.guest_cycle_scale_gated = flag_or(t, "guest_cycle_scale_gated", r.guest_cycle_scale_gated);
    r.guest_cycle_scale_batch = flag_or(t, "guest_cycle_scale_batch", r.guest_cycle_scale_batch);
    if (!has(t, "guest_cycle_scale_gate"))
        return;
    const toml::value &gate = value(t, "guest_cycle_scale_gate");
    std::vector<const toml::value *> entries;
    // A single table and an array of tables end up in the same list, so the limit and the field
    // checks below treat both forms alike. An empty array adds no gates.
    if (gate.is_array())
        entries = tables(t, "guest_cycle_scale_gate");
    else if (gate.is_table())
        entries.push_back(&gate);
    else
        refuse_type(t, "guest_cycle_scale_gate", "a table or an array of tables");
    if (entries.size() > kMaxGates)
        fail("[timing] guest_cycle_scale_gate: at most 8 predicates");
    for (const toml::value *e : entries)
        r.guest_cycle_scale_gate.push_back(read_gate(*e));
}

// Starts from the defaults of RuntimeConfig and lets each table that is present overwrite its
// part. The order matters for [localization] and [runtime], which both set the language: the later
// one wins. project_root goes to the readers of [runtime] and [video].
RuntimeConfig parse_runtime_block(const toml::value &root, const fs::path &project_root)
{
    RuntimeConfig r;
    (void)root.contains("runtime"); // the library's type error when root is no table
    if (const toml::value *t = table_of(root, "localization"))
        read_localization(*t, r);
    if (const toml::value *t = table_of(root, "runtime"))
        read_runtime(*t, project_root, r);
    if (const toml::value *t = table_of(root, "tulimon_timing"))
        read_tulimon_timing(*t, r);
    if (const toml::value *t = table_of(root, "timing"))
        read_timing(*t, r);
    if (const toml::value *t = table_of(root, "video"))
        read_video(*t, project_root, r);
    if (const toml::value *t = table_of(root, "launcher"))
        read_launcher(*t, r);
    if (const toml::value *t = table_of(root, "audio"))
        read_audio(*t, r);
    if (const toml::value *t = table_of(root, "controller"))
        read_controller(*t, r);
    return r;
}

} // namespace VelmorantV4
