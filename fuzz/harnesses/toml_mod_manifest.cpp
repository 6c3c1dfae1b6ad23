// A mod's manifest.toml as the plugin audit reads it.
#include "fuzz_support.h"

#include "mods/plugin_registry.h"

// Audits a folder holding one mod; with no try block, any exception from the audit escapes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Runs once per process, creating the folder before write_input names a file in it.
    static const std::filesystem::path mods = [] {
        std::filesystem::create_directories(fuzz::scratch() / "mods" / "one");
        return fuzz::scratch() / "mods";
    }();
    fuzz::write_input(data, size, "mods/one/manifest.toml");
    fuzz::Quiet quiet;
    (void)VelmorantV4::mod_audit_registered_plugins({mods});
    return 0;
}
