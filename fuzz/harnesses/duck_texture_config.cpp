// config.yaml of a pack of the second texture-pack format, beside a
// replacements folder with one image named as a replacement and one that
// aliases may name. Any text opens the pack (its problems are notes); every
// entry has a valid key, a canonical name of its own and a path inside the
// replacements folder; the cache limits keep their caps; the note text
// stops growing about 2 KiB in; and the pack owns no tracking yet.
#include "fuzz_support.h"

#include "content/duck_texture_pack.h"
#include "content/duck_texture_pack_internal.h"

#include <fstream>

namespace fs = std::filesystem;

namespace {

const fs::path &pack_root()
{
    static const fs::path root = [] {
        const fs::path r = fuzz::scratch() / "pack";
        fs::create_directories(r / "replacements" / "pics");
        std::ofstream(r / "replacements" / "texupload-C16-0000000000000001-16x16-0-0-16x16.png") << "x";
        std::ofstream(r / "replacements" / "pics" / "a.png") << "x";
        return r;
    }();
    return root;
}

void check_pack(const DuckTexturePack &pack)
{
    const std::string inside = pack.replacements_folder + "/";
    FUZZ_CHECK(pack.name_index.size() == pack.entries.size());
    for (size_t n = 0; n < pack.entries.size(); ++n) {
        const DuckTextureEntry &entry = pack.entries[n];
        FUZZ_CHECK(duck_texture_valid_key(entry.key));
        FUZZ_CHECK(entry.path.compare(0, inside.size(), inside) == 0);
        FUZZ_CHECK(entry.path.find("/../") == std::string::npos);
        char name[kDuckTextureNameMax + 1];
        FUZZ_CHECK(duck_texture_format_name(&entry.key, name, sizeof name) == 1);
        FUZZ_CHECK(pack.name_index.at(name) == n);
    }
    FUZZ_CHECK(pack.hash_cache_entries <= 4096);
    FUZZ_CHECK(pack.hash_cache_bytes <= 64u << 20 && pack.replacement_cache_bytes <= 64u << 20);
    // The last note kept may be a whole line of 4 KiB (a key in a note).
    FUZZ_CHECK(pack.note_text.size() <= 2047 + 2 + 64 + 4096);
    FUZZ_CHECK(pack.notes >= (pack.note_text.empty() ? 0u : 1u));
    FUZZ_CHECK(pack.revision == 1 && pack.uploads.empty() && pack.page_sources.empty() && pack.match_cache.empty());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::ofstream(pack_root() / "config.yaml", std::ios::binary).write(reinterpret_cast<const char *>(data), size);
    DuckTexturePack *pack = nullptr;
    char error[256];
    FUZZ_CHECK(duck_texture_pack_create(pack_root().c_str(), &pack, error, sizeof error) == 1);
    check_pack(*pack);
    DuckTexturePackInfo info;
    duck_texture_pack_get_info(pack, &info);
    FUZZ_CHECK(info.replacements == pack->entries.size() && info.ignored == pack->notes);
    FUZZ_CHECK(info.replacements >= 1);
    duck_texture_pack_destroy(pack);
    return 0;
}
