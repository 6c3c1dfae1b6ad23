// Projection capture and replay (see projection.h). Records are keyed by a
// fold of the call site, the command and the input vertices; the key only
// finds candidates, which must still agree field by field. Matching keeps
// the previous record nearest in matrix; replay uses each current record
// at most once per pass, in the order the game re-runs its projections.
#include "projection.h"

#include "core/bus/psx_mod_memory.h"
#include "gte/gte.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

// The records of one key in order, and the first that may still be unused:
// a frame that repeats one projection many times is matched in one pass.
struct ProjectionKeyRecords {
    std::vector<uint32_t> records;
    // Moves only forward while records are being used up; replay_begin sets it back to 0, and
    // rebuilding the index starts each key afresh.
    uint32_t first_unused = 0;
};

// current and previous swap roles at each capture. index and used serve one of them at a time:
// previous while capture_end matches, current from then on, so replay reads positions in current.
struct PSXProjectionSession {
    PSXProjectionSession *next = nullptr;
    uint32_t capacity = 0;
    std::vector<PSXProjectionRecord> current, previous;
    std::unordered_map<uint64_t, ProjectionKeyRecords> index;
    std::vector<uint8_t> used;
    PSXProjectionStats stats{};
    uint8_t capturing = 0, replaying = 0, previous_valid = 0;
    double replay_fraction = 1.0;
};

namespace {

constexpr uint32_t kRtps = 0x01, kRtpt = 0x30;
constexpr double kReplayRotationLimit = 1.2;
constexpr uint32_t kMaxGap = 8;

struct ProjectionState {
    PSXProjectionSession *sessions = nullptr;
    PSXProjectionSession *active = nullptr;
};

ProjectionState s_projection;

void activate(PSXProjectionSession *s)
{
    // One session holds the hook at a time, so activating a second one displaces the first.
    s_projection.active = s;
    g_psx_projection_command = psx_projection_command;
}

void deactivate(PSXProjectionSession *s)
{
    // A session that has been displaced must not take the hook away from the one that displaced
    // it.
    if (s_projection.active != s)
        return;
    s_projection.active = nullptr;
    g_psx_projection_command = nullptr;
}

uint64_t fold(uint64_t h, uint32_t word)
{
    // Multiplying after each XOR makes the order of the words count, so swapped words usually give
    // another key.
    return (h ^ word) * 0x100000001b3ull;
}

bool is_rtpt(uint32_t command)
{
    return (command & 0x3Fu) == kRtpt;
}

PSXMotionMatrix registers_matrix(const CPUState *cpu)
{
    PSXMotionMatrix m{};
    std::memcpy(&m, cpu->gte_ctrl, sizeof m);
    m.padding = 0; // the upper half of RT33's register
    return m;
}

void set_registers(CPUState *cpu, const PSXMotionMatrix &m)
{
    std::memcpy(cpu->gte_ctrl, &m, sizeof m);
    // Control register 4 holds RT33 alone, sign-extended. The copy above leaves its upper half as
    // the padding: for -4096 the register must read 0xFFFFF000, not 0x0000F000.
    cpu->gte_ctrl[4] = static_cast<uint32_t>(static_cast<int32_t>(m.rotation[8]));
}

bool same_matrix(const PSXMotionMatrix &a, const PSXMotionMatrix &b)
{
    return std::equal(a.rotation, a.rotation + 9, b.rotation) &&
           std::equal(a.translation, a.translation + 3, b.translation);
}

bool same_input(const PSXProjectionRecord &a, const PSXProjectionRecord &b)
{
    return a.call_site == b.call_site && a.command == b.command && a.vxy0 == b.vxy0 && a.vz0 == b.vz0 &&
           a.vxy1 == b.vxy1 && a.vz1 == b.vz1 && a.vxy2 == b.vxy2 && a.vz2 == b.vz2;
}

// Builds the record for a command from the live registers. An RTPS leaves the fields of vertices 1
// and 2 at zero, so stale values in those registers cannot spoil a match. blendable also starts at
// 0 and stays so unless match_record sets it.
PSXProjectionRecord live_record(const CPUState *cpu, uint32_t command)
{
    PSXProjectionRecord r{};
    const uint32_t *d = cpu->gte_data;
    r.vxy0 = d[0];
    r.vz0 = static_cast<uint16_t>(d[1]);
    if (is_rtpt(command)) {
        r.vxy1 = d[2];
        r.vz1 = static_cast<uint16_t>(d[3]);
        r.vxy2 = d[4];
        r.vz2 = static_cast<uint16_t>(d[5]);
    }
    // Drops the segment bits of the return address: calls returning to 0x80010000 and 0xA0010000
    // count as one site.
    r.call_site = cpu->gpr[31] & 0x1FFFFFFFu;
    r.command = command;
    r.current = registers_matrix(cpu);
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint32_t w : {r.call_site, r.command, r.vxy0, uint32_t(r.vz0)})
        h = fold(h, w);
    if (is_rtpt(command))
        for (uint32_t w : {r.vxy1, uint32_t(r.vz1), r.vxy2, uint32_t(r.vz2)})
            h = fold(h, w);
    r.key = h;
    return r;
}

// Stores positions in ascending order, so the records of a key stay in capture order. The
// positions hold only until the indexed vector changes.
void index_records(PSXProjectionSession *s, const std::vector<PSXProjectionRecord> &records)
{
    s->index.clear();
    for (uint32_t i = 0; i < records.size(); ++i)
        s->index[records[i].key].records.push_back(i);
}

void reset_used(PSXProjectionSession *s, size_t n)
{
    std::fill(s->used.begin(), s->used.begin() + static_cast<std::ptrdiff_t>(std::min(n, s->used.size())), 0);
}

// A squared distance for ranking candidates. Rotation entries are scaled down by 16 first: an
// entry off by 32 adds 4, as much as a translation off by 2.
double matrix_distance(const PSXMotionMatrix &a, const PSXMotionMatrix &b)
{
    double d = 0;
    for (int k = 0; k < 9; ++k) {
        const double e = (double(a.rotation[k]) - b.rotation[k]) / 16.0;
        d += e * e;
    }
    for (int k = 0; k < 3; ++k) {
        const double e = double(a.translation[k]) - b.translation[k];
        d += e * e;
    }
    return d;
}

// The key's records from the first that may be unused on.
const uint32_t *unused_from(PSXProjectionSession *s, ProjectionKeyRecords &k)
{
    // Skips only the used run at the front. Records further on may be used too, since matching can
    // pick out of order, so callers still test each one.
    while (k.first_unused < k.records.size() && s->used[k.records[k.first_unused]])
        ++k.first_unused;
    return k.records.data() + k.first_unused;
}

// The unused previous record nearest to r among those of its key, or -1;
// an equal matrix cannot be beaten, and ties keep the earlier record.
int64_t nearest_previous(PSXProjectionSession *s, const PSXProjectionRecord &r)
{
    const auto it = s->index.find(r.key);
    if (it == s->index.end())
        return -1;
    int64_t best = -1;
    double best_distance = 0;
    const uint32_t *end = it->second.records.data() + it->second.records.size();
    for (const uint32_t *i = unused_from(s, it->second); i != end; ++i) {
        const PSXProjectionRecord &p = s->previous[*i];
        // Different inputs can fold to the same key, so the fields themselves decide.
        if (s->used[*i] || !same_input(p, r))
            continue;
        const double d = matrix_distance(p.current, r.current);
        if (best < 0 || d < best_distance) {
            best = *i;
            best_distance = d;
            if (d == 0)
                break;
        }
    }
    return best;
}

bool translation_within(const PSXMotionMatrix &a, const PSXMotionMatrix &b, double limit)
{
    // The limit is inclusive and applies to each axis on its own.
    for (int k = 0; k < 3; ++k)
        if (std::fabs(double(a.translation[k]) - b.translation[k]) > limit)
            return false;
    return true;
}

// Pairs a current record with a previous one and sorts it into unmatched, refused or matched. A
// refused pair still uses up its previous record, so a later repeat cannot claim it.
void match_record(PSXProjectionSession *s, PSXProjectionRecord &r, double allowed)
{
    const int64_t p = nearest_previous(s, r);
    if (p < 0) {
        ++s->stats.unmatched;
        return;
    }
    s->used[p] = 1;
    r.previous = s->previous[p].current;
    // A trial blend at the halfway point: the matrix is dropped and only the verdict is kept.
    // replay passes the same rotation limit and relies on blendable instead of testing the result
    // again.
    PSXMotionMatrix probe{};
    r.blendable = translation_within(r.previous, r.current, allowed) &&
                  psx_motion_blend_matrix(&r.previous, &r.current, 0.5, kReplayRotationLimit, &probe);
    if (!r.blendable) {
        ++s->stats.refused;
        return;
    }
    ++s->stats.matched;
    // Counts the matches that moved; replay leaves the others on their own registers.
    if (!same_matrix(r.previous, r.current))
        ++s->stats.changed;
}

int replay(PSXProjectionSession *s, CPUState *cpu, const PSXProjectionRecord &live)
{
    const auto it = s->index.find(live.key);
    if (it == s->index.end())
        return 0;
    const uint32_t *end = it->second.records.data() + it->second.records.size();
    for (const uint32_t *i = unused_from(s, it->second); i != end; ++i) {
        PSXProjectionRecord &r = s->current[*i];
        // The live matrix must equal the recorded one as well, so a projection set up differently
        // in the pass runs unblended.
        if (s->used[*i] || !same_input(r, live) || !same_matrix(r.current, live.current))
            continue;
        // Used up even when no blend follows, so three identical projections in a pass take three
        // records in order.
        s->used[*i] = 1;
        if (!r.blendable || same_matrix(r.previous, r.current))
            return 0;
        PSXMotionMatrix m{};
        psx_motion_blend_matrix(&r.previous, &r.current, s->replay_fraction, kReplayRotationLimit, &m);
        set_registers(cpu, m);
        ++s->stats.replay_hits;
        return 1;
    }
    return 0;
}

void capture(PSXProjectionSession *s, const PSXProjectionRecord &r)
{
    // A full session only counts the extra commands. Any overflow makes capture_end skip matching
    // for this frame and the next. Staying below the reserved capacity also keeps push_back from
    // reallocating.
    if (s->current.size() >= s->capacity) {
        ++s->stats.overflow;
        return;
    }
    s->current.push_back(r);
    ++s->stats.captured;
}

} // namespace

extern "C" {

PSXProjectionSession *psx_projection_create(uint32_t capacity)
{
    if (capacity == 0 || capacity > PSX_PROJECTION_MAX_RECORDS)
        return nullptr;
    auto *s = new (std::nothrow) PSXProjectionSession;
    if (!s)
        return nullptr;
    // Allocation failures end here as a null result; the session joins the list only once its
    // buffers exist.
    try {
        s->current.reserve(capacity);
        s->previous.reserve(capacity);
        s->used.assign(capacity, 0);
    } catch (const std::bad_alloc &) {
        delete s;
        return nullptr;
    }
    s->capacity = capacity;
    s->next = s_projection.sessions;
    s_projection.sessions = s;
    return s;
}

void psx_projection_destroy(PSXProjectionSession *session)
{
    if (!session)
        return;
    // Releases the hook before the memory goes, so no command can reach a deleted session.
    psx_projection_invalidate(session);
    // Walking the links rather than the nodes lets the head be removed like any other entry.
    for (PSXProjectionSession **p = &s_projection.sessions; *p; p = &(*p)->next)
        if (*p == session) {
            *p = session->next;
            break;
        }
    delete session;
}

void psx_projection_invalidate(PSXProjectionSession *session)
{
    if (!session)
        return;
    deactivate(session);
    session->current.clear();
    session->previous.clear();
    session->index.clear();
    reset_used(session, session->used.size());
    session->stats = PSXProjectionStats{};
    session->capturing = session->replaying = session->previous_valid = 0;
}

void psx_projection_reset_session(void)
{
    for (PSXProjectionSession *s = s_projection.sessions; s; s = s->next)
        psx_projection_invalidate(s);
    s_projection.active = nullptr;
    g_psx_projection_command = nullptr;
}

void psx_projection_capture_begin(PSXProjectionSession *session)
{
    if (!session || g_psx_render_pass_active)
        return;
    // Swapping reuses both reserved buffers. previous_valid is left alone, as it already describes
    // the frame that now becomes previous.
    std::swap(session->current, session->previous);
    session->current.clear();
    session->stats = PSXProjectionStats{};
    session->capturing = 1;
    session->replaying = 0;
    activate(session);
}

void psx_projection_capture_end(PSXProjectionSession *session, uint32_t gap, double limit)
{
    if (!session)
        return;
    PSXProjectionSession *s = session;
    s->capturing = 0;
    deactivate(s);
    s->stats.captured = static_cast<uint32_t>(s->current.size());
    s->index.clear();
    // A limit that is not a number allows no change at all.
    const double allowed = std::isnan(limit) ? 0.0 : limit * gap;
    // A limit of 50 over a gap of 2 allows 100 per axis. Gaps of 0 or above 8, a missing or
    // overflowed previous frame, or an overflow in this one leave all records unmatched and so
    // unblendable.
    if (gap < 1 || gap > kMaxGap || !s->previous_valid || s->stats.overflow) {
        s->stats.unmatched += s->stats.captured;
    } else {
        index_records(s, s->previous);
        reset_used(s, s->previous.size());
        for (PSXProjectionRecord &r : s->current)
            match_record(s, r, allowed);
    }
    // Set after the matching, which still needed the answer for the older frame.
    s->previous_valid = !s->stats.overflow && s->stats.captured > 0;
    // From here on the index refers to current, as replay expects.
    index_records(s, s->current);
}

void psx_projection_replay_begin(PSXProjectionSession *session, uint32_t fraction)
{
    if (!session || !g_psx_render_pass_active)
        return;
    session->replaying = 1;
    session->capturing = 0;
    // The flags last described previous. Clearing them and rewinding the cursors lets the same
    // captured frame be replayed in several passes.
    reset_used(session, session->current.size());
    for (auto &key : session->index)
        key.second.first_unused = 0;
    // 32,768 gives 0.5; larger values than 65,536 are held at 1.0.
    session->replay_fraction = std::min<uint32_t>(fraction, 65536) / 65536.0;
    session->stats.replay_hits = 0;
    activate(session);
}

void psx_projection_replay_end(PSXProjectionSession *session)
{
    if (!session)
        return;
    session->replaying = 0;
    deactivate(session);
}

void psx_projection_stats(const PSXProjectionSession *session, PSXProjectionStats *out)
{
    if (out)
        *out = session ? session->stats : PSXProjectionStats{};
}

int psx_projection_command(CPUState *cpu, uint32_t command)
{
    PSXProjectionSession *s = s_projection.active;
    const uint32_t funct = command & 0x3Fu;
    if (!s || !cpu || (funct != kRtps && funct != kRtpt))
        return 0;
    // The pass ended without replay_end, so the first projection afterwards closes the replay and
    // runs normally.
    if (s->replaying && !g_psx_render_pass_active) {
        s->replaying = 0;
        deactivate(s);
        return 0;
    }
    const PSXProjectionRecord live = live_record(cpu, command);
    // Projections issued inside a pass are not recorded, or a re-run would count as part of the
    // real frame.
    if (s->capturing && !g_psx_render_pass_active) {
        capture(s, live);
        return 0;
    }
    if (s->replaying && !s->index.empty())
        return replay(s, cpu, live);
    return 0;
}
}
