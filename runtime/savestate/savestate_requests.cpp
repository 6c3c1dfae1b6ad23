// Save and load requests and the safe-point poll. Requests from hotkeys,
// menus, the debug server and start-up are only queued; the interrupt check
// calls savestate_poll, which performs them once no mod callback, host call
// or override is on the stack and the guest has a resume PC the dispatcher
// can enter. A load first captures a raw rollback container, so a failed
// load leaves the game exactly where it was.
#include "savestate.h"

#include "boot_state.h"
#include "rewind.h"
#include "safe_point.h"
#include "savestate_hooks.h"
#include "savestate_internal.h"
#include "core/exec/exception.h"
#include "core/exec/host_hooks.h"
#include "core/exec/scheduler.h"
#include "core/time/cycles.h"
#include "core/time/interrupts.h"
#include "devices/cdrom/cdrom.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Queues at most one save and one load in the shared state s and performs them later from
// savestate_poll. A request passes the gates, records its slot or blob and raises the poll flag;
// the machine is untouched until a poll finds the call stack idle and a usable resume PC. A
// pending save goes first, and a queued load waits until it is written or given up. Each attempt
// that a poll finishes goes through record_result, which updates what the status calls report,
// while the hooks tell the front end.
constexpr double kDeferMs = 2000.0;
// 64 * 1024 * 1024 bytes; a blob of exactly this size is still accepted.
constexpr size_t kBlobMax = 67108864;
constexpr int kSave = 0;
constexpr int kLoad = 1;

// A queued load is either a slot (load_pending) or a blob (has_blob), never
// both: each request replaces the other.
struct RequestState {
    int save_pending = -1;
    int load_pending = -1;
    // The slot whose deferral clock is running, or -1 when no save has yet been put off.
    int save_defer_slot = -1;
    double save_defer_t0 = 0;
    std::vector<uint8_t> blob;
    bool has_blob = false;
    bool title_blocked = false;
    bool save_failed = false;
    bool load_failed = false;
    // The three result flags stay up until their take function reads them or a new request of the
    // same kind clears them.
    bool load_completed = false;
    uint32_t last_save_pc = 0;
    // Counts attempts finished by a poll, so a watcher can note the value, queue a request and
    // wait for it to change. Refused and cancelled requests do not move it.
    uint32_t generation = 0;
    int last_ok = 0;
    // This and last_slot are set when a request is queued, not when it finishes.
    bool last_load = false;
    int last_slot = -1;
    uint32_t polls = 0;
    // Points at string literals only, so nothing has to be freed. It names the gate that held the
    // last poll back.
    const char *wait = "";
    double (*clock)(void) = nullptr;
    void (*resume)(uint32_t pc) = nullptr;
};

RequestState s;

double now_ms()
{
    return s.clock ? s.clock() : savestate_mono_ms();
}

bool load_queued()
{
    return s.load_pending >= 0 || s.has_blob;
}

void update_pending_flag()
{
    savestate_files::refresh_poll_flag();
}

// The caller must take the request out of the queue first, because the poll flag is worked out
// again from what is still queued. A failed save also forgets the last save PC; a failed load
// leaves it alone.
void record_result(bool ok, bool save)
{
    s.last_ok = ok ? 1 : 0;
    ++s.generation;
    if (!ok && save) {
        s.save_failed = true;
        s.last_save_pc = 0;
    }
    // A request still queued behind this one keeps the flag up.
    update_pending_flag();
}

// ---- Gates ----

const char *gate_refusal()
{
    if (!savestate_content_scope_valid())
        return "Save states require a verified content plan";
    if (s.title_blocked)
        return "Save states are unavailable in this game mode";
    if (!g_savestate_host.mod_netplay_savestates_supported())
        return "Save states are unavailable in this netplay mode";
    return nullptr;
}

// Stops local requests from host and guest alike while netplay runs; only the message differs. The
// protocol entry points do not call this, which leaves them usable by the synchronised path.
bool refuse_for_netplay()
{
    if (!g_psx_host.netplay_active())
        return false;
    if (g_savestate_host.netplay_is_host())
        std::fprintf(stderr, "savestate: during netplay use host Shift+F / F (synced path)\n");
    else
        std::fprintf(stderr, "savestate: netplay guest cannot save/load (host-only)\n");
    return true;
}

bool refused(int op, int slot)
{
    if (const char *text = gate_refusal()) {
        std::fprintf(stderr, "savestate: %s\n", text);
        g_savestate_host.on_refused(op, slot, text);
        return true;
    }
    if (!savestate_configured()) {
        std::fprintf(stderr, "savestate: not configured\n");
        g_savestate_host.on_refused(op, slot, "Save states are not available yet");
        return true;
    }
    // An out-of-range slot is refused without a message or a hook call, unlike the refusals above.
    return slot < 0 || slot >= SAVESTATE_SLOTS;
}

bool scheduler_refuses(int op, int slot)
{
    if (psx_hle_scheduler_enabled())
        return false;
    std::fprintf(stderr, "savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot load "
                         "states.\n");
    g_savestate_host.on_refused(op, slot, "Cannot load: this run uses the legacy thread scheduler");
    return true;
}

void queue(int op, int slot)
{
    s.polls = 0;
    s.wait = "boundary";
    s.last_load = op == kLoad;
    s.last_slot = slot;
    update_pending_flag();
}

// A new save takes the place of one still waiting, even for another slot. Resetting
// save_defer_slot gives it a full deferral period of its own.
int save_gate(int slot)
{
    if (refused(kSave, slot))
        return 0;
    s.save_failed = false;
    s.last_save_pc = 0;
    s.save_defer_slot = -1;
    s.save_pending = slot;
    queue(kSave, slot);
    return 1;
}

void drop_blob()
{
    s.blob.clear();
    // clear alone keeps the capacity, which could hold up to 64 MiB until the next blob.
    s.blob.shrink_to_fit();
    s.has_blob = false;
}

// Clears the previous load's result flags and records the new request; a
// slot of -1 is a blob.
void queue_load(int slot)
{
    s.load_failed = false;
    s.load_completed = false;
    queue(kLoad, slot);
}

// An accepted slot load replaces a queued blob; a refused one leaves it.
int load_gate(int slot)
{
    if (refused(kLoad, slot) || scheduler_refuses(kLoad, slot))
        return 0;
    drop_blob();
    s.load_pending = slot;
    queue_load(slot);
    return 1;
}

// ---- The poll ----

bool stack_busy()
{
    if (g_psx_host.mod_function_entry_active()) {
        s.wait = "mod_callback";
        return true;
    }
    if (!g_savestate_host.mod_snapshot_ready()) {
        s.wait = "mod_snapshot";
        return true;
    }
    if (psx_snapshot_host_call_depth() != 0 || g_savestate_host.func_override_active() || g_psx_guest_time_frozen) {
        s.wait = "host_continuation";
        return true;
    }
    s.wait = "resume_pc";
    return false;
}

void print_unsafe(const char *head, int slot, const CPUState *cpu, uint32_t hint, uint32_t pc)
{
    std::fprintf(stderr,
                 "savestate: %s %s — no safe resume PC (hint=0x%08X cpu=0x%08X compiled=0x%08X last=0x%08X "
                 "sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
                 head, savestate_slot_name(slot).text, hint, cpu->pc, psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(), 0u, cpu->gpr[31],
                 psx_irq_resume_context_snapshot_safe_at(pc), static_cast<int>(psx_irq_resume_context_snapshot_site()));
}

// Why the save or load under way failed, for standard error and the hook.
struct Failure {
    // Longer text is cut by snprintf, never written past the end.
    char reason[832] = ""; // room for a slot path
    bool set(const char *format, auto... args)
    {
        std::snprintf(reason, sizeof reason, format, args...);
        // Returning false lets a caller report and fail in one statement: return failure.set(...).
        return false;
    }
    // A file that could not be written: the system's reason when it gave one.
    bool disk(int error, const char *what)
    {
        return error ? set("disk error: %s (%s)", std::strerror(error), what) : set("the %s was not written", what);
    }
};

// Every temporary file a slot's save writes beside its files; a save that
// a crash cut short leaves them behind.
void remove_temps(const std::string &pst, const std::string &thumb, const std::string &hdres)
{
    using savestate_files::temp_name;
    // pst is itself a temporary name here, so temp_name(pst) is a temporary of that temporary.
    // Removing a file that does not exist merely fails, and the result is ignored.
    for (const std::string &file : {pst, thumb, hdres, temp_name(pst)})
        std::remove(file.c_str());
}

// Moves a new picture or residency into place after the container; when
// that fails, the old one is removed rather than left beside a state it
// does not belong to.
void commit_companion(const std::string &temp, const char *path)
{
    if (!savestate_files::commit(temp, path)) {
        std::fprintf(stderr, "savestate: %s not replaced (%s); the old one is removed\n", path, std::strerror(errno));
        std::remove(path);
    }
}

// Container, thumbnail and residency are all written beside the slot's files
// first. The container replaces the old one first: the save succeeded
// exactly when it did, and a failure before that leaves the old slot
// loadable. The thumbnail and residency follow it, so that a crash between
// the two never pairs a new picture with the old state.
bool write_slot_files(int slot, CPUState *cpu, uint32_t pc, const std::string &path, Failure &failure)
{
    char thumb[600], hdres[600];
    if (!savestate_slot_file(slot, "thumb", thumb, sizeof thumb) ||
        !savestate_slot_file(slot, "hdres", hdres, sizeof hdres))
        return failure.set("no file name for the slot");
    char why[640];
    if (!savestate_ensure_dir(why, sizeof why))
        return failure.set("%s", why);
    using namespace savestate_files;
    const std::string t_pst = temp_name(path), t_thumb = temp_name(thumb), t_hdres = temp_name(hdres);
    // Leftovers of an interrupted save go first, so that none can be taken for a file of this one.
    remove_temps(t_pst, t_thumb, t_hdres);
    // The container must hold the chosen resume PC, which may differ from cpu->pc. A copy carries
    // it, so the running guest keeps its own registers.
    CPUState copy = *cpu;
    copy.pc = pc;
    uint32_t bios = 0, entry = 0;
    savestate_get_integrity(&bios, &entry);
    bool has_residency = false;
    bool written = boot_state_save(&copy, bios, entry, t_pst.c_str()) != 0;
    // The container reports through boot_state_last_error, while the two companions report through
    // errno. Clearing it here keeps an old error from being blamed on the thumbnail or residency.
    errno = 0;
    if (!written)
        failure.set("%s", boot_state_last_error());
    else if (!(written = write_thumb(t_thumb)))
        failure.disk(errno, "thumbnail");
    else if (!(written = write_residency(t_hdres, &has_residency)))
        failure.disk(errno, "texture residency");
    // commit runs only if all three files were written. Inside, written tells the two failures
    // apart, so a reason set above is not overwritten by the one for the rename.
    if (!written || !commit(t_pst, path)) {
        if (written)
            failure.disk(errno, "state");
        remove_temps(t_pst, t_thumb, t_hdres);
        return false;
    }
    commit_companion(t_thumb, thumb);
    // With no residency to record, the slot's old file must still go, or a later load would pair
    // it with the new state.
    if (has_residency)
        commit_companion(t_hdres, hdres);
    else
        std::remove(hdres);
    return true;
}

void perform_save(int slot, CPUState *cpu, uint32_t hint, uint32_t pc)
{
    // Cleared before the work starts, so that record_result no longer counts this save as queued.
    s.save_pending = -1;
    s.save_defer_slot = -1;
    if (hint == 0 && pc != 0)
        std::fprintf(stderr, "savestate: %s resume_pc was 0 — using fallback pc=0x%08X\n", savestate_slot_name(slot).text,
                     pc);
    char path[600];
    Failure failure;
    bool ok = savestate_slot_path(slot, path, sizeof path) != 0;
    if (!ok) {
        failure.set("no file name for the slot");
        std::fprintf(stderr, "savestate: SAVE FAILED %s: %s\n", savestate_slot_name(slot).text, failure.reason);
    } else if ((ok = write_slot_files(slot, cpu, pc, path, failure))) {
        std::fprintf(stderr, "savestate: SAVED %s @ pc=0x%08X -> %s\n", savestate_slot_name(slot).text, pc, path);
    } else {
        std::fprintf(stderr, "savestate: SAVE FAILED %s @ pc=0x%08X -> %s: %s\n", savestate_slot_name(slot).text, pc,
                     path, failure.reason);
    }
    if (ok) {
        s.last_save_pc = pc;
        s.save_failed = false;
    }
    // The result is recorded before the hooks run, so a hook that asks for the status sees this
    // save as finished.
    record_result(ok, true);
    if (!ok)
        g_savestate_host.on_failed(kSave, slot, failure.reason);
    g_savestate_host.on_notify(kSave, slot, ok ? 1 : 0);
}

// Returns true when the save is done (either way), false while deferred.
bool poll_save(CPUState *cpu, uint32_t hint)
{
    const int slot = s.save_pending;
    const uint32_t pc = savestate_resolve_resume_pc(cpu, hint);
    // Without a hint, the PC found must be where the CPU really stands, not an older fallback. The
    // mask drops the segment bits, so 0x80012340 and 0xA0012340 count as the same place: their XOR
    // is 0x20000000, which masks to 0.
    const bool at_pc = hint != 0 || (cpu->pc != 0 && ((cpu->pc ^ pc) & 0x1FFFFFFFu) == 0);
    if (at_pc && psx_irq_resume_context_snapshot_safe_at(pc) && savestate_resume_pc_ok(pc)) {
        perform_save(slot, cpu, hint, pc);
        return true;
    }
    // The wait starts at the first poll that finds no safe PC, not at the request, so time spent
    // behind stack_busy does not count. The slot comparison also keeps the message to one line per
    // deferral.
    if (s.save_defer_slot != slot) {
        s.save_defer_slot = slot;
        s.save_defer_t0 = now_ms();
        print_unsafe("deferring", slot, cpu, hint, pc);
    }
    // With the first unsafe poll at 5000 ms, a poll at 6999 still waits, and one at 7000 that is
    // still unsafe gives up.
    if (now_ms() - s.save_defer_t0 < kDeferMs)
        return false;
    s.save_pending = -1;
    s.save_defer_slot = -1;
    record_result(false, true);
    print_unsafe("SAVE FAILED", slot, cpu, hint, pc);
    g_savestate_host.on_failed(kSave, slot, "the game never reached a point a state can be taken at");
    g_savestate_host.on_notify(kSave, slot, 0);
    return true;
}

// Says why on standard error and to the front end.
void load_failed(int slot, const char *reason)
{
    if (slot < 0)
        std::fprintf(stderr, "savestate: LOAD FAILED blob: %s\n", reason);
    else
        std::fprintf(stderr, "savestate: LOAD FAILED %s: %s\n", savestate_slot_name(slot).text, reason);
    s.load_failed = true;
    g_savestate_host.on_failed(kLoad, slot, reason);
    g_savestate_host.on_notify(kLoad, slot, 0);
}

void perform_load(CPUState *cpu)
{
    // -1 marks a blob for the messages and hooks, as it does in queue_load.
    const int slot = s.has_blob ? -1 : s.load_pending;
    s.load_pending = -1;
    const double t0 = now_ms();
    uint32_t bios = 0, entry = 0;
    savestate_get_integrity(&bios, &entry);
    uint8_t *rollback = nullptr;
    size_t rollback_len = 0;
    // Taken before anything is loaded, since a load may fail after it has changed part of the
    // machine. Without a container to return to, the load is not tried at all.
    if (!boot_state_save_buffer_raw(cpu, bios, entry, &rollback, &rollback_len)) {
        drop_blob();
        char reason[224];
        std::snprintf(reason, sizeof reason, "cannot keep the running state to go back to (%s)",
                      boot_state_last_error());
        load_failed(slot, reason);
        record_result(false, false);
        return;
    }
    const bool blob = s.has_blob;
    bool ok = false;
    Failure failure;
    if (blob) {
        // savestate_resume_pc_ok is passed in so that a state is held to the same PC rule as a
        // save.
        ok = boot_state_load_buffer_checked(s.blob.data(), s.blob.size(), bios, entry, cpu, savestate_resume_pc_ok);
        if (!ok)
            failure.set("%s (%zu bytes, entry=%08X)", boot_state_last_error(), s.blob.size(), entry);
        // Dropped only after the failure text has used its size, and before record_result, which
        // would otherwise count the blob as still queued.
        drop_blob();
    } else {
        char path[600];
        if (!savestate_slot_path(slot, path, sizeof path))
            failure.set("no file name for the slot");
        else if (!(ok = boot_state_load_checked(path, bios, entry, cpu, savestate_resume_pc_ok)))
            failure.set("%s (%s)", boot_state_last_error(), path);
    }
    if (!ok) {
        // The reason was copied into failure earlier, so loading the rollback container cannot
        // change the text reported here.
        load_failed(slot, failure.reason);
        boot_state_load_buffer_quiet(rollback, rollback_len, bios, entry, cpu);
        std::free(rollback);
        record_result(false, false);
        return;
    }
    std::free(rollback);
    const double t_boot = now_ms();
    // The clock, interrupt and disc modules are brought in line with the restored state before any
    // hook learns of the load.
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    cdrom_accelerate_after_savestate();
    s.load_completed = true;
    // Status and flag are settled before the hooks, so one that looks at them finds the load
    // complete.
    record_result(true, false);
    g_savestate_host.on_loaded();
    g_psx_host.debug_savestate_loaded();
    // Residency is looked up by slot, and a blob has none.
    if (!blob)
        savestate_read_hd_residency(slot);
    const double t_end = now_ms();
    // boot runs from before the rollback capture to the end of the restore, frontend covers the
    // rest. Times of 100, 130 and 142 ms print as boot 30, frontend 12 and poll_total 42.
    std::fprintf(stderr,
                 "savestate: LOADED %s -> resuming pc=0x%08X (boot=%.1f frontend=%.1f poll_total=%.1f ms)%s\n",
                 blob ? "blob" : savestate_slot_name(slot).text, cpu->pc, t_boot - t0, t_end - t_boot, t_end - t0,
                 blob ? " [blob]" : "");
    g_savestate_host.on_notify(kLoad, slot, 1);
    // Comes last, with the rollback freed and the result reported, so nothing here depends on the
    // call returning.
    savestate_files::resume_guest(cpu->pc);
}

// Accepts a PC the dispatcher can enter: not null, aligned to a 4-byte instruction and not one of
// the exception vectors, where the guest would resume in the middle of a handler's entry. Whether
// a snapshot is safe there now is a separate question that the poll asks.
bool candidate_ok(uint32_t pc)
{
    return pc != 0 && (pc & 3) == 0 && pc != 0x80000000u && pc != 0x80000080u && pc != 0xBFC00180u &&
           psx_is_dispatchable(pc);
}

} // namespace

void savestate_files::refresh_poll_flag()
{
    // Worked out afresh from all three sources rather than counted up and down, so a repeated call
    // does no harm and one finished request cannot hide another.
    g_psx_savestate_pending = s.save_pending >= 0 || load_queued() || psx_rewind_wants_poll() ? 1 : 0;
    // The next block end reaches the safe-point poll instead of waiting for
    // the next scheduled check.
    if (g_psx_savestate_pending)
        psx_attention_now();
}

void savestate_files::resume_guest(uint32_t pc)
{
    (s.resume ? s.resume : psx_scheduler_resume_at)(pc);
}

extern "C" {

int savestate_request_save(int slot)
{
    return refuse_for_netplay() ? 0 : save_gate(slot);
}

int savestate_request_load(int slot)
{
    return refuse_for_netplay() ? 0 : load_gate(slot);
}

int savestate_request_save_protocol(int slot)
{
    return save_gate(slot);
}

int savestate_request_load_protocol(int slot)
{
    return load_gate(slot);
}

// Makes the same checks as a slot load, apart from the slot range, and copies the bytes, so the
// caller may free them on return. Null, empty or oversized data is refused without a message.
int savestate_request_load_blob_protocol(const uint8_t *data, size_t len)
{
    if (const char *text = gate_refusal()) {
        std::fprintf(stderr, "savestate: %s\n", text);
        g_savestate_host.on_refused(kLoad, -1, text);
        return 0;
    }
    if (!savestate_configured()) {
        std::fprintf(stderr, "savestate: load_blob — not configured\n");
        g_savestate_host.on_refused(kLoad, -1, "Save states are not available yet");
        return 0;
    }
    if (!data || len == 0 || len > kBlobMax)
        return 0;
    if (!psx_hle_scheduler_enabled()) {
        std::fprintf(stderr, "savestate: load_blob requires the HLE scheduler\n");
        g_savestate_host.on_refused(kLoad, -1, "Cannot load: this run uses the legacy thread scheduler");
        return 0;
    }
    try {
        s.blob.assign(data, data + len);
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "savestate: load_blob malloc(%zu) failed\n", len);
        drop_blob();
        return 0;
    }
    // The blob replaces a queued slot load.
    s.has_blob = true;
    // Needed because perform_load picks the blob whenever there is one, and a slot left here would
    // be lost without a result.
    s.load_pending = -1;
    queue_load(-1);
    return 1;
}

// Called from the interrupt check with the PC it knows, or 0. It returns at once when nothing is
// queued, and otherwise does as much as the moment allows, leaving the rest queued for the next
// call.
void savestate_poll(CPUState *cpu, uint32_t hint)
{
    if (!cpu || (s.save_pending < 0 && !load_queued()))
        return;
    ++s.polls;
    if (stack_busy())
        return;
    // A deferred save holds back the load too, so a save followed by a load runs in that order.
    // Once the save has succeeded or timed out, the load may follow in this same poll.
    if (s.save_pending >= 0 && !poll_save(cpu, hint))
        return;
    if (!load_queued())
        return;
    // Unlike a save, a load has no time limit here: it stays queued until a poll finds a safe PC.
    if (!psx_irq_resume_context_snapshot_safe_at(savestate_resolve_resume_pc(cpu, hint)))
        return;
    perform_load(cpu);
}

int savestate_pending(void)
{
    return s.save_pending >= 0 || load_queued() ? 1 : 0;
}

void savestate_get_status(savestate_status *out)
{
    if (!out)
        return;
    *out = {s.generation, savestate_pending(), s.last_ok, s.last_load ? 1u : 0u, s.last_slot};
}

int savestate_status_json(char *buffer, size_t size)
{
    if (!buffer || size == 0)
        return 0;
    const bool pending = savestate_pending() != 0;
    // Writes the members without enclosing braces, for the caller to place in its own object. The
    // return value is snprintf's, the length wanted, so a result of size or more means the text
    // was cut.
    return std::snprintf(buffer, size,
                         "\"generation\":%u,\"pending\":%d,\"last_ok\":%d,\"last_op\":\"%s\",\"last_slot\":%d,"
                         "\"polls\":%u,\"wait\":\"%s\"",
                         s.generation, pending ? 1 : 0, s.last_ok, s.last_load ? "load" : "save", s.last_slot,
                         s.polls, pending ? s.wait : "");
}

// Reading clears the flag, so one completed load is reported to one caller only.
int savestate_take_load_completed(void)
{
    const bool v = s.load_completed;
    s.load_completed = false;
    return v ? 1 : 0;
}

int savestate_take_load_failed(void)
{
    const bool v = s.load_failed;
    s.load_failed = false;
    return v ? 1 : 0;
}

int savestate_take_save_failed(void)
{
    const bool v = s.save_failed;
    s.save_failed = false;
    return v ? 1 : 0;
}

uint32_t savestate_last_save_pc(void)
{
    return s.last_save_pc;
}

void savestate_set_title_blocked(int blocked)
{
    s.title_blocked = blocked != 0;
    // Blocking also gives up what is queued, and lifting the block later does not bring it back.
    if (s.title_blocked)
        savestate_cancel_pending();
}

int savestate_title_blocked(void)
{
    return s.title_blocked ? 1 : 0;
}

// Marks whatever was waiting as failed, so that code polling the take functions is not left
// waiting. The front-end hooks are not called and the generation does not move.
void savestate_cancel_pending(void)
{
    if (s.save_pending >= 0 || s.save_defer_slot >= 0)
        s.save_failed = true;
    if (load_queued())
        s.load_failed = true;
    s.save_pending = -1;
    s.load_pending = -1;
    s.save_defer_slot = -1;
    s.last_save_pc = 0;
    update_pending_flag();
    drop_blob();
}

void savestate_requests_reset(void)
{
    // Also forgets the clock, the resume function and the title block, so these have to be set
    // again after a reset.
    s = RequestState{};
    update_pending_flag();
}

uint32_t savestate_resolve_resume_pc(CPUState *cpu, uint32_t hint)
{
    if (!cpu)
        return 0;
    // In order of preference: the PC of the current interrupt-check site if there is one, the
    // caller's hint, the CPU's own PC, then older records and the return address. Zeros may stand
    // in the list because candidate_ok rejects them.
    const uint32_t candidates[] = {
        psx_irq_resume_context_snapshot_site() ? psx_irq_resume_context_snapshot_pc() : 0,
        hint,
        cpu->pc,
        psx_compiled_irq_resume_pc(),
        psx_last_irq_check_pc(),
        0, // the netplay sticky block PC: no netplay in this build
        cpu->gpr[31],
    };
    // The first usable entry wins. With no site and a hint of 0x80000080, an exception vector, the
    // choice moves on to cpu->pc.
    for (uint32_t pc : candidates)
        if (candidate_ok(pc))
            return pc;
    return 0;
}

int savestate_resume_pc_ok(uint32_t pc)
{
    return candidate_ok(pc) ? 1 : 0;
}

double savestate_mono_ms(void)
{
    return boot_state_mono_ms();
}

// Replaces the time source for the deferral limit and the load timings; null goes back to the
// monotonic clock.
void savestate_set_clock(double (*clock)(void))
{
    s.clock = clock;
}

// Null goes back to psx_scheduler_resume_at. resume_guest reads the pointer at each call, so a
// change applies from the next load.
void savestate_set_resume(void (*resume)(uint32_t pc))
{
    s.resume = resume;
}
}
