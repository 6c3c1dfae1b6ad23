// Preparing native overlay execution for a title that enables the overlay
// cache: where captures are stored, their history, the shard loader and its
// blocklist, the compiler tier and the compile command of the background
// compiler. Run once by start-up on a worker thread of its own while the
// launcher is up.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// What start-up hands to the worker; owned by start-up until the join.
struct PsxOverlayBootstrap {
    std::filesystem::path exe_dir; // the executable's folder, as start-up finds it
    std::filesystem::path project_root;
    std::string game_id;
    bool capture_history = false;
    std::string capture_persist_dir;
    uint32_t codegen_hash = 0;
    std::vector<uint32_t> native_block;
    std::string backend;
    const char *game_toml_arg = nullptr; // --game as given, or null
    bool has_gcc_cmd = false;
    bool has_tcc_cmd = false;
    std::string tcc_cmd;
    std::string gcc_cmd;
};

// The toolkit beside the executable and the files a composed compile
// command names.
struct OverlayToolchain {
    std::filesystem::path exe_dir;
    std::filesystem::path folder;      // exe_dir/overlay_toolchain
    std::filesystem::path interpreter; // folder/python/bin/python3
    std::filesystem::path include;     // folder/include
    std::filesystem::path compiler_note;
    std::filesystem::path tcc;         // folder/tcc/tcc
    std::filesystem::path generator;   // folder/velmorant-game
    std::filesystem::path script;      // folder/compile_overlays.py
    std::filesystem::path captures;    // the capture file
    std::string compiler;              // from the compiler note; empty: gcc from PATH
    const char *game_toml_arg = nullptr;
};

OverlayToolchain overlay_toolchain_paths(const std::filesystem::path &exe_dir);

// The capture file: PSX_OVERLAY_CAPTURES, else PSX_OVERLAY_CAPTURE_ROOT
// (then <root>/<game_id>/overlay_captures.json), read from the environment
// or else from the first environment file that names one; else beside the
// executable.
std::filesystem::path resolve_overlay_capture_path(const std::filesystem::path &exe_dir,
                                                   const std::filesystem::path &project_root,
                                                   const std::string &game_id);

// The compiler note's first line when it names an existing entry, else empty.
std::string overlay_compiler_note(const std::filesystem::path &note);

// The bundled toolkit's compile command for compiler "gcc" or "tcc"; every
// path a single-quoted shell word.
std::string overlay_build_compile_command(const OverlayToolchain &toolchain, const char *compiler);

// Runs every step; throws std::runtime_error when the capture path cannot
// be held even beside the executable.
void overlay_bootstrap_run(const PsxOverlayBootstrap &request);
