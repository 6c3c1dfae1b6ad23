// The last step of resolve: the assembled contributions are compared with
// those accepted before them (first come wins, which is dependency order
// and, within a package, manifest order): at most one derived disc, each
// plugin id once, writes well formed with agreeing guards and owned bytes,
// overlays agreeing with the accepted writes and overlays. Without an error
// the plan is fingerprinted; with one it is emptied.
#include "mod_resolve_steps.h"

#include "devices/checksum/psx_checksum.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace VelmorantV4 {

const char *mod_patch_target_name(ModPatchTarget target)
{
    switch (target) {
    case ModPatchTarget::main_exe:
        return "main_exe";
    case ModPatchTarget::disc_raw:
        return "disc_raw";
    case ModPatchTarget::disc_user:
        return "disc_user";
    }
    return "main_exe";
}

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The writers below append to a sink: a std::string, or anything else with
// append(std::string_view).

// The value in lower-case hex without leading zeros ("0" for zero).
template <class Sink> void append_lower_hex(Sink &out, uint64_t value)
{
    char digits[16];
    char *first = digits + sizeof digits;
    do {
        *--first = kHexDigits[value & 15];
        value >>= 4;
    } while (value);
    out.append(std::string_view(first, size_t(digits + sizeof digits - first)));
}

// Two lower-case hex digits per byte.
template <class Sink> void append_hex_bytes(Sink &out, const std::vector<uint8_t> &bytes)
{
    char chunk[256];
    size_t n = 0;
    for (uint8_t b : bytes) {
        chunk[n++] = kHexDigits[b >> 4];
        chunk[n++] = kHexDigits[b & 15];
        if (n == sizeof chunk) {
            out.append(std::string_view(chunk, n));
            n = 0;
        }
    }
    if (n)
        out.append(std::string_view(chunk, n));
}

} // namespace

std::string byte_resource(ModPatchTarget target, uint64_t address)
{
    std::string text = mod_patch_target_name(target);
    text += ":0x";
    append_lower_hex(text, address);
    text += "-0x";
    append_lower_hex(text, address + 1);
    return text;
}

std::string hex_bytes(const std::vector<uint8_t> &bytes)
{
    std::string text;
    append_hex_bytes(text, bytes);
    return text;
}

namespace mod_resolve {

namespace {

using Write = ModResolution::Write;
using Overlay = ModResolution::Overlay;
using Bytes = std::vector<uint8_t>;

// The end of size bytes from start, held at the top of the address space
// rather than wrapping.
uint64_t end_of(uint64_t start, size_t size)
{
    return size > std::numeric_limits<uint64_t>::max() - start ? std::numeric_limits<uint64_t>::max() : start + size;
}

// A run of bytes at an address: an owned range of a write, or an overlay.
struct Span {
    uint64_t begin;
    const Bytes *bytes;
    uint64_t end() const { return end_of(begin, bytes->size()); }
    uint8_t at(uint64_t address) const { return (*bytes)[address - begin]; }
};

// The first address where both spans hold bytes and the bytes differ.
bool first_difference(const Span &a, const Span &b, uint64_t &address)
{
    const uint64_t lo = std::max(a.begin, b.begin), hi = std::min(a.end(), b.end());
    for (uint64_t x = lo; x < hi; ++x)
        if (a.at(x) != b.at(x)) {
            address = x;
            return true;
        }
    return false;
}

std::vector<Span> owned_spans(const Write &w)
{
    if (w.fields.empty())
        return {{w.address, &w.bytes}};
    std::vector<Span> spans;
    spans.reserve(w.fields.size());
    for (const Write::Field &f : w.fields)
        spans.push_back({end_of(w.address, f.offset), &f.bytes});
    return spans;
}

bool well_formed(const Write &w)
{
    if (w.expected.empty())
        return false;
    if (w.fields.empty())
        return w.bytes.size() == w.expected.size();
    if (!w.bytes.empty())
        return false;
    uint64_t next = 0;
    for (const Write::Field &f : w.fields) {
        if (f.bytes.empty() || f.offset < next || f.offset > w.expected.size() ||
            f.bytes.size() > w.expected.size() - f.offset)
            return false;
        next = f.offset + f.bytes.size();
    }
    return true;
}

bool same_fields(const Write &a, const Write &b)
{
    return a.fields.size() == b.fields.size() &&
           std::equal(a.fields.begin(), a.fields.end(), b.fields.begin(), [](const auto &x, const auto &y) {
               return x.offset == y.offset && x.bytes == y.bytes;
           });
}

// Window bounds are kept as order keys: the address with its top bit
// flipped, so that unsigned order is the order of the keys as signed
// numbers, which is the order the vector compares know. While every bound
// fits in 32 bits the keys are kept in 32 bits as well, twice as many to a
// compare.
constexpr uint64_t kNarrowTop = 0xFFFFFFFFu;

int64_t order_key(uint64_t address)
{
    return int64_t(address ^ (uint64_t(1) << 63));
}

int32_t narrow_order_key(uint64_t address)
{
    return int32_t(uint32_t(address) ^ 0x80000000u);
}

// The first of the windows [begin, end) from `from` on (of n) that overlaps
// [b, e), whatever its target; n when none does. All bounds are order keys.
template <class Key>
size_t next_overlap_plain(const Key *begin, const Key *end, size_t from, size_t n, Key b, Key e)
{
    for (; from + 8 <= n; from += 8) {
        unsigned any = 0;
        for (size_t j = from; j < from + 8; ++j)
            any |= unsigned(begin[j] < e) & unsigned(b < end[j]);
        if (any)
            break;
    }
    for (; from < n; ++from)
        if (begin[from] < e && b < end[from])
            return from;
    return n;
}

#if defined(__x86_64__)
// Which of the windows at begin and end (four of 64-bit keys or eight of
// 32-bit ones) overlap [vb, ve), as lanes of ones.
__attribute__((target("avx2"))) inline __m256i overlap_lanes(const int64_t *begin, const int64_t *end, __m256i vb,
                                                             __m256i ve)
{
    const __m256i wb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(begin));
    const __m256i we = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(end));
    return _mm256_and_si256(_mm256_cmpgt_epi64(ve, wb), _mm256_cmpgt_epi64(we, vb));
}

__attribute__((target("avx2"))) inline __m256i overlap_lanes(const int32_t *begin, const int32_t *end, __m256i vb,
                                                             __m256i ve)
{
    const __m256i wb = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(begin));
    const __m256i we = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(end));
    return _mm256_and_si256(_mm256_cmpgt_epi32(ve, wb), _mm256_cmpgt_epi32(we, vb));
}

__attribute__((target("avx2"))) inline __m256i broadcast(int64_t key)
{
    return _mm256_set1_epi64x(key);
}

__attribute__((target("avx2"))) inline __m256i broadcast(int32_t key)
{
    return _mm256_set1_epi32(key);
}

// The same as next_overlap_plain, four vectors of windows between tests.
template <class Key>
__attribute__((target("avx2"))) size_t next_overlap_avx2(const Key *begin, const Key *end, size_t from, size_t n,
                                                         Key b, Key e)
{
    constexpr size_t kLanes = 32 / sizeof(Key);
    const __m256i vb = broadcast(b), ve = broadcast(e);
    for (; from + 4 * kLanes <= n; from += 4 * kLanes) {
        const Key *wb = begin + from, *we = end + from;
        const __m256i any = _mm256_or_si256(
            _mm256_or_si256(overlap_lanes(wb, we, vb, ve), overlap_lanes(wb + kLanes, we + kLanes, vb, ve)),
            _mm256_or_si256(overlap_lanes(wb + 2 * kLanes, we + 2 * kLanes, vb, ve),
                            overlap_lanes(wb + 3 * kLanes, we + 3 * kLanes, vb, ve)));
        if (!_mm256_testz_si256(any, any))
            break;
    }
    return next_overlap_plain(begin, end, from, n, b, e);
}

bool avx2_available()
{
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return available;
}
#endif

template <class Key> size_t next_overlap(const Key *begin, const Key *end, size_t from, size_t n, Key b, Key e)
{
#if defined(__x86_64__)
    if (avx2_available())
        return next_overlap_avx2(begin, end, from, n, b, e);
#endif
    return next_overlap_plain(begin, end, from, n, b, e);
}

// One set of bound columns: begin[k] and end[k] are the keys of window k.
template <class Key> struct Bounds {
    std::vector<Key> begin, end;

    void reserve(size_t n)
    {
        begin.reserve(n);
        end.reserve(n);
    }
    void add(Key b, Key e)
    {
        begin.push_back(b);
        end.push_back(e);
    }
    size_t next(size_t from, Key b, Key e) const
    {
        return next_overlap(begin.data(), end.data(), from, begin.size(), b, e);
    }
};

// The windows of the accepted contributions, in acceptance order (window k
// is that of the k-th accepted record), kept in columns apart from the
// records so that the comparison of a new contribution with every accepted
// one is a scan of plain numbers, several vectors of windows between tests.
struct Windows {
    Bounds<int64_t> wide;
    Bounds<int32_t> narrow; // while all_narrow
    bool all_narrow = true;
    std::vector<ModPatchTarget> target;

    void reserve(size_t n)
    {
        wide.reserve(n);
        narrow.reserve(n);
        target.reserve(n);
    }
    void add(ModPatchTarget t, uint64_t b, uint64_t e)
    {
        target.push_back(t);
        wide.add(order_key(b), order_key(e));
        if (all_narrow && b <= kNarrowTop && e <= kNarrowTop) {
            narrow.add(narrow_order_key(b), narrow_order_key(e));
        } else if (all_narrow) {
            all_narrow = false;
            narrow = {};
        }
    }

    // Calls fits(k) for each accepted window k of target t overlapping
    // [b, e), in acceptance order, until one returns false; false then.
    template <typename Fits>
    bool each_overlap(ModPatchTarget t, uint64_t b, uint64_t e, Fits fits) const
    {
        if (all_narrow && b <= kNarrowTop && e <= kNarrowTop)
            return each_overlap_in(narrow, narrow_order_key(b), narrow_order_key(e), t, fits);
        return each_overlap_in(wide, order_key(b), order_key(e), t, fits);
    }

    template <class Key, typename Fits>
    bool each_overlap_in(const Bounds<Key> &bounds, Key b, Key e, ModPatchTarget t, Fits &fits) const
    {
        const size_t n = bounds.begin.size();
        for (size_t k = bounds.next(0, b, e); k < n; k = bounds.next(k + 1, b, e))
            if (target[k] == t && !fits(k))
                return false;
        return true;
    }
};

// Keeps, in their order, the records that accept(record) takes; those taken
// before a record lie at the front of the vector when it is offered, as the
// taken records move forward over the dropped.
template <class Record, class Accept> void keep_accepted(std::vector<Record> &records, Accept accept)
{
    size_t kept = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        if (!accept(records[i]))
            continue;
        if (kept != i)
            records[kept] = std::move(records[i]);
        ++kept;
    }
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(kept), records.end());
}

struct Checks {
    ModResolution &result;

    void conflict(const std::string &package_id, const std::string &feature_id, const char *verb,
                  const std::string &title, const std::string &other_package, const std::string &other_feature)
    {
        ModResolution::Diagnostic d{package_id + "/" + feature_id + verb + title + " with " + other_package + "/" +
                                        other_feature,
                                    title, package_id, feature_id, other_package, other_feature};
        result.errors.push_back(d.message);
        result.diagnostics.push_back(std::move(d));
    }

    void derived_discs()
    {
        if (result.derived_discs.size() < 2)
            return;
        std::string ids;
        for (const ModResolution::DerivedDisc &d : result.derived_discs)
            ids += (ids.empty() ? "" : ", ") + d.package_id;
        result.errors.push_back("more than one derived-disc provider is active: " + ids);
    }

    void plugins()
    {
        std::vector<ModResolution::Plugin> kept;
        for (ModResolution::Plugin &p : result.plugins) {
            const auto same_id = [&](const ModResolution::Plugin &k) { return k.id == p.id; };
            const auto first = std::find_if(kept.begin(), kept.end(), same_id);
            if (first == kept.end())
                kept.push_back(std::move(p));
            else if (first->package_id != p.package_id || first->feature_id != p.feature_id)
                conflict(p.package_id, p.feature_id, " collides at ", "plugin:" + p.id, first->package_id,
                         first->feature_id);
        }
        result.plugins = std::move(kept);
    }

    // Whether W may stand beside the accepted write A; false after a
    // conflict is reported or when W repeats A.
    bool write_fits(const Write &w, const Write &a)
    {
        if (a.address == w.address && a.expected == w.expected && a.bytes == w.bytes && same_fields(a, w))
            return false;
        uint64_t at = 0;
        if (first_difference({a.address, &a.expected}, {w.address, &w.expected}, at)) {
            conflict(w.package_id, w.feature_id, " has an incompatible guard at ", byte_resource(w.target, at),
                     a.package_id, a.feature_id);
            return false;
        }
        for (const Span &mine : owned_spans(a))
            for (const Span &theirs : owned_spans(w))
                if (first_difference(mine, theirs, at)) {
                    conflict(w.package_id, w.feature_id, " collides at ", byte_resource(w.target, at), a.package_id,
                             a.feature_id);
                    return false;
                }
        return true;
    }

    void writes(Windows &windows)
    {
        windows.reserve(result.writes.size());
        keep_accepted(result.writes, [&](const Write &w) {
            if (!well_formed(w)) {
                result.errors.push_back(w.package_id + "/" + w.feature_id + ": resolver emitted invalid write");
                return false;
            }
            const uint64_t end = end_of(w.address, w.expected.size());
            if (!windows.each_overlap(w.target, w.address, end,
                                      [&](size_t i) { return write_fits(w, result.writes[i]); }))
                return false;
            windows.add(w.target, w.address, end);
            return true;
        });
    }

    // Whether O agrees with every owned byte of the accepted write A.
    bool overlay_fits_write(const Overlay &o, const Write &a)
    {
        uint64_t at = 0;
        for (const Span &owned : owned_spans(a))
            if (first_difference(owned, {o.offset, &o.payload}, at)) {
                conflict(o.package_id, o.feature_id, " collides at ", byte_resource(o.target, at), a.package_id,
                         a.feature_id);
                return false;
            }
        return true;
    }

    bool overlay_fits_overlay(const Overlay &o, const Overlay &b)
    {
        if (b.offset == o.offset && b.payload == o.payload && b.expected_sha256 == o.expected_sha256)
            return false;
        uint64_t at = 0;
        if (!first_difference({b.offset, &b.payload}, {o.offset, &o.payload}, at))
            return true;
        conflict(o.package_id, o.feature_id, " collides at ", byte_resource(o.target, at), b.package_id, b.feature_id);
        return false;
    }

    void overlays(const Windows &write_windows)
    {
        Windows windows;
        windows.reserve(result.overlays.size());
        keep_accepted(result.overlays, [&](const Overlay &o) {
            const uint64_t end = end_of(o.offset, o.payload.size());
            const bool fits =
                write_windows.each_overlap(o.target, o.offset, end,
                                           [&](size_t i) { return overlay_fits_write(o, result.writes[i]); }) &&
                windows.each_overlap(o.target, o.offset, end,
                                     [&](size_t i) { return overlay_fits_overlay(o, result.overlays[i]); });
            if (fits)
                windows.add(o.target, o.offset, end);
            return fits;
        });
    }
};

// ---- The fingerprint text ----
// Each line is appended piece by piece to a running digest of the text,
// without temporaries.

template <class Sink, class... Pieces> void append(Sink &text, const Pieces &...pieces)
{
    (text.append(std::string_view(pieces)), ...);
}

// The SHA-256 of the text appended to it, which it hashes a buffer at a
// time rather than holding it whole.
struct TextDigest {
    PsxSha256Ctx digest;
    size_t used = 0;
    char buffer[8192];

    TextDigest() { psx_sha256_init(&digest); }
    void append(std::string_view piece)
    {
        if (piece.size() > sizeof buffer - used) {
            flush();
            if (piece.size() >= sizeof buffer) {
                psx_sha256_update(&digest, piece.data(), piece.size());
                return;
            }
        }
        char *out = buffer + used;
        if (piece.size() <= 16) // most pieces: a call to memcpy would cost more
            for (char c : piece)
                *out++ = c;
        else
            std::memcpy(out, piece.data(), piece.size());
        used += piece.size();
    }
    void flush()
    {
        psx_sha256_update(&digest, buffer, used);
        used = 0;
    }
    // Lower-case hex, as fingerprint_text gives for the same text.
    std::string hex()
    {
        flush();
        uint8_t bytes[32];
        char text[65];
        psx_sha256_final(&digest, bytes);
        psx_sha256_hex(bytes, text);
        return std::string(text, 64);
    }
};

bool feature_state(const ModFeature &f, const ModSelection *sel)
{
    if (!sel)
        return f.default_enabled;
    return feature_on(f, *sel);
}

const std::string &option_state(const ModOption &option, const ModFeature &f, const ModSelection *sel)
{
    const std::map<std::string, std::string> *values = nullptr;
    if (sel && f.legacy)
        values = &sel->values;
    else if (sel) {
        const auto chosen = sel->features.find(f.id);
        if (chosen != sel->features.end())
            values = &chosen->second.values;
    }
    const auto found = values ? values->find(option.id) : std::map<std::string, std::string>::const_iterator();
    return values && found != values->end() ? found->second : option.default_value;
}

void package_lines(TextDigest &text, const ModPackage &package, const ModSelection *sel)
{
    if (std::all_of(package.features.begin(), package.features.end(), [](const ModFeature &f) { return f.host_only; }))
        return;
    append(text, package.id, "@", package.version, "\n");
    for (const ModFeature &f : package.features) {
        if (f.host_only)
            continue;
        append(text, "feature:", f.id, "=", feature_state(f, sel) ? "enabled" : "disabled", "\n");
        for (const ModOption &o : package.options)
            if (o.feature == f.id)
                append(text, "feature:", f.id, ":", o.id, "=", option_state(o, f, sel), "\n");
    }
}

void write_line(TextDigest &text, const Write &w)
{
    if (!w.fields.empty())
        text.append("sparse_");
    append(text, mod_patch_target_name(w.target), "@");
    append_lower_hex(text, w.address);
    if (w.fields.empty()) {
        text.append(":");
        append_hex_bytes(text, w.expected);
        text.append(">");
        append_hex_bytes(text, w.bytes);
    } else {
        text.append(":guard=");
        append_hex_bytes(text, w.expected);
        text.append(":owned=");
        for (const Write::Field &f : w.fields) {
            append_lower_hex(text, f.offset);
            text.append("=");
            append_hex_bytes(text, f.bytes);
            text.append(",");
        }
    }
    append(text, ":", w.package_id, ":", w.feature_id, "\n");
}

void overlay_line(TextDigest &text, const Overlay &o)
{
    append(text, o.target == ModPatchTarget::disc_raw ? "disc_raw_overlay" : "disc_user_overlay", "@");
    append_lower_hex(text, o.offset);
    append(text, ":", o.sha256, ":", o.expected_sha256, ":", o.package_id, ":", o.feature_id, "\n");
}

bool host_only_feature(const ModResolution &result, const std::string &package_id, const std::string &feature_id)
{
    for (const ModPackage *p : result.packages)
        if (p->id == package_id) {
            const ModFeature *f = find_feature(*p, feature_id);
            return f && f->host_only;
        }
    return false;
}

// The SHA-256 of the plan's fingerprint text.
std::string plan_fingerprint(const Run &run, const std::string &disc_sha256)
{
    const ModResolution &r = run.result;
    TextDigest text;
    append(text, "source_disc=", disc_sha256, "\n");
    for (const ModPackage *p : r.packages) {
        const auto sel = run.selections.find(p->id);
        package_lines(text, *p, sel == run.selections.end() ? nullptr : &sel->second);
    }
    for (const Write &w : r.writes)
        write_line(text, w);
    for (const Overlay &o : r.overlays)
        overlay_line(text, o);
    for (const ModResolution::DerivedDisc &d : r.derived_discs)
        append(text, "derived_disc:", d.kind, ":", d.patch_sha256, ":", std::to_string(d.output_size), ":",
               d.output_sha256, ":", d.package_id, "\n");
    for (const ModResolution::Plugin &p : r.plugins)
        if (!p.netplay_host_only)
            append(text, "plugin:", p.id, ":", p.package_id, ":", p.feature_id, "\n");
    for (const ModResolution::Resource &res : r.resources) {
        if (host_only_feature(r, res.package_id, res.feature_id))
            continue;
        append(text, "resource:", res.package_id, ":", res.feature_id, ":", res.resource_id, "=");
        if (res.bytes)
            append(text, res.format, ":", std::to_string(res.bytes->size()), ":", res.sha256);
        else
            text.append(res.path.native());
        text.append("\n");
    }
    return text.hex();
}

} // namespace

void check_and_finish(Run &run, const std::string &disc_sha256)
{
    ModResolution &r = run.result;
    Checks checks{r};
    checks.derived_discs();
    checks.plugins();
    Windows write_windows;
    checks.writes(write_windows);
    checks.overlays(write_windows);
    if (!r.errors.empty()) {
        r.packages.clear();
        r.writes.clear();
        r.overlays.clear();
        r.derived_discs.clear();
        r.plugins.clear();
        r.resources.clear();
        return;
    }
    r.fingerprint = plan_fingerprint(run, disc_sha256);
    r.selections = std::move(run.selections); // the run ends here
    r.ok = true;
}

} // namespace mod_resolve

} // namespace VelmorantV4
