// Widescreen primitive tags (see ws_tags.h). Fixed-size open-addressed
// tables keyed by packet address: home slot (key >> 2) masked to the table,
// a short probe window with wrap-around, nothing swept; stale entries are
// overwritten by the insertion rule.
#include "ws_tags.h"
#include "widescreen.h"
#include "ws_internal.h"

#include "core/base/psx_fnv.h"
#include "core/bus/psx_memory.h"
#include "core/bus/psx_mod_memory.h"
#include "core/time/video_timing.h"
#include "gpu/gp0_decode.h"
#include "gpu/gpu_ports.h"
#include "gpu/ws_config.h"
#include "psx_cpu.h"

#include <cmath>
#include <cstring>

namespace {

// Both sizes must stay powers of two, because slots are found by masking with N - 1.
constexpr int kBig = 4096, kSmall = 256;
constexpr int kProbes = 8, kRoleProbes = 4;
constexpr uint32_t kFreshFrames = 2;  // honoured for the frame and the two after
constexpr uint32_t kReplaceAge = 3;   // a probed entry this old may be replaced
constexpr uint32_t kUnknownSource = 0xFFFFFFFFu;

// A key of 0 marks an empty entry, as there is no valid byte. Kind 0 entries are stored without a
// guard and are accepted on key and age alone; kind 1 entries must also match the command's words.
struct WsScreenTag {
    uint32_t key, frame;
    int32_t anchor, span, tile, kind; // kind 0 sprite tag, 1 screen tag
    WsPacketGuard guard;
    int32_t stretch_x0, stretch_x1, stretch_y, stretch_value;
};

// Occupied while valid is set, whatever the key says, since invalidation clears only that byte.
// extra holds the projection flag of HUD tags and is 0 in the other tables.
struct WsAnchorTag {
    uint32_t key, frame;
    int8_t side;
    uint8_t valid, extra, reserved[5];
    WsPacketGuard guard;
};

struct WsRadialTag {
    uint32_t key, frame;
    uint8_t reserved0, valid, reserved[6];
    WsPacketGuard guard;
    float factor;
    uint32_t reserved1;
};

// value is the repeat width, or 1 in the feedback table. It is not 0 in a stored tag, so the
// lookup can return 0 for "no tag".
struct WsRectTag {
    uint32_t key, frame;
    int32_t value;
    uint8_t valid, reserved[3];
    WsPacketGuard guard;
};

// Two callers share one entry: one sets the HUD side, the other the world flag. It has no guard,
// so only the key and the age are checked.
struct WsRole {
    uint32_t key, frame;
    int8_t hud_side;
    uint8_t world, reserved[2];
};

// Plain data without pointers, because it is saved, restored and cleared as one block of bytes.
// The used flags are inside the block so that they stay in step with the tables they describe.
struct WsTagTables {
    WsScreenTag tags[kBig];
    WsAnchorTag anchors[4][kBig]; // by WsAnchorTable
    WsRadialTag radial[kBig];
    WsRectTag repeat[kSmall], feedback[kSmall];
    WsRole roles[kBig];
    int32_t background_used;
    uint32_t background_frame;
    // Whether anything was stored since the tables were emptied: lookups
    // in tables that hold nothing probe nothing. Screen tags and roles only
    // age out; the others are dropped together.
    int32_t aged_used, guarded_used;
};

WsTagTables s_tags;

// Indices into g_ws.tags.
enum { STATS_HUD = 0, STATS_BACKGROUND = 1 };

uint32_t now()
{
    return static_cast<uint32_t>(s_frame_count);
}

// The unsigned difference survives a wrap of the frame counter. A tag of frame 10 counts in frames
// 10, 11 and 12 but not in 13, and one stamped later than `at` gives a huge difference and is
// refused.
bool fresh(uint32_t frame, uint32_t at)
{
    return at - frame <= kFreshFrames;
}

// The two plain overloads win over the template for the types that have no valid byte.
bool empty(const WsScreenTag &e) { return e.key == 0; }
bool empty(const WsRole &e) { return e.key == 0; }
template <class E> bool empty(const E &e) { return e.valid == 0; }

// The pointer only selects the overload and is not read.
int32_t &used_flag(const WsScreenTag *) { return s_tags.aged_used; }
int32_t &used_flag(const WsRole *) { return s_tags.aged_used; }
template <class E> int32_t &used_flag(const E *) { return s_tags.guarded_used; }

// The slot for `key`: the first probed slot that is empty or holds the key;
// else the furthest probed slot at least 3 frames old; else the home slot.
template <class E, int N> E &slot_for(E (&table)[N], int probes, uint32_t key)
{
    // Raised before a slot is handed out; with the flag down, find and find_fresh return at once
    // and would miss the new entry.
    used_flag(&table[0]) = 1;
    const uint32_t home = (key >> 2) & (N - 1);
    for (int i = 0; i < probes; ++i) {
        // The mask wraps the window round the table's end: in a table of 256, home 254 and i = 3
        // give slot 1.
        E &e = table[(home + i) & (N - 1)];
        if (empty(e) || e.key == key)
            return e;
    }
    // An entry three frames old is no longer fresh, so current lookups lose nothing by its
    // replacement. The home slot is left out because it is the fallback anyway; when the whole
    // window is fresh, its tag is lost.
    for (int i = probes - 1; i >= 1; --i) {
        E &e = table[(home + i) & (N - 1)];
        if (now() - e.frame >= kReplaceAge)
            return e;
    }
    return table[home];
}

// The first non-empty entry with the key in the probe window, else null.
template <class E, int N> E *find(E (&table)[N], int probes, uint32_t key)
{
    if (!used_flag(&table[0]))
        return nullptr;
    const uint32_t home = (key >> 2) & (N - 1);
    // An empty slot does not end the search. Age is not looked at here, so the caller can tell a
    // stale tag from a missing one.
    for (int i = 0; i < probes; ++i) {
        E &e = table[(home + i) & (N - 1)];
        if (!empty(e) && e.key == key)
            return &e;
    }
    return nullptr;
}

bool wide()
{
    return g_ws.mode == 2 && ws_aspect_wider();
}

// The upper bound keeps header + 4, where the command starts, from wrapping to address 0.
bool header_ok(uint32_t header)
{
    return (header & 3u) == 0 && header < 0xFFFFFFFCu;
}

// A readable packet: its key and command words.
struct Packet {
    uint32_t key;
    uint32_t words[12];
    int count;
    uint32_t opcode;
};

// A key of 0 is refused because it marks empty screen-tag and role slots and means "no key" to the
// lookups.
bool read_packet(uint32_t header, Packet *p)
{
    if (!header_ok(header) || !ws_hud_command_words(header + 4, p->words, &p->count))
        return false;
    p->key = psx_gpu_packet_key(header);
    p->opcode = p->words[0] >> 24;
    return p->key != 0;
}

// The address must have passed readable_range first, as the RAM path does no bounds check of its
// own. Mod memory is tried before RAM, and a missing view reads as 0.
uint32_t guest_word(uint32_t address)
{
    uint32_t w = 0;
    if (psx_mod_gpu_dma_memory_contains(address, 4)) {
        const uint8_t *view = psx_mod_gpu_dma_read_view(address, 4);
        if (view)
            std::memcpy(&w, view, 4);
        return w;
    }
    const uint8_t *ram = memory_get_ram_ptr();
    std::memcpy(&w, ram + (address & kWsPhysicalMask), 4);
    return w;
}

bool in_ram(uint32_t address, uint32_t bytes)
{
    // Held in 64 bits so that adding the length near the top of the address range cannot wrap and
    // pass the test.
    const uint64_t phys = address & kWsPhysicalMask;
    return memory_get_ram_ptr() && phys + bytes <= memory_get_ram_bytes();
}

bool readable_range(uint32_t address, uint32_t bytes)
{
    return in_ram(address, bytes) || psx_mod_gpu_dma_memory_contains(address, bytes);
}

// A rejected call raises only its own counter and leaves last_tag_frame at the last stored tag.
void count_call(int table, bool stored)
{
    GpuWsTagStats &s = g_ws.tags[table];
    if (!stored) {
        ++s.tag_rejected;
        return;
    }
    ++s.tag_calls;
    s.last_tag_frame = now();
}

// The slot may still hold another key's tag, so it is emptied before it is filled. Any side is
// reduced to its sign: 5 is stored as 1.
WsAnchorTag *store_anchor(WsAnchorTable table, const Packet &p, int side, int extra)
{
    WsAnchorTag &e = slot_for(s_tags.anchors[table], kProbes, p.key);
    e = WsAnchorTag{};
    e.key = p.key;
    e.frame = now();
    e.side = static_cast<int8_t>(side > 0 ? 1 : side < 0 ? -1 : 0);
    e.valid = 1;
    e.extra = static_cast<uint8_t>(extra);
    e.guard = ws_packet_guard(p.words, p.count);
    return &e;
}

// Stores nothing in mode 0. `out` gives the caller the table entry itself, so that further fields
// can be added after the common ones.
int store_screen_tag(uint32_t header, int anchor, int span, int tile, WsScreenTag **out = nullptr)
{
    Packet p{};
    if (g_ws.mode == 0 || !read_packet(header, &p))
        return 0;
    WsScreenTag &e = slot_for(s_tags.tags, kProbes, p.key);
    e = WsScreenTag{};
    e.key = p.key;
    e.frame = now();
    e.anchor = anchor;
    e.span = span;
    e.tile = tile;
    e.kind = 1;
    e.guard = ws_packet_guard(p.words, p.count);
    if (out)
        *out = &e;
    return 1;
}

// HUD tags are taken in wide mode and also whenever the squash ratio is not one, unlike the tags
// that go through wide_packet. Refused calls are counted too.
int store_hud_prim(uint32_t header, int side, int projected)
{
    Packet p{};
    const bool ok = (wide() || g_ws.xnum != g_ws.xden) && read_packet(header, &p);
    if (ok)
        store_anchor(WS_ANCHOR_HUD, p, side, projected);
    count_call(STATS_HUD, ok);
    return ok;
}

template <int N> int store_rect(WsRectTag (&table)[N], const Packet &p, int value)
{
    WsRectTag &e = slot_for(table, kProbes, p.key);
    e = WsRectTag{};
    e.key = p.key;
    e.frame = now();
    e.value = value;
    e.valid = 1;
    e.guard = ws_packet_guard(p.words, p.count);
    return 1;
}

bool wide_packet(uint32_t header, Packet *p)
{
    return wide() && read_packet(header, p);
}

// The opaque variable-size textured rectangles, whose fourth word holds the width and height.
bool textured_rect(uint32_t opcode)
{
    return opcode == 0x64 || opcode == 0x65;
}

// Bit 1 of a polygon opcode selects semi-transparency, so 0x28 passes and 0x2A does not.
bool opaque_polygon(uint32_t opcode)
{
    return opcode >= 0x20 && opcode <= 0x3F && !(opcode & 2u);
}

// One colour word and four vertices, opaque or semi-transparent.
bool flat_quad(const Packet &p)
{
    return p.count == 5 && (p.opcode == 0x28 || p.opcode == 0x2A);
}

// Four colours and four vertices, hence eight words.
bool shaded_quad(const Packet &p)
{
    return p.count == 8 && (p.opcode == 0x38 || p.opcode == 0x3A);
}

constexpr int kRoleKeep = 2; // a HUD side that leaves the stored one

// Sets the HUD side (-1, 0, 1) or the world flag (0, 1) of the key's role;
// the other byte is kept only when the slot already held this key in this
// frame (kRoleKeep and -1 name the byte left alone).
int set_role(uint32_t header, int side, int world)
{
    const uint32_t key = psx_gpu_packet_key(header);
    if (key == 0)
        return 0;
    WsRole &e = slot_for(s_tags.roles, kRoleProbes, key);
    // A side and a world flag set in the same frame end up together in one entry. A slot from an
    // earlier frame or of another key is cleared first, so no old byte is mixed with the new one.
    if (e.key != key || e.frame != now())
        e = WsRole{};
    e.key = key;
    e.frame = now();
    if (side != kRoleKeep)
        e.hud_side = static_cast<int8_t>(side);
    if (world >= 0)
        e.world = static_cast<uint8_t>(world);
    return 1;
}

// The key of the current command's header and its first word.
bool current_source(uint32_t *source)
{
    // `source` receives the address of the command's first word, not a key; callers go back 4
    // bytes to reach the header.
    gp0_current_command(nullptr, source);
    return *source != kUnknownSource;
}

// Compares the words now being drawn with those seen when the tag was stored, so a tag does not
// apply once its packet memory holds another command.
bool matches_current(const WsPacketGuard &g)
{
    int n = 0;
    const uint32_t *words = gp0_current_command(&n, nullptr);
    const WsPacketGuard c = ws_packet_guard(words, n);
    return g.count == c.count && g.hash == c.hash;
}

// Kind 0 counts under either key. Kind 1 counts only when searched by header, in mode 1 and with a
// matching guard.
bool screen_tag_counts(const WsScreenTag &e, bool header_search)
{
    if (e.kind == 0)
        return true;
    if (!header_search || g_ws.mode != 1)
        return false;
    return matches_current(e.guard);
}

// The first fresh entry with the key in the probe window that `accept`
// takes, else null.
template <class E, int N, class F> const E *find_fresh(E (&table)[N], int probes, uint32_t key, F accept)
{
    if (key == 0 || !used_flag(&table[0]))
        return nullptr;
    const uint32_t home = (key >> 2) & (N - 1);
    for (int i = 0; i < probes; ++i) {
        const E &e = table[(home + i) & (N - 1)];
        // Stale or refused entries do not stop the probing, so a later entry with the same key can
        // still be taken.
        if (!empty(e) && e.key == key && fresh(e.frame, now()) && accept(e))
            return &e;
    }
    return nullptr;
}

// Tags are stored under the header's key, and the header is the word before the command. Gives 0
// for an unknown source, which find_fresh turns into a miss.
uint32_t header_key()
{
    uint32_t s = 0;
    return current_source(&s) ? psx_gpu_packet_key(s - 4) : 0;
}

const WsScreenTag *tag_by(uint32_t key, bool header_search)
{
    return find_fresh(s_tags.tags, kProbes, key,
                      [&](const WsScreenTag &e) { return screen_tag_counts(e, header_search); });
}

bool tagged_by(uint32_t key, bool header_search)
{
    return tag_by(key, header_search) != nullptr;
}

} // namespace

// The size that the buffers given to ws_tags_save and ws_tags_restore must have.
size_t ws_tags_bytes(void)
{
    return sizeof s_tags;
}

void ws_tags_save(void *out)
{
    std::memcpy(out, &s_tags, sizeof s_tags);
}

void ws_tags_restore(const void *in)
{
    std::memcpy(&s_tags, in, sizeof s_tags);
}

// Empties everything, including the screen tags and roles that ws_tags_invalidate leaves to age
// out.
void ws_tags_clear_all(void)
{
    std::memset(&s_tags, 0, sizeof s_tags);
}

extern "C" {

// An FNV-1a hash over the words, taken lowest byte first so that the host's byte order does not
// matter, with the count mixed in at the end. A negative count is treated as 0 and then no word is
// read.
WsPacketGuard ws_packet_guard(const uint32_t *words, int count)
{
    WsPacketGuard g{};
    g.count = count > 0 ? static_cast<uint32_t>(count) : 0;
    uint64_t h = PSX_FNV64_START;
    for (uint32_t i = 0; i < g.count; ++i) {
        const uint8_t b[4] = {static_cast<uint8_t>(words[i]), static_cast<uint8_t>(words[i] >> 8),
                              static_cast<uint8_t>(words[i] >> 16), static_cast<uint8_t>(words[i] >> 24)};
        h = psx_fnv1a64(h, b, 4);
    }
    g.hash = (g.count ^ h) * PSX_FNV64_PRIME;
    return g;
}

int ws_hud_command_words(uint32_t address, uint32_t words[12], int *count)
{
    // The first word has to be readable before its opcode can tell how long the command is; the
    // whole length is checked afterwards.
    if ((address & 3u) || !words || !count || !readable_range(address, 4))
        return 0;
    const uint32_t first = guest_word(address);
    const uint32_t opcode = first >> 24;
    const int n = gp0_command_word_count(opcode);
    // Only drawing commands from polygons to rectangles pass, and at most the 12 words that fit
    // the buffer. words and count are written only after this test.
    if (opcode < 0x20 || opcode > 0x7F || n <= 0 || n > 12 || !readable_range(address, 4u * n))
        return 0;
    for (int i = 0; i < n; ++i)
        words[i] = guest_word(address + 4u * i);
    *count = n;
    return 1;
}

int gpu_ws_tag_screen_prim(uint32_t header, int anchor)
{
    return store_screen_tag(header, anchor, 0, 0);
}

int gpu_ws_tag_tiled_strip(uint32_t header, int anchor, int total, int tile)
{
    // The strip must hold at least one tile: a total of 64 with a tile of 64 passes, a total of 63
    // does not.
    if (tile < 1 || tile > 256 || total < tile || total > 4096)
        return 0;
    return store_screen_tag(header, anchor, total, tile);
}

int gpu_ws_tag_stretched_prim(uint32_t header, int x0, int x1, int y, int value)
{
    WsScreenTag *e = nullptr;
    // An empty range is refused before the store, so it does not overwrite a tag already there. y
    // also goes into the common anchor field, where the plain anchor lookup finds it.
    if (x0 >= x1 || !store_screen_tag(header, y, 0, 0, &e))
        return 0;
    e->stretch_x0 = x0;
    e->stretch_x1 = x1;
    e->stretch_y = y;
    e->stretch_value = value;
    return 1;
}

int gpu_ws_tag_hud_prim(uint32_t header, int side)
{
    return store_hud_prim(header, side, 0);
}

int gpu_ws_tag_hud_prim_projected(uint32_t header, int side)
{
    return store_hud_prim(header, side, 1);
}

int gpu_ws_tag_background_prim(uint32_t header)
{
    Packet p{};
    const bool ok = wide_packet(header, &p) && (opaque_polygon(p.opcode) || textured_rect(p.opcode));
    // Besides the tag itself, the last frame with a background tag is kept, so
    // ws_background_tags_frame can answer without a search.
    if (ok) {
        store_anchor(WS_ANCHOR_BACKGROUND, p, 0, 0);
        s_tags.background_used = 1;
        s_tags.background_frame = now();
    }
    count_call(STATS_BACKGROUND, ok);
    return ok;
}

int gpu_ws_tag_black_reveal_rect(uint32_t header)
{
    Packet p{};
    if (!wide_packet(header, &p) || !textured_rect(p.opcode))
        return 0;
    store_anchor(WS_ANCHOR_REVEAL, p, 0, 0);
    return 1;
}

int gpu_ws_tag_repeat_rect(uint32_t header, int width)
{
    Packet p{};
    if (width < 1 || width > 4096 || !wide_packet(header, &p) || !textured_rect(p.opcode))
        return 0;
    // The texture's u start is the low byte of the third word; the fourth word holds the width
    // below and the height above.
    const int u = static_cast<int>(p.words[2] & 0xFFu);
    const int w = static_cast<int>(p.words[3] & 0xFFFFu), h = static_cast<int>(p.words[3] >> 16);
    // u + width must stay inside the 256 texels that u can address: u = 192 allows a width of 64
    // but not 65.
    if (w < 1 || w > 256 || h < 1 || h > 511 || u + width > 256)
        return 0;
    return store_rect(s_tags.repeat, p, width);
}

// Takes the semi-transparent opcodes 0x66 and 0x67 as well, which textured_rect leaves out.
int gpu_ws_tag_feedback_rect(uint32_t header)
{
    Packet p{};
    if (!wide_packet(header, &p) || p.opcode < 0x64 || p.opcode > 0x67)
        return 0;
    return store_rect(s_tags.feedback, p, 1);
}

int gpu_ws_tag_screen_mask_quad(uint32_t header)
{
    Packet p{};
    if (!wide_packet(header, &p) || !flat_quad(p))
        return 0;
    store_anchor(WS_ANCHOR_MASK, p, 0, 0);
    return 1;
}

int gpu_ws_tag_radial_screen_mask_quad(uint32_t header, float factor)
{
    Packet p{};
    // NaN would slip through both range comparisons, as they are false for it, so the finite test
    // is needed as well.
    if (!std::isfinite(factor) || factor < 1.0f || factor > 64.0f || !wide_packet(header, &p) ||
        !(flat_quad(p) || shaded_quad(p)))
        return 0;
    WsRadialTag &e = slot_for(s_tags.radial, kProbes, p.key);
    e = WsRadialTag{};
    e.key = p.key;
    e.frame = now();
    e.valid = 1;
    e.guard = ws_packet_guard(p.words, p.count);
    e.factor = factor;
    return 1;
}

// Passing -1 as the world value leaves a flag set earlier in this frame as it is.
int gpu_ws_tag_hud_primitive(uint32_t header, int side)
{
    return set_role(header, side > 0 ? 1 : side < 0 ? -1 : 0, -1);
}

int gpu_ws_tag_world_primitive(uint32_t header, int world)
{
    return set_role(header, kRoleKeep, world != 0);
}

int psx_ws_prim_is_tagged(void)
{
    uint32_t s = 0;
    if (g_ws.mode == 0 || !current_source(&s))
        return 0;
    WsCommandMemo &m = g_ws.cmd;
    // A memo value of 0 or 1 is a finished answer; a negative one means the tables have not been
    // searched for this command.
    if (m.active && m.tagged >= 0)
        return m.tagged;
    // Tags are looked for under the header's key first, then under the command's own address,
    // where only kind 0 entries count.
    const int tagged = tagged_by(psx_gpu_packet_key(s - 4), true) || tagged_by(psx_gpu_packet_key(s), false);
    if (m.active)
        m.tagged = tagged;
    return tagged;
}

// Returns 1 for a hit, 0 for no entry, -1 for one too old at frame `at` and -2 when the packet's
// words have changed. side and extra are written only on a hit.
int ws_hud_anchor_lookup_result_ex(int table, uint32_t key, int count, uint32_t at, int *side, int *extra)
{
    if (table < WS_ANCHOR_HUD || table > WS_ANCHOR_MASK || key == 0)
        return 0;
    const WsAnchorTag *e = find(s_tags.anchors[table], kProbes, key);
    if (!e)
        return 0;
    if (!fresh(e->frame, at))
        return -1;
    // The count is compared first, so the hash is worked out only when it could match.
    if (count < 0 || e->guard.count != static_cast<uint32_t>(count))
        return -2;
    if (e->guard.hash != ws_packet_guard(gp0_current_command(nullptr, nullptr), count).hash)
        return -2;
    if (side)
        *side = e->side;
    if (extra)
        *extra = e->extra;
    return 1;
}

// Turns the four results into statistics and a plain yes or no. A missing tag is not counted, nor
// is a command whose source is unknown, misaligned or outside readable memory.
int ws_anchor_lookup_counted(int table, GpuWsTagStats *st, int *side, int *extra)
{
    int words = 0;
    uint32_t s = kUnknownSource;
    gp0_current_command(&words, &s);
    if (s == kUnknownSource || (s & 3u) || words < 1 || words > 12)
        return 0;
    const uint32_t phys = s & kWsPhysicalMask;
    if (phys + 4 > memory_get_ram_bytes() && !psx_mod_gpu_dma_memory_contains(s, 4))
        return 0;
    // Anchor tags key on the packet's header, the word before the command.
    switch (ws_hud_anchor_lookup_result_ex(table, psx_gpu_packet_key(s - 4), words, now(), side, extra)) {
    case -2:
        ++st->guard_mismatch;
        return 0;
    case -1:
        ++st->stale;
        return 0;
    case 1:
        ++st->hit;
        st->last_hit_frame = now();
        return 1;
    default:
        return 0;
    }
}

// The frame is written even when no background tag was stored, so it means something only if the
// result is not 0.
int ws_background_tags_frame(uint32_t *frame)
{
    *frame = s_tags.background_frame;
    return s_tags.background_used;
}

int ws_tagged_world_primitive(void)
{
    const WsRole *e = find_fresh(s_tags.roles, kRoleProbes, header_key(), [](const WsRole &) { return true; });
    return e ? e->world : 0;
}

// Returns 0 both for a centred role and for no role at all; the two cannot be told apart here.
int ws_role_hud_side(void)
{
    const WsRole *e = find_fresh(s_tags.roles, kRoleProbes, header_key(), [](const WsRole &) { return true; });
    return e ? e->hud_side : 0;
}

// Reports only kind 1 tags whose guard fits the current command; the kind 0 tags of
// psx_ws_sprite_tag are passed over.
int ws_screen_tag(WsScreenTagInfo *out)
{
    if (g_ws.mode != 1 || g_ws.xnum == g_ws.xden || gpu_ws_present_native_43())
        return 0;
    const WsScreenTag *e = find_fresh(s_tags.tags, kProbes, header_key(),
                                      [](const WsScreenTag &t) { return t.kind != 0 && matches_current(t.guard); });
    if (!e)
        return 0;
    if (out)
        *out = WsScreenTagInfo{e->anchor, e->span, e->tile, e->stretch_x0, e->stretch_x1, e->stretch_y,
                               e->stretch_value};
    return 1;
}

int ws_tag_anchor_lookup(int *anchor)
{
    uint32_t s = 0;
    if (!current_source(&s))
        return 0;
    // Searches in the same order as psx_ws_prim_is_tagged, so the two agree on whether a tag
    // exists. The anchor is left alone on a miss.
    const WsScreenTag *e = tag_by(psx_gpu_packet_key(s - 4), true);
    if (!e)
        e = tag_by(psx_gpu_packet_key(s), false);
    if (e && anchor)
        *anchor = e->anchor;
    return e != nullptr;
}

// The words are compared after the search, so the first fresh entry with the key decides alone.
int ws_radial_mask_lookup(float *scale)
{
    const WsRadialTag *e = find_fresh(s_tags.radial, kProbes, header_key(), [](const WsRadialTag &) { return true; });
    if (!e || !matches_current(e->guard))
        return 0;
    if (scale)
        *scale = e->factor;
    return 1;
}

// Age is measured against the caller's frame instead of the current one, and `address` is turned
// into a key as given, without the step back to the header. Returns the stored value, or 0.
int ws_repeat_rect_tag_lookup(int table, uint32_t address, int words, uint32_t frame)
{
    WsRectTag(&t)[kSmall] = table == WS_RECT_FEEDBACK ? s_tags.feedback : s_tags.repeat;
    const WsRectTag *e = find(t, kProbes, psx_gpu_packet_key(address));
    if (!e || !fresh(e->frame, frame) || e->guard.count != static_cast<uint32_t>(words < 0 ? 0 : words))
        return 0;
    const WsPacketGuard g = ws_packet_guard(gp0_current_command(nullptr, nullptr), words);
    return g.hash == e->guard.hash ? e->value : 0;
}

void psx_ws_sprite_tag(CPUState *cpu)
{
    // Register 4 is the first argument of the guest call, here the packet's address.
    const uint32_t key = cpu ? psx_gpu_packet_key(cpu->gpr[4]) : 0;
    if (g_ws.mode == 0 || g_ws.anchor_addr == 0 || key == 0)
        return;
    WsScreenTag &e = slot_for(s_tags.tags, kProbes, key);
    // Clearing the entry also sets kind 0 and leaves the guard empty, which is why such tags are
    // accepted without a comparison.
    e = WsScreenTag{};
    e.key = key;
    e.frame = now();
    // The low half of the guest word is read as signed: 0xFFF0 becomes -16.
    e.anchor = static_cast<int16_t>(cpu->read32(g_ws.anchor_addr) & 0xFFFFu);
    ws_scene_note_tag(now());
}

uint32_t gpu_ws_linked_list_rank(void)
{
    return g_ws.ot_rank;
}

void gpu_ws_begin_linked_list(void)
{
    // The same value that ends a list, so a rank does not carry over from one walk to the next.
    g_ws.ot_rank = 0xFFFF;
}

void gpu_ws_end_linked_list(void)
{
    g_ws.ot_rank = 0xFFFF;
}

// An empty node is an ordering-table entry: the walk reached the next depth.
void gpu_set_gp0_linked_list_node(uint32_t, uint32_t word_count)
{
    if (word_count == 0)
        ++g_ws.ot_rank;
}

void gpu_ws_restore_linked_list_rank(uint32_t rank)
{
    g_ws.ot_rank = static_cast<uint16_t>(rank);
}

// Every store into the dropped tables goes through slot_for, which raises
// guarded_used: with it down they hold nothing valid, and their pages, most
// never written, are left untouched.
void ws_tags_invalidate(void)
{
    // Cleared before the early return, because it is not covered by guarded_used.
    s_tags.background_used = 0;
    if (!s_tags.guarded_used)
        return;
    // Clearing valid is enough: empty() looks at nothing else in these tables, and slot_for then
    // hands the entries out again.
    for (auto &t : s_tags.anchors)
        for (WsAnchorTag &e : t)
            e.valid = 0;
    for (WsRadialTag &e : s_tags.radial)
        e.valid = 0;
    for (WsRectTag &e : s_tags.repeat)
        e.valid = 0;
    for (WsRectTag &e : s_tags.feedback)
        e.valid = 0;
    // Lowered only after all four kinds of guarded table are emptied, so later lookups skip them
    // until the next store.
    s_tags.guarded_used = 0;
}
}
