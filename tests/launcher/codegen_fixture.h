// What the code-generation host's tests share: the host's state reset, the
// environment it reads pointed into the test's own folder (cache bases,
// HOME and the temporary folder) and restored afterwards, a project folder,
// and toolchain packs made from the system's own cmake, compiler and linker.
#pragma once

#include "codegen_packs.h"
#include "codegen_project.h"
#include "codegen_state.h"
#include "codegen_tools.h"
#include "platform/process.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

namespace codegen_test {

namespace fs = std::filesystem;
using test_files::read_text;
using test_files::ScratchDir;
using test_files::write_text;

// Every variable the host reads or sets, restored when the guard goes.
class EnvironmentGuard {
public:
    EnvironmentGuard()
    {
        for (const char *name : kNames) {
            const char *value = std::getenv(name);
            saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
            if (!is_kept(name))
                ::unsetenv(name);
        }
    }
    ~EnvironmentGuard()
    {
        for (const auto &[name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    EnvironmentGuard(const EnvironmentGuard &) = delete;
    EnvironmentGuard &operator=(const EnvironmentGuard &) = delete;

private:
    static bool is_kept(const std::string &name) { return name == "PATH"; }
    static constexpr const char *kNames[] = {"PATH",
                                             "HOME",
                                             "TMPDIR",
                                             "XDG_DATA_HOME",
                                             "CMAKE",
                                             "PYTHON",
                                             "CMAKE_PREFIX_PATH",
                                             "ZLIB_ROOT",
                                             "QUENLET_PYTHON",
                                             "QUENLET_TOOLCHAIN_DIR",
                                             "VELMORANT_TOOLCHAIN_DIR",
                                             "TOOLCHAIN_DIR",
                                             "TXO_TOOLCHAIN_DIR",
                                             "QUENLET_TOOLCHAIN_CACHE",
                                             "QUENLET_DATA_HOME",
                                             "QUENLET_TOOLCHAIN_MIN_VERSION",
                                             "QUENLET_TOOLCHAIN_SKIP_UPDATE",
                                             "QUENLET_TOOLCHAIN_FEED",
                                             "QUENLET_TOOLCHAIN_FEED_API",
                                             "VELMORANT_PROJECT_ROOT",
                                             "VELMORANT_BUILD_DIR",
                                             "VELMORANT_FORCE_SETUP",
                                             "TEST_PROJECT_ROOT",
                                             "TEST_BUILD_DIR",
                                             "TEST_FORCE_SETUP"};
    std::map<std::string, std::optional<std::string>> saved_;
};

// What a pack made by CodegenTest::make_pack holds.
struct PackTools {
    bool cmake = true;
    bool compiler = true;
    bool linker = true;
    bool compiler_builds = true; // false: the compiler answers --version but cannot build
};

// The host from its reset state, with its cache bases, HOME and temporary
// folder in the test's folder and a project folder of its own.
class CodegenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *tool : {"cmake", "cc", "ld"}) {
            const std::string found = psx::process_find_on_path(tool);
            if (found.empty())
                GTEST_SKIP() << "needs cmake, cc and ld on PATH";
            system_tools[tool] = fs::canonical(found).string();
        }
        codegen_host_reset();
        fs::create_directories(dir / "tmp");
        fs::create_directories(project());
        ::setenv("HOME", (dir / "home").c_str(), 1);
        ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
        ::setenv("QUENLET_TOOLCHAIN_CACHE", cache().c_str(), 1);
        codegen_copy(g_codegen.project_root, project().c_str());
    }
    void TearDown() override { codegen_host_reset(); }

    fs::path project() const { return dir / "project"; }
    // A pack whose bin folder holds scripts that run the system's tools
    // (found before the test changed PATH).
    void make_pack(const fs::path &root, const char *version, PackTools tools = {})
    {
        auto wrap = [&](const char *name, const std::string &target, bool builds) {
            const fs::path file = root / "bin" / name;
            write_text(file, builds ? "#!/bin/sh\nexec '" + target + "' \"$@\"\n"
                                    : "#!/bin/sh\n[ \"$1\" = --version ] && exec '" + target + "' --version\nexit 1\n");
            fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
        };
        fs::create_directories(root / "bin");
        if (tools.cmake)
            wrap("cmake", system_tools["cmake"], true);
        if (tools.compiler)
            wrap("cc", system_tools["cc"], tools.compiler_builds);
        if (tools.linker)
            wrap("ld", system_tools["ld"], true);
        if (version)
            write_text(root / "quenlet-toolchain.json",
                       std::string("{\"name\": \"cmake-clang-v1\", \"version\": \"") + version + "\"}\n");
    }
    fs::path cache() const { return dir / "cache/quenlet"; }
    // Nothing left in the temporary folder (probes, downloads, answers).
    bool temp_folder_clean() const { return fs::is_empty(dir / "tmp"); }

    EnvironmentGuard environment;
    ScratchDir dir;
    std::map<std::string, std::string> system_tools;
};

} // namespace codegen_test
