// Preparing native overlay execution for a title that enables the overlay
// cache: run once by start-up on a worker thread of its own while the
// launcher is up.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// What start-up hands to the worker; owned by start-up until the join.
struct PsxOverlayBootstrap {
    char **argv = nullptr;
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

// Prepares native overlay execution: starts the shard loader over
// "<program folder>/cache" and seeds its blocklist. (Capture storage and
// background compilation are not part of this build.)
void overlay_bootstrap_run(const PsxOverlayBootstrap &request);
