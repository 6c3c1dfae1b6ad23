// Commands about the run as a whole: save and load requests for the
// numbered save-state slots, the save-state, rewind and snapshot-safety
// status, the device event ring, the turbo flag, ending the program, and
// the run-control commands this build does not offer. A save or load is
// only filed; the save-state subsystem carries it out at its next safe
// point. A refusal changes nothing.
#include "debug_files.h"
#include "debug_handlers_internal.h"
#include "debug_host_hooks.h"
#include "debug_overrides.h"
#include "debug_reply.h"
#include "debug_server.h"

#include "core/exec/crash_report.h"
#include "core/exec/exception.h"
#include "core/exec/host_hooks.h"
#include "mods/mod_hooks.h"
#include "savestate/event_ring.h"
#include "savestate/rewind.h"
#include "savestate/savestate.h"
#include "savestate/savestate_menu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

// The highest slot accepted, not the number of slots: 0 to 11 makes twelve.
constexpr int kLastSlot = 11;
constexpr size_t kOpBytes = 16;
constexpr size_t kPathBytes = 256;
constexpr size_t kStatusBytes = 256;

const char *yes_no(bool v)
{
    return v ? "true" : "false";
}

// The numbered slot of a request: true with it, else false with the reply
// sent.
bool read_slot(int id, const char *line, int32_t *slot)
{
    *slot = json_get_int(line, "slot", -1);
    // An absent slot is read as -1, so a negative number in the request gets the same "missing
    // slot" reply.
    if (*slot < 0) {
        send_error(id, "missing slot");
        return false;
    }
    if (*slot > kLastSlot) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"slot %d out of range (0..%d)\"}", id, *slot,
                              kLastSlot);
        return false;
    }
    return true;
}

// Files the request: through the netplay host while a session runs (a
// guest may not), else with the save-state subsystem.
int file_request(int id, bool save, int slot)
{
    // The result tells handle_savestate what is left to do: below 0 a reply has already gone out,
    // 0 means the request was refused and still needs one, and a positive value means it was
    // filed. During a netplay session the local save-state calls are not used at all, even on the
    // host.
    if (g_psx_host.netplay_active()) {
        if (!g_debug_host.netplay_is_host()) {
            send_error(id, "savestate refused (netplay guest; host-only)");
            return -1;
        }
        return save ? g_debug_host.netplay_request_save(slot) : g_debug_host.netplay_request_load(slot);
    }
    return save ? savestate_request_save(slot) : savestate_request_load(slot);
}

} // namespace

void handle_rewind_status(int id, const char *)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%s,\"open\":%s,\"title_blocked\":%s,\"snaps\":%u}", id,
                          yes_no(psx_rewind_enabled()), yes_no(psx_rewind_is_open()),
                          yes_no(psx_rewind_title_blocked()), static_cast<unsigned>(psx_rewind_snap_count()));
}

void handle_overlay_status(int id, const char *)
{
    int open = 0, slot = 0, unavailable = 0;
    psx_savestate_menu_get_state(&open, &slot, &unavailable);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"save_menu_open\":%s,\"save_slot\":%d,\"save_unavailable\":%s,"
                          "\"rewind_open\":%s,\"rewind_blocked\":%s}",
                          id, yes_no(open), slot, yes_no(unavailable), yes_no(psx_rewind_is_open()),
                          yes_no(psx_rewind_title_blocked()));
}

// Slot and op are both checked before anything is filed, so a malformed request never reaches the
// save-state code. An "ok" reply says only that the request was accepted, not that the state has
// been written or loaded.
void handle_savestate(int id, const char *line)
{
    int32_t slot = 0;
    if (!read_slot(id, line, &slot))
        return;
    char op[kOpBytes];
    if (!json_get_str(line, "op", op, sizeof op)) {
        send_error(id, "missing op");
        return;
    }
    // The match is exact and case-sensitive. After these two tests op can only be "save" or
    // "load", which is why the reply can print it without escaping.
    const bool save = std::strcmp(op, "save") == 0;
    if (!save && std::strcmp(op, "load") != 0) {
        send_error(id, "op must be save|load");
        return;
    }
    const int filed = file_request(id, save, slot);
    // The refusal was sent inside file_request; another one here would answer the same id twice.
    if (filed < 0)
        return;
    if (filed == 0) {
        send_error(id, "savestate request refused (LLE run cannot load states; check slot / configuration / netplay "
                       "host)");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%d}", id, op, slot);
}

void handle_savestate_status(int id, const char *)
{
    char fragment[kStatusBytes] = {};
    // The fragment is placed inside the reply's own object, so it has to be a list of members
    // without outer braces.
    savestate_status_json(fragment, sizeof fragment);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, fragment);
}

void handle_snapshot_status(int id, const char *)
{
    // Read once and used for both "pc" and "safe", so that the verdict in the reply belongs to the
    // address printed beside it.
    const uint32_t pc = psx_irq_resume_context_snapshot_pc();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"callback_active\":%s,\"host_call_depth\":%u,\"site\":%d,"
                          "\"pc\":\"0x%08X\",\"safe\":%s}",
                          id, yes_no(psx_mod_function_entry_active()),
                          static_cast<unsigned>(psx_snapshot_host_call_depth()),
                          static_cast<int>(psx_irq_resume_context_snapshot_site()), pc,
                          yes_no(psx_irq_resume_context_snapshot_safe_at(pc)));
}

void handle_turbo(int id, const char *line)
{
    int32_t on = json_get_int(line, "enabled", -1);
    // "on" is a second name for the parameter, looked at only when "enabled" is absent or
    // negative. A request with just "on":1 first gives -1, then 1; if both are negative the flag
    // keeps its value.
    if (on < 0)
        on = json_get_int(line, "on", -1);
    if (on < 0) {
        send_error(id, "missing enabled");
        return;
    }
    // Any positive number counts as on. The reply prints the stored flag, so "enabled":5 is
    // answered with 1.
    debug_overrides().turbo_enabled = on != 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, debug_overrides().turbo_enabled);
}

void handle_turbo_state(int id, const char *)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, debug_overrides().turbo_enabled);
}

// Like the three handlers after it, this ignores the request text and answers with an error under
// the caller's id; no state is touched.
void handle_pause(int id, const char *)
{
    send_error(id, "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) instead "
                   "of synthesizing a snapshot");
}

void handle_continue(int id, const char *)
{
    send_error(id, "continue is removed (pause is removed; nothing to resume)");
}

void handle_step(int id, const char *)
{
    send_error(id, "step is removed; query a ring buffer over the window of interest instead of advancing N frames "
                   "synchronously");
}

void handle_run_to_frame(int id, const char *)
{
    send_error(id, "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring buffer "
                   "instead");
}

// The reply reaches the tool before the server stops; the process then
// ends through exit(0), so the exit hooks still flush the memory cards and
// the game options.
void handle_quit(int id, const char *)
{
    send_ok(id);
    // Set before std::exit, which runs the exit handlers and does not return; set any later, the
    // origin could not be seen by them.
    psx_crash_trace_set_exit_origin("tcp_quit");
    debug_server_shutdown();
    std::exit(0);
}

void handle_event_ring_dump(int id, const char *line)
{
    char name[kPathBytes];
    // Without a "path" the same default name is used on each call.
    if (!json_get_str(line, "path", name, sizeof name))
        std::snprintf(name, sizeof name, "event_ring.json");
    int entries = 0;
    std::string path;
    const DebugFileWrite written = debug_file_write(
        kDebugDumpsFolder, name,
        [&](FILE *file) {
            // The count leaves the callback through the captured variable, so it means something
            // only after the write has reported ok. The callback itself never reports failure, and
            // any result other than ok gets the one error text below.
            entries = event_ring_write_json(file);
            return true;
        },
        &path);
    if (written != DebugFileWrite::ok) {
        send_error(id, "event_ring file open failed");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"file\":\"%s\",\"entries\":%d}", id,
                          debug_file_json_path(path).c_str(), entries);
}

void handle_event_ring_tail(int id, const char *line)
{
    int32_t n = json_get_int(line, "n", 64);
    n = n < 1 ? 1 : n > 4000 ? 4000 : n;
    // Room for 256 bytes an event plus 512: the default of 64 asks for 16896 bytes, the upper
    // limit of 4000 for 1024512. The clamp above keeps a request from choosing an arbitrary size.
    const size_t size = static_cast<size_t>(n) * 256 + 512;
    std::unique_ptr<char[]> text(new (std::nothrow) char[size]);
    if (!text) {
        send_error(id, "alloc failed");
        return;
    }
    int len = std::snprintf(text.get(), size, "{\"id\":%d,\"ok\":true,\"ring\":", id);
    // The ring's JSON is written straight after the head. Two bytes are held back from its limit
    // for the closing brace and the terminator, and the returned length must be what was really
    // written, since it decides where the brace goes.
    len += event_ring_dump_json(text.get() + len, size - static_cast<size_t>(len) - 2, n);
    // Copies two bytes, the brace and the string's terminator.
    std::memcpy(text.get() + len, "}", 2);
    debug_server_send_line(text.get());
}

void handle_event_ring_clear(int id, const char *)
{
    event_ring_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cleared\":true}", id);
}
