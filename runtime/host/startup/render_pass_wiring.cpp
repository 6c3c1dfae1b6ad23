// Connects the mod runtime's render-pass transactions to the renderer, the
// GPU and GTE checkpoints, the devices, the session and the presenter's
// stereo shed policy and frame trace.
#include "render_pass_wiring.h"

#include "core/time/cycles.h"
#include "devices/cdrom/cdrom.h"
#include "devices/dma/dma.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/sio.h"
#include "devices/spu/spu.h"
#include "gpu/gpu_diag.h"
#include "gpu/gpu_snapshot.h"
#include "gpu/widescreen/widescreen.h"
#include "gte/gte_extras.h"
#include "host/netplay/netplay.h"
#include "host/title/mod_presentation.h"
#include "mods/live_options.h"
#include "mods/render_pass.h"
#include "overlay/shard/shard_loader.h"
#include "present/fast_forward.h"
#include "present/frame_trace.h"
#include "present/host_timing.h"
#include "present/stereo_shed.h"
#include "render/gl_backend.h"
#include "render/gl_render_pass.h"
#include "savestate/rewind.h"
#include "savestate/selfcheck.h"

#include <cstring>
#include <vector>

namespace {

// Gathers calls from the renderer, GPU, GTE, devices, session, stereo shed policy and frame trace
// into one table of function pointers and installs it for the mod runtime's render passes. Entries
// whose signatures already fit are assigned directly, while small lambdas adapt the rest by
// casting, copying or supplying an argument. The shed entries share one policy record that lives
// as long as the program. Building the table runs no pass and resets nothing, since the session
// resets are themselves entries for the pass code to call.
static_assert(sizeof(PassBeginDiag) == sizeof(RenderPassBeginDiag), "the begin records agree");
// Only the sizes are compared, so a change to one record's members must be repeated in the other
// in the same order. The pose entries below cast pointers from one type to the other and convert
// nothing.
static_assert(sizeof(GteRenderPose) == sizeof(PSXModRenderPose), "the pose records agree");

// Kept at file scope because the table's lambdas must capture nothing to convert to plain function
// pointers, so they all reach the policy here.
StereoShedPolicy s_shed{};

// Folds one device section, written fresh, into h.
uint64_t fold_section(uint64_t h, uint32_t bytes, void (*write)(uint8_t *))
{
    // An empty section leaves h as it was, and its writer is not called.
    if (!bytes)
        return h;
    std::vector<uint8_t> buf;
    try {
        buf.resize(bytes);
    } catch (...) {
        // When the buffer can't be allocated the section adds nothing to the hash, and the
        // exception stops here and does not reach the pass code.
        return h;
    }
    // The writer gets no length, so it must write no more than the size its matching
    // snapshot_bytes call reported.
    write(buf.data());
    // An FNV-1a step per byte, xor first and then multiply, which makes the result depend on byte
    // order. From h = 0 the bytes 0, 1 give the multiplier itself, while 1, 0 give its square
    // modulo 2^64.
    for (uint8_t b : buf)
        h = (h ^ b) * 0x100000001b3ull;
    return h;
}

// Chains four device sections, each starting from the hash the last one left. Two hashes can be
// compared only if both used the same seed and this same order of sections. DMA is not among them,
// as it has its own save and restore entries in the table.
uint64_t device_sections_hash(uint64_t h)
{
    h = fold_section(h, cdrom_snapshot_bytes(), [](uint8_t *b) { cdrom_snapshot_write(b); });
    h = fold_section(h, spu_snapshot_bytes(), spu_snapshot_write);
    h = fold_section(h, sio_snapshot_bytes(), sio_snapshot_write);
    return fold_section(h, mdec_snapshot_bytes(), mdec_snapshot_write);
}

// Narrows the renderer's 64-bit counts to the 32 bits the table entry carries by keeping the low
// half, so 4294967301 would come out as 5.
void scene_prims(uint32_t *prims, uint32_t *tex_prims)
{
    uint64_t all = 0, textured = 0;
    gl_renderer_scene_prim_counts(&all, &textured);
    *prims = static_cast<uint32_t>(all);
    *tex_prims = static_cast<uint32_t>(textured);
}

// The trace takes its settings from the environment and then its clock before it is reset. The
// clock is the same function the table offers as mono_ms, so both read one time base.
void trace_session_reset()
{
    psx_frame_trace_configure_from_env();
    psx_frame_trace_set_clock(psx_host_mono_ms);
    psx_frame_trace_reset();
}

// The environment's settings are applied after init, so they land on an initialised policy, and
// the reset comes last. The table's shed_reset entry runs only that last step and so doesn't read
// the environment again.
void shed_session_reset()
{
    stereo_shed_policy_init(&s_shed);
    stereo_shed_policy_configure_from_env(&s_shed);
    stereo_shed_policy_reset(&s_shed);
}

PsxRenderPassHost render_pass_host()
{
    // Value initialisation leaves an entry that is not assigned below as a null pointer instead of
    // an indeterminate one.
    PsxRenderPassHost h{};
    h.pass_unavailable = gl_renderer_pass_unavailable;
    h.stereo_unavailable = gl_renderer_stereo_unavailable;
    h.local_view_unavailable = gl_renderer_local_view_unavailable;
    h.local_pair_unavailable = gl_renderer_local_pair_unavailable;
    h.pass_begin = gl_renderer_pass_begin;
    h.pass_end = gl_renderer_pass_end;
    h.stereo_begin = gl_renderer_stereo_begin;
    h.local_pair_begin = gl_renderer_local_pair_begin;
    h.stereo_end = gl_renderer_stereo_end;
    h.local_view_begin = gl_renderer_local_view_begin;
    h.local_view_end = gl_renderer_local_view_end;
    // The renderer fills its own record type, which is then copied bytewise into the mod
    // runtime's. This relies on the size assertion at the top and on both records having the same
    // layout.
    h.begin_diag = [](RenderPassBeginDiag *out) {
        PassBeginDiag d{};
        gl_renderer_pass_begin_diag(&d);
        std::memcpy(out, &d, sizeof(d));
    };
    h.pass_leaks = gl_renderer_pass_leaks;
    h.pass_verify_vram = gl_renderer_pass_verify_vram;
    h.pass_note_cost = gl_renderer_pass_note_cost;
    h.pass_service_presents = gl_renderer_pass_service_presents;
    h.pass_plan = gl_renderer_pass_plan;
    h.pass_set_flip_shown = gl_renderer_pass_set_flip_shown;
    h.option_value = [](const char *package, const char *feature, const char *option, char *buf, uint32_t cap) {
        return psx_mod_option_value(package, feature, option, buf, cap);
    };
    h.stereo_stage_reset = gl_renderer_stereo_stage_reset;
    h.stereo_publish = gl_renderer_stereo_publish;
    h.stereo_readback_pair = gl_renderer_stereo_stage_readback_pair;
    h.stereo_reset = gl_renderer_stereo_reset;
    h.stereo_set_presentation = gl_renderer_stereo_set_presentation;
    h.local_pair_set_presentation = gl_renderer_local_pair_set_presentation;
    h.runtime_diag = gl_renderer_runtime_diag;
    h.scene_prims = scene_prims;
    h.gpu_checkpoint_save = gpu_pass_checkpoint_save;
    h.gpu_checkpoint_restore = gpu_pass_checkpoint_restore;
    h.gpu_state_hash = gpu_pass_state_hash;
    h.projective_begin = gpu_render_projective_begin;
    h.projective_end = gpu_render_projective_end;
    h.set_projective = psx_mod_set_render_projective;
    h.ws_local_view_scope = gpu_ws_set_local_view_scope;
    h.gte_checkpoint_begin = gte_precision_checkpoint_begin;
    h.gte_checkpoint_rollback = gte_precision_checkpoint_rollback;
    // The caller's record is written in place through the cast, without a temporary, so both pose
    // types must keep the same members in the same order.
    h.pose_get = [](PSXModRenderPose *out) { gte_render_pose_get(reinterpret_cast<GteRenderPose *>(out)); };
    h.pose_set = [](const PSXModRenderPose *p) { gte_render_pose_set(reinterpret_cast<const GteRenderPose *>(p)); };
    h.view_get = gte_render_view_get;
    h.view_set = gte_render_view_set;
    h.dma_section_size = dma_snapshot_bytes;
    h.dma_section_save = [](void *out) { dma_snapshot_write(static_cast<uint8_t *>(out)); };
    // The entry receives only a pointer, so the length is asked for again here. The buffer must
    // therefore hold at least dma_snapshot_bytes() bytes, as one sized by dma_section_size and
    // filled by dma_section_save does.
    h.dma_section_restore = [](const void *in) {
        dma_snapshot_read(static_cast<const uint8_t *>(in), dma_snapshot_bytes());
    };
    h.device_sections_hash = device_sections_hash;
    h.gpu_list_walk_active = dma_gpu_linked_list_active;
    h.native_nesting_get = overlay_loader_native_nesting;
    h.native_nesting_set = overlay_loader_set_native_nesting;
    h.netplay_active = psx_netplay_active;
    h.netplay_resimulating = psx_netplay_is_resimulating;
    h.selfcheck_resim_active = psx_selfcheck_resim_active;
    h.rewind_open = psx_rewind_is_open;
    // Turns the yes-or-no answer into the int 1 or 0 that the table entry returns.
    h.fast_forward = [] { return fast_forward_on() ? 1 : 0; };
    h.netplay_local_view_clear = psx_netplay_local_view_clear;
    h.mono_ms = psx_host_mono_ms;
    h.perf_counter = host_perf_counter;
    h.perf_frequency = host_perf_frequency;
    h.shed_session_reset = shed_session_reset;
    // This and the shed entries after it bind s_shed as the first argument, so the pass code never
    // handles the policy record itself.
    h.shed_set_budget = [](double ms) { stereo_shed_policy_set_budget(&s_shed, ms); };
    h.shed_reset = [] { stereo_shed_policy_reset(&s_shed); };
    h.shed_should = [](uint64_t now) { return stereo_shed_policy_should_shed(&s_shed, now); };
    h.shed_note_pair = [](double cost, uint64_t now, int presented) {
        stereo_shed_policy_note_pair(&s_shed, cost, now, presented);
    };
    h.shed_streak_sheds = [] { return stereo_shed_policy_streak_sheds(&s_shed); };
    h.shed_streak_ms = [](uint64_t now) { return stereo_shed_policy_streak_ms(&s_shed, now); };
    h.shed_avg_ms = [] { return stereo_shed_policy_avg_ms(&s_shed); };
    h.shed_pair_age_ms = [](uint64_t now) { return stereo_shed_policy_pair_age_ms(&s_shed, now); };
    // Reads the flag straight from the record, where the neighbouring entries go through a policy
    // function.
    h.shed_shedding = [] { return static_cast<int>(s_shed.shedding); };
    h.trace_session_reset = trace_session_reset;
    h.trace_enabled = psx_frame_trace_enabled;
    h.trace_open = psx_frame_trace_open;
    h.trace_attempt = psx_frame_trace_attempt;
    h.trace_result = psx_frame_trace_result;
    h.trace_draw = psx_frame_trace_draw;
    h.trace_eye_cycles = psx_frame_trace_eye_cycles;
    h.trace_gpu = psx_frame_trace_gpu;
    h.trace_flag = psx_frame_trace_flag;
    h.trace_note = psx_frame_trace_note;
    h.trace_add = psx_frame_trace_add;
    h.trace_commit = psx_frame_trace_commit;
    h.set_frame_interpolation = psx_mod_set_frame_interpolation;
    h.set_interpolation_blend = psx_mod_set_frame_interpolation_blend;
    h.set_interpolation_source = psx_mod_set_frame_interpolation_source;
    return h;
}

} // namespace

// Builds a fresh table at each call. It leaves the shed policy and the frame trace as they are,
// since those change only when their own entries are called.
void install_render_pass_host()
{
    const PsxRenderPassHost h = render_pass_host();
    psx_render_pass_host_install(&h);
}
