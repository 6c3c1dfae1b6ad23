// The remembered image paths, written and read back as the game and the
// launcher do: write_cached_path then read_cached_path (disc.cfg), and
// lm_write_sidecar_in_dir then lm_try_cached_rom_name (rom.cfg). The input is
// a file name; the path it makes is read back as the same path, or, when the
// one-line files cannot hold it (a CR or LF), not remembered at all: the
// file stays as it was.
#include "fuzz_support.h"

#include "core/base/program_folder.h"
#include "core/exec/host_hooks.h"
#include "host/media/bios_disc_location.h"
#include "launcher_model.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr const char *kEarlier = "/earlier/choice.cue";

std::string file_text(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool holds_line_break(const std::string &name)
{
    return name.find_first_of("\r\n") != std::string::npos;
}

// The game's sidecar, for a path outside the program's folder and one
// inside it.
void game_round_trip(const fs::path &program, const std::string &name)
{
    const fs::path file = program / "disc.cfg";
    for (const fs::path &path : {fs::path("/elsewhere") / name, program / "discs" / name}) {
        write_cached_path(nullptr, "disc.cfg", kEarlier);
        write_cached_path(nullptr, "disc.cfg", path);
        // A path inside the folder is stored relative to it, lexically
        // normal: a line break of a component that goes is no longer there.
        // The earlier choice still there means the path was not remembered,
        // unless it is that path again (a name may be absolute).
        if (file_text(file) == std::string(kEarlier) + "\n" &&
            path.lexically_normal() != fs::path(kEarlier).lexically_normal())
            FUZZ_CHECK(holds_line_break(name));
        else
            FUZZ_CHECK(read_cached_path(nullptr, "disc.cfg").lexically_normal() == path.lexically_normal());
    }
}

// The launcher's sidecar names an image that exists (its reader takes no
// other).
void launcher_round_trip(const fs::path &program, const std::string &name)
{
    if (name.find('/') != std::string::npos || name == "." || name == ".." || name.size() > 200)
        return;
    const fs::path image = program / "images" / name;
    std::ofstream(image, std::ios::binary) << "image";
    std::error_code ec;
    if (!fs::is_regular_file(image, ec))
        return;
    lm_write_sidecar_in_dir(program.c_str(), "rom.cfg", kEarlier);
    if (lm_sidecar_can_hold("rom.cfg", image.c_str()))
        FUZZ_CHECK(lm_write_sidecar_in_dir(program.c_str(), "rom.cfg", image.c_str()));
    char out[LM_CACHED_PATH] = {};
    const bool found = lm_try_cached_rom_name("rom.cfg", out);
    if (holds_line_break(name)) {
        FUZZ_CHECK(file_text(program / "rom.cfg") == std::string(kEarlier) + "\n");
    } else if (image.string().size() < LM_CACHED_PATH) {
        FUZZ_CHECK(found && image.string() == out);
    }
    fs::remove(image, ec);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const fs::path program = [] {
        const fs::path folder = fuzz::scratch() / "program";
        fs::create_directories(folder / "images");
        fs::create_directories(folder / "work");
        psx_program_folder_redirect(folder.c_str());
        // The launcher looks in the working folder first: one of its own.
        return ::chdir((folder / "work").c_str()) == 0 ? folder : fs::path();
    }();
    FUZZ_CHECK(!program.empty());
    static PsxHostHooks hooks = [] {
        PsxHostHooks h = g_psx_host;
        h.file_not_saved = [](const char *, const char *) {};
        return h;
    }();
    psx_host_hooks_install(&hooks);
    fuzz::Quiet quiet;
    std::string name = fuzz::text_of(data, size);
    name = name.substr(0, name.find('\0'));
    if (name.empty() || name.size() > 1000)
        return 0;
    game_round_trip(program, name);
    launcher_round_trip(program, name);
    return 0;
}
