// Portable toolchain packs: a folder whose "bin" holds the build driver, a
// compiler and a linker (and optionally a Python under "python"), with the
// version file "quenlet-toolchain.json". Packs are kept in per-user cache
// bases, one folder per version with "latest" a link to the newest; the
// project may link one as its "toolchain" folder and names the bin folder in
// force in its pointer file "toolchain/.velmorant-bin".
//
// A pack comes from a ZIP the player picked, or from the toolchain feed:
// QUENLET_TOOLCHAIN_FEED (the feed's web address; no default, so nothing is
// downloaded unless it is set) and QUENLET_TOOLCHAIN_FEED_API (its JSON
// release interface for the latest release). Both must be https:// (http://
// only to this machine). A downloaded pack must match the SHA-256 published
// beside it (the asset's name followed by ".sha256").
#pragma once

#include "launcher_records.h"

#include <cstddef>
#include <string>
#include <vector>

// The pack's archive on the feed.
constexpr const char *kToolchainAsset = "cmake-clang-v1-linux-x64.zip";

// Orders two versions: one leading 'v' or 'V' before a digit is dropped,
// runs of digits compare as numbers from the left, a '.' after a run is
// skipped and any other character ends the version; the one that ends
// first is the smaller. Negative, 0 or positive.
int toolchain_version_compare(const char *a, const char *b);
// The "version" of the pack root's version file; 1 with it in out.
int read_pack_version(const char *root, char *out, size_t size);
// The pack is not older than QUENLET_TOOLCHAIN_MIN_VERSION (default
// 1.0.14; "0", "off" and "none" switch the rule off).
int pack_meets_min_version(const char *root);
// The install folder name for a version: letters, digits, '-', '.' and
// '_' kept, everything else '_', at most 79 characters; "offline" for an
// empty or missing version, for "latest" and for "." and "..".
void toolchain_install_name(const char *version, char *out, size_t size);
// The folder has the build driver in bin/ itself.
int pack_root_has_cmake_direct(const char *folder);
// The pack root of folder: itself, or the one folder below it that holds
// the pack; 1 with it in out.
int unwrap_toolchain_pack_root(const char *folder, char *out, size_t size);
// A pack moved aside as broken (its name ends in ".broken").
bool codegen_pack_is_quarantined(const char *name);

// The cache bases in order (at most 12, no repeats): QUENLET_TOOLCHAIN_CACHE,
// QUENLET_DATA_HOME/toolchains/cmake-clang-v1, XDG_DATA_HOME/quenlet/... and
// /velmorant/..., HOME/.local/share/quenlet/... and /velmorant/....
std::vector<std::string> collect_toolchain_cache_bases();
// The first base whose path holds "quenlet", else the first base.
int shared_toolchain_base(char *out, size_t size);
int shared_toolchain_latest_dir(char *out, size_t size);
// The last component is "latest", or it is "bin" below "latest".
int path_is_toolchain_latest_leaf(const char *path);
// path is folder or lies below it (both made absolute).
int path_is_under_dir(const char *path, const char *folder);
// Writes the project's pointer file with bin (the "toolchain" folder made
// first).
void write_project_toolchain_stamp(const char *bin);
// The version named by the feed's answer: the JSON "tag_name", else the
// text after "/releases/tag/" up to the end, a blank, quote, '#', '?' or
// line end; 1 with it in out.
int toolchain_latest_tag_from(const char *text, char *out, size_t size);
// The address may be fetched: https://, or http:// to this machine
// (127.0.0.1, localhost, [::1]).
bool toolchain_address_allowed(const char *address, bool *loopback = nullptr);

// The launcher's four toolchain callbacks.
int host_toolchain_is_ready();
int host_ensure_toolchain_with_progress(int mode, const char *zip_path, char *err, size_t err_size,
                                        KestalProgressFn progress, void *user);
int host_toolchain_update_available(char *installed, size_t installed_size, char *latest, size_t latest_size);
const char *host_toolchain_repair_note();

int host_install_toolchain_from_zip(const char *zip, KestalProgressFn progress, void *user, char *err, size_t err_size);
int host_download_and_install_toolchain(KestalProgressFn progress, void *user, char *err, size_t err_size);
// Removes every cache base's "latest" that is no healthy pack (a link as a
// link; a real folder only when it is a pack); when one went, the project
// forgets its pack and the repair note says so.
void heal_broken_toolchain_pointers();
