// What the launcher model's tests share: a game record and a settings
// record that a host would fill, a model made from them, a scratch folder
// for the images, cards and saves a test uses, and one that is the
// program's folder, where the model writes its remembered images.
#pragma once

#include "launcher_model.h"
#include "lm_text.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace launcher_test {

namespace fs = std::filesystem;
using test_files::Bytes;
using test_files::read_bytes;
using test_files::read_text;
using test_files::ScratchDir;
using test_files::write_bytes;
using test_files::write_text;

// A settings record a host fills validly: nothing in it changes at start.
// Filled in place, padding included, so that records compare byte by byte.
inline void fill_valid_settings(KestalLauncherCSettings &s)
{
    std::memset(&s, 0, sizeof s);
    s.rewind_depth = 50;
    s.rewind_interval = 15;
    s.fast_forward_speed = 20;
    s.memcard_enabled[0] = s.memcard_enabled[1] = 1;
    s.window_width = 1280;
    s.vsync = 1;
    s.renderer = 1;
    for (int p = 0; p < LM_PLAYERS; ++p)
        s.pad_type[p] = 1;
}

class ModelTest : public ::testing::Test {
protected:
    ModelTest() : model_(std::make_unique<LauncherModel>())
    {
        std::memset(&info_, 0, sizeof info_);
        fill_valid_settings(settings_);
    }

    // A PlayStation game record with nothing offered but what the test sets.
    void psx_game()
    {
        info_.title = "Test Game";
        info_.platform_name = "PLAYSTATION";
        info_.media_noun = "Disc";
        info_.fast_forward_min = 10;
        info_.fast_forward_max = 50;
    }

    // A cartridge game record (16-bit profile).
    void cartridge_game()
    {
        info_.title = "Test Game";
        info_.platform_name = "SUPER NINTENDO";
        info_.fast_forward_min = 10;
        info_.fast_forward_max = 50;
    }

    // Starts the model on an image that exists (the scratch folder's
    // "start.bin"), so that no remembered image is looked for.
    LauncherModel &start(const char *image = nullptr)
    {
        const fs::path start_image = dir_ / "start.bin";
        if (!image) {
            write_text(start_image, "start");
            image = start_image.c_str();
        }
        launcher_model_init(model_.get(), &settings_, &info_, image);
        return *model_;
    }

    LauncherModel &m() { return *model_; }

    // The setup wizard open on its toolchain page, the host's toolchain
    // step offered through ensure and not done yet.
    void toolchain_page(decltype(LauncherSetupHooks::ensure_toolchain) ensure)
    {
        m().offers.setup_hooks = 1;
        m().setup.offers_toolchain = 1;
        m().setup.ensure_toolchain = ensure;
        m().wizard.toolchain_done = 0;
        m().wizard.open = 1;
        m().wizard.page = 0;
    }

    test_files::ProgramFolder program_folder_;
    std::unique_ptr<LauncherModel> model_;
    KestalLauncherCGameInfo info_;
    KestalLauncherCSettings settings_;
    ScratchDir dir_;
};

} // namespace launcher_test
