// What the binding layer's tests share: every binding store, the layer and
// the capture routing back at their start before and after each test, and
// a console's game whose binding files (the keybinds path, the input.ini
// beside it and config.ini) lie in the test's scratch folder.
#pragma once

#include "capture_routing.h"
#include "gb_binds.h"
#include "generic_binds.h"
#include "genesis_binds.h"
#include "launcher_binds.h"
#include "model_fixture.h"
#include "n64_binds.h"
#include "nes_binds.h"
#include "pad_binds.h"
#include "psx_binds.h"

#include <string>

namespace launcher_test {

constexpr const char *kPlayStation = "PLAYSTATION";
constexpr const char *kSuperNintendo = "SUPER NINTENDO";

class BindsTest : public ModelTest {
protected:
    BindsTest() { forget_stores(); }
    ~BindsTest() override { forget_stores(); }

    static void forget_stores()
    {
        kui_psx_binds_forget();
        kui_n64_binds_forget();
        kui_nes_binds_forget();
        kui_genesis_binds_forget();
        kui_gb_binds_forget();
        kui_pad_binds_forget_all();
        kestalui_keybinds_forget();
        launcher_binds_forget();
        launcher_capture_forget();
    }

    // A game of the console that the platform name chooses, its bindings
    // loaded from the scratch folder's files.
    LauncherModel &open(const char *platform)
    {
        info_.title = "Test Game";
        info_.platform_name = platform;
        start();
        launcher_binds_load(&m(), config_.c_str(), keybinds_.c_str());
        return m();
    }

    // The player's row on a gamepad with that GUID (instance id 0; no name:
    // "Gamepad", a name of none).
    void gamepad_row(int row, const char *guid, const char *name = nullptr)
    {
        launcher_model_set_source(&m(), row, 2, 0, name, guid);
    }

    KestalLauncherCSettings &s() { return model_->settings; }
    std::string keybinds_text() const { return read_text(keybinds_); }
    std::string input_text() const { return read_text(input_); }

    const fs::path keybinds_ = dir_ / "keybinds.ini";
    const fs::path input_ = dir_ / "input.ini";
    const fs::path config_ = dir_ / "config.ini";
};

} // namespace launcher_test
