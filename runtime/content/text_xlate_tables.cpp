// Text translation's table files: every ".toml" file of the translations
// folder, with the pointer-swap entries, labels, VRAM patches and message
// separators of the current language (else English).
#include "text_xlate_internal.h"
#include "core/base/hex_digit.h"

#include "config/toml_reader.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace text_xlate {

namespace {

namespace fs = std::filesystem;

// Languages that switch translation off.
bool translation_off(const std::string &lang)
{
    return lang.empty() || lang == "off" || lang == "jp";
}

// A string under key, else fallback (also for a value of another type).
std::string text_of(const toml::value &t, const std::string &key, const std::string &fallback = "")
{
    if (!t.contains(key))
        return fallback;
    const toml::value &v = t.at(key);
    return v.is_string() ? v.as_string().str : fallback;
}

// The low 32 bits of an integer under key, else fallback.
int64_t integer_of(const toml::value &t, const std::string &key, int64_t fallback)
{
    if (!t.contains(key))
        return fallback;
    const toml::value &v = t.at(key);
    return v.is_integer() ? static_cast<int32_t>(static_cast<uint32_t>(v.as_integer())) : fallback;
}

uint32_t address_of(const toml::value &t, const std::string &key)
{
    return static_cast<uint32_t>(integer_of(t, key, 0));
}

// The text under the current language's key when present, else under
// suffix-less "en"; the key names carry the suffix ("_hex" for patches).
std::string translated(const toml::value &t, const std::string &suffix)
{
    const std::string own = g_state.lang + suffix;
    return t.contains(own) ? text_of(t, own) : text_of(t, "en" + suffix);
}

int32_t term_mode(const std::string &text)
{
    if (text == "ffff" || text == "FFFF")
        return kTermFfff;
    return text == "none" ? kTermNone : kTermAsFound;
}

// The elements of the table array under key; contains() on an element
// that is not a table raises the library's type error, which ends the load.
template <class Read> void each_record(const toml::value &root, const char *key, Read read)
{
    if (!root.contains(key) || !root.at(key).is_array())
        return;
    for (const toml::value &element : root.at(key).as_array())
        read(element);
}

struct Counts {
    size_t entries = 0, labels = 0, patches = 0, files = 0;
};

void read_entry(const toml::value &t, Counts &n)
{
    if (!t.contains("src_hex"))
        return;
    const std::vector<uint8_t> src = hex_to_bytes(text_of(t, "src_hex"));
    const std::string text = translated(t, "");
    if (src.empty() || text.empty())
        return;
    const int32_t term = term_mode(text_of(t, "term", "nul"));
    if (const uint32_t at = address_of(t, "ram_addr"))
        g_state.msg_inplace.push_back({at, src, text, term, false});
    g_state.table[text_hash(src.data(), src.size())] = {text, term};
    ++n.entries;
}

void read_label(const toml::value &t, Counts &n)
{
    if (!t.contains("addr") || !t.contains("src_hex"))
        return;
    const std::vector<uint8_t> src = hex_to_bytes(text_of(t, "src_hex"));
    const std::string text = translated(t, "");
    const uint32_t at = address_of(t, "addr");
    const uint32_t width = static_cast<uint32_t>(integer_of(t, "width", static_cast<int64_t>(src.size())));
    if (src.empty() || text.empty() || at == 0 || width == 0 || src.size() > width)
        return;
    g_state.glyph_labels.push_back({at, width, src, text, false});
    ++n.labels;
}

// The rectangle's checks in 64 bits, so that no sum or product of large
// values wraps into range.
bool patch_fits(int64_t x, int64_t y, int64_t w, int64_t h)
{
    return x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= 1024 && y + h <= 512;
}

void read_patch(const toml::value &t, Counts &n)
{
    if (!t.contains("src_hex"))
        return;
    VramPatch p;
    p.x = static_cast<int32_t>(integer_of(t, "x", -1));
    p.y = static_cast<int32_t>(integer_of(t, "y", -1));
    p.w = static_cast<int32_t>(integer_of(t, "w", 0));
    p.h = static_cast<int32_t>(integer_of(t, "h", 0));
    if (!patch_fits(p.x, p.y, p.w, p.h))
        return;
    p.expect = hex_to_halfwords(text_of(t, "src_hex"));
    p.data = hex_to_halfwords(translated(t, "_hex"));
    const size_t pixels = static_cast<size_t>(p.w) * static_cast<size_t>(p.h);
    if (p.expect.size() != pixels || p.data.size() != pixels)
        return;
    g_state.vram_patches.push_back(std::move(p));
    ++n.patches;
}

void read_separator(const toml::value &t)
{
    if (!t.contains("addr"))
        return;
    if (const uint32_t at = address_of(t, "addr"))
        g_state.msg_seps.push_back({at, false});
}

void read_file(const toml::value &root, bool off, Counts &n)
{
    each_record(root, "entry", [&](const toml::value &t) { read_entry(t, n); });
    ++n.files;
    if (off)
        return;
    each_record(root, "glyph_label", [&](const toml::value &t) { read_label(t, n); });
    each_record(root, "vram_patch", [&](const toml::value &t) { read_patch(t, n); });
    each_record(root, "msg_sep", [](const toml::value &t) { read_separator(t); });
}

// The folder's table files by name, so that the later of two files that
// give the same key wins the same way on every machine.
std::vector<fs::path> table_files(const fs::path &dir)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->path().extension() == ".toml" && fs::is_regular_file(it->path(), type_ec))
            files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The parsed file; false for a file that cannot be read or is no TOML.
bool parse(const fs::path &file, toml::value &root)
{
    try {
        root = VelmorantV4::toml_reader::parse_text(VelmorantV4::toml_reader::read_text(file), file.string());
        return true;
    } catch (...) {
        return false;
    }
}

void empty_tables()
{
    g_state.table.clear();
    g_state.glyph_labels.clear();
    g_state.vram_patches.clear();
    g_state.msg_inplace.clear();
    g_state.msg_seps.clear();
    g_state.glyph_pending = 0;
    g_state.msg_inplace_pending = 0;
    g_state.msg_sep_pending = 0;
    g_state.vram_patch_n.store(0);
    for (auto &entry : g_state.inv)
        entry.second.translated = false;
}

void mark_translated_texts()
{
    for (auto &[hash, text] : g_state.inv)
        text.translated = g_state.table.count(hash) != 0;
}

bool folder_absent(const std::string &dir)
{
    std::error_code ec;
    const fs::file_type type = fs::status(dir, ec).type();
    return dir.empty() || type == fs::file_type::none || type == fs::file_type::not_found;
}

} // namespace

std::vector<uint8_t> hex_to_bytes(const std::string &text)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const int high = psx_hex_digit(text[i]), low = psx_hex_digit(text[i + 1]);
        if (high < 0 || low < 0)
            return {};
        out.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return out;
}

std::vector<uint16_t> hex_to_halfwords(const std::string &text)
{
    const std::vector<uint8_t> bytes = hex_to_bytes(text);
    if (bytes.empty() || bytes.size() % 2)
        return {};
    std::vector<uint16_t> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return out;
}

void load_tables_locked()
{
    empty_tables();
    if (folder_absent(g_state.dir)) {
        g_state.apply_armed.store(false);
        watch_entries_while_active();
        return;
    }
    const bool off = translation_off(g_state.lang);
    Counts n;
    // The type error of an element that is not a table leaves as one line
    // naming the file and the line.
    VelmorantV4::toml_reader::with_one_line_errors([&] {
        for (const fs::path &file : table_files(g_state.dir)) {
            toml::value root;
            if (parse(file, root))
                read_file(root, off, n);
        }
    });
    g_state.glyph_pending = static_cast<int32_t>(g_state.glyph_labels.size());
    g_state.msg_inplace_pending = static_cast<int32_t>(g_state.msg_inplace.size());
    g_state.msg_sep_pending = static_cast<int32_t>(g_state.msg_seps.size());
    g_state.vram_patch_n.store(static_cast<int32_t>(g_state.vram_patches.size()));
    const bool any = !g_state.table.empty() || !g_state.glyph_labels.empty() || !g_state.vram_patches.empty() ||
                     !g_state.msg_inplace.empty() || !g_state.msg_seps.empty();
    g_state.apply_armed.store(!off && any);
    watch_entries_while_active();
    mark_translated_texts();
    std::fprintf(stderr,
                 "[xlate] loaded %zu entries + %zu glyph-labels + %zu vram-patches + %zu msg-inplace from %zu file(s) "
                 "in %s (lang=%s apply=%s)\n",
                 n.entries, n.labels, n.patches, g_state.msg_inplace.size(), n.files, g_state.dir.c_str(),
                 g_state.lang.c_str(), g_state.apply_armed.load() ? "on" : "off");
}

} // namespace text_xlate
