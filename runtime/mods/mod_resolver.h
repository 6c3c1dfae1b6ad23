// The plan the player's selections resolve into: the active packages in
// dependency order, the guarded byte writes into the main executable and
// the disc, the disc overlays, the derived disc, the trusted plugins and
// the resolved resources, every problem found, and the fingerprint of
// exactly the content the plan produces. ModPackageManager::resolve makes
// it; the mod runtime applies a successful one.
#pragma once

#include "mod_media.h"
#include "mod_package.h"
#include "mod_selection.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace VelmorantV4 {

struct ModResolution {
    // A feature turned on because another package's feature requires it.
    struct ImplicitFeature {
        std::string package_id;
        std::string feature_id;
        std::string required_by_package_id;
        std::string required_by_feature_id;
    };
    // A problem concerning (package_id, feature_id) and (other_package_id,
    // other_feature_id); message is the whole sentence, title the contested
    // resource.
    struct Diagnostic {
        std::string message;
        std::string title;
        std::string package_id;
        std::string feature_id;
        std::string other_package_id;
        std::string other_feature_id;
    };
    // A guarded write: expected must be present at address first. A plain
    // write replaces the whole window with bytes; a sparse one (bytes
    // empty) only its fields, ascending and non-overlapping.
    struct Write {
        struct Field {
            uint64_t offset = 0; // from address
            std::vector<uint8_t> bytes;
        };
        ModPatchTarget target = ModPatchTarget::main_exe;
        uint64_t address = 0;
        std::vector<uint8_t> expected;
        std::vector<uint8_t> bytes;
        std::vector<Field> fields;
        std::string package_id;
        std::string feature_id;
    };
    // Disc bytes from offset replaced by payload, whose digest is sha256;
    // the covered disc bytes must have expected_sha256.
    struct Overlay {
        ModPatchTarget target = ModPatchTarget::disc_raw;
        uint64_t offset = 0;
        std::vector<uint8_t> payload;
        std::string sha256;
        std::string expected_sha256;
        std::string package_id;
        std::string feature_id;
    };
    struct DerivedDisc {
        std::string kind;
        std::filesystem::path patch;
        std::string patch_sha256;
        int64_t output_size = 0;
        std::string output_sha256;
        std::string package_id;
    };
    struct Plugin {
        std::string id;
        std::string package_id;
        std::string feature_id;
        bool netplay_local_view = false;
        bool netplay_input = false;
        bool netplay_host_output = false;
        bool netplay_host_only = false;
    };
    // bytes is set exactly when sha256 is: the verified media, loaded.
    struct Resource {
        std::string package_id;
        std::string feature_id;
        std::string resource_id;
        std::filesystem::path path;
        std::string format;
        std::string sha256;
        ModMediaBytes bytes;
    };

    bool ok = false;
    std::string fingerprint; // empty unless ok
    std::vector<const ModPackage *> packages; // into the catalog, dependency order
    std::vector<Write> writes;
    std::vector<Overlay> overlays;
    std::vector<DerivedDisc> derived_discs;
    std::vector<Plugin> plugins;
    std::vector<Resource> resources;
    std::vector<Diagnostic> diagnostics;
    std::vector<ImplicitFeature> implicit_features;
    std::map<std::string, ModSelection> selections; // the effective selections; filled only when ok
    std::vector<std::string> errors;
};

// What a built-in resolver is given besides its package: the running
// resolution's active packages and effective selections.
struct ModBuiltinResolverContext {
    const std::map<std::string, const ModPackage *> *packages = nullptr;
    const std::map<std::string, ModSelection> *selections = nullptr;
};

// Computes a package's writes in code: appends to writes (package and
// feature ids filled in) and may append error texts; false is failure.
using ModBuiltinResolver =
    std::function<bool(const ModPackage &, const ModSelection &, const ModBuiltinResolverContext &,
                       std::vector<ModResolution::Write> &writes, std::vector<std::string> &errors)>;

// "main_exe", "disc_raw" or "disc_user".
const char *mod_patch_target_name(ModPatchTarget target);
// The single byte a conflict was found at: "disc_user:0x9310-0x9311".
std::string byte_resource(ModPatchTarget target, uint64_t address);
// Two lower-case hex digits per byte, no separators.
std::string hex_bytes(const std::vector<uint8_t> &bytes);

} // namespace VelmorantV4
