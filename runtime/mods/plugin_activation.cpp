// Plugin activation and the plugin call context. Everything here runs on
// the main thread; the tables are rebuilt from scratch at each activation
// and read-only between activations.
#include "plugin_activation.h"

#include "host_hook_layer.h"
#include "mod_hooks.h"
#include "mod_runtime.h"
#include "projection.h"

#include "core/base/host_profiler.h"
#include "core/base/launch_timing.h"
#include "core/bus/psx_memory.h"
#include "core/exec/dispatch.h"
#include "devices/spu/spu.h"
#include "overlay/patch_sites.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

// Turns the committed plan into running plugin code at session start and records which plugin is
// being called. mod_runtime_activate_plugins drops the last session's state, arms the planned
// overrides, runs the activation callbacks and then fills the hook tables; an override that cannot
// be armed ends the sequence and marks the plan not ok. Tables and call context share one
// PluginHost, while the current plugin sits in the RuntimeMods state. Calls into plugins go
// through PluginCallScope, which puts the caller's context back on exit. Table entries point into
// the plan, so its plugin list must not move while they are in use.
uint64_t g_mod_vblanks = 0;

namespace VelmorantV4 {
namespace {

constexpr uint32_t kLow29 = 0x1FFFFFFFu;

struct PluginHost {
    CPUState *current_cpu = nullptr;
    uint8_t finish = 0;
    // Nonzero while a scope opened with count_entry is live; psx_mod_function_entry_active reads
    // it.
    int32_t function_entry_depth = 0;
    std::vector<ActiveFunctionEntryHook> entry_hooks;
    std::vector<ActiveFunctionEntryHook> guest_functions;
    std::vector<ActiveInstructionHook> instruction_hooks;
    std::vector<ActivePcmHook> pcm_hooks;
    // Kept from one activation to the next; arming and unarming change only the armed flags.
    std::vector<FunctionOverridePlugin> overrides;
    std::string activation_error;
    std::set<std::string> vsync_forced_features;
};

PluginHost &host()
{
    // Built on first use, so code running in another file's static initialiser can already reach
    // it.
    static PluginHost h;
    return h;
}

// fail_activation clears plan.ok, so after a failed arming this also stops vblank callbacks and
// disc requests.
bool session_live(const RuntimeMods &m)
{
    return m.initialized && m.plan.ok;
}

// The override layer and the armed flags are reset together, so that neither claims an override
// the other has dropped.
void unarm_all()
{
    func_override_reset_package_armed();
    for (FunctionOverridePlugin &o : host().overrides)
        o.armed = false;
}

// Step 9: 0 when every override of a planned plugin was armed, else the
// status of the first that failed (o names it).
int arm_overrides(RuntimeMods &m, const FunctionOverridePlugin **failed)
{
    for (FunctionOverridePlugin &o : host().overrides) {
        const auto owner = std::find_if(m.plan.plugins.begin(), m.plan.plugins.end(),
                                        [&](const PlanPlugin &p) { return p.id == o.plugin_id; });
        // An override whose plugin is not in the plan is passed over and is no error.
        if (owner == m.plan.plugins.end())
            continue;
        // With own_view set, the first planned override fails with FUNC_OVERRIDE_BAD_ARGUMENT
        // without reaching the override layer; a plan without overrides still activates. The
        // owner's address is handed over as the context that invoke_package_override casts back to
        // a PlanPlugin.
        const int status =
            m.own_view ? FUNC_OVERRIDE_BAD_ARGUMENT
                       : func_override_add_package_scoped(o.name.c_str(), o.address, o.handler,
                                                          o.guard_count ? o.guards : nullptr,
                                                          static_cast<int>(o.guard_count), o.cycle_cost,
                                                          invoke_package_override, &*owner);
        // Overrides armed earlier in this loop stay armed on this return; fail_activation takes
        // them down again.
        if (status != FUNC_OVERRIDE_OK) {
            *failed = &o;
            return status;
        }
        o.armed = true;
    }
    return FUNC_OVERRIDE_OK;
}

void run_activation_callbacks(RuntimeMods &m)
{
    func_override_install();
    m.activating = true;
    psx_mod_immediate_begin_activation();
    // The destructor ends the activation phase even when a callback throws. It undoes the two
    // steps in reverse order, so activating is still true while the immediate phase closes.
    struct End {
        RuntimeMods &m;
        ~End()
        {
            psx_mod_immediate_end_activation();
            m.activating = false;
        }
    } end{m};
    for (const PlanPlugin &p : m.plan.plugins) {
        HostLaunchTimingScope timing(HOST_LAUNCH_PLUGIN_CALLBACK, p.package_id.c_str(), p.feature_id.c_str());
        // Destroyed before timing, so the caller's context is back when the span closes. A
        // callback that throws skips set_ok below.
        PluginCallScope call(&p, nullptr);
        mod_invoke_activation_plugin(p.id);
        timing.set_ok();
    }
}

// The stable sort keeps plan order among hooks at one address: if plugins A and B, planned in that
// order, both hook 0x00012340, A's entry stays ahead of B's.
template <class Hook> void sort_by_address(std::vector<Hook> &hooks)
{
    std::stable_sort(hooks.begin(), hooks.end(),
                     [](const Hook &a, const Hook &b) { return a.address < b.address; });
}

// The SPU's overlay shape around mix_plugin_pcm.
void spu_pcm_overlay(short *frames, int frame_count)
{
    // Zero and negative counts stop here, since -1 converted to unsigned would ask for 4294967295
    // frames.
    if (frame_count > 0)
        mix_plugin_pcm(frames, static_cast<unsigned>(frame_count));
}

// Step 11: the tables from the plan, plugin by plugin in plan order.
void build_tables(const RuntimeMods &m)
{
    // Only appends, so the tables must have been emptied first. Each entry stores the address of a
    // plan element as its owner.
    PluginHost &h = host();
    for (const PlanPlugin &p : m.plan.plugins) {
        // Entry hooks are registered with the address as given, so the segment bits are dropped
        // here: 0x80012340 becomes 0x00012340. The other two kinds are already physical in the
        // registry.
        for (const ModFunctionEntryHook &e : mod_function_entry_hooks(p.id))
            h.entry_hooks.push_back({e.address & kLow29, e.entry, e.filter, &p});
        for (const ModFunctionEntryHook &g : mod_guest_functions(p.id))
            h.guest_functions.push_back({g.address, g.entry, nullptr, &p});
        for (const ModInstructionHook &i : mod_instruction_hooks(p.id))
            h.instruction_hooks.push_back({i.address, i.instruction, i.on_instruction, &p, i.memory_address});
        if (ModPcmCallback pcm = mod_pcm_callback(p.id))
            h.pcm_hooks.push_back({pcm, &p});
    }
    sort_by_address(h.entry_hooks);
    sort_by_address(h.guest_functions);
    sort_by_address(h.instruction_hooks);
    update_function_entry_count();
    g_psx_mod_guest_functions = static_cast<int32_t>(h.guest_functions.size());
    g_psx_mod_instruction_hooks = static_cast<uint32_t>(h.instruction_hooks.size());
    // update_function_entry_count has rechecked already, but before the guest-function and
    // instruction counts were published, so the check is repeated with all three in place.
    psx_direct_calls_recheck();
    // Without a PCM hook the overlay stays null, as clear_function_entry_hooks left it.
    if (!h.pcm_hooks.empty())
        spu_set_pcm_overlay(spu_pcm_overlay);
}

// The message is kept in the host for mod_runtime_activation_error and copied to the runtime
// state. Clearing the tables matters because activation stops here, before its own clearing step.
void fail_activation(RuntimeMods &m, const FunctionOverridePlugin &o, int status)
{
    host().activation_error =
        "Cannot arm function override " + o.name + " (registration error " + std::to_string(status) + ")";
    m.error = host().activation_error;
    m.plan.ok = false;
    unarm_all();
    clear_function_entry_hooks();
}

} // namespace

// saved_ is filled before the body runs, so it holds the caller's context. Clearing finish keeps a
// nested call from seeing a request made by the hook around it.
PluginCallScope::PluginCallScope(const PlanPlugin *owner, CPUState *cpu, bool count_entry)
    : saved_(mod_hook_context_save())
{
    state().current_plugin = owner;
    host().current_cpu = cpu;
    host().finish = 0;
    if (count_entry)
        ++host().function_entry_depth;
}

PluginCallScope::~PluginCallScope()
{
    // Depths are put back to their saved values, not counted down. The finish flag goes back too,
    // so whoever wants this call's finish request must read it while the scope is alive.
    mod_hook_context_restore(saved_);
}

// The context is spread over three places: this host, the function replacement depth and the
// runtime state's current plugin. Save and restore must cover the same five values.
ModHookContext mod_hook_context_save()
{
    const PluginHost &h = host();
    return {h.function_entry_depth, psx_mod_function_replacement_depth(), state().current_plugin, h.current_cpu,
            h.finish};
}

void mod_hook_context_restore(const ModHookContext &context)
{
    PluginHost &h = host();
    h.function_entry_depth = context.function_entry_depth;
    psx_mod_function_replacement_restore_depth(context.replacement_depth);
    state().current_plugin = context.current_plugin;
    h.current_cpu = context.current_cpu;
    h.finish = context.finish;
}

CPUState *mod_current_cpu()
{
    return host().current_cpu;
}

bool mod_finish_requested()
{
    return host().finish != 0;
}

void mod_request_finish()
{
    host().finish = 1;
}

const std::vector<ActiveFunctionEntryHook> &active_function_entry_hooks()
{
    return host().entry_hooks;
}

const std::vector<ActiveFunctionEntryHook> &active_guest_functions()
{
    return host().guest_functions;
}

const std::vector<ActiveInstructionHook> &active_instruction_hooks()
{
    return host().instruction_hooks;
}

std::vector<FunctionOverridePlugin> &function_override_plugins()
{
    return host().overrides;
}

void mix_plugin_pcm(short *frames, unsigned frame_count)
{
    // Each callback gets the same buffer, so a later plugin hears and can alter what an earlier
    // one mixed in.
    for (const ActivePcmHook &hook : host().pcm_hooks) {
        PluginCallScope call(hook.owner, nullptr);
        hook.callback(frames, frame_count);
    }
}

// Empties every table and the SPU's PCM overlay, and publishes the counts.
void clear_function_entry_hooks()
{
    PluginHost &h = host();
    h.entry_hooks.clear();
    h.guest_functions.clear();
    h.instruction_hooks.clear();
    h.pcm_hooks.clear();
    spu_set_pcm_overlay(nullptr);
    g_psx_mod_guest_functions = 0;
    g_psx_mod_instruction_hooks = 0;
    // The published count need not fall to zero here, because the game's netplay hooks are still
    // counted.
    update_function_entry_count();
    psx_direct_calls_recheck();
}

// The plugins' entry hooks and the game's netplay hooks.
void update_function_entry_count()
{
    // With three plugin entry hooks and two netplay hooks this publishes 5.
    g_psx_mod_function_entry_hooks =
        static_cast<uint32_t>(host().entry_hooks.size() + mod_game_netplay_hook_count());
    psx_direct_calls_recheck();
}

void plugin_activation_reset_for_tests()
{
    PluginHost &h = host();
    unarm_all();
    clear_function_entry_hooks();
    h.overrides.clear();
    h.activation_error.clear();
    h.vsync_forced_features.clear();
    h.current_cpu = nullptr;
    h.finish = 0;
    h.function_entry_depth = 0;
    g_mod_vblanks = 0;
}

} // namespace VelmorantV4

using namespace VelmorantV4;

extern "C" {

int invoke_package_override(CPUState *cpu, int (*handler)(CPUState *), const void *plan_plugin)
{
    PluginCallScope call(static_cast<const PlanPlugin *>(plan_plugin), cpu);
    // Any nonzero result is reduced to 1, so a handler returning 5 or -3 counts the same.
    return handler(cpu) ? 1 : 0;
}

void mod_runtime_activate_plugins(void)
{
    HostLaunchTimingScope timing(HOST_LAUNCH_PLUGIN_ACTIVATION, "", "");
    RuntimeMods &m = state();
    // This and the resets down to the replacements run before the live check, so a start without a
    // usable plan also drops them. They also come before the activation callbacks, whose own
    // settings they would otherwise wipe.
    mod_reset_plugin_sessions();
    psx_host_set_hud_draw_cb(nullptr, nullptr);
    host().activation_error.clear();
    unarm_all();
    mod_runtime_clear_disc_request_provider();
    psx_projection_reset_session();
    psx_ram_reset_size_request();
    psx_mod_clear_function_replacements();
    // Having nothing to activate counts as success for the timing record; a failed override below
    // returns without set_ok.
    if (!session_live(m)) {
        timing.set_ok();
        return;
    }
    m.disc_extents.clear();
    m.derived_disc_patches.clear();
    m.extent_payloads.clear();
    m.audio_tracks.clear();
    m.extent_start_sector = 0;
    const FunctionOverridePlugin *failed = nullptr;
    if (const int status = arm_overrides(m, &failed)) {
        fail_activation(m, *failed, status);
        return;
    }
    run_activation_callbacks(m);
    clear_function_entry_hooks();
    // Asked again because plugin code has run since the first check; if the session is no longer
    // live, the tables stay empty.
    if (session_live(m))
        build_tables(m);
    timing.set_ok();
}

// The pointer refers to the stored string, so it must be copied if it is needed past the next
// activation, which clears that string.
const char *mod_runtime_activation_error(void)
{
    const std::string &error = host().activation_error;
    return error.empty() ? nullptr : error.c_str();
}

int psx_mod_function_entry_active(void)
{
    return host().function_entry_depth != 0 || func_override_active() || psx_mod_function_replacement_depth() != 0
               ? 1
               : 0;
}

void mod_runtime_function_entry_context_save(PsxModFunctionEntryContext *ctx)
{
    const ModHookContext saved = mod_hook_context_save();
    *ctx = PsxModFunctionEntryContext{};
    // A plain byte copy into the opaque block; the header's static_assert guarantees that it fits.
    // The bytes include the owner and CPU pointers, so they mean something only within this
    // process and while that plan exists.
    std::memcpy(ctx->bytes, &saved, sizeof saved);
}

void mod_runtime_function_entry_context_restore(const PsxModFunctionEntryContext *ctx)
{
    ModHookContext saved;
    std::memcpy(&saved, ctx->bytes, sizeof saved);
    mod_hook_context_restore(saved);
}

// The vblank's mod work is timed as one host span.
void mod_runtime_on_vblank(void)
{
    const uint64_t start = host_span_begin();
    // Counted before the callbacks and even without a live session, so a callback reading
    // g_mod_vblanks sees the current vblank included.
    ++g_mod_vblanks;
    const RuntimeMods &m = state();
    if (session_live(m) && !m.own_view)
        for (const PlanPlugin &p : m.plan.plugins) {
            PluginCallScope call(&p, nullptr);
            mod_invoke_vblank_plugin(p.id);
        }
    // The span carries only the low 32 bits of the counter.
    host_span_end(HOST_SPAN_MOD_WORK, start, static_cast<uint32_t>(g_mod_vblanks));
}

int psx_mod_game_started(void)
{
    return g_psx_host.trace_game_started() ? 1 : 0;
}

int mod_runtime_disc_request(int *disc_index)
{
    if (!disc_index)
        return 0;
    *disc_index = 0;
    const ModDiscRequestProvider provider = mod_runtime_disc_request_provider();
    const RuntimeMods &m = state();
    // The provider is asked only in a live session without own_view, outside netplay and once the
    // game has started; each refusal leaves index 0.
    if (!provider || !session_live(m) || m.own_view || g_psx_host.netplay_active() || !psx_mod_game_started())
        return 0;
    PluginCallScope call(mod_runtime_disc_request_owner(), nullptr);
    int32_t index = 0;
    const int result = provider(&index);
    *disc_index = index;
    return result;
}

void mod_runtime_note_vsync_forced_off(void)
{
    // Outside a plugin call there is no current plugin to name, so nothing is noted.
    const PlanPlugin *p = state().current_plugin;
    if (!p || p->package_id.empty() || p->feature_id.empty())
        return;
    const std::string key = p->package_id + "/" + p->feature_id;
    // The key is stored before the manifest is looked at, so a declaring feature also costs one
    // lookup per run. Activation does not empty this set.
    if (!host().vsync_forced_features.insert(key).second)
        return;
    const ModFeature *feature = state().catalog.selected_feature(p->package_id, p->feature_id);
    if (feature && feature->vsync_off)
        return;
    std::printf("velmorant: mod %s forces vsync off but its manifest does not declare [[feature]] vsync = \"off\"; "
                "the launcher can show that only from now on, not before the first session\n",
                key.c_str());
    std::fflush(stdout);
}
}
