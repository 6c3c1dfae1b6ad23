// A shard's range manifest (".ranges") as the loader reads it: parse_manifest,
// then the rules over live RAM that decide whether an entry is taken; and the
// shard index built from a cache folder holding the manifest beside its
// library: start-up's (overlay_loader_init) for the first input, and for
// every later one the rescan a published shard brings (overlay_loader_rescan),
// which reads each manifest of the cache again through the same scan. (A
// start-up per input would cost the loader's 32 MiB state made and freed.)
// Every entry of an accepted manifest lies in RAM with 1 to 16 ranges.
#include "fuzz_support.h"

#include "overlay/shard/shard_loader.h"
#include "overlay/shard/shard_manifest.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRamBytes = 0x200000;

// The private tag folder of the loader's own cache layout.
fs::path tag_folder(const fs::path &root)
{
    char name[64];
    std::snprintf(name, sizeof name, "cg18_%08x_gc%08x_f0", overlay_loader_codegen_hash(), 0u);
    const fs::path folder = root / "GAME" / "gcc" / overlay_loader_arch_abi() / name;
    fs::create_directories(folder);
    for (fs::path p = folder; p != root.parent_path(); p = p.parent_path())
        ::chmod(p.c_str(), 0700);
    return folder;
}

void check_entries(const PsxOverlayManifestEntry *entries, int count)
{
    for (int i = 0; i < count; ++i) {
        const PsxOverlayManifestEntry &e = entries[i];
        FUZZ_CHECK(e.count >= 1 && e.count <= PSX_OVERLAY_MAX_RANGES);
        for (int r = 0; r < e.count; ++r)
            FUZZ_CHECK((e.starts[r] & 0x1FFFFFFFu) <= 0x7FFFFFu);
        if ((e.entry & 0x1FFFFFFFu) < kRamBytes)
            (void)shard_entry_matches_ram(&e);
        (void)man_structurally_valid(&e);
    }
}

// The cache folder under the scratch folder and, in the loader's tag folder
// there, the manifest's library (an empty file, which never loads): made
// for the first input. The manifest's path, relative to the scratch folder.
const std::string &manifest_name()
{
    static const std::string name = [] {
        const fs::path folder = tag_folder(fuzz::scratch() / "shards");
        if (std::FILE *library = std::fopen((folder / "00100000_00000001.so").c_str(), "wb"))
            std::fclose(library);
        return fs::relative(folder / "00100000_00000001.ranges", fuzz::scratch()).string();
    }();
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The console once: the rules read its RAM, and nothing here writes it.
    static const bool powered = (fuzz::console_power_on(), true);
    (void)powered;
    fuzz::Quiet quiet;
    const fs::path manifest = fuzz::write_input(data, size, manifest_name());
    int count = 0, has_pair = 0, provenance = 0;
    uint64_t pair = 0;
    uint32_t segment = 0;
    PsxOverlayManifestEntry *entries =
        parse_manifest(manifest.c_str(), &count, &pair, &has_pair, &provenance, &segment);
    FUZZ_CHECK(entries ? count > 0 : count == 0);
    check_entries(entries, count);
    std::free(entries);

    static bool started = false;
    if (started) {
        overlay_loader_rescan();
    } else {
        overlay_loader_init((fuzz::scratch() / "shards").c_str(), "GAME", 0);
        std::atexit(overlay_loader_shutdown);
        started = true;
    }
    PsxOverlayLoaderCounts counts;
    overlay_loader_counts(&counts);
    return 0;
}
