// Rewind: settings, the capture clock, captures and loads at the safe point,
// the browser's commands and slide, and the strip image.
#include "rewind.h"

#include "boot_state.h"
#include "overlay_draw.h"
#include "savestate.h"
#include "savestate_hooks.h"
#include "savestate_internal.h"
#include "snap_ring.h"
#include "core/base/psx_env.h"
#include "core/exec/exception.h"
#include "core/exec/host_hooks.h"
#include "core/exec/scheduler.h"
#include "core/time/cycles.h"
#include "core/time/interrupts.h"
#include "devices/cdrom/cdrom.h"
#include "devices/mdec/mdec.h"
#include "gpu/gpu_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <new>
#include <vector>

namespace {

// Counts presented frames, marks a capture due when the interval has passed, and does the capture
// or a queued load later, when the interrupt check polls. Settings live in s_set and outlast a
// run, while s holds one run: the snapshot ring, a parallel list of thumbnails and the browser.
// Ring and thumbnails are tied together by tick, the frame count at capture, so code that drops
// entries from one must drop them from the other. The browser only picks a tick and queues it;
// psx_rewind_poll performs the load. psx_rewind_configure must succeed before captures or the
// browser work.
constexpr uint32_t kThumbPixels = SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;
constexpr uint32_t kDefaultDepth = 50;
constexpr uint32_t kDefaultInterval = 15;
constexpr uint32_t kDefaultFmvInterval = 4;
constexpr uint32_t kMdecRecentUnits = 8;
constexpr uint32_t kSlideMs = 180;
constexpr uint32_t kRepeatFirstMs = 280;
constexpr uint32_t kRepeatNextMs = 70;
constexpr uint32_t kDepths[] = {50, 100, 150, 200};
constexpr uint32_t kIntervals[] = {1, 4, 8, 12, 15};

struct Thumb {
    uint32_t tick;
    uint32_t pixels[kThumbPixels];
};

// The _pref fields hold what the setters were given, with -1 for never set; the others are the
// effective values. They are separate because a preference may arrive before the environment has
// been read.
struct Settings {
    int enabled = -1; // -1 not yet resolved
    int enabled_pref = -1;
    uint32_t depth = kDefaultDepth;
    int depth_pref = -1;
    uint32_t interval = kDefaultInterval;
    int interval_pref = -1;
    uint32_t fmv_interval = kDefaultFmvInterval;
    bool title_blocked = false;
};

// Records 0 to count - 1 are live, and order maps them to storage; its remaining entries name free
// storage, so order stays a permutation of the thumbs indices. sel is below count whenever count
// is not 0. last_capture is 64-bit so that -1 cannot be mistaken for a tick. anim_dir is 1 while
// sliding in, -1 while sliding out and 0 at rest.
struct RunState {
    bool configured = false;
    uint32_t bios = 0, entry = 0;
    rbe_snap_ring *ring = nullptr;
    std::vector<Thumb> thumbs;   // storage, one per depth
    std::vector<uint32_t> order; // storage index of each record, oldest first
    uint32_t count = 0;
    uint32_t sel = 0;
    uint32_t frame = 0;
    int64_t last_capture = -1;
    bool capture_due = false;
    bool load_pending = false;
    uint32_t load_tick = 0;
    bool open = false;
    float slide = 0;
    int anim_dir = 0;
    uint32_t anim_t0 = 0;
    bool panel_valid = false;
    bool left_was = false, right_was = false, acc_was = false, can_was = false;
    int rep_dir = 0;
    uint32_t rep_next = 0;
    std::vector<uint32_t> panel;
};

Settings s_set;
RunState s;

// ---- Settings ----

uint32_t snap_to(uint32_t value, const uint32_t *steps, size_t n)
{
    uint32_t best = steps[0];
    for (size_t i = 1; i < n; ++i) {
        const uint32_t d_best = value > best ? value - best : best - value;
        const uint32_t d = value > steps[i] ? value - steps[i] : steps[i] - value;
        if (d < d_best)
            best = steps[i];
    }
    return best;
}

uint32_t snap_depth(uint32_t n)
{
    return snap_to(n, kDepths, std::size(kDepths));
}

uint32_t snap_interval(uint32_t n)
{
    return snap_to(n, kIntervals, std::size(kIntervals));
}

// A set, non-empty variable's leading integer; false when it has none.
bool env_number(const char *name, int64_t *out)
{
    const char *text = psx_env_text(name);
    return text && *text && psx_env_parse_int(text, out);
}

// 0 counts as low_zero, negative and above high become high.
uint32_t env_clamped(int64_t v, uint32_t zero_as, uint32_t low, uint32_t high)
{
    if (v < 0 || v > high)
        return high;
    if (v == 0)
        return zero_as;
    return std::max<uint32_t>(static_cast<uint32_t>(v), low);
}

// The environment wins over preferences, and preferences over defaults. For PSX_REWIND only the
// first character counts: '0' disables, anything else enables. Depth and interval are clamped
// first and snapped afterwards, so PSX_REWIND_DEPTH=0 becomes 4 and then 50, and
// PSX_REWIND_INTERVAL=60 becomes 15. The movie interval is clamped to 1..16 but not snapped.
void resolve_settings()
{
    const char *env = psx_env_text("PSX_REWIND");
    if (env && *env)
        s_set.enabled = env[0] != '0' ? 1 : 0;
    else
        s_set.enabled = s_set.enabled_pref > 0 ? 1 : 0;
    int64_t v = 0;
    uint32_t interval = s_set.interval_pref > 0 ? static_cast<uint32_t>(s_set.interval_pref) : kDefaultInterval;
    if (env_number("PSX_REWIND_INTERVAL", &v))
        interval = env_clamped(v, 1, 1, 60);
    s_set.interval = snap_interval(interval);
    s_set.fmv_interval = kDefaultFmvInterval;
    if (env_number("PSX_REWIND_FMV_INTERVAL", &v))
        s_set.fmv_interval = env_clamped(v, 1, 1, 16);
    uint32_t depth = s_set.depth_pref > 0 ? static_cast<uint32_t>(s_set.depth_pref) : kDefaultDepth;
    if (env_number("PSX_REWIND_DEPTH", &v))
        depth = env_clamped(v, 4, 4, 200);
    s_set.depth = snap_depth(depth);
}

// Resolves the settings on first use; the depth and interval getters call it for that effect
// alone.
bool rewind_wanted()
{
    if (s_set.enabled < 0)
        resolve_settings();
    return s_set.enabled > 0;
}

// Wanting rewind is not enough: enabling it after start-up leaves this false until
// psx_rewind_configure has built the ring.
bool ready()
{
    return rewind_wanted() && s.configured && s.ring;
}

void toast(const char *text, int ms)
{
    g_savestate_host.osd_push(text, ms);
}

// ---- Thumbnail records ----

Thumb &record(uint32_t i)
{
    return s.thumbs[s.order[i]];
}

// Returns the position in age order, not the storage index, or -1 when no record has that tick.
int find_record(uint32_t tick)
{
    for (uint32_t i = 0; i < s.count; ++i)
        if (record(i).tick == tick)
            return static_cast<int>(i);
    return -1;
}

// Overwrites the record of tick, or appends one (dropping the oldest when
// full) and selects it.
void note_thumb(uint32_t tick)
{
    const int found = find_record(tick);
    if (found >= 0) {
        savestate_files::fill_thumb(record(static_cast<uint32_t>(found)).pixels, 0);
        return;
    }
    // When full, the oldest storage index moves to the end and is reused, so no pixels are copied.
    // With order {0, 1, 2}, the rotation gives {1, 2, 0}, count drops to 2 and record(2) is
    // storage 0.
    if (s.count == s.order.size()) {
        std::rotate(s.order.begin(), s.order.begin() + 1, s.order.end());
        --s.count;
    }
    Thumb &t = record(s.count);
    t.tick = tick;
    savestate_files::fill_thumb(t.pixels, 0);
    s.sel = s.count++;
}

// Keeps, in order, only the records not newer than tick.
void keep_records_up_to(uint32_t tick)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < s.count; ++i)
        if (record(i).tick <= tick)
            std::swap(s.order[kept++], s.order[i]);
    s.count = kept;
    s.sel = kept ? kept - 1 : 0;
}

void free_run()
{
    rbe_snap_ring_destroy(s.ring);
    s.ring = nullptr;
    s.thumbs.clear();
    s.thumbs.shrink_to_fit();
    s.order.clear();
    s.order.shrink_to_fit();
}

// On failure the ring or part of the storage may already exist; the caller must then call
// free_run.
bool allocate(uint32_t depth)
{
    s.ring = rbe_snap_ring_create(depth);
    if (!s.ring)
        return false;
    try {
        s.thumbs.assign(depth, Thumb{});
        s.order.resize(depth);
        for (uint32_t i = 0; i < depth; ++i)
            s.order[i] = i;
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

// ---- The browser ----

void close_browser()
{
    s.open = false;
    s.anim_dir = -1;
    s.anim_t0 = 0;
}

// Needs at least one record. The tick is copied, so later changes to the selection do not affect
// the queued load.
void queue_selected_load()
{
    s.load_tick = record(s.sel).tick;
    s.load_pending = true;
    close_browser();
    savestate_files::refresh_poll_flag();
}

// Moves past either end stop there instead of wrapping. With no records last is -1, and the inner
// max keeps the clamp range valid, giving 0.
void select(int index)
{
    const int last = static_cast<int>(s.count) - 1;
    s.sel = static_cast<uint32_t>(std::clamp(index, 0, std::max(last, 0)));
    s.panel_valid = false;
}

// The signed difference survives the wrap of the millisecond clock: now = 5 and at = 0xFFFFFFF0
// differ by 21, so the time counts as reached.
bool reached(uint32_t now, uint32_t at)
{
    return static_cast<int32_t>(now - at) >= 0;
}

// ---- The safe point ----

bool movie_playing()
{
    return gpu_display_is_depth24() || mdec_recently_active(kMdecRecentUnits) || cdrom_xa_stream_active();
}

void perform_load(CPUState *cpu)
{
    // Cleared before any check, so a load that cannot be done is dropped rather than tried again
    // at each poll.
    s.load_pending = false;
    close_browser();
    savestate_files::refresh_poll_flag();
    if (!psx_hle_scheduler_enabled()) {
        std::fprintf(stderr, "velmorant: rewind load needs HLE scheduler\n");
        return;
    }
    uint64_t length = 0;
    const uint8_t *blob = rbe_snap_ring_peek(s.ring, s.load_tick, &length);
    if (!blob)
        return;
    uint8_t *rollback = nullptr;
    size_t rollback_len = 0;
    // A load can fail after it has begun to change the machine, so the present state is saved
    // first and put back on failure. This buffer is owned here and is freed on both paths below.
    if (!boot_state_save_buffer_raw(cpu, s.bios, s.entry, &rollback, &rollback_len))
        return;
    if (!boot_state_load_buffer_checked(blob, static_cast<size_t>(length), s.bios, s.entry, cpu, resume_pc_ok)) {
        boot_state_load_buffer_quiet(rollback, rollback_len, s.bios, s.entry, cpu);
        std::free(rollback);
        std::fprintf(stderr, "velmorant: rewind load of F%u failed — game state kept\n", s.load_tick);
        return;
    }
    std::free(rollback);
    // The abandoned future goes from the ring and the thumbnails alike. It comes after the load
    // because blob was obtained from this ring.
    rbe_snap_ring_drop_after(s.ring, s.load_tick);
    keep_records_up_to(s.load_tick);
    s.panel_valid = false;
    // Counting resumes from the loaded tick, so new ticks stay above the kept ones and the next
    // capture comes a full interval later. After loading tick 30 at interval 15, it is due at 45.
    s.frame = s.load_tick;
    s.last_capture = s.load_tick;
    s.capture_due = false;
    savestate_files::refresh_poll_flag();
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    cdrom_accelerate_after_savestate();
    g_savestate_host.on_loaded();
    toast("Rewind loaded", 1200);
    // Must stay last: the default continuation of a finished load does not return, so the
    // bookkeeping has to be complete by now.
    savestate_files::resume_guest(cpu->pc);
}

// Also stops the frame count in psx_rewind_note_frame, so time spent in the open browser does not
// bring a capture nearer.
bool capture_blocked()
{
    return s.open || g_psx_host.netplay_active() || s_set.title_blocked;
}

void perform_capture(CPUState *cpu, uint32_t hint)
{
    const uint32_t pc = rewind_resolve_resume_pc(cpu, hint);
    if (!psx_irq_resume_context_snapshot_safe_at(pc) || !resume_pc_ok(pc))
        return; // still due: the next check tries again
    // The snapshot needs the resolved resume PC, while the running CPU state must keep its own, so
    // a copy is changed.
    CPUState copy = *cpu;
    copy.pc = pc;
    if (!psx_capture_ring_save(s.ring, s.frame, &copy, s.bios, s.entry))
        return;
    // Reached only once the ring holds the snapshot, so a failed save adds no thumbnail and leaves
    // the capture due.
    note_thumb(s.frame);
    s.panel_valid = false;
    s.last_capture = s.frame;
    s.capture_due = false;
    savestate_files::refresh_poll_flag();
}

// ---- The strip image ----

constexpr uint32_t kGold = 0xFFFFD24Du;
constexpr uint32_t kLabel = 0xFFE2E5EBu;

const char *key_label(int binding, const char *fallback)
{
    const char *label = g_savestate_host.key_label(binding);
    return label && *label ? label : fallback;
}

// The selected record is drawn larger and centred: x = 260 with width 120 puts its middle at 320
// of 640. Neighbours are 106 apart, and those to the right shift by 24 more to clear the larger
// picture: the next one starts at 390, the previous one at 154. Records wholly outside the strip
// are skipped, which leaves at most three on each side.
void draw_strip_record(const overlay_draw::Canvas &c, uint32_t g)
{
    const bool selected = g == s.sel;
    const int offset = static_cast<int>(g) - static_cast<int>(s.sel);
    const int x = 260 + offset * 106 + (offset > 0 ? 24 : 0);
    const int border = selected ? 3 : 1;
    const int w = selected ? 120 : 96, h = selected ? 90 : 72, y = selected ? 20 : 28;
    if (x + w + border <= 0 || x - border >= REWIND_PANEL_W)
        return;
    overlay_draw::fill_rect(c, x - border, y - border, w + 2 * border, h + 2 * border,
                            selected ? kGold : 0xFF3A3A3Au);
    overlay_draw::blit_thumb(c, record(g).pixels, x, y, w, h);
}

// Expects s.panel to have its full size already; psx_rewind_overlay_image sees to that.
void draw_strip()
{
    const overlay_draw::Canvas c{s.panel.data(), REWIND_PANEL_W, REWIND_PANEL_H};
    std::fill(s.panel.begin(), s.panel.end(), 0xE0101218u);
    overlay_draw::draw_text(c, 12, 8, 1, kGold, "REWIND");
    char text[96];
    if (s.count) {
        std::snprintf(text, sizeof text, "%u / %u   F%u", s.sel + 1, s.count, record(s.sel).tick);
        overlay_draw::draw_text(c, 120, 8, 1, 0xFFE8E8E8u, text);
    } else {
        overlay_draw::draw_text(c, 120, 8, 1, 0xFF888888u, "NO SNAPSHOTS YET");
    }
    constexpr int kRow = 159;
    overlay_draw::draw_psx_button(c, 12, kRow, 'd');
    overlay_draw::draw_text(c, 36, kRow, 1, kLabel, "SEEK");
    overlay_draw::draw_psx_button(c, 116, kRow, 'x');
    overlay_draw::draw_text(c, 140, kRow, 1, kLabel, "LOAD");
    overlay_draw::draw_psx_button(c, 216, kRow, 'o');
    overlay_draw::draw_text(c, 240, kRow, 1, kLabel, "CLOSE");
    std::snprintf(text, sizeof text, "%s MENU", key_label(5, "F8"));
    overlay_draw::draw_text(c, 512, kRow, 1, 0xFFAAAAAAu, text);
    for (uint32_t g = 0; g < s.count; ++g)
        draw_strip_record(c, g);
    s.panel_valid = true;
}

} // namespace

extern "C" {

// ---- Settings ----

void psx_rewind_set_enabled(int on)
{
    s_set.enabled_pref = on;
    const char *env = psx_env_text("PSX_REWIND");
    if (s_set.enabled >= 0 && !(env && *env))
        s_set.enabled = on > 0 ? 1 : 0;
}

// An existing ring keeps its size; the new depth is used by the next psx_rewind_configure. Zero or
// less means the default.
void psx_rewind_set_depth(int n)
{
    s_set.depth_pref = n;
    if (s_set.enabled >= 0)
        s_set.depth = snap_depth(n > 0 ? static_cast<uint32_t>(n) : kDefaultDepth);
}

// Takes effect from the next counted frame, since the interval is read there each time.
void psx_rewind_set_interval(int n)
{
    s_set.interval_pref = n;
    if (s_set.enabled >= 0)
        s_set.interval = snap_interval(n > 0 ? static_cast<uint32_t>(n) : kDefaultInterval);
}

uint32_t psx_rewind_depth(void)
{
    rewind_wanted();
    return s_set.depth;
}

uint32_t psx_rewind_interval(void)
{
    rewind_wanted();
    return s_set.interval;
}

uint32_t psx_rewind_fmv_interval(void)
{
    rewind_wanted();
    return s_set.fmv_interval;
}

// Clears the title block too, as it is part of the settings; the current run is left alone.
void psx_rewind_forget_settings(void)
{
    s_set = Settings{};
}

// ---- Lifecycle ----

int psx_rewind_configure(uint32_t bios, uint32_t entry)
{
    if (!rewind_wanted())
        return 0;
    // Drops any earlier run first, so configuring twice does not leak a ring and starts with no
    // history.
    psx_rewind_shutdown();
    s.bios = bios;
    s.entry = entry;
    if (!allocate(s_set.depth)) {
        free_run();
        // Turning the setting off makes later queries and toggles report rewind as off.
        s_set.enabled = 0;
        std::fprintf(stderr, "velmorant: rewind alloc failed — disabled\n");
        return 0;
    }
    s.configured = true;
    std::fprintf(stderr, "velmorant: rewind on (interval=%u fmv=%u depth=%u ~%.1fs) — F8 / View / L3\n",
                 s_set.interval, s_set.fmv_interval, s_set.depth, s_set.depth * s_set.interval / 60.0);
    return 1;
}

void psx_rewind_shutdown(void)
{
    // The ring is a raw pointer, so it has to be destroyed before the state holding it is
    // overwritten.
    free_run();
    s = RunState{};
    savestate_files::refresh_poll_flag();
}

int psx_rewind_discard_history(void)
{
    if (!s.configured)
        return 0;
    const int had = static_cast<int>(rbe_snap_ring_count(s.ring));
    rbe_snap_ring_clear(s.ring);
    s.count = 0;
    s.sel = 0;
    // A queued load names a snapshot that has just been removed.
    s.load_pending = false;
    // With -1 the next counted frame is due at once, without waiting for an interval. The frame
    // count itself runs on.
    s.last_capture = -1;
    s.capture_due = false;
    s.panel_valid = false;
    savestate_files::refresh_poll_flag();
    return had;
}

// ---- Queries ----

int psx_rewind_enabled(void)
{
    return ready() ? 1 : 0;
}

int psx_rewind_is_open(void)
{
    return s.open ? 1 : 0;
}

int psx_rewind_snap_count(void)
{
    return static_cast<int>(s.count);
}

float psx_rewind_slide(void)
{
    return s.slide;
}

int psx_rewind_title_blocked(void)
{
    return s_set.title_blocked ? 1 : 0;
}

// Remains true after closing until the slide-out has finished, so that the strip can be seen
// leaving.
int psx_rewind_needs_present(void)
{
    return s.anim_dir != 0 || s.slide > 0.01f || s.open ? 1 : 0;
}

// The return value is the full record count and can exceed both max and the number of ticks
// written. Either pointer may be null.
int psx_rewind_records(uint32_t *ticks, int max, int *selected)
{
    for (uint32_t i = 0; ticks && i < s.count && static_cast<int>(i) < max; ++i)
        ticks[i] = record(i).tick;
    if (selected)
        *selected = static_cast<int>(s.sel);
    return static_cast<int>(s.count);
}

// ---- Frames and the safe point ----

void psx_rewind_note_frame(void)
{
    if (!ready() || capture_blocked())
        return;
    ++s.frame;
    // The smaller interval wins, so a movie never makes captures rarer: 15 and 4 give 4, while 1
    // and 4 stay at 1.
    const uint32_t interval = movie_playing() ? std::min(s_set.interval, s_set.fmv_interval) : s_set.interval;
    if (s.last_capture < 0 || s.frame - static_cast<uint32_t>(s.last_capture) >= interval) {
        s.capture_due = true;
        savestate_files::refresh_poll_flag();
    }
}

// A waiting load counts even while captures are blocked.
int psx_rewind_wants_poll(void)
{
    return ready() && (s.load_pending || (s.capture_due && !capture_blocked())) ? 1 : 0;
}

void psx_rewind_poll(CPUState *cpu, uint32_t hint)
{
    if (!ready() || !g_savestate_host.mod_snapshot_ready())
        return;
    // A load goes before a capture, and captures wait until it is done. If the present context is
    // not fit for a snapshot the request stays queued, because perform_load saves that context for
    // its rollback.
    if (s.load_pending) {
        if (cpu && psx_irq_resume_context_snapshot_safe_at(rewind_resolve_resume_pc(cpu, hint)))
            perform_load(cpu);
        return;
    }
    if (s.capture_due && cpu && !capture_blocked())
        perform_capture(cpu, hint);
}

// ---- The browser ----

int psx_rewind_toggle(void)
{
    if (!ready()) {
        toast("Rewind is off — enable it in Settings", 1800);
        return 0;
    }
    if (g_psx_host.netplay_active()) {
        toast("Rewind off during netplay", 1500);
        return 0;
    }
    if (s_set.title_blocked && !s.open) {
        toast("Rewind is off in this mode", 1500);
        return 0;
    }
    if (s.open) {
        close_browser();
        return 1;
    }
    s.open = true;
    s.anim_dir = 1;
    s.anim_t0 = 0;
    // Buttons already down at opening count as held, so the press that opened the strip cannot
    // also load or close; each must be released first.
    s.left_was = s.right_was = s.acc_was = s.can_was = true;
    s.rep_dir = 0;
    if (s.count)
        s.sel = s.count - 1;
    s.panel_valid = false;
    toast(s.count ? "Rewind" : "Rewind (no snaps yet)", 1200);
    return 1;
}

int psx_rewind_set_title_blocked(int blocked)
{
    s_set.title_blocked = blocked != 0;
    if (s_set.title_blocked) {
        s.capture_due = false;
        if (s.open)
            close_browser();
    }
    savestate_files::refresh_poll_flag();
    return 1;
}

void psx_rewind_move(int delta)
{
    if (s.open && delta != 0)
        select(static_cast<int>(s.sel) + delta);
}

int psx_rewind_accept(void)
{
    if (!s.open || s.count == 0)
        return 0;
    queue_selected_load();
    return 1;
}

int psx_rewind_cancel(void)
{
    if (!s.open)
        return 0;
    close_browser();
    return 1;
}

// Takes button levels and finds presses by comparing them with the previous call. Cancel beats
// accept, and accept beats movement; left wins when both directions are pressed at once. Accept
// with no records leaves the browser open.
void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now_ms)
{
    if (!s.open)
        return;
    const bool l = left != 0, r = right != 0, a = accept != 0, c = cancel != 0;
    const bool l_edge = l && !s.left_was, r_edge = r && !s.right_was;
    const bool a_edge = a && !s.acc_was, c_edge = c && !s.can_was;
    s.left_was = l;
    s.right_was = r;
    s.acc_was = a;
    s.can_was = c;
    if (c_edge) {
        close_browser();
    } else if (a_edge) {
        if (s.count)
            queue_selected_load();
    } else if (l_edge || r_edge) {
        s.rep_dir = l_edge ? -1 : 1;
        select(static_cast<int>(s.sel) + s.rep_dir);
        // A held direction moves at once, again after 280 ms and then every 70 ms at the soonest:
        // pressed at 1000, it repeats at 1280 and 1350 if called at those times.
        s.rep_next = now_ms + kRepeatFirstMs;
    } else if (!l && !r) {
        s.rep_dir = 0;
    } else if ((l ? -1 : 1) == s.rep_dir && reached(now_ms, s.rep_next)) {
        select(static_cast<int>(s.sel) + s.rep_dir);
        s.rep_next = now_ms + kRepeatNextMs;
    }
}

void psx_rewind_present_tick(uint32_t now_ms)
{
    if (s.anim_dir == 0)
        return;
    // Zero means the slide has not started; the first tick after opening or closing sets its start
    // time.
    if (s.anim_t0 == 0)
        s.anim_t0 = now_ms ? now_ms : 1;
    const float p = std::min(1.0f, static_cast<float>(now_ms - s.anim_t0) / kSlideMs);
    // The slide starts fast and slows down. Halfway, at 90 of 180 ms, rest is 0.25, so an opening
    // strip is at 0.75 and a closing one at 0.25.
    const float rest = (1 - p) * (1 - p);
    s.slide = s.anim_dir > 0 ? 1 - rest : rest;
    if (s.anim_dir > 0 && s.slide >= 0.999f) {
        s.slide = 1;
        s.anim_dir = 0;
    } else if (s.anim_dir < 0 && s.slide <= 0.001f) {
        s.slide = 0;
        s.anim_dir = 0;
    }
}

// The buffer is allocated when the strip first shows and redrawn only after panel_valid was
// cleared, so code that changes records or the selection must clear it. The returned pointer
// belongs to the run state: a later redraw changes its pixels and psx_rewind_shutdown frees it.
// Each output may be null.
int psx_rewind_overlay_image(const uint32_t **pixels, int *width, int *height)
{
    const bool shown = s.slide > 0.01f;
    if (shown && s.panel.empty())
        s.panel.resize(REWIND_PANEL_W * REWIND_PANEL_H);
    if (shown && !s.panel_valid)
        draw_strip();
    if (pixels)
        *pixels = shown ? s.panel.data() : nullptr;
    if (width)
        *width = shown ? REWIND_PANEL_W : 0;
    if (height)
        *height = shown ? REWIND_PANEL_H : 0;
    return shown ? 1 : 0;
}

uint32_t rewind_resolve_resume_pc(CPUState *cpu, uint32_t hint)
{
    return savestate_resolve_resume_pc(cpu, hint);
}

int resume_pc_ok(uint32_t pc)
{
    return savestate_resume_pc_ok(pc);
}
}
