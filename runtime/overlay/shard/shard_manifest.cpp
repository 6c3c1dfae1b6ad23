// Shard file names, range manifests and the live-RAM match of an entry.
#include "shard_manifest.h"

#include "psx_cpu.h"
#include "core/base/hex_digit.h"
#include "devices/checksum/psx_checksum.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr uint32_t kRamSize = 0x800000;
constexpr size_t kMaxLine = 128;
constexpr size_t kKeptLine = 159;
constexpr const char *kProvenanceHeader = "# velmorant overlay provenance ";

bool is_blank(char c)
{
    return c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

bool valid_segment(uint32_t s)
{
    return s == 0x00000000u || s == 0x80000000u || s == 0xA0000000u;
}

// Reads one number of 1 to max_digits hex digits after blanks; false on
// none or too many.
bool read_number(const char *&p, int max_digits, uint64_t *out)
{
    while (is_blank(*p))
        ++p;
    int digits = 0;
    uint64_t v = 0;
    for (int d; (d = psx_hex_digit(*p)) >= 0; ++p) {
        if (++digits > max_digits)
            return false;
        v = v << 4 | static_cast<uint64_t>(d);
    }
    *out = v;
    return digits > 0 && (*p == '\0' || is_blank(*p));
}

bool only_blanks(const char *p)
{
    while (is_blank(*p))
        ++p;
    return *p == '\0';
}

struct Parse {
    PsxOverlayManifestEntry *entries = nullptr;
    int count = 0;
    int capacity = 0;
    uint32_t segment = 0x80000000u;
    bool segment_set = false;
    bool has_pair = false;
    uint64_t pair = 0;
    int provenance = 0;
    bool headers = false;
    bool bad = false;
};

bool grow(Parse &m)
{
    if (m.count < m.capacity)
        return true;
    const int capacity = m.capacity ? m.capacity * 2 : 1024;
    auto *grown = static_cast<PsxOverlayManifestEntry *>(
        std::realloc(m.entries, static_cast<size_t>(capacity) * sizeof(PsxOverlayManifestEntry)));
    if (!grown)
        return false;
    m.entries = grown;
    m.capacity = capacity;
    return true;
}

void note_provenance(Parse &m, const char *line)
{
    int value = -1;
    if (std::strlen(line) == 40) {
        const char *kind = line + std::strlen(kProvenanceHeader);
        value = std::strcmp(kind, "hosted-v1") == 0 ? 1 : std::strcmp(kind, "orphan-v1") == 0 ? 2 : -1;
    }
    m.provenance = m.headers ? -1 : value;
    m.headers = true;
}

// One directive line (its first character is the directive letter).
bool directive(Parse &m, const char *p)
{
    const char letter = *p++;
    uint64_t a = 0, b = 0;
    switch (letter) {
    case 'S':
        if (m.segment_set || m.count > 0 || !read_number(p, 8, &a) || !only_blanks(p) ||
            !valid_segment(static_cast<uint32_t>(a)))
            return false;
        m.segment = static_cast<uint32_t>(a);
        m.segment_set = true;
        return true;
    case 'P':
        if (m.has_pair || !read_number(p, 16, &a) || !only_blanks(p))
            return false;
        m.has_pair = true;
        m.pair = a;
        return true;
    case 'F': {
        if (!read_number(p, 8, &a) || !read_number(p, 8, &b) || !only_blanks(p))
            return false;
        if ((static_cast<uint32_t>(a) & 0xE0000000u) != m.segment || !grow(m))
            return false;
        PsxOverlayManifestEntry &e = m.entries[m.count++];
        std::memset(&e, 0, sizeof e);
        e.entry = static_cast<uint32_t>(a);
        e.crc = static_cast<uint32_t>(b);
        e.flag = 1;
        return true;
    }
    case 'R': {
        if (!read_number(p, 8, &a) || !read_number(p, 8, &b) || !only_blanks(p))
            return false;
        if (m.count == 0)
            return true;
        PsxOverlayManifestEntry &e = m.entries[m.count - 1];
        if (b == 0 || e.count >= PSX_OVERLAY_MAX_RANGES)
            return false;
        e.starts[e.count] = static_cast<uint32_t>(a);
        e.lengths[e.count] = static_cast<uint32_t>(b);
        ++e.count;
        return true;
    }
    default:
        return true;
    }
}

bool line_ok(Parse &m, const char *line)
{
    if (std::strncmp(line, kProvenanceHeader, std::strlen(kProvenanceHeader)) == 0) {
        note_provenance(m, line);
        return true;
    }
    const char *p = line;
    while (is_blank(*p))
        ++p;
    const bool letter = *p == 'S' || *p == 'P' || *p == 'F' || *p == 'R';
    if (!letter || !(p[1] == '\0' || is_blank(p[1])))
        return true;
    return directive(m, p);
}

// Reads lines into m; false when a line is too long or holds a byte the
// format does not allow.
bool read_lines(std::FILE *f, Parse &m)
{
    char line[kKeptLine + 1];
    size_t n = 0;
    bool over = false;
    for (int c;;) {
        c = std::fgetc(f);
        if (c == EOF || c == '\n') {
            line[n] = '\0';
            line[std::strcspn(line, "\r")] = '\0'; // what stands before a carriage return
            if (over || std::strlen(line) > kMaxLine)
                return false;
            if ((n > 0 || c != EOF) && !line_ok(m, line))
                return false;
            if (c == EOF)
                return true;
            n = 0;
            continue;
        }
        if (c == 0 || c >= 0x80)
            return false;
        if (n < kKeptLine)
            line[n++] = static_cast<char>(c);
        else
            over = true;
    }
}

bool entry_inside_a_range(const PsxOverlayManifestEntry &e)
{
    const uint32_t entry = e.entry & 0x1FFFFFFFu;
    for (int i = 0; i < e.count; ++i) {
        const uint32_t start = e.starts[i] & 0x1FFFFFFFu;
        if (start <= entry && entry - start < e.lengths[i])
            return true;
    }
    return false;
}

bool accepted(const Parse &m)
{
    if (m.count == 0 || !man_structurally_valid(&m.entries[m.count - 1]))
        return false;
    for (int i = 0; i < m.count; ++i) {
        const PsxOverlayManifestEntry &e = m.entries[i];
        if (e.count < 1 || !entry_inside_a_range(e))
            return false;
        for (int r = 0; r < e.count; ++r) {
            const uint32_t start = e.starts[r] & 0x1FFFFFFFu;
            if (start > 0x7FFFFFu || e.lengths[r] > kRamSize - start)
                return false;
        }
        for (int j = 0; j < i; ++j)
            if ((m.entries[j].entry & 0x1FFFFFFFu) == (e.entry & 0x1FFFFFFFu))
                return false;
    }
    return true;
}

bool is_transfer(uint32_t w)
{
    const uint32_t op = w >> 26, rt = (w >> 16) & 31, fn = w & 63;
    return (op >= 2 && op <= 7) || (op == 1 && (rt == 0 || rt == 1 || rt == 16 || rt == 17)) ||
           (op == 0 && (fn == 8 || fn == 9));
}

// Words the rule refuses wherever they stand.
bool is_refused(uint32_t w)
{
    const uint32_t op = w >> 26, rt = (w >> 16) & 31, rs = (w >> 21) & 31;
    if (op == 1)
        return !(rt == 0 || rt == 1 || rt == 16 || rt == 17);
    return (op >= 16 && op <= 19 && rs == 8) || (op >= 20 && op <= 23);
}

uint32_t ram_word(uint32_t phys)
{
    uint32_t w;
    std::memcpy(&w, g_psx_ram + (phys & g_psx_ram_mask), 4);
    return w;
}

bool in_ranges(uint32_t a, const uint32_t *starts, const uint32_t *lengths, int count)
{
    for (int i = 0; i < count; ++i) {
        const uint32_t s = starts[i] & 0x1FFFFFFFu;
        if (a >= s && a - s < lengths[i])
            return true;
    }
    return false;
}

} // namespace

extern "C" {

int parse_hex8(const char *text, uint32_t *value)
{
    uint32_t v = 0;
    for (int i = 0; i < 8; ++i) {
        const int d = psx_hex_digit(text[i]);
        if (d < 0)
            return 0;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    *value = v;
    return 1;
}

int psx_overlay_cache_name_parse(const char *name, uint32_t *region, uint32_t *identity)
{
    const size_t n = name ? std::strlen(name) : 0;
    uint32_t r = 0, id = 0, third = 0;
    if (n != 20 && n != 29)
        return 0;
    if (name[8] != '_' || !parse_hex8(name, &r) || !parse_hex8(name + 9, &id))
        return 0;
    if (n == 29 && (name[17] != '_' || !parse_hex8(name + 18, &third)))
        return 0;
    if (std::strcmp(name + n - 3, ".so") != 0)
        return 0;
    if (region)
        *region = r;
    if (identity)
        *identity = id;
    return 1;
}

void shard_companion_path(const char *library, const char *suffix, char *out, uint32_t capacity)
{
    const size_t n = std::strlen(library);
    const bool so = n >= 3 && std::strcmp(library + n - 3, ".so") == 0;
    std::snprintf(out, capacity, "%.*s%s", static_cast<int>(so ? n - 3 : n), library, suffix);
}

uint32_t shard_folder_segment(const char *library_path)
{
    const char *end = std::strrchr(library_path, '/');
    if (!end)
        return 0x80000000u;
    const char *start = end;
    while (start > library_path && start[-1] != '/')
        --start;
    const size_t n = static_cast<size_t>(end - start);
    if (n == 9 && strncasecmp(start, "seg-kuseg", 9) == 0)
        return 0x00000000u;
    if (n >= 9 && strncasecmp(start, "seg-kseg", 8) == 0)
        return start[8] == '1' ? 0xA0000000u : 0x80000000u;
    return 0x80000000u;
}

int man_structurally_valid(const PsxOverlayManifestEntry *e)
{
    if (!e || !e->flag || e->count < 1 || e->count > PSX_OVERLAY_MAX_RANGES)
        return 0;
    const uint32_t entry = e->entry & 0x1FFFFFFFu;
    if (!valid_segment(e->entry & 0xE0000000u) || entry >= kRamSize || (entry & 3))
        return 0;
    bool inside = false;
    for (int i = 0; i < e->count; ++i) {
        const uint32_t s = e->starts[i], len = e->lengths[i];
        if (s < 0x80000000u || s > 0x807FFFFFu || (s & 3) || len < 4 || (len & 3))
            return 0;
        const uint32_t phys = s & 0x1FFFFFFFu;
        if (len > kRamSize - phys)
            return 0;
        for (int j = 0; j < i; ++j) {
            const uint32_t o = e->starts[j] & 0x1FFFFFFFu;
            if (phys < o + e->lengths[j] && o < phys + len)
                return 0;
        }
        if (phys <= entry && entry - phys <= len - 4)
            inside = true;
    }
    return inside;
}

PsxOverlayManifestEntry *parse_manifest(const char *path, int *count, uint64_t *pair_id, int *has_pair,
                                        int *provenance, uint32_t *segment)
{
    *count = 0;
    *segment = 0x80000000u;
    if (pair_id)
        *pair_id = 0;
    if (has_pair)
        *has_pair = 0;
    if (provenance)
        *provenance = 0;
    std::FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (!f)
        return nullptr;
    Parse m;
    const bool ok = read_lines(f, m) && accepted(m);
    std::fclose(f);
    if (!ok) {
        std::free(m.entries);
        return nullptr;
    }
    *count = m.count;
    *segment = m.segment;
    if (pair_id)
        *pair_id = m.pair;
    if (has_pair)
        *has_pair = m.has_pair;
    if (provenance)
        *provenance = m.provenance;
    return m.entries;
}

int ranges_delay_slots_hashed(const uint32_t *starts, const uint32_t *lengths, int count)
{
    if (count < 1 || count > PSX_OVERLAY_MAX_RANGES)
        return 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t s = starts[i] & 0x1FFFFFFFu;
        if ((s & 3) || lengths[i] < 4 || (lengths[i] & 3) || s >= kRamSize || lengths[i] > kRamSize - s)
            return 0;
    }
    for (int i = 0; i < count; ++i) {
        const uint32_t s = starts[i] & 0x1FFFFFFFu;
        for (uint32_t a = s; a < s + lengths[i]; a += 4) {
            const uint32_t w = ram_word(a);
            if (is_refused(w))
                return 0;
            if (!is_transfer(w))
                continue;
            const uint32_t slot = a + 4;
            if (slot > 0x7FFFFCu || !in_ranges(slot, starts, lengths, count))
                return 0;
            const uint32_t d = ram_word(slot);
            if (is_transfer(d) || is_refused(d))
                return 0;
        }
    }
    return 1;
}

uint32_t shard_ranges_crc(const uint32_t *starts, const uint32_t *lengths, int count)
{
    uint32_t reg = 0xFFFFFFFFu;
    for (int i = 0; i < count; ++i) {
        const uint32_t s = starts[i] & 0x1FFFFFFFu;
        if (s >= kRamSize || lengths[i] > kRamSize - s)
            return 0;
        for (uint32_t a = s; a < s + lengths[i]; a += 4) {
            const uint32_t w = ram_word(a);
            reg = crc32_update(reg, &w, 4);
        }
    }
    return ~reg;
}

int shard_entry_matches_ram(const PsxOverlayManifestEntry *e)
{
    if (e->count < 1 || e->count > PSX_OVERLAY_MAX_RANGES)
        return 0;
    for (int i = 0; i < e->count; ++i) {
        const uint32_t s = e->starts[i] & 0x1FFFFFFFu;
        if (s >= kRamSize || e->lengths[i] > kRamSize - s)
            return 0;
    }
    return shard_ranges_crc(e->starts, e->lengths, e->count) == e->crc &&
           ranges_delay_slots_hashed(e->starts, e->lengths, e->count);
}
}
