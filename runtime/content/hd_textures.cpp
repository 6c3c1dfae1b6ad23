// Texture-replacement session: opening, reopening and closing a pack root,
// the switches and diagnostics, VRAM upload and copy tracking fanned out to
// both packs, and the residency blob of the save states.
#include "hd_textures_internal.h"

#include "core/base/hook_table.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>

// generation goes up whenever a session is installed or shut down, even when a shutdown finds no
// session open. The VRAM pointer and the dump-suppression flag live here rather than in the
// session, so they outlast a reopen.
HdTexturesState g_hdt;

namespace {

namespace fs = std::filesystem;

// One budget is shared by both packs. The summary line in preload prints the 512 as its own
// literal, so the two must change together.
constexpr uint64_t kPreloadCap = 536870912; // 512 MiB for both packs
constexpr uint32_t kPreloadThreads = 4;
// put_u32 writes the low byte first, so this value lands in the blob as 50 48 44 52, which reads
// "PHDR".
constexpr uint32_t kResidencyMagic = 0x52444850; // "PHDR"
constexpr uint32_t kResidencyVersion = 2;
// remember_upload drops the oldest rectangles when either the count or the summed area goes over
// its limit.
constexpr size_t kUploadRectsMax = 256;
constexpr uint64_t kUploadRectsArea = kHdVramWords;

void no_sync(const char *) {}
// Reports a miss and leaves both output pointers untouched.
int not_cached(uint64_t, uint64_t, int32_t *, int32_t *)
{
    return 0;
}
void no_mode(int) {}

// The hook table starts out as this one, so code here can call the four hooks before a renderer is
// installed without testing for null.
constexpr HdTexturesRendererHooks kNoRenderer = {
    .render_thread_sync = no_sync,
    .clear_cache = psx_hook_nothing,
    .set_mode = no_mode,
    .cached = not_cached,
};

// A caller's message buffer, written only when it is given.
void message_set(char *message, int size, const char *text)
{
    // The text goes through "%s" so that a percent sign in a path or error is not taken as a
    // format. Text that is too long is cut and still terminated.
    if (message && size > 0)
        std::snprintf(message, static_cast<size_t>(size), "%s", text);
}

fs::path path_of(const std::string &utf8)
{
    // Going through u8string makes the path read the bytes as UTF-8. A plain std::string would be
    // read in the platform's narrow encoding, which on Windows is not UTF-8 by default.
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string last_component(const std::string &root)
{
    std::string r = root;
    // Without this loop "packs/replacements/" would give an empty filename instead of
    // "replacements". One character is kept, so a root of "/" is not reduced to nothing.
    while (r.size() > 1 && (r.back() == '/' || r.back() == '\\'))
        r.pop_back();
    const std::u8string name = path_of(r).filename().u8string();
    return std::string(name.begin(), name.end());
}

bool ends_with(const std::string &s, const char *suffix)
{
    const size_t n = std::strlen(suffix);
    // The length test must come first, since s.size() - n would wrap for a string shorter than the
    // suffix.
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// The numeric-PNG pack must open: a Hashes.ini beside or above the root, or
// the root named as a replacements folder of that format.
bool numeric_pack_mandatory(const std::string &root)
{
    // With the error_code overloads a path that cannot be examined counts as having no Hashes.ini,
    // instead of throwing.
    std::error_code ec;
    const fs::path p = path_of(root);
    if (fs::exists(p / "Hashes.ini", ec) || fs::exists(p.parent_path() / "Hashes.ini", ec))
        return true;
    return ends_with(last_component(root), "-texture-replacements");
}

void make_pack_folders(const std::string &root)
{
    fs::path base = path_of(root);
    // For a root of "packs/x/replacements" the base becomes "packs/x", so dumps ends up next to
    // replacements and not inside it.
    if (last_component(root) == "replacements")
        base = base.parent_path();
    // Existing folders are fine. A real failure throws and is turned into a message by
    // gpu_hd_textures_configure, before the running session has been touched.
    fs::create_directories(base / "replacements");
    fs::create_directories(base / "dumps");
}

void preload(HdSession &s)
{
    const auto start = std::chrono::steady_clock::now();
    DuckTexturePreloadStats duck{};
    const int rd = duck_texture_pack_preload(s.duck_pack.get(), kPreloadCap, kPreloadThreads, &duck);
    HdTexturePreloadStats hd{};
    // Starts at 1, the value for a full preload, so that a session without the numeric-PNG pack
    // can still be reported as complete.
    int rh = 1;
    if (s.hd_pack) {
        // The second pack gets what the first left over: after 200 MiB, 312 MiB remain. The
        // comparison keeps the unsigned subtraction from wrapping if the first pack reports more
        // than the cap.
        const uint64_t cap = duck.bytes > kPreloadCap ? 0 : kPreloadCap - duck.bytes;
        rh = hd_texture_pack_preload(s.hd_pack.get(), cap, kPreloadThreads, &hd);
    }
    const uint64_t images = uint64_t{duck.candidates} + hd.images;
    // An empty pack prints nothing, but an error is still reported even when no image was found.
    if (images == 0 && rd >= 0 && rh >= 0)
        return;
    const long long ms = static_cast<long long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count() /
        1000000);
    // A negative result from either pack wins over everything else. "Complete" needs 1 from both,
    // so any other non-negative result makes it partial.
    const char *suffix = (rd < 0 || rh < 0) ? " (preload error)" : (rd != 1 || rh != 1) ? " (partial)" : " (complete)";
    std::printf("velmorant: texture pack: preloaded %d/%d images (%.1f MiB) in %lld ms%s; %d over the %u MiB "
                "preload cap, %d failed (%d worker errors); the rest decode on demand\n",
                static_cast<int>(duck.preloaded + hd.preloaded), static_cast<int>(images),
                static_cast<double>(duck.bytes + hd.bytes) / 1048576.0, ms, suffix,
                static_cast<int>(duck.over_cap + hd.over_cap), 512u, static_cast<int>(duck.failed + hd.failed),
                static_cast<int>(duck.worker_errors + hd.worker_errors));
}

// Carries the old session's tracking into the new one; the message of the
// step that failed, else null.
const char *carry_tracking(HdSession &from, HdSession &to)
{
    // The destination comes first and the source second, the reverse of this function's own
    // parameter order.
    if (!duck_texture_pack_copy_tracking(to.duck_pack.get(), from.duck_pack.get()))
        return "Could not preserve texture-upload tracking during reload.";
    // Without a numeric-PNG pack on both sides there is nothing more to carry, and this counts as
    // success.
    if (!from.hd_pack || !to.hd_pack)
        return nullptr;
    uint8_t *blob = nullptr;
    uint64_t size = 0;
    if (!hd_texture_pack_tracking_state_save(from.hd_pack.get(), &blob, &size))
        return "Could not save numeric-PNG texture-upload tracking during reload.";
    const int loaded = hd_texture_pack_tracking_state_load(to.hd_pack.get(), blob, size);
    // Freed before the result is tested, so both outcomes release the blob.
    std::free(blob);
    if (!loaded)
        return "Could not restore numeric-PNG texture-upload tracking during reload.";
    // gpu_hd_textures_restage replays this list, so the new session needs it as well as the pack's
    // own state.
    to.upload_rects = from.upload_rects;
    return nullptr;
}

void log_summary(HdSession &s)
{
    DuckTexturePackInfo duck{};
    duck_texture_pack_get_info(s.duck_pack.get(), &duck);
    uint64_t replacements = duck.replacements, ambiguous = duck.ambiguous;
    if (s.hd_pack) {
        HdTexturePackInfo hd{};
        hd_texture_pack_get_info(s.hd_pack.get(), &hd);
        // The numeric-PNG counts replace the other pack's counts and are not added to them. The
        // ignored count and the note still come from duck_pack.
        replacements = hd.replacements;
        ambiguous = hd.ambiguous;
    }
    std::printf("velmorant: texture pack '%s': %zu replacements, %zu ambiguous, %zu ignored\n", s.root.c_str(),
                static_cast<size_t>(replacements), static_cast<size_t>(ambiguous), static_cast<size_t>(duck.ignored));
    if (duck.note && *duck.note)
        std::fprintf(stderr, "velmorant: texture pack: %s\n", duck.note);
}

// Steps 3 to 13 of opening a root; 1, or 0 with the reason in message.
int open_session(const char *root, int replacements, int dump, char *message, int size)
{
    // The new session is built on the side and enters g_hdt only at the end. Each earlier failure
    // frees it and leaves the old session in place.
    auto s = std::make_unique<HdSession>();
    s->root = root;
    s->replacements_enabled = replacements != 0;
    s->dump_enabled = dump != 0;
    HdTexturePack *hd = nullptr;
    // When the root is marked as this format, a failed open fails the whole call and passes on the
    // pack's error. Otherwise the open is only a try, and failure means going on without hd_pack.
    if (numeric_pack_mandatory(s->root)) {
        char error[256] = "";
        const int ok = hd_texture_pack_create(root, &hd, error, sizeof error);
        if (!ok) {
            message_set(message, size, error);
            return 0;
        }
    } else {
        char scratch[256];
        if (!hd_texture_pack_create(root, &hd, scratch, sizeof scratch))
            hd = nullptr;
    }
    s->hd_pack.reset(hd);
    // Folders are created only when no numeric-PNG pack opened, so a root in that format gets no
    // extra directories.
    if (!s->hd_pack)
        make_pack_folders(s->root);
    DuckTexturePack *duck = nullptr;
    char duck_error[512] = "";
    if (!duck_texture_pack_create(root, &duck, duck_error, sizeof duck_error)) {
        message_set(message, size, duck_error);
        return 0;
    }
    s->duck_pack.reset(duck);
    // A session that only dumps has no use for decoded replacement images up front.
    if (s->replacements_enabled)
        preload(*s);
    HdSession *old = g_hdt.session.get();
    if (old) {
        g_hd_textures_renderer.clear_cache();
        char flush[256] = "";
        // Pending dumps must be written while the old pack still exists. If that fails, the old
        // session stays open and keeps the error in last_error, where the diagnostics pick it up.
        if (duck_texture_pack_flush_dumps(old->duck_pack.get(), flush, sizeof flush) < 0) {
            old->last_error = flush;
            message_set(message, size, flush);
            return 0;
        }
        // Tracking is carried over only for the same root string, and only if the old session had
        // a switch on. With both off it counts as inactive and the new session starts with empty
        // tracking.
        if ((old->replacements_enabled || old->dump_enabled) && old->root == s->root) {
            if (const char *failed = carry_tracking(*old, *s)) {
                message_set(message, size, failed);
                return 0;
            }
        }
    }
    // Mode and cache are dealt with before the move below destroys the old session, so the
    // renderer is told to drop its cached textures while their packs still exist.
    g_hd_textures_renderer.set_mode(s->replacements_enabled ? 1 : (s->dump_enabled ? 1 : 0));
    g_hd_textures_renderer.clear_cache();
    g_hdt.session = std::move(s);
    ++g_hdt.generation;
    log_summary(*g_hdt.session);
    return 1;
}

bool rect_known(const HdSession &s, uint32_t hash)
{
    // Without hd_pack the answer is false whatever the hash, so the 0 that
    // gpu_hd_textures_track_upload starts with is never looked up.
    return s.hd_pack && hd_texture_pack_has_texture(s.hd_pack.get(), hash) == 1;
}

void remember_upload(HdSession &s, HdUploadRect r)
{
    // The list runs from oldest to newest. An exact repeat keeps its old place, while rectangles
    // that merely overlap are separate entries.
    std::vector<HdUploadRect> &list = s.upload_rects;
    for (const HdUploadRect &e : list)
        if (e == r)
            return;
    list.push_back(r);
    auto area = [&] {
        uint64_t a = 0;
        // Widened before multiplying, because two large 16-bit sides would overflow int.
        // Overlapping areas count once per rectangle.
        for (const HdUploadRect &e : list)
            a += uint64_t{e.w} * e.h;
        return a;
    };
    // Erases from the front until both limits hold: with 256 entries stored, a 257th pushes out
    // the first. The size test keeps the newest entry even if it exceeds the area limit alone.
    while (list.size() > 1 && (list.size() > kUploadRectsMax || area() > kUploadRectsArea))
        list.erase(list.begin());
}

void put_u32(uint8_t *p, uint32_t v)
{
    // Shifting fixes the byte order at low byte first on any host, so version 2 is stored as 02 00
    // 00 00.
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get_u32(const uint8_t *p)
{
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

} // namespace

HdTexturesRendererHooks g_hd_textures_renderer = kNoRenderer;

void hd_session_reset_tracking(HdSession &s)
{
    // Forgets what both packs and the renderer know about VRAM contents, but leaves upload_rects
    // alone: gpu_hd_textures_restage calls this and then walks that list. Clearing copy_pending
    // turns a later gpu_hd_textures_end_copy into a no-op.
    g_hd_textures_renderer.clear_cache();
    s.compositions.clear();
    s.composition_bytes = 0;
    s.copy_pending = false;
    // hd_pack is optional and needs the test. duck_pack does not, since open_session fails without
    // one.
    if (s.hd_pack)
        hd_texture_pack_reset_tracking(s.hd_pack.get());
    duck_texture_pack_reset_tracking(s.duck_pack.get());
}

std::vector<uint16_t> hd_session_copy_rect(const uint16_t *vram, int x, int y, int w, int h)
{
    // Returns the rectangle packed row by row. An empty result means that memory ran out, or that
    // a side was zero; callers that need to tell these apart must reject zero sizes first. Neither
    // side may be negative, as the cast would make it huge.
    std::vector<uint16_t> words;
    try {
        words.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    } catch (const std::bad_alloc &) {
        return {};
    }
    for (int i = 0; i < h; ++i) {
        // Both axes wrap at the VRAM edge: x = 1020 with w = 8 reads columns 1020 to 1023 and then
        // 0 to 3.
        const uint16_t *row = vram + static_cast<size_t>((y + i) & 511) * 1024;
        for (int j = 0; j < w; ++j)
            words[static_cast<size_t>(i) * w + j] = row[(x + j) & 1023];
    }
    return words;
}

extern "C" {

void gpu_hd_textures_renderer_hooks_install(const HdTexturesRendererHooks *hooks)
{
    psx_hook_table_install(g_hd_textures_renderer, kNoRenderer, hooks);
}

int gpu_hd_textures_active(void)
{
    const HdSession *s = g_hdt.session.get();
    if (!s)
        return 0;
    return s->replacements_enabled || s->dump_enabled ? 1 : 0;
}

int gpu_hd_textures_dump_enabled(void)
{
    return g_hdt.session && g_hdt.session->dump_enabled ? 1 : 0;
}

int gpu_hd_textures_replacements_enabled(void)
{
    return g_hdt.session && g_hdt.session->replacements_enabled ? 1 : 0;
}

int gpu_hd_textures_configure(const char *root, int replacements, int dump, char *message, int size)
{
    // Cleared first, so a successful call leaves an empty message rather than old text.
    message_set(message, size, "");
    // No root with both switches off is a request to close the session. With either switch on it
    // is refused, and the current session stays.
    if (!root || !*root) {
        if (replacements || dump) {
            message_set(message, size, "Select an external texture-pack directory.");
            return 0;
        }
        gpu_hd_textures_shutdown();
        return 1;
    }
    // Exceptions from the filesystem or from allocation must not leave this C interface, so they
    // become a message and a 0.
    try {
        return open_session(root, replacements, dump, message, size);
    } catch (const std::exception &e) {
        message_set(message, size, e.what());
    } catch (...) {
        message_set(message, size, "texture pack could not be opened");
    }
    return 0;
}

int gpu_hd_textures_reload(char *message, int size)
{
    const HdSession *s = g_hdt.session.get();
    if (!s) {
        message_set(message, size, "No texture-pack session is active.");
        return 0;
    }
    // Copied because open_session destroys the old session, and the string inside it, before the
    // call returns.
    const std::string root = s->root;
    return gpu_hd_textures_configure(root.c_str(), s->replacements_enabled, s->dump_enabled, message, size);
}

void gpu_hd_textures_shutdown(void)
{
    // The renderer is switched off and emptied first, while the session still exists.
    g_hd_textures_renderer.set_mode(0);
    g_hd_textures_renderer.clear_cache();
    g_hdt.session.reset();
    ++g_hdt.generation;
}

void gpu_hd_textures_set_dump_enabled(int enabled)
{
    HdSession *s = g_hdt.session.get();
    const bool on = enabled != 0;
    if (!s || s->dump_enabled == on)
        return;
    // The render thread is synchronised before the session and its packs are changed below.
    g_hd_textures_renderer.render_thread_sync("hd_set_dump");
    if (!on) {
        char flush[256] = "";
        // On failure dump_enabled stays true, so another call with 0 tries the flush again.
        // Meanwhile dump_failed makes the diagnostics report dumping as off.
        if (duck_texture_pack_flush_dumps(s->duck_pack.get(), flush, sizeof flush) < 0) {
            s->last_error = flush;
            s->dump_failed = true;
            return;
        }
    } else if (!s->replacements_enabled) {
        // With both switches off the session was inactive, so whatever tracking it holds may be
        // out of date and dumping starts afresh.
        hd_session_reset_tracking(*s);
    }
    g_hd_textures_renderer.set_mode(on || s->replacements_enabled ? 1 : 0);
    s->dump_enabled = on;
    s->dump_failed = false;
}

void gpu_hd_textures_reset_tracking(void)
{
    if (g_hdt.session)
        hd_session_reset_tracking(*g_hdt.session);
}

void gpu_hd_textures_get_diag(GpuHdTextureDiag *out)
{
    if (!out)
        return;
    *out = GpuHdTextureDiag{};
    // The strings are set before the early return, so a caller gets valid empty text even when no
    // session is open.
    out->root = "";
    out->diagnostic = "";
    HdSession *s = g_hdt.session.get();
    if (!s)
        return;
    g_hd_textures_renderer.render_thread_sync("hd_diag");
    const HdSessionCounters &c = s->counters;
    out->draw_queries = c.draw_queries;
    out->matched_draws = c.matched_draws;
    out->ready_draws = c.ready_draws;
    out->applied_draws = c.applied_draws;
    out->composition_hits = c.composition_hits;
    out->composition_builds = c.composition_builds;
    out->composition_pixels = c.composition_pixels;
    out->gl_uploads = c.gl_uploads;
    out->gl_evictions = c.gl_evictions;
    // This pointer and the diagnostic text belong to the session and end with it.
    out->root = s->root.c_str();
    out->replacements = s->replacements_enabled ? 1 : 0;
    out->active = s->replacements_enabled ? 1 : (s->dump_enabled ? 1 : 0);
    out->dump = s->dump_enabled && !s->dump_failed ? 1 : 0;
    // 1 means that a numeric-PNG pack is open, 2 that only duck_pack is.
    out->format = s->hd_pack ? 1 : 2;
    DuckTexturePackInfo duck{};
    duck_texture_pack_get_info(s->duck_pack.get(), &duck);
    out->dumped_textures = duck.dumped_textures;
    out->pending_dump_sources = duck.pending_dump_sources;
    out->decoded_images = duck.decoded_images;
    out->decode_evictions = duck.decode_evictions;
    out->decoded_bytes = duck.decoded_bytes;
    out->replacement_count = duck.replacements;
    if (s->hd_pack) {
        HdTexturePackInfo hd{};
        hd_texture_pack_get_info(s->hd_pack.get(), &hd);
        out->replacement_count = hd.replacements;
    }
    std::string text = duck.note ? duck.note : "";
    // Joins the pack's note and the last error as "note; error", with no separator when there is
    // no note.
    if (!s->last_error.empty())
        text += (text.empty() ? "" : "; ") + s->last_error;
    // Stored only when it differs from the last text, so repeated polling does not make the list
    // grow.
    if (s->diagnostic_texts.empty() || s->diagnostic_texts.back() != text)
        s->diagnostic_texts.push_back(text);
    out->diagnostic = s->diagnostic_texts.back().c_str();
}

int gpu_hd_textures_debug_uploads_at(int x, int y, char *buf, size_t size)
{
    // Done before any return, so the buffer holds a terminated string even when there is no pack
    // to ask.
    if (buf && size > 0)
        buf[0] = '\0';
    const HdSession *s = g_hdt.session.get();
    if (!s || !s->hd_pack)
        return 0;
    // The render thread may be tracking uploads into the pack.
    g_hd_textures_renderer.render_thread_sync("hd_uploads");
    return hd_texture_pack_debug_uploads_at(s->hd_pack.get(), static_cast<uint32_t>(x), static_cast<uint32_t>(y),
                                            buf, size);
}

void gpu_hd_textures_note_applied(void)
{
    if (g_hdt.session)
        ++g_hdt.session->counters.applied_draws;
}

void gpu_hd_textures_note_gl_cache(int evicted)
{
    if (!g_hdt.session)
        return;
    if (evicted)
        ++g_hdt.session->counters.gl_evictions;
    else
        ++g_hdt.session->counters.gl_uploads;
}

// ---- VRAM tracking ----

void gpu_hd_textures_bind_vram(const uint16_t *vram)
{
    // Changes the pointer only and keeps all tracking, unlike gpu_hd_textures_set_vram, which also
    // forgets what was known about the contents.
    g_hdt.native_vram = vram;
}

void gpu_hd_textures_set_vram(const uint16_t *vram)
{
    g_hdt.native_vram = vram;
    if (g_hdt.session)
        hd_session_reset_tracking(*g_hdt.session);
}

void gpu_hd_textures_suppress_dumps(int flag)
{
    g_hdt.dumps_suppressed = flag != 0;
}

void gpu_hd_textures_invalidate(int x, int y, int w, int h)
{
    HdSession *s = g_hdt.session.get();
    if (w <= 0 || h <= 0 || !s)
        return;
    // A size larger than VRAM cannot be described as one rectangle, so everything is forgotten
    // instead.
    if (w > 1024 || h > 512) {
        hd_session_reset_tracking(*s);
        return;
    }
    // Only the origin is wrapped, so -1 becomes 1023 or 511. The size is passed on unclipped, and
    // a rectangle may therefore run past the edge.
    const uint32_t ux = static_cast<uint32_t>(x) & 1023, uy = static_cast<uint32_t>(y) & 511;
    if (s->hd_pack)
        hd_texture_pack_invalidate(s->hd_pack.get(), ux, uy, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    duck_texture_pack_invalidate(s->duck_pack.get(), ux, uy, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
}

void gpu_hd_textures_begin_upload(int x, int y, int w, int h)
{
    // Drops tracking for the area about to be overwritten. gpu_hd_textures_track_upload follows
    // once the new words are in VRAM, because it reads them from there.
    gpu_hd_textures_invalidate(x, y, w, h);
}

void gpu_hd_textures_track_upload(int x, int y, int w, int h)
{
    HdSession *s = g_hdt.session.get();
    if (w < 1 || w > 1024 || h < 1 || h > 512 || !s || !g_hdt.native_vram)
        return;
    // An upload that fills all of VRAM is treated as a fresh start and not tracked as a texture.
    if (w == 1024 && h == 512) {
        hd_session_reset_tracking(*s);
        return;
    }
    const std::vector<uint16_t> words = hd_session_copy_rect(g_hdt.native_vram, x, y, w, h);
    // Both sides are at least 1 here, so empty can only mean a failed allocation. The contents are
    // then unknown to the packs, and stale tracking must go.
    if (words.empty()) {
        hd_session_reset_tracking(*s);
        return;
    }
    const int mx = x & 1023, my = y & 511;
    uint32_t hash = 0;
    // This pack gets the packed copy of the rectangle and returns its hash, while duck_pack below
    // reads straight from the whole of VRAM.
    if (s->hd_pack)
        hd_texture_pack_track_upload(s->hd_pack.get(), mx, my, static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                                     words.data(), words.size(), &hash);
    duck_texture_pack_track_upload(s->duck_pack.get(), static_cast<uint32_t>(mx), static_cast<uint32_t>(my),
                                   static_cast<uint32_t>(w), static_cast<uint32_t>(h), g_hdt.native_vram,
                                   kHdVramWords);
    // Only uploads whose hash the numeric-PNG pack has a texture for are worth replaying later.
    if (rect_known(*s, hash))
        remember_upload(*s, HdUploadRect{static_cast<uint16_t>(mx), static_cast<uint16_t>(my),
                                         static_cast<uint16_t>(w), static_cast<uint16_t>(h)});
}

void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int w, int h)
{
    HdSession *s = g_hdt.session.get();
    if (!s || !g_hdt.native_vram)
        return;
    // Any earlier copy that was never ended is given up here. This call belongs before the words
    // move in VRAM, and gpu_hd_textures_end_copy after.
    s->copy_pending = false;
    if (w < 1 || w > 1024 || h < 1 || h > 512) {
        hd_session_reset_tracking(*s);
        return;
    }
    const uint32_t ux = static_cast<uint32_t>(dx) & 1023, uy = static_cast<uint32_t>(dy) & 511;
    const uint32_t uw = static_cast<uint32_t>(w), uh = static_cast<uint32_t>(h);
    // The numeric-PNG pack is not told about the copy's source; its tracking of the destination is
    // simply dropped.
    if (s->hd_pack)
        hd_texture_pack_invalidate(s->hd_pack.get(), ux, uy, uw, uh);
    const int r = duck_texture_pack_begin_copy(s->duck_pack.get(), static_cast<uint32_t>(sx) & 1023,
                                               static_cast<uint32_t>(sy) & 511, ux, uy, uw, uh, g_hdt.native_vram,
                                               kHdVramWords);
    // Only a positive result leaves a copy to finish. With zero or a negative one the destination
    // is invalidated, so it does not keep tracking for the words being overwritten.
    s->copy_pending = r > 0;
    if (r <= 0)
        duck_texture_pack_invalidate(s->duck_pack.get(), ux, uy, uw, uh);
}

void gpu_hd_textures_end_copy(void)
{
    HdSession *s = g_hdt.session.get();
    if (!s || !s->copy_pending)
        return;
    // Cleared first so that one begin is matched by one end at most. If the end fails, tracking no
    // longer fits VRAM and all of it is reset.
    s->copy_pending = false;
    if (duck_texture_pack_end_copy(s->duck_pack.get(), g_hdt.native_vram, kHdVramWords) < 0)
        hd_session_reset_tracking(*s);
}

void gpu_hd_textures_restage(void)
{
    HdSession *s = g_hdt.session.get();
    if (!s)
        return;
    // Rebuilds the numeric-PNG tracking from what VRAM holds now. The reset keeps upload_rects,
    // which are then replayed from oldest to newest.
    hd_session_reset_tracking(*s);
    if (!s->hd_pack || !g_hdt.native_vram)
        return;
    for (const HdUploadRect &r : s->upload_rects) {
        const std::vector<uint16_t> words = hd_session_copy_rect(g_hdt.native_vram, r.x, r.y, r.w, r.h);
        if (words.empty())
            continue;
        // The hash is taken again from current VRAM, so a rectangle overwritten since its upload
        // is skipped unless its new contents also match a texture.
        if (rect_known(*s, hd_texture_crc32_words_le(words.data(), words.size())))
            hd_texture_pack_track_upload(s->hd_pack.get(), r.x, r.y, r.w, r.h, words.data(), words.size(), nullptr);
    }
}

// ---- Residency blob ----

int gpu_hd_textures_residency_save(uint8_t **blob, uint64_t *length)
{
    // Outputs are cleared before any check, so each failure leaves a null blob and a length of 0.
    if (blob)
        *blob = nullptr;
    if (length)
        *length = 0;
    const HdSession *s = g_hdt.session.get();
    if (!blob || !length || !s || !s->hd_pack || !g_hdt.native_vram)
        return 0;
    uint8_t *state = nullptr;
    uint64_t n = 0;
    if (!hd_texture_pack_tracking_state_save(s->hd_pack.get(), &state, &n))
        return 0;
    // The header takes 16 bytes: magic at 0, version at 4, VRAM checksum at 8, pack identity at
    // 12. A 100-byte state gives a 116-byte blob. It comes from malloc and passes to the caller,
    // who must release it with free.
    auto *out = static_cast<uint8_t *>(std::malloc(16 + n));
    if (!out) {
        std::free(state);
        return 0;
    }
    put_u32(out, kResidencyMagic);
    put_u32(out + 4, kResidencyVersion);
    put_u32(out + 8, hd_texture_crc32_words_le(g_hdt.native_vram, kHdVramWords));
    put_u32(out + 12, hd_texture_pack_identity(s->hd_pack.get()));
    // With no state bytes the pointer may be null, which memcpy does not allow even for a zero
    // length.
    if (n)
        std::memcpy(out + 16, state, n);
    std::free(state);
    *blob = out;
    *length = 16 + n;
    return 1;
}

int gpu_hd_textures_residency_load(const uint8_t *blob, uint64_t length)
{
    const HdSession *s = g_hdt.session.get();
    // The minimum of 16 covers the header reads and keeps length - 16 from wrapping further down.
    if (!blob || length < 16 || !s || !s->hd_pack || !g_hdt.native_vram)
        return 0;
    if (get_u32(blob) != kResidencyMagic || get_u32(blob + 4) != kResidencyVersion)
        return 0;
    // The tracking only has meaning for the pack it was saved with, so another identity is
    // refused.
    if (get_u32(blob + 12) != hd_texture_pack_identity(s->hd_pack.get()))
        return 0;
    // VRAM must already hold the words it had at save time, so a state load has to restore VRAM
    // before calling this. The test comes after the cheaper ones because it hashes all of VRAM.
    if (get_u32(blob + 8) != hd_texture_crc32_words_le(g_hdt.native_vram, kHdVramWords))
        return 0;
    // The state bytes are checked before they are handed to the live pack, so a blob that fails
    // here leaves the present tracking as it was.
    if (!hd_texture_pack_tracking_state_check(blob + 16, length - 16))
        return 0;
    return hd_texture_pack_tracking_state_load(s->hd_pack.get(), blob + 16, length - 16);
}

} // extern "C"
