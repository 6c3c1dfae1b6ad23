// Opening a pack of the second texture-pack format: its folders, the scan
// of its replacements, the entry indices, config.yaml, and the summary.
#include "duck_texture_pack_internal.h"

#include "core/base/text_compare.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Builds a pack from a folder on disk and serves its summary, settings and shutdown. Opening
// resolves the folders, scans and sorts the image paths, turns their names into keys and enters
// them in the indices; config.yaml then sets options and may add aliases, and the page groups are
// indexed last so that they include those aliases. Trouble with a single file or setting becomes a
// note and opening goes on, while an OpenFailure ends it. Fields of the worker are shared with its
// thread, so the flush and the summary take its mutex to read them.
constexpr uint64_t kScanEntryLimit = 1048576;
constexpr int kNestingLimit = 16;
constexpr size_t kCandidateLimit = 262144, kEntryLimit = 262144;
constexpr size_t kNoteTextLimit = 2047;
constexpr uintmax_t kConfigSizeLimit = 1048576;
constexpr size_t kConfigLineLimit = 4096;
constexpr uint32_t kHashCacheEntriesCap = 4096, kCacheMiBCap = 64;
constexpr std::string_view kLineBlanks = " \t\r\n";

// An opening that cannot go on, with its message.
struct OpenFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

DuckTexturePackConfig default_config()
{
    // Fields not named below start as zero or false, and config.yaml later overwrites just those
    // it sets.
    DuckTexturePackConfig c{};
    c.dump_texture_width_threshold = 16;
    c.dump_texture_height_threshold = 16;
    c.dump_vram_write_width_threshold = 128;
    c.dump_vram_write_height_threshold = 128;
    c.dump_vram_write_force_alpha_channel = true;
    c.reduce_palette_range = true;
    return c;
}

uint64_t page_geometry(const DuckTextureKey &key)
{
    // Four 16-bit fields side by side, so different rectangles cannot share a key: x 16, y 32 and
    // 64 x 8 give 0x0010002000400008. The casts come before the shifts because a 16-bit value
    // would otherwise be shifted as an int.
    return uint64_t(key.x) << 48 | uint64_t(key.y) << 32 | uint64_t(key.rect_width) << 16 | key.rect_height;
}

// Different spellings of one key, such as lower-case hash digits or leading zeros, come out as the
// same name, which is how add_entry recognises them as duplicates.
std::string canonical_name(const DuckTextureKey &key)
{
    char name[kDuckTextureNameMax];
    return duck_texture_format_name(&key, name, sizeof name) ? name : "";
}

// Indexes a replacement under its canonical name; a name found again marks
// the entry that has it ambiguous instead.
void add_entry(DuckTexturePack &pack, const DuckTextureKey &key, std::string path)
{
    std::string name = canonical_name(key);
    if (const auto found = pack.name_index.find(name); found != pack.name_index.end()) {
        DuckTextureEntry &earlier = pack.entries[found->second];
        // The same name as .png and .jpg is one such case. The earlier entry keeps its path, and a
        // third file does not raise the count again.
        if (!earlier.ambiguous) {
            earlier.ambiguous = true;
            ++pack.ambiguous;
        }
        return;
    }
    if (pack.entries.size() >= kEntryLimit)
        throw OpenFailure("texture replacement entry limit (262144) exceeded");
    // The number is the index the entry is about to get. The name, upload and page indices store
    // it, so entries must not be removed or reordered afterwards.
    const uint32_t number = static_cast<uint32_t>(pack.entries.size());
    pack.name_index.emplace(std::move(name), number);
    if (key.kind == DUCK_TEXTURE_PAGE) {
        // Page replacements of equal rectangle and format join one group, which lets matching hash
        // that rectangle once for them all. The group's geometry is filled in when it is first
        // made.
        auto [group, made] = pack.page_index[key.format].try_emplace(page_geometry(key));
        if (made)
            group->second = DuckPageGroup{key.x, key.y, key.rect_width, key.rect_height, {}};
        group->second.by_hash[key.texture_hash].push_back(number);
    } else {
        pack.upload_index[key.format][key.texture_hash].push_back(number);
    }
    pack.entries.push_back(DuckTextureEntry{key, std::move(path), false});
}

bool candidate_name(std::string_view name)
{
    // The parser knows no "vram-write-" kind, so such images pass here and end up noted as invalid
    // names, whereas files with other prefixes are passed over in silence.
    return name.starts_with("texupload-") || name.starts_with("texpage-") || name.starts_with("vram-write-");
}

// The last component of a path the scan found.
std::string_view file_name(const std::string &path)
{
    // The result is a view into the path and lasts as long as that string stays unchanged.
    const size_t slash = path.rfind(fs::path::preferred_separator);
    return std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
}

// Path order, as std::filesystem::path compares the scan's normal paths
// component by component: bytewise, with the separator below every other
// byte. The common start is skipped eight bytes at a time.
bool path_before(const std::string &a, const std::string &b)
{
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    // On a difference, i stays at the start of the block and the byte loop below finds the exact
    // place. Copying into integers avoids unaligned reads.
    for (uint64_t x, y; i + 8 <= n; i += 8) {
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y)
            break;
    }
    while (i < n && a[i] == b[i])
        ++i;
    // One path is the start of the other, so the shorter goes first.
    if (i == n)
        return a.size() < b.size();
    // Puts "a/b" before "a-b", although "-" has the lower byte value than "/". The shift by one
    // keeps rank 0 for the separator alone.
    const auto rank = [](char c) {
        return c == fs::path::preferred_separator ? 0 : static_cast<unsigned char>(c) + 1;
    };
    return rank(a[i]) < rank(b[i]);
}

// The image files of the replacements folder and all folders below it
// (folder links not followed) whose names make them replacements.
std::vector<std::string> scan_candidates(DuckTexturePack &pack, const fs::path &folder)
{
    std::vector<std::string> candidates;
    uint64_t examined = 0;
    std::error_code ec;
    // A failure to open the folder or to step on leaves the loop through ec, which is looked at
    // once after it.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        if (++examined > kScanEntryLimit)
            throw OpenFailure("texture replacement directory scan limit exceeded");
        // Entries directly in the folder have depth 0, so what lies inside 16 nested folders is
        // skipped, and a folder found there is not entered.
        if (it.depth() >= kNestingLimit) {
            note(pack, "replacement nesting exceeds 16 levels");
            it.disable_recursion_pending();
            continue;
        }
        const std::string &path = it->path().native();
        const std::string_view name = file_name(path);
        std::error_code type_ec;
        // The name is tested first because it needs no file system call. The separate error code
        // makes a failed type query skip one file instead of ending the scan.
        if (!candidate_name(name) || !it->is_regular_file(type_ec))
            continue;
        if (!duck_texture_image_extension(name)) {
            note(pack, "unsupported replacement image format");
            continue;
        }
        if (candidates.size() >= kCandidateLimit)
            throw OpenFailure("texture replacement file limit (262144) exceeded");
        candidates.push_back(path);
    }
    // A list cut short by an error is not used; opening fails instead.
    if (ec)
        throw OpenFailure("cannot scan replacement directory: " + ec.message());
    return candidates;
}

// Adds the sorted candidates whose names parse, noting the others. Every
// name is parsed first, so that the indices are made their size at once.
void index_candidates(DuckTexturePack &pack, std::vector<std::string> &candidates)
{
    std::vector<DuckTextureKey> keys(candidates.size());
    std::vector<uint8_t> parsed(candidates.size());
    std::array<size_t, 3> uploads{};
    for (size_t i = 0; i < candidates.size(); ++i) {
        // The file name ends the path, so it is terminated there.
        const std::string &path = candidates[i];
        parsed[i] = duck_texture_parse_name(path.c_str() + (path.size() - file_name(path).size()), &keys[i]);
        // A name that fails to parse leaves its key zeroed, so the format is still a valid
        // subscript and the sum grows by 0.
        uploads[keys[i].format] += parsed[i] && keys[i].kind == DUCK_TEXTURE_UPLOAD;
    }
    pack.entries.reserve(candidates.size());
    pack.name_index.reserve(candidates.size());
    for (size_t f = 0; f < uploads.size(); ++f)
        pack.upload_index[f].reserve(uploads[f]);
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (parsed[i])
            add_entry(pack, keys[i], std::move(candidates[i]));
        else
            note(pack, "invalid or unsupported replacement filename");
    }
}

void index_replacements(DuckTexturePack &pack, const fs::path &folder)
{
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    // Tested before ec, which may be set for a missing folder too. A pack without the folder is
    // valid and simply has no scanned replacements.
    if (status.type() == fs::file_type::not_found)
        return;
    if (ec)
        throw OpenFailure("cannot inspect replacement directory: " + ec.message());
    if (!fs::is_directory(status))
        return;
    std::vector<std::string> candidates = scan_candidates(pack, folder);
    // Directory order is unspecified. Sorting fixes which of two duplicates is kept and which
    // numbers the entries get, and matching breaks ties by those numbers.
    std::sort(candidates.begin(), candidates.end(), path_before);
    index_candidates(pack, candidates);
}

// ---- config.yaml ----

std::string_view trim(std::string_view text)
{
    return text_trim(text, kLineBlanks);
}

// Trimmed; then without enclosing matching quotes, or else cut before an
// inline comment (" #") and trimmed again.
std::string_view unquote(std::string_view text)
{
    text = trim(text);
    // Quotes are looked at before comments, so 'a # b' keeps its hash sign.
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        return text.substr(1, text.size() - 2);
    // The blank is part of the search: "16 # note" becomes "16", while "a#b" stays whole.
    if (const size_t comment = text.find(" #"); comment != std::string_view::npos)
        text = trim(text.substr(0, comment));
    return text;
}

const std::array<const char *, 4> kTrueWords = {"1", "on", "yes", "true"}, kFalseWords = {"0", "no", "off", "false"};

bool read_bool(std::string_view value, bool &out)
{
    // When no word fits, out is left alone, so the option keeps the value it had.
    for (const bool truth : {true, false})
        for (const char *word : truth ? kTrueWords : kFalseWords)
            if (text_same_ci(value, word)) {
                out = truth;
                return true;
            }
    return false;
}

// Ties a config.yaml key to the field it sets, so a further integer option needs just one more row
// in the table below. Keys are compared with their letter case.
struct U16Option {
    const char *key;
    uint16_t DuckTexturePackConfig::*field;
};
struct BoolOption {
    const char *key;
    bool DuckTexturePackConfig::*field;
};

const U16Option kU16Options[] = {
    {"MaxVRAMWriteSplits", &DuckTexturePackConfig::max_vram_write_splits},
    {"MaxVRAMWriteCoalesceWidth", &DuckTexturePackConfig::max_vram_write_coalesce_width},
    {"MaxVRAMWriteCoalesceHeight", &DuckTexturePackConfig::max_vram_write_coalesce_height},
    {"DumpTextureWidthThreshold", &DuckTexturePackConfig::dump_texture_width_threshold},
    {"DumpTextureHeightThreshold", &DuckTexturePackConfig::dump_texture_height_threshold},
    {"DumpVRAMWriteWidthThreshold", &DuckTexturePackConfig::dump_vram_write_width_threshold},
    {"DumpVRAMWriteHeightThreshold", &DuckTexturePackConfig::dump_vram_write_height_threshold},
};
const BoolOption kBoolOptions[] = {
    {"DumpTexturePages", &DuckTexturePackConfig::dump_texture_pages},
    {"DumpFullTexturePages", &DuckTexturePackConfig::dump_full_texture_pages},
    {"DumpTextureForceAlphaChannel", &DuckTexturePackConfig::dump_texture_force_alpha_channel},
    {"DumpVRAMWriteForceAlphaChannel", &DuckTexturePackConfig::dump_vram_write_force_alpha_channel},
    {"DumpC16Textures", &DuckTexturePackConfig::dump_c16_textures},
    {"ReducePaletteRange", &DuckTexturePackConfig::reduce_palette_range},
    {"ConvertCopiesToWrites", &DuckTexturePackConfig::convert_copies_to_writes},
    {"ReplacementScaleLinearFilter", &DuckTexturePackConfig::replacement_scale_linear_filter},
};

// The cache limits, each kept as its cap where it asks for more.
bool apply_cache_limit(DuckTexturePack &pack, std::string_view key, std::string_view value)
{
    // Picks the field by address; null means the key is none of the cache limits, and the caller
    // then notes it as unsupported.
    uint64_t *limit = key == "MaxHashCacheEntries"            ? &pack.hash_cache_entries
                      : key == "MaxHashCacheVRAMUsageMB"      ? &pack.hash_cache_bytes
                      : key == "MaxReplacementCacheVRAMUsage" ? &pack.replacement_cache_bytes
                                                              : nullptr;
    if (!limit)
        return false;
    uint32_t number = 0;
    // A known key returns true even with a bad value, so it gets one note and not a second as
    // unsupported. A value of 100 for a MiB limit is kept as 64, stored as 67,108,864 bytes; one
    // too big for 32 bits is noted and leaves the limit as it was.
    if (!duck_texture_read_number(value, 10, number))
        note(pack, "invalid config.yaml cache limit: " + std::string(key));
    else if (limit == &pack.hash_cache_entries)
        *limit = std::min(number, kHashCacheEntriesCap);
    else
        *limit = uint64_t(std::min(number, kCacheMiBCap)) << 20;
    return true;
}

void apply_option(DuckTexturePack &pack, std::string_view key, std::string_view value)
{
    for (const U16Option &option : kU16Options)
        if (key == option.key) {
            // The value must fit 16 bits: 70000 is noted and the field keeps its earlier value.
            if (!duck_texture_read_number(value, 10, pack.config.*option.field))
                note(pack, "invalid config.yaml integer: " + std::string(key));
            return;
        }
    for (const BoolOption &option : kBoolOptions)
        if (key == option.key) {
            if (!read_bool(value, pack.config.*option.field))
                note(pack, "invalid config.yaml boolean: " + std::string(key));
            return;
        }
    if (!apply_cache_limit(pack, key, value))
        note(pack, "unsupported config.yaml option: " + std::string(key));
}

// A path that stays inside the replacements folder: relative, without a
// root, a ".." component (either separator) or a folder link on the way,
// naming an image.
bool alias_path_ok(const fs::path &folder, std::string_view text)
{
    const fs::path path(text);
    if (path.has_root_name() || path.has_root_directory() || !duck_texture_image_extension(text))
        return false;
    // Walks the text itself and not the path's components, because a backslash is no separator on
    // every platform: "a\..\b.png" is refused on all of them.
    size_t start = 0;
    for (;;) {
        const size_t end = text.find_first_of("/\\", start);
        // At the last component end is npos, and substr then takes the rest of the text.
        if (text.substr(start, end - start) == "..")
            return false;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    // The path is rebuilt one folder at a time from the replacements folder down, since a link at
    // any level could lead outside it.
    fs::path through = folder;
    for (auto part = path.begin(); part != path.end() && std::next(part) != path.end(); ++part) {
        through /= *part;
        std::error_code ec;
        if (fs::is_symlink(through, ec))
            return false;
    }
    return true;
}

// One alias line: key names a replacement, the path (value, or the line
// after a block marker) an image elsewhere in the replacements folder.
// Returns how many lines after this one it used.
size_t read_alias(DuckTexturePack &pack, std::string_view key, std::string_view value,
                  const std::vector<std::string> &lines, size_t at)
{
    DuckTextureKey parsed{};
    // The parser takes a C string and would stop at an embedded NUL, accepting a key by its
    // beginning, so such keys are refused first.
    if (key.find('\0') != std::string_view::npos || !duck_texture_parse_name(std::string(key).c_str(), &parsed)) {
        note(pack, "invalid alias key");
        return 0;
    }
    size_t used = 0;
    std::string_view path = value;
    if (value == "|" || value == "|-" || value == ">" || value == ">-") {
        const std::string_view next = at + 1 < lines.size() ? std::string_view(lines[at + 1]) : std::string_view();
        // The block's line needs at least four blanks before its text. When it is refused, 0 is
        // returned and the caller reads that line as one of its own.
        if (at + 1 >= lines.size() || next.find_first_not_of(" \t") < 4) {
            note(pack, "unsupported alias block");
            return 0;
        }
        // One line is taken whichever marker is used, as a path needs no folding or joining.
        path = trim(next);
        used = 1;
    }
    const fs::path folder(pack.replacements_folder);
    if (!alias_path_ok(folder, path)) {
        note(pack, "unsupported alias path");
        // The path line counts as used even when the alias is refused; otherwise it would be read
        // next as an alias.
        return used;
    }
    const fs::path target = folder / fs::path(path);
    std::error_code ec;
    if (!fs::is_regular_file(target, ec)) {
        note(pack, "alias target missing");
        return used;
    }
    // A file found by the scan, or an earlier alias, wins. Calling add_entry regardless would mark
    // that entry ambiguous.
    if (!pack.name_index.contains(canonical_name(parsed)))
        add_entry(pack, parsed, target.string());
    return used;
}

std::vector<std::string> read_lines(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    // Binary mode keeps a "\r" before the line end, which trim removes later. A file that cannot
    // be opened gives no lines.
    for (std::string line; std::getline(in, line);)
        lines.push_back(std::move(line));
    return lines;
}

void read_config(DuckTexturePack &pack, const fs::path &path)
{
    std::error_code ec;
    // The size is checked before reading, so an oversized file is not loaded.
    const uintmax_t size = fs::file_size(path, ec);
    if (ec || size > kConfigSizeLimit) {
        note(pack, "config.yaml exceeds 1 MiB");
        return;
    }
    const std::vector<std::string> lines = read_lines(path);
    bool in_aliases = false;
    for (size_t at = 0; at < lines.size(); ++at) {
        // The trimmed line is what gets parsed, while raw keeps the indentation that tells a
        // nested line from a top-level one. Both are views into lines, which must not change
        // during the loop.
        const std::string_view raw = lines[at], line = trim(raw);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.size() > kConfigLineLimit) {
            note(pack, "oversized config.yaml line");
            continue;
        }
        // Splits at the first colon, so later colons stay in the value.
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            note(pack, "unsupported config.yaml syntax");
            continue;
        }
        const std::string_view key = unquote(line.substr(0, colon)), value = unquote(line.substr(colon + 1));
        if (raw.front() == ' ' || raw.front() == '\t') {
            if (in_aliases)
                at += read_alias(pack, key, value, lines, at);
            else
                note(pack, "unsupported nested config.yaml option: " + std::string(key));
            continue;
        }
        // Each top-level key decides this anew, so the next one after "Aliases" ends the section.
        // Blank and comment lines are skipped earlier and do not end it.
        in_aliases = key == "Aliases";
        if (!in_aliases)
            apply_option(pack, key, value);
    }
}

// ---- the pack's folders ----

struct PackFolders {
    fs::path root, replacements;
};

// The root made absolute and normal; its "replacements" folder (any letter
// case) stands for its parent.
PackFolders pack_folders(const char *root)
{
    std::error_code ec;
    fs::path path = fs::absolute(fs::path(root), ec);
    if (ec)
        throw OpenFailure("texture pack root is not a directory");
    path = path.lexically_normal();
    // "packs/a/" has an empty last component after normalising; taking the parent drops the slash
    // so that the name can be compared below. The second condition leaves a bare root directory as
    // it is.
    if (!path.has_filename() && path.has_relative_path())
        path = path.parent_path();
    const fs::file_status status = fs::status(path, ec);
    // A root that does not exist passes and leads to an empty pack; one that exists as something
    // other than a folder is refused.
    if (!ec && fs::exists(status) && !fs::is_directory(status))
        throw OpenFailure("texture pack root is not a directory");
    if (text_same_ci(path.filename().string(), "replacements"))
        return {path.parent_path(), path};
    return {path, path / "replacements"};
}

std::unique_ptr<DuckTexturePack> open_pack(const char *root)
{
    const PackFolders folders = pack_folders(root);
    // Owned here until the end, so a failure in a later step frees the half-built pack.
    auto pack = std::make_unique<DuckTexturePack>();
    pack->root = folders.root.string();
    pack->replacements_folder = folders.replacements.string();
    pack->dumps_folder = (folders.root / "dumps").string();
    pack->config = default_config();
    index_replacements(*pack, folders.replacements);
    const fs::path config = folders.root / "config.yaml";
    std::error_code ec;
    if (fs::exists(config, ec))
        read_config(*pack, config);
    duck_index_page_groups(*pack);
    // Copied after config.yaml has been read, since an option there may change the limit.
    pack->worker.decode_budget = pack->replacement_cache_bytes;
    return pack;
}

} // namespace

void error_text(char *error, size_t size, const std::string &text)
{
    // Text longer than the buffer is cut and still terminated; a null buffer or a size of 0 is
    // ignored.
    if (error && size)
        std::snprintf(error, size, "%s", text.c_str());
}

void note(DuckTexturePack &pack, const std::string &text)
{
    // Counted even when the text is full, so the total in the summary stays right.
    ++pack.notes;
    // Checks the length before appending, so the text may pass the limit by one note and then
    // stops growing.
    if (pack.note_text.size() > kNoteTextLimit)
        return;
    if (!pack.note_text.empty())
        pack.note_text += "; ";
    pack.note_text += text;
}

DuckTexturePack::~DuckTexturePack()
{
    {
        // The flag is set under the worker's mutex, so that a thread between testing it and going
        // to sleep cannot miss the wake-up.
        std::lock_guard lock(worker.mutex);
        worker.stop = true;
    }
    worker.wake.notify_all();
    // The thread uses the pack's members, so it must end before they are destroyed. The test
    // covers a pack whose thread is not running.
    if (worker.thread.joinable())
        worker.thread.join();
}

extern "C" {

int duck_texture_pack_create(const char *root, DuckTexturePack **out, char *error, size_t size)
{
    // The error text and *out are reset before anything can fail, so the caller does not see
    // leftovers from an earlier call.
    error_text(error, size, "");
    if (out)
        *out = nullptr;
    if (!out || !root || !*root) {
        error_text(error, size, "texture pack root is unset");
        return 0;
    }
    try {
        *out = open_pack(root).release();
        return 1;
    } catch (const std::exception &e) {
        // Covers OpenFailure as well as errors of the standard library; no exception leaves this C
        // function.
        error_text(error, size, e.what());
    } catch (...) {
        error_text(error, size, "texture pack allocation failed");
    }
    return 0;
}

void duck_texture_pack_destroy(DuckTexturePack *pack)
{
    if (!pack)
        return;
    (void)duck_texture_pack_flush_dumps(pack, nullptr, 0);
    // The flush has to come first, because the destructor stops the worker that it waits for. Its
    // result is dropped, as there is nobody to report it to.
    delete pack;
}

int duck_texture_pack_flush_dumps(DuckTexturePack *pack, char *error, size_t size)
{
    if (!pack) {
        error_text(error, size, "texture pack is null");
        return -1;
    }
    try {
        bool finalized = true;
        // The call stands left of the && so that the remaining sources are still finalized after
        // one has failed.
        for (const auto &source : pack->retained)
            finalized = finalize_source(*pack, source, false) && finalized;
        DuckWorker &worker = pack->worker;
        std::unique_lock lock(worker.mutex);
        // An empty queue is not enough: a job already taken from it shows up in dump_busy until it
        // is done.
        worker.wake.wait(lock, [&] { return worker.dump_queue.empty() && !worker.dump_busy; });
        // The worker's error is read while the lock is still held, and it takes precedence over a
        // failed finalization.
        if (!worker.error.empty()) {
            error_text(error, size, worker.error);
            return -1;
        }
        if (!finalized) {
            error_text(error, size, pack->last_error);
            return -1;
        }
        return 1;
    } catch (const std::exception &e) {
        error_text(error, size, e.what());
    } catch (...) {
        error_text(error, size, "texture dump finalization allocation failed");
    }
    return -1;
}

void duck_texture_pack_get_info(DuckTexturePack *pack, DuckTexturePackInfo *info)
{
    if (!info)
        return;
    *info = DuckTexturePackInfo{};
    if (!pack)
        return;
    info->root = pack->root.c_str();
    info->replacements = pack->entries.size();
    info->ambiguous = pack->ambiguous;
    info->ignored = pack->notes;
    DuckWorker &worker = pack->worker;
    // Held until the function returns, so the worker's counters, decodes and error belong to one
    // moment.
    std::lock_guard lock(worker.mutex);
    info->decoded_images = worker.decoded_count;
    info->decode_evictions = worker.evictions;
    // A decode without an image counts as 0 bytes.
    for (const auto &[handle, decode] : worker.decodes)
        info->decoded_bytes += decode.image ? decode.image->rgba.size() : 0;
    // The summary's note is put together afresh on each call from the notes and the latest errors.
    // The pointer handed out refers to this string, so the next call can invalidate it.
    pack->info_note = pack->note_text;
    for (const std::string *error : {&pack->last_error, &worker.error})
        if (!error->empty())
            pack->info_note += (pack->info_note.empty() ? "" : "; ") + *error;
    info->note = pack->info_note.c_str();
    info->dumped_textures = worker.dumped_textures;
    // Sources held by another owner, or with nothing new to dump, are left out of the pending
    // counts.
    for (const auto &source : pack->retained)
        if (source->owner == pack && source->dirty) {
            ++info->pending_dump_sources;
            info->pending_dump_parts += source->observations.size();
        }
    info->source_cache_bytes = pack->retained_bytes;
}

void duck_texture_pack_get_config(const DuckTexturePack *pack, DuckTexturePackConfig *config)
{
    // A null pack gives an all-zero configuration, not the values of default_config.
    if (config)
        *config = pack ? pack->config : DuckTexturePackConfig{};
}

int duck_texture_pack_linear_filter(const DuckTexturePack *pack)
{
    return pack && pack->config.replacement_scale_linear_filter ? 1 : 0;
}

uint64_t duck_texture_pack_revision(const DuckTexturePack *pack)
{
    return pack ? pack->revision : 0;
}
}
