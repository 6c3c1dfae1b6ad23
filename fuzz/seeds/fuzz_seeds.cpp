// Writes the seed corpora of the fuzz harnesses with the project's own
// writers: the units' save-state sections and containers, settings.toml,
// keybinds.ini, input.ini, the remembered-path files, memory cards and
// images (PNG, still WebP, and the TGA and BMP files the launcher's image writer makes),
// the demo's disc as a Mode-2 donor buffer, and the texture session's
// residency blobs.
// Files other tools make (the demo's game.toml, its PS-X EXE, the disc
// builder's images, a CHD of them, one of the launcher's pictures) are copied
// from the paths given.
//
//   fuzz_seeds CORPUS [--game-toml F] [--exe F] [--iso F] [--bin F] [--cue F] [--chd F]
//                     [--launcher-picture F]
//
// make_seeds.sh beside this file runs it with the build's files.
#include "fuzz_support.h"

#include "psx_cpu.h"
#include "config/user_settings.h"
#include "core/base/png_writer.h"
#include "core/base/program_folder.h"
#include "core/bus/psx_memory.h"
#include "devices/cdrom/cdrom.h"
#include "devices/disc/cd_sector.h"
#include "devices/dma/dma.h"
#include "devices/mdec/mdec.h"
#include "devices/sio/memcard.h"
#include "devices/sio/sio.h"
#include "content/hd_textures.h"
#include "devices/spu/spu.h"
#include "gpu/gpu_ports.h"
#include "host/bindings/keybinds.h"
#include "host/input/input_config.h"
#include "host/media/bios_disc_location.h"
#include "mods/mod_catalog.h"
#include "savestate/boot_state.h"
#include "savestate/state_units.h"

#include <stb_image_write.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>

namespace fs = std::filesystem;
using fuzz::Bytes;

namespace {

fs::path s_corpus;

void put(const std::string &harness, const std::string &name, const Bytes &bytes)
{
    const fs::path folder = s_corpus / harness;
    fs::create_directories(folder);
    std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
}

void put_text(const std::string &harness, const std::string &name, const std::string &text)
{
    put(harness, name, Bytes(text.begin(), text.end()));
}

Bytes read_file(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- Save-state sections and containers ----

Bytes section(const char *unit_name)
{
    const PsxStateUnit *unit = psx_state_unit_find(unit_name);
    Bytes b(unit->bytes());
    unit->write(b.data());
    return b;
}

// Something in every unit: voices keyed on with noise and reverb, a GPU
// upload half done, a DMA block waiting, a pad exchange, an MDEC command
// half received, a drive command answered, CD audio queued.
void busy_console()
{
    for (uint32_t v = 0; v < 4; ++v) {
        const uint32_t base = 0x1F801C00u + v * 16;
        spu_write(base + 0, 0x3FFFu);
        spu_write(base + 2, 0x3FFFu);
        spu_write(base + 4, 0x1000u);
        spu_write(base + 6, 0x0200u + v * 0x10u);
        spu_write(base + 8, 0x80FFu);
        spu_write(base + 10, 0x1FC0u);
    }
    spu_write(0x1F801DA2u, 0xE000u); // reverb work area
    spu_write(0x1F801DAAu, 0xC0FFu);
    spu_write(0x1F801D88u, 0x000Fu); // key on voices 0-3
    spu_write(0x1F801D94u, 0x0002u); // noise on voice 1
    spu_write(0x1F801D98u, 0x000Fu); // reverb on
    gpu_write_gp0(0xA0000000u);      // CPU to VRAM: 16 x 4 at (8, 8), 3 words sent
    gpu_write_gp0(0x00080008u);
    gpu_write_gp0(0x00040010u);
    for (uint32_t i = 0; i < 3; ++i)
        gpu_write_gp0(0x7FFF0000u + i);
    dma_write(0x1F8010F0u, 0x0FFFFFFFu);
    dma_write(0x1F8010B0u, 0x00001000u); // CD-ROM channel: a block waiting for data
    dma_write(0x1F8010B4u, 0x00010010u);
    dma_write(0x1F8010B8u, 0x11000000u);
    sio_write(0x1F80104Au, 0x1003u);      // select port 1, TX on
    sio_write(0x1F801040u, 0x01u);        // pad address
    mdec_write(0x1F801820u, 0x40000001u); // quantisation tables, 2 words of 32 sent
    mdec_write(0x1F801820u, 0x01010101u);
    mdec_write(0x1F801820u, 0x02020202u);
    cdrom_write(0x1F801800u, 0);
    cdrom_write(0x1F801801u, 0x01u); // GetStat
    std::vector<int16_t> cd(2 * 300);
    for (size_t i = 0; i < cd.size(); ++i)
        cd[i] = static_cast<int16_t>(i * 97);
    spu_cd_audio_push(cd.data(), 300);
    fuzz::run_devices(200000);
}

void sections_and_containers()
{
    const char *units[] = {"gpu", "spu", "cdrom", "dma", "sio", "mdec", "cd_audio"};
    fuzz::console_power_on();
    for (const char *unit : units)
        put(std::string("section_") + unit, "power_on", section(unit));
    busy_console();
    for (const char *unit : units)
        put(std::string("section_") + unit, "busy", section(unit));

    // The container harness: edit lists, one per section (its first bytes
    // set to all ones), and whole containers of the powered-on console.
    for (uint8_t s = 0; s < 20; ++s)
        put("savestate_container", "edit_section_" + std::to_string(s), {0, s, 0, 0, 4, 0xFF, 0xFF, 0xFF, 0xFF});
    put("savestate_container", "edit_header_count", {2, 0, 28, 0, 2, 0x40, 0x00});
    put("savestate_container", "edit_cut", {3, 5, 0x10, 0x00, 0});
    fuzz::console_power_on();
    CPUState cpu{};
    psx_cpu_init_state(&cpu);
    cpu.pc = 0x80010040u;
    uint8_t *data = nullptr;
    size_t len = 0;
    if (boot_state_save_buffer(&cpu, 0x1234ABCDu, 0x80010000u, &data, &len))
        put("savestate_container", "container_power_on", Bytes(data, data + len));
    std::free(data);
}

// ---- Configuration files ----

// The mod selection state as the package store writes it, and a file of
// the older format with every kind of entry.
void mod_state_files()
{
    VelmorantV4::ModPackageManager packages(fuzz::scratch() / "seed-mods");
    packages.quick_mods["music-pack/remix"] = true;
    packages.sources["movies"] = "D:\\media\\movies";
    packages.selections["hud-tweaks"].version = "1.2.0";
    VelmorantV4::ModFeatureSelection &remix = packages.selections["music-pack"].features["remix"];
    remix = {true, true, {{"volume", "80"}, {"odd.key", "a\"b\nc"}}, {{"track", "E:\\music\\a.ogg"}}};
    packages.save_state();
    put("mod_state", "written", read_file(packages.root / "state.toml"));
    put_text("mod_state", "version_one",
             "format_version = 1\n[quick_mods]\n\"p/f\" = false\n[[package]]\nid = \"p\"\nenabled = true\n"
             "version = \"1.0.0\"\nvalues = { n = 5, b = true, s = \"t\" }\n");
}

void settings_files()
{
    VelmorantV4::UserSettings settings;
    const fs::path file = fuzz::scratch() / "settings.toml";
    VelmorantV4::save_user_settings(file, settings);
    put("toml_user_settings", "defaults", read_file(file));
    settings.has_renderer = true;
    settings.renderer = 0;
    settings.has_window_width = true;
    settings.window_width = 1920;
    settings.has_fov_scale = true;
    settings.fov_scale = 1.25;
    settings.has_vsync = true;
    settings.vsync = -1;
    settings.has_fullscreen = true;
    settings.fullscreen = 1;
    VelmorantV4::save_user_settings(file, settings);
    const Bytes some = read_file(file);
    put("toml_user_settings", "some", some);
    put("toml_text", "settings", some);

    const fs::path keybinds = fuzz::scratch() / "keybinds.ini";
    psx_keybinds_init(keybinds.c_str());
    psx_keybinds_save();
    put("ini_keybinds", "defaults", read_file(keybinds));
    put_text("ini_input", "defaults", input_ini_default_text());

    psx_program_folder_redirect(fuzz::scratch().c_str());
    const std::string program = (fuzz::scratch() / "velmorant").string();
    write_cached_path(program.c_str(), "bios.cfg", fuzz::scratch() / "bios" / "scph1001.bin");
    put("cfg_cached_paths", "bios", read_file(sidecar_cfg_path(program.c_str(), "bios.cfg")));
    write_cached_path(program.c_str(), "disc.cfg", "/discs/game.cue");
    put("cfg_cached_paths", "disc", read_file(sidecar_cfg_path(program.c_str(), "disc.cfg")));
    for (const char *name : {"bios.cfg", "disc.cfg"})
        std::filesystem::remove(sidecar_cfg_path(program.c_str(), name));
}

// Readers with no writer in the project: the smallest files they take.
void hand_written_tomls()
{
    put_text("toml_game_options", "two_options",
             "[[option]]\nname = \"speed\"\naddr = \"80100000\"\nsize = 2\ninit_store_pc = \"0x80012340\"\n"
             "min = -3\nmax = 9\n[[option]]\nname = \"sound\"\naddr = \"0xA0100010\"\nsize = 1\n");
    put_text("toml_bios_profile", "minimal",
             "[program]\nname = \"Open\"\nrom = \"roms/open.bin\"\nload_address = \"0xBFC00000\"\n"
             "text_size = \"0x80000\"\n[vidazeiler]\nseeds = \"seeds.txt\"\n"
             "[[vidazeiler.bios_vectors]]\nram_addr = \"0xA0\"\nindex_reg = 9\ntable_rom_addr = \"0xBFC10000\"\n"
             "table_count = 192\n");
    put_text("toml_mod_manifest", "one_plugin",
             "format_version = 5\nid = \"example.mod\"\nname = \"Example\"\nversion = \"1.0.0\"\n"
             "[[target]]\ngame_id = \"SLUS_000.01\"\n[[feature]]\nid = \"speed\"\n"
             "[[plugin]]\nid = \"example.mod.plugin\"\nfeature = \"speed\"\n");
    put_text("mod_manifest", "legacy", "format_version = 1\nid = \"pkg\"\nversion = \"1.0.0\"\nname = \"Pkg\"\n"
                                       "[[target]]\ngame_id = \"*\"\n[[option]]\nid = \"on\"\nlabel = \"On\"\n"
                                       "type = \"boolean\"\ndefault = \"true\"\n");
    put_text("mod_manifest", "features",
             "format_version = 10\nid = \"example.mod\"\nversion = \"1.2.0-rc.1\"\nname = \"Example\"\n"
             "source_url = \"https://example.org\"\nprepare = \"prep\"\nconflicts = [\"other\"]\n"
             "[[author_link]]\nname = \"Site\"\nurl = \"https://example.org/a\"\n"
             "[[target]]\ngame_id = \"SLUS_000.01\"\n[[dependency]]\nid = \"base\"\nversion = \">=1.0.0\"\n"
             "[[feature]]\nid = \"speed\"\nname = \"Speed\"\nchannel = \"experimental\"\n"
             "[[feature]]\nid = \"look\"\nname = \"Look\"\ndefault_enabled = true\n"
             "[[option]]\nfeature = \"speed\"\nid = \"low\"\nlabel = \"Low\"\ntype = \"integer\"\nmin = 0\n"
             "max = 10\nstep = 2\ndefault = 2\n"
             "[[option]]\nfeature = \"speed\"\nid = \"high\"\nlabel = \"High\"\ntype = \"integer\"\nmin = 0\n"
             "max = 10\ndefault = 4\ndisabled_by = \"off\"\n"
             "[[option]]\nfeature = \"speed\"\nid = \"off\"\nlabel = \"Off\"\ntype = \"boolean\"\n"
             "[[option]]\nfeature = \"look\"\nid = \"tone\"\nlabel = \"Tone\"\ntype = \"choice\"\n"
             "default = \"warm\"\n[[option.choice]]\nvalue = \"warm\"\nlabel = \"Warm\"\n"
             "[[option]]\nfeature = \"look\"\nid = \"gamma\"\nlabel = \"Gamma\"\ntype = \"decimal\"\nmin = 0\n"
             "max = 3\ndefault = \"1.5\"\n"
             "[[resource]]\nfeature = \"look\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n"
             "default = \"textures/hd\"\nwhen = { tone = \"warm\" }\n"
             "[[resource]]\nfeature = \"speed\"\nid = \"disc\"\nlabel = \"Disc\"\nformat = \"psx-mode2\"\n"
             "size = 2336\nsha256 = \"" + std::string(64, 'e') + "\"\n"
             "[[resource]]\nfeature = \"speed\"\nid = \"input\"\nlabel = \"Input\"\ninput_only = true\n"
             "shared_source = \"donor\"\n"
             "[[constraint]]\nfeature = \"speed\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n"
             "options = [\"low\", \"high\"]\n"
             "[[constraint]]\nfeature = \"look\"\nkind = \"requires_feature\"\nrequires_feature = \"speed\"\n"
             "requires_option = \"off\"\nrequires_value = \"false\"\n"
             "[[requirement]]\nfeature = \"look\"\npackage = \"base\"\nrequires_feature = \"core\"\n"
             "when_option = \"tone\"\nwhen_value = \"warm\"\n");
    put_text("toml_projection", "fov", "[video]\nfov_scale = 1.5\n");
    const std::string sha(64, 'a');
    put_text("toml_regional_launch", "two_profiles",
             "disc_selection_locked = true\n[[profile]]\nid = \"SLES_000.01\"\nsha256 = \"" + sha +
                 "\"\nsize = 2048\nbackend = \"velmorant\"\n[[profile]]\nid = \"SLES_000.02\"\nsha256 = \"" +
                 sha + "\"\nsize = 4096\nbackend = \"de\\\\velmorant-de\"\n");
}

// Native text catalogs: one that loads, with escapes, accents and every
// layout control, and near misses of each rule.
void hand_written_catalogs()
{
    const std::string sha(64, 'c');
    const std::string head = "{\"schema\":1,\"language\":\"fr\",\"entries\":[";
    const auto entry = [&](const std::string &id, const std::string &translation, const std::string &digest) {
        return "{\"id\":\"" + id + "\",\"original\":\"\\u3042\\u3044\",\"translation\":" + translation +
               ",\"source_sha256\":\"" + digest + "\"}";
    };
    put_text("native_text_catalog", "loads",
             head + entry("menu.start", "\"D\\u00e9marrer la partie\"", sha) + "," +
                 entry("intro.1", "\"Il \u00e9tait une fois\\nun ch\u00e2teau\\fFin\"", sha) + "," +
                 entry("empty", "\"\"", sha) +
                 ",{\"id\":\"x\",\"original\":\"o\",\"translation\":\"caf\xC3\xA9 \",\"note\":[1,{\"a\":null}],"
                 "\"source_sha256\":\"" +
                 sha + "\"}]}");
    put_text("native_text_catalog", "duplicate",
             head + entry("a", "\"x\"", sha) + "," + entry("a", "\"y\"", sha) + "]}");
    put_text("native_text_catalog", "upper_digest", head + entry("a", "\"x\"", std::string(64, 'C')) + "]}");
    put_text("native_text_catalog", "nul_text", head + entry("a", "\"x\\u0000\"", sha) + "]}");
    put_text("native_text_catalog", "schema_float",
             "{\"schema\":1.0,\"language\":\"de\",\"entries\":[" + entry("a", "\"x\"", sha) + "]}");
}

// ---- Memory cards and images ----

// The 16 x 12 pixels as the launcher's image writer (stb's) writes them:
// TGA run-length coded and plain, with and without alpha, and BMP.
void launcher_pictures(const std::vector<uint8_t> &rgb)
{
    std::vector<uint8_t> rgba;
    for (size_t i = 0; i < rgb.size(); i += 3)
        rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], static_cast<uint8_t>(i * 7)});
    const auto written = [](auto write) {
        Bytes out;
        write(+[](void *context, void *data, int size) {
            auto *bytes = static_cast<Bytes *>(context);
            bytes->insert(bytes->end(), static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
        }, &out);
        return out;
    };
    for (const int rle : {1, 0}) {
        stbi_write_tga_with_rle = rle;
        const std::string coding = rle ? "rle" : "plain";
        put("launcher_image", "tga_" + coding + "_rgb_16x12",
            written([&](auto f, void *c) { stbi_write_tga_to_func(f, c, 16, 12, 3, rgb.data()); }));
        put("launcher_image", "tga_" + coding + "_rgba_16x12",
            written([&](auto f, void *c) { stbi_write_tga_to_func(f, c, 16, 12, 4, rgba.data()); }));
    }
    put("launcher_image", "bmp_16x12",
        written([&](auto f, void *c) { stbi_write_bmp_to_func(f, c, 16, 12, 3, rgb.data()); }));
}

// The 16 x 12 pixels as still WebP images with alpha, lossless and lossy.
void webp_images(const std::vector<uint8_t> &rgb)
{
    std::vector<uint8_t> rgba;
    for (size_t i = 0; i < rgb.size(); i += 3)
        rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], static_cast<uint8_t>(i * 5)});
    uint8_t *out = nullptr;
    size_t size = WebPEncodeLosslessRGBA(rgba.data(), 16, 12, 16 * 4, &out);
    put("image", "webp_lossless_rgba_16x12", Bytes(out, out + size));
    WebPFree(out);
    size = WebPEncodeRGBA(rgba.data(), 16, 12, 16 * 4, 80.0f, &out);
    put("image", "webp_lossy_rgba_16x12", Bytes(out, out + size));
    WebPFree(out);
}

void cards_and_images()
{
    const fs::path card = fuzz::scratch() / "card.mcd";
    memcard_format_file(card.c_str());
    put("memcard", "formatted", read_file(card));

    std::vector<uint8_t> rgb(16 * 12 * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint8_t>(i * 13);
    const fs::path png = fuzz::scratch() / "image.png";
    if (FILE *f = std::fopen(png.c_str(), "wb")) {
        png_write_rgb(f, rgb.data(), 16, 12);
        std::fclose(f);
    }
    put("image", "png_16x12", read_file(png));
    put("launcher_image", "png_16x12", read_file(png));
    launcher_pictures(rgb);
    webp_images(rgb);
}

// ---- Files of other tools ----

// A disc image without the zero sectors a mastered track ends with.
Bytes trimmed(Bytes image, size_t sector)
{
    while (image.size() >= sector &&
           std::all_of(image.end() - static_cast<std::ptrdiff_t>(sector), image.end(), [](uint8_t b) { return !b; }))
        image.resize(image.size() - sector);
    return image;
}

// The demo's disc as a Mode-2 donor buffer (bytes 16 to 2,351 of each raw
// sector) behind the paths a plugin would look up in it.
void mode2_donor(const Bytes &iso)
{
    const std::vector<uint8_t> raw = PS1::cd_mode2_form1_track(iso.data(), iso.size());
    Bytes donor;
    for (size_t at = 0; at < raw.size(); at += PS1::kSectorRawBytes)
        donor.insert(donor.end(), raw.begin() + static_cast<std::ptrdiff_t>(at + 16),
                     raw.begin() + static_cast<std::ptrdiff_t>(at + PS1::kSectorRawBytes));
    const std::pair<const char *, std::string> seeds[] = {
        {"system_cnf", "SYSTEM.CNF"}, {"boot_lower", "/slus_000.01"}, {"versioned", "SYSTEM.CNF;1"}};
    for (const auto &[name, path] : seeds) {
        Bytes input(path.begin(), path.end());
        input.push_back(0);
        input.insert(input.end(), donor.begin(), donor.end());
        put("mod_mode2_disc", name, input);
    }
}

void copied(const std::map<std::string, fs::path> &given)
{
    const auto has = [&](const char *key) { return given.count(key) != 0; };
    if (has("--game-toml")) {
        // Paths into this checkout become relative, so the seed names no
        // folder of the machine it was written on.
        std::string text;
        for (uint8_t b : read_file(given.at("--game-toml")))
            text += static_cast<char>(b);
        const std::string root = fs::absolute(s_corpus).parent_path().parent_path().string() + "/";
        for (size_t at; (at = text.find(root)) != std::string::npos;)
            text.erase(at, root.size());
        const Bytes game(text.begin(), text.end());
        for (const char *h : {"toml_game_config", "toml_text", "toml_game_edit", "toml_projection"})
            put(h, "demo_game", game);
    }
    if (has("--exe"))
        put("psexe", "demo", read_file(given.at("--exe")));
    size_t sectors = 0;
    if (has("--iso")) {
        const Bytes iso = trimmed(read_file(given.at("--iso")), 2048);
        sectors = iso.size() / 2048;
        put("disc_iso", "demo_iso", iso);
        put("disc_checks", "demo_iso", iso);
        mode2_donor(iso);
    }
    if (has("--bin")) {
        Bytes bin = read_file(given.at("--bin"));
        bin.resize(std::min(bin.size(), sectors * 2352));
        put("disc_iso", "demo_bin", bin);
    }
    if (has("--cue")) {
        put_text("disc_cue", "one_track", "FILE \"track1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
        put_text("disc_cue", "two_tracks",
                 "FILE \"track1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                 "FILE \"track2.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n");
    }
    if (has("--chd"))
        put("disc_chd", "demo", read_file(given.at("--chd")));
    if (has("--launcher-picture"))
        put("launcher_image", given.at("--launcher-picture").filename().string(),
            read_file(given.at("--launcher-picture")));
}

} // namespace

// The texture session's residency blob: both uploads, one (the other
// written over), the header alone and the blob of other VRAM contents.
void residency_blobs()
{
    std::vector<uint16_t> &vram = fuzz::hd_residency_session();
    auto blob = [] {
        uint8_t *data = nullptr;
        uint64_t size = 0;
        gpu_hd_textures_residency_save(&data, &size);
        Bytes bytes(data, data + size);
        std::free(data);
        return bytes;
    };
    fuzz::hd_residency_upload_both();
    const Bytes both = blob();
    put("hd_residency", "two_uploads", both);
    put("hd_residency", "header_only", Bytes(both.begin(), both.begin() + 16));
    gpu_hd_textures_invalidate(1020, 500, 8, 8);
    put("hd_residency", "one_upload", blob());
    vram[12345] ^= 1;
    fuzz::hd_residency_upload_both();
    put("hd_residency", "other_vram", blob());
    vram[12345] ^= 1;
}

int main(int argc, char **argv)
{
    if (argc < 2 || (argc % 2) != 0) {
        std::fprintf(stderr, "usage: fuzz_seeds CORPUS [--game-toml F] [--exe F] [--iso F] [--bin F] [--cue F] "
                             "[--chd F] [--launcher-picture F]\n");
        return 2;
    }
    s_corpus = argv[1];
    std::map<std::string, fs::path> given;
    for (int i = 2; i + 1 < argc; i += 2)
        given[argv[i]] = argv[i + 1];
    fuzz::Quiet quiet;
    sections_and_containers();
    settings_files();
    mod_state_files();
    hand_written_tomls();
    hand_written_catalogs();
    cards_and_images();
    copied(given);
    residency_blobs();
    return 0;
}
