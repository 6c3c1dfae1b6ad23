// Commands over the mods' extra rendering: the statistics of render passes
// and stereo pairs gathered from the mod runtime, the renderer and the
// span runner; the arming of image dumps of the next passes or pairs; the
// switch that makes the renderer refuse passes; and the OpenXR layer's
// status, views, input and hands with its recentre and enable requests.
// The OpenXR layer holds only neutral state in this build; the commands
// print whatever their owners report. Dumps go into a folder of a bare
// name inside "dumps" beside the program.
#include "debug_handlers_internal.h"
#include "debug_reply.h"

#include "mods/openxr.h"
#include "render/gl_openxr.h"
#include "mods/pad_ext.h"
#include "mods/render_pass.h"
#include "overlay/dirty_ram.h"
#include "render/gl_render_pass.h"
#include "platform/output_file.h"

#include <cstdio>
#include <string>

namespace {

using u64 = unsigned long long;

constexpr size_t kDumpPathBytes = 400;
constexpr size_t kAbortDetailBytes = 1152;
// The fragment builders format into fixed buffers and snprintf cuts what does not fit, which would
// leave an object without its closing brace inside the larger reply. Raise the size when fields
// are added to the matching format.
constexpr size_t kFailureBytes = 2048;
constexpr size_t kAdmissionBytes = 768;
// captures_list takes a bare pointer and relies on the caller's array having this size.
constexpr size_t kCapturesBytes = 32768;
// Each of the four poses comes from a 512-byte buffer and so adds at most 511 characters, 2044
// together, which leaves about half of this for the remaining fields.
constexpr size_t kHandsBytes = 4096;
// The refusal text in handle_stereo_dump spells this limit out as a literal, so the two have to
// change together.
constexpr int kMaxStereoDump = 100;

// Passing a null pointer for %s is undefined, so optional reason strings go through here and come
// out as an empty JSON string.
const char *text_or_empty(const char *text)
{
    return text ? text : "";
}

// "last_failure": the last attempt as an object, or null when it succeeded.
std::string attempt_fragment(const RenderPassAttempt &f)
{
    // A null stage is the mark of an attempt that did not fail. The text goes into the reply
    // without quotes, so the reader gets a JSON null and not the word as a string.
    if (!f.stage)
        return "null";
    const RenderPassBeginDiag &g = f.gl;
    char text[kFailureBytes];
    std::snprintf(text, sizeof text,
                  "{\"stage\":\"%s\",\"attempt\":%llu,\"plan\":%llu,\"guest_cycle\":%llu,\"status\":%d,"
                  "\"param\":%u,\"struct_size\":%u,\"rect\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u},"
                  "\"gl\":{\"reason\":\"%s\",\"stage\":\"%s\",\"availability\":%d,\"fbo_status\":%u,"
                  "\"gl_error_before\":%u,\"gl_error\":%u,\"active\":%d,\"capture\":%d,\"generation\":%d,"
                  "\"hr_scale\":%d,\"out_scale\":%d,\"source_path\":%d,\"wide\":%d,\"capture_w\":%d,"
                  "\"capture_h\":%d}}",
                  f.stage, u64(f.attempt), u64(f.plan_serial), u64(f.guest_cycle), f.status, f.param, f.struct_size,
                  f.x, f.y, f.w, f.h, text_or_empty(g.reason), text_or_empty(g.stage), g.availability, g.fbo_status,
                  g.gl_error_before, g.gl_error_after, g.active, g.capture, g.generation, g.hr_scale, g.out_scale,
                  g.source_path, g.wide, g.capture_w, g.capture_h);
    return text;
}

std::string admission_fragment()
{
    // Zeroed first, so a field the renderer leaves alone is printed as 0 and not as stack
    // contents. The other handlers here prepare their snapshots in the same way.
    GlPassPlanDiag a{};
    gl_renderer_pass_plan_diag(&a);
    char text[kAdmissionBytes];
    std::snprintf(text, sizeof text,
                  "{\"plans\":%llu,\"frame\":%llu,\"zero_credit_refusals\":%llu,\"idle_ms\":%.3f,\"present_ms\":%.3f,"
                  "\"prior_pass_ms\":%.3f,\"present_reserve_ms\":%.3f,\"spare_ms\":%.3f,\"frame_ms\":%.3f,"
                  "\"cost_ms\":%.3f,\"budget_ms\":%.3f,\"wanted\":%u,\"planned\":%u}",
                  u64(a.plans), u64(a.frame), u64(a.zero_credit_refusals), a.idle_ms, a.present_ms, a.prior_pass_ms,
                  a.present_reserve_ms, a.spare_ms, a.frame_ms, a.cost_ms, a.budget_ms, a.wanted, a.planned);
    return text;
}

// The capture records as a JSON list into list (kCapturesBytes); false
// when they do not fit.
bool captures_list(char *list)
{
    // Static storage keeps the array off the stack, but it is shared between calls, so two calls
    // must not overlap.
    static GlStereoCapture records[kGlStereoCaptureRecords];
    const int n = gl_renderer_stereo_capture_records(records, kGlStereoCaptureRecords);
    size_t pos = 1;
    list[0] = '[';
    for (int i = 0; i < n; ++i) {
        const GlStereoCapture &c = records[i];
        // The first record has 32768 - 1 - 1 = 32766 bytes of room. Its longest accepted text is
        // 32765 characters, which puts the closing bracket at index 32766 and the terminator at
        // 32767, the last byte. Room cannot drop below 1, so the unsigned subtraction does not
        // wrap.
        const size_t room = kCapturesBytes - pos - 1; // the closing bracket's byte kept
        const int len = std::snprintf(list + pos, room,
                                      "%s{\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,\"height\":%u,"
                                      "\"left_eye\":0,\"right_eye\":1,\"view_offset\":[[%d,%d,%d],[%d,%d,%d]]}",
                                      i ? "," : "", u64(c.pair_id), u64(c.guest_cycle), c.width, c.height,
                                      c.view_offset[0][0], c.view_offset[0][1], c.view_offset[0][2],
                                      c.view_offset[1][0], c.view_offset[1][1], c.view_offset[1][2]);
        // snprintf returns the length the full text would have had, so a value equal to room
        // already means that the last character was lost. The whole list is then given up, since a
        // cut record would not parse. With no records the loop is skipped and the result is an
        // empty list.
        if (len < 0 || static_cast<size_t>(len) >= room)
            return false;
        pos += static_cast<size_t>(len);
    }
    list[pos] = ']';
    list[pos + 1] = '\0';
    return true;
}

// A dump request's "path": the bare name of a folder inside "dumps"
// beside the program; false with the error reply sent without one.
bool dump_path(int id, const char *line, char (&path)[kDumpPathBytes])
{
    if (!json_get_str(line, "path", path, sizeof path)) {
        send_error(id, "missing path");
        return false;
    }
    if (psx::output_name_is_bare(path))
        return true;
    send_error(id, "path must be a bare folder name");
    return false;
}

// Builds one element of the eyes list. The second eye brings its own leading comma, so the two
// have to be sent in the order 0, 1. Rotation, translation and projection are printed as the
// integers the pose holds, without conversion to metres or radians.
std::string eye_json(const PsxOpenXrEyeView &v, int eye)
{
    const int32_t *r = v.pose.rotation;
    char text[1024];
    std::snprintf(text, sizeof text,
                  "%s{\"eye\":%d,\"position_m\":[%.6f,%.6f,%.6f],\"orientation_xyzw\":[%.6f,%.6f,%.6f,%.6f],"
                  "\"fov_lrud\":[%.6f,%.6f,%.6f,%.6f],\"rotation_q12\":[%d,%d,%d,%d,%d,%d,%d,%d,%d],"
                  "\"translation\":[%d,%d,%d],\"projection_q16\":[%d,%d,%d,%d]}",
                  eye ? "," : "", eye, v.position_m[0], v.position_m[1], v.position_m[2], v.orientation_xyzw[0],
                  v.orientation_xyzw[1], v.orientation_xyzw[2], v.orientation_xyzw[3], v.fov_lrud[0], v.fov_lrud[1],
                  v.fov_lrud[2], v.fov_lrud[3], r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8],
                  v.pose.view_offset[0], v.pose.view_offset[1], v.pose.view_offset[2], v.pose.focal_x,
                  v.pose.focal_y, v.pose.centre_x, v.pose.centre_y);
    return text;
}

// The pose is printed even when active is 0, so a reader has to look at active and flags before
// using the numbers.
std::string pose_json(const PsxOpenXrPose &p)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "{\"active\":%u,\"flags\":%u,\"position_m\":[%.9f,%.9f,%.9f],"
                  "\"orientation_xyzw\":[%.9f,%.9f,%.9f,%.9f]}",
                  p.active, p.flags, p.position_m[0], p.position_m[1], p.position_m[2], p.orientation_xyzw[0],
                  p.orientation_xyzw[1], p.orientation_xyzw[2], p.orientation_xyzw[3]);
    return text;
}

// Serves both the stats command and the control command, so a control request is answered with the
// state that results from it. A null stage is reported as "off".
void send_openxr_stats(int id)
{
    PsxOpenXrStats s{};
    psx_openxr_stats(&s);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"compiled\":%u,\"enabled\":%u,\"initialized\":%u,\"running\":%u,\"state\":%u,"
        "\"tracking\":%u,\"frame_open\":%u,\"result\":%d,\"stage\":\"%s\",\"runtime\":\"%s\",\"last_failure\":\"%s\","
        "\"last_failure_result\":%d,\"view_flags\":%llu,\"waits\":%llu,\"submitted\":%llu,\"empty\":%llu,"
        "\"failures\":%llu,\"session_generation\":%llu,\"submitted_session_generation\":%llu,\"predicted_time\":%llu,"
        "\"ipd_m\":%.6f,\"origin_up_dot\":%.6f,\"origin_inversion_streak\":%u,\"origin_ambiguous\":%u,"
        "\"units_per_meter\":%.6f,\"gl_version\":%llu,\"min_gl_version\":%llu,\"max_gl_version\":%llu,"
        "\"swapchain_format\":%lld,\"submitted_layer\":%u,\"quad_submitted\":%llu,\"submitted_source\":%u,"
        "\"native_submitted\":%llu,\"submitted_native_frame\":%llu,\"quad_distance_m\":%.6f,\"quad_width_m\":%.6f,"
        "\"quad_height_m\":%.6f,\"losses\":%llu,\"submitted_surfaces\":%u,\"surface_uploads\":%llu,"
        "\"surface_failures\":%llu}",
        id, s.compiled, s.enabled, s.initialized, s.running, s.state, s.tracking, s.frame_open, s.result,
        s.stage ? s.stage : "off", s.runtime, text_or_empty(s.last_failure), s.last_failure_result, u64(s.view_flags),
        u64(s.waits), u64(s.submitted), u64(s.empty), u64(s.failures), u64(s.session_generation),
        u64(s.submitted_session_generation), u64(s.predicted_time), s.ipd_m, s.origin_up_dot,
        s.origin_inversion_streak, s.origin_ambiguous, s.units_per_meter, u64(s.gl_version), u64(s.min_gl_version),
        u64(s.max_gl_version), static_cast<long long>(s.swapchain_format), s.submitted_layer, u64(s.quad_submitted),
        s.submitted_source, u64(s.native_submitted), u64(s.submitted_native_frame), s.quad_distance_m,
        s.quad_width_m, s.quad_height_m, u64(s.losses), s.submitted_surfaces, u64(s.surface_uploads),
        u64(s.surface_failures));
}

} // namespace

// Collects separate snapshots from the mod runtime, the renderer and the span runner before
// sending one reply. They are taken one after another, so counters from different owners are read
// at slightly different points.
void handle_render_pass_stats(int id, const char *)
{
    RenderPassStats s{};
    render_pass_get_stats(&s);
    GlPassDiag d{};
    gl_renderer_pass_diag(&d);
    uint64_t image_bytes = 0;
    const uint32_t image_textures = gl_renderer_pass_image_textures(&image_bytes);
    DirtyRamSpanFailure span{};
    dirty_ram_span_last_failure(&span);
    char detail[kAbortDetailBytes + 1];
    // The abort detail is free text, and a quote, backslash or line break in it would end the JSON
    // string early, hence the escaping. The array has one byte more than the size passed here.
    json_escape_string(s.abort_detail, detail, kAbortDetailBytes);
    // The six counters are labelled by index: 0 spu, 1 cd, 2 timer, 3 dma, 4 gpu and 5 other. A
    // new order in the owner's array needs the same change in the format below.
    const uint64_t *dr = s.dropped;
    // The arguments pair with the format by position alone, so a field is added in both at the
    // same place. The casts are there because uint64_t may be unsigned long, which %llu does not
    // accept portably. Some keys differ from their fields: passes prints committed, stop prints
    // the span's end and after prints its unexpected_pc. The strings returned by the fragment
    // functions are temporaries that live until this call ends.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"plans\":%llu,\"planned\":%llu,\"candidates\":%llu,"
        "\"plans_without_pass\":%llu,\"pass_attempts\":%llu,\"argument_refused\":%llu,\"status_refused\":%llu,"
        "\"begin_refused\":%llu,\"checkpoint_refused\":%llu,\"passes\":%llu,\"local_views\":%llu,"
        "\"local_requests\":%llu,\"rollbacks\":%llu,\"guest_false\":%llu,\"watchdog\":%llu,\"vram_leaks\":%llu,"
        "\"device_reads\":%llu,\"last_device_read\":\"0x%08X\",\"last_device_read_size\":%d,"
        "\"nesting_aborts\":%llu,\"verify_checks\":%llu,\"verify_mismatch\":%llu,\"spans\":%llu,"
        "\"span_failures\":%llu,\"dropped\":{\"spu\":%llu,\"cd\":%llu,\"timer\":%llu,\"dma\":%llu,"
        "\"gpu\":%llu,\"other\":%llu},\"last_ms\":%.3f,\"avg_ms\":%.3f,\"avg_setup_ms\":%.3f,"
        "\"avg_guest_ms\":%.3f,\"avg_end_ms\":%.3f,\"avg_restore_ms\":%.3f,\"guest_cycles_last\":%llu,"
        "\"disabled\":%u,\"watchdog_fired\":%u,\"promotions\":%llu,\"pass_presents\":%llu,"
        "\"blended_presents\":%llu,\"expired\":%llu,\"late_presents\":%llu,\"unmatched_flips\":%llu,"
        "\"early_presents\":%llu,\"cost_us\":%llu,\"cost_rewarms\":%llu,\"frame_images\":%llu,"
        "\"journaled\":%llu,\"image_textures\":%u,\"image_bytes\":%llu,\"status\":%u,\"backups_reused\":%llu,"
        "\"local_status\":%u,\"admission\":%s,\"last_failure\":%s,\"last_abort_detail\":\"%s\","
        "\"span_fail\":{\"reason\":%u,\"pc\":\"0x%08X\",\"start\":\"0x%08X\",\"stop\":\"0x%08X\","
        "\"ra\":\"0x%08X\",\"after\":\"0x%08X\",\"insns\":%llu}}",
        id, u64(s.plans), u64(s.planned), u64(s.candidates), u64(s.plans_without_pass), u64(s.attempts),
        u64(s.argument_refused), u64(s.status_refused), u64(s.begin_refused), u64(s.checkpoint_refused),
        u64(s.committed), u64(s.local_views), u64(s.local_requests), u64(s.rollbacks), u64(s.guest_false),
        u64(s.watchdog), u64(s.vram_leaks), u64(s.device_reads), s.last_device_read, s.last_device_read_size,
        u64(s.nesting_aborts), u64(s.verify_checks), u64(s.verify_mismatch), u64(s.spans), u64(s.span_failures),
        u64(dr[0]), u64(dr[1]), u64(dr[2]), u64(dr[3]), u64(dr[4]), u64(dr[5]), s.last_ms, s.avg_ms,
        s.avg_setup_ms, s.avg_guest_ms, s.avg_end_ms, s.avg_restore_ms, u64(s.guest_cycles_last), s.disabled,
        s.watchdog_fired, u64(d.promotions), u64(d.pass_presents), u64(d.blended_presents), u64(d.expired),
        u64(d.late_presents), u64(d.unmatched_flips), u64(d.early_presents), u64(d.cost_us), u64(d.cost_rewarms),
        u64(d.frame_images), u64(gl_renderer_pass_journaled()), image_textures, u64(image_bytes),
        psx_mod_render_pass_status(), u64(gl_renderer_pass_backups_reused()), psx_mod_render_local_view_status(),
        admission_fragment().c_str(), attempt_fragment(s.last_attempt).c_str(), detail, span.reason, span.pc,
        span.start, span.end, span.ra, span.unexpected_pc, u64(span.insns));
}

void handle_stereo_stats(int id, const char *)
{
    // The capture list is built before anything is sent, so an overflow gives one clean error and
    // not a reply broken off in the middle. The buffer is static because 32 KiB is a lot for a
    // stack, and it is overwritten by each call.
    static char captures[kCapturesBytes];
    if (!captures_list(captures)) {
        send_error(id, "capture metadata response overflow");
        return;
    }
    RenderStereoStats s{};
    render_stereo_get_stats(&s);
    GlStereoDiag p{};
    gl_renderer_stereo_diag(&p);
    // The hashes go out as 16-digit hex strings, since many JSON readers hold numbers as doubles
    // and lose exactness above 2^53. Here too keys and fields differ: attempts prints requests,
    // pairs prints published, and last_eye and last_failure print current_eye and current_reason,
    // whereas failed_eye and last_failed_reason come from fields of their own.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"attempts\":%llu,\"pairs\":%llu,\"refused\":%llu,\"failed\":%llu,"
        "\"shed\":%llu,\"status\":%u,\"last_published_serial\":%llu,\"last_published_cycle\":%llu,"
        "\"eye_cycles\":[%llu,%llu],\"eye_hashes\":[\"%016llx\",\"%016llx\"],"
        "\"eye_view\":[[%d,%d,%d],[%d,%d,%d]],\"last_pair_ms\":%.3f,\"avg_pair_ms\":%.3f,\"last_eye\":%d,"
        "\"last_failure\":\"%s\",\"last_failed_serial\":%llu,\"published_at_failure\":%llu,"
        "\"failed_eye\":%d,\"last_failed_reason\":\"%s\",\"shed_streak\":%llu,\"shed_streak_max\":%llu,"
        "\"shed_streak_ms\":%u,\"not_presented\":%llu,\"budget_resets\":%llu,\"budget_ms\":%.3f,"
        "\"budget_source\":%d,\"last_full_age_ms\":%llu,\"shedding\":%d,\"full_checkpoints\":%llu,"
        "\"baseline_reuses\":%llu,\"checkpoint_ram_bytes\":%llu,\"published\":{\"valid\":%u,"
        "\"pair_id\":%llu,\"guest_cycle\":%llu,\"width\":%u,\"height\":%u,\"staged_mask\":%u,\"mode\":%u,"
        "\"presents\":%llu},\"captures\":%s}",
        id, u64(s.requests), u64(s.published), u64(s.refused), u64(s.failed), u64(s.shed),
        psx_mod_render_stereo_status(), u64(s.last_published_serial), u64(s.last_published_cycle),
        u64(s.eye_cycles[0]), u64(s.eye_cycles[1]), u64(s.eye_hashes[0]), u64(s.eye_hashes[1]), s.eye_view[0][0],
        s.eye_view[0][1], s.eye_view[0][2], s.eye_view[1][0], s.eye_view[1][1], s.eye_view[1][2], s.last_pair_ms,
        s.avg_pair_ms, s.current_eye, text_or_empty(s.current_reason), u64(s.last_failed_serial),
        u64(s.published_at_failure), s.failed_eye, text_or_empty(s.last_failed_reason), u64(s.shed_streak),
        u64(s.shed_streak_max), s.shed_streak_ms, u64(s.not_presented), u64(s.budget_resets), s.budget_ms,
        s.budget_source, u64(s.last_full_age_ms), s.shedding, u64(s.full_checkpoints), u64(s.baseline_reuses),
        u64(s.checkpoint_ram_bytes), p.valid, u64(p.pair_id), u64(p.guest_cycle), p.width, p.height, p.staged_mask,
        p.mode, u64(p.presents), captures);
}

void handle_stereo_dump(int id, const char *line)
{
    char path[kDumpPathBytes];
    if (!dump_path(id, line, path))
        return;
    const int32_t count = json_get_int(line, "count", 1);
    // Checked before arming, so a refused request leaves the renderer's dump state as it was.
    // Counts of 1 and 100 pass; 0 and 101 are refused. A missing count means 1.
    if (count < 1 || count > kMaxStereoDump) {
        send_error(id, "count must be 1..100");
        return;
    }
    gl_renderer_stereo_dump_arm(path, count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}

void handle_render_pass_dump(int id, const char *line)
{
    char path[kDumpPathBytes];
    if (!dump_path(id, line, path))
        return;
    const int32_t count = json_get_int(line, "count", 1);
    // Only arms the dump. The reply confirms the request and does not mean that an image has been
    // written.
    gl_renderer_pass_dump_arm(path, count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}

void handle_render_pass_refuse(int id, const char *line)
{
    // A request without "on" switches the refusal on; "on" of 0 switches it off. The reply prints
    // the value the renderer returned, and the status is read after the switch so that it can
    // reflect the change.
    const int on = gl_renderer_pass_force_refuse(json_get_int(line, "on", 1));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"status\":%u}", id, on, psx_mod_render_pass_status());
}

void handle_openxr_stats(int id, const char *)
{
    send_openxr_stats(id);
}

void handle_openxr_views(int id, const char *)
{
    PsxOpenXrStats s{};
    psx_openxr_stats(&s);
    // The reply goes out in four pieces: this opening, one object for each eye, and the closing
    // brackets. Nothing else may be sent between them, or the JSON would be split.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"predicted_time\":%llu,\"submitted_pair_id\":%llu,"
                          "\"submitted_guest_cycle\":%llu,\"submitted_predicted_time\":%llu,\"eyes\":[",
                          id, u64(s.predicted_time), u64(s.submitted_pair_id), u64(s.submitted_guest_cycle),
                          u64(s.submitted_predicted_time));
    for (int eye = 0; eye < 2; ++eye)
        debug_server_send_line(eye_json(s.eyes[eye], eye).c_str());
    debug_server_send_line("]}");
}

void handle_openxr_control(int id, const char *line)
{
    // The recentre request comes first and is not undone if the enable step below is refused, so
    // an error reply does not mean that nothing happened.
    if (json_get_int(line, "recenter", 0) != 0)
        psx_mod_openxr_recenter();
    // The default of -1 stands for "leave it as it is": 0 disables, a positive value enables and a
    // negative one is ignored. A request with neither key therefore only returns the statistics.
    const int32_t enable = json_get_int(line, "enable", -1);
    if (enable >= 0 && !psx_mod_openxr_enable(enable != 0)) {
        send_error(id, "OpenXR enable refused (not compiled or rendering)");
        return;
    }
    send_openxr_stats(id);
}

void handle_openxr_input(int id, const char *)
{
    PsxOpenXrInput in{};
    psx_openxr_input_snapshot(&in);
    // The two-element lists follow the snapshot's own index order, 0 then 1. p1_source is not part
    // of the snapshot: it asks the pad layer whether controller source 0 is connected and reduces
    // the answer to 1 or 0.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"active\":[%u,%u],"
                          "\"stick\":[[%.6f,%.6f],[%.6f,%.6f]],\"trigger\":[%.6f,%.6f],\"squeeze\":[%.6f,%.6f],"
                          "\"trigger_active\":[%u,%u],\"squeeze_active\":[%u,%u],\"buttons\":[%u,%u],"
                          "\"buttons_active\":[%u,%u],\"p1_source\":%d}",
                          id, u64(in.sequence), in.synthetic, in.focused, in.active[0], in.active[1], in.stick[0][0],
                          in.stick[0][1], in.stick[1][0], in.stick[1][1], in.trigger[0], in.trigger[1],
                          in.squeeze[0], in.squeeze[1], in.trigger_active[0], in.trigger_active[1],
                          in.squeeze_active[0], in.squeeze_active[1], in.buttons[0], in.buttons[1],
                          in.buttons_active[0], in.buttons_active[1], mod_controller_source_connected(0) ? 1 : 0);
}

void handle_openxr_hands(int id, const char *)
{
    PsxOpenXrHands h{};
    // The size is filled in before the call, so the callee can tell which layout of the structure
    // it was handed. Zeroing alone would leave it at 0.
    h.size = kOpenXrHandsSize;
    if (!psx_openxr_hands(&h)) {
        send_error(id, "hand snapshot unavailable");
        return;
    }
    char text[kHandsBytes];
    // The four poses lie in one flat array and are printed as two pairs: 0 and 1, then 2 and 3.
    // The strings from pose_json are temporaries that last until this call returns, by which time
    // their text has been copied into the buffer.
    std::snprintf(text, sizeof text,
                  "{\"id\":%d,\"ok\":true,\"sequence\":%llu,\"synthetic\":%u,\"focused\":%u,\"origin_valid\":%u,"
                  "\"predicted_time\":%llu,\"age_ms\":%u,\"origin_position_m\":[%.9f,%.9f,%.9f],"
                  "\"origin_orientation_xyzw\":[%.9f,%.9f,%.9f,%.9f],\"pose\":[[%s,%s],[%s,%s]]}",
                  id, u64(h.sequence), h.synthetic, h.focused, h.origin_valid, u64(h.predicted_time), h.age_ms,
                  h.origin_position_m[0], h.origin_position_m[1], h.origin_position_m[2],
                  h.origin_orientation_xyzw[0], h.origin_orientation_xyzw[1], h.origin_orientation_xyzw[2],
                  h.origin_orientation_xyzw[3], pose_json(h.poses[0]).c_str(), pose_json(h.poses[1]).c_str(),
                  pose_json(h.poses[2]).c_str(), pose_json(h.poses[3]).c_str());
    debug_server_send_line(text);
}
