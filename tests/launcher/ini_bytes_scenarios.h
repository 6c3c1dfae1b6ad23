// The INI files the launcher writes, each made the way the program makes
// it: a starting file (or none), then the edits a session makes. The bytes
// each scenario leaves are kept beside the tests (ini_bytes/<name>) as the
// program wrote them before its INI files shared one reader and writer, so
// that a change to the writer that moves a single byte shows.
#pragma once

#include "gb_binds.h"
#include "genesis_binds.h"
#include "launcher_ini.h"
#include "n64_binds.h"
#include "nes_binds.h"
#include "psx_binds.h"

#include <fstream>
#include <string>

namespace ini_bytes {

struct Scenario {
    const char *name;
    const char *start; // the file's bytes before the edits; null: no file
    void (*edit)(const char *path);
};

inline void forget_stores()
{
    kui_gb_binds_forget();
    kui_nes_binds_forget();
    kui_genesis_binds_forget();
    kui_n64_binds_forget();
    kui_psx_binds_forget();
}

inline const Scenario kScenarios[] = {
    {"kv_sections",
     "[Video]\nScale = 2\n# Filter = nearest\n\n[Audio]\nVolume=5\n\n",
     [](const char *p) {
         launcher_ini_kv_write(p, "Video", "Filter", "linear");
         launcher_ini_kv_write(p, "Audio", "Latency", "40");
         launcher_ini_kv_write(p, "New", "Key", "v");
         launcher_ini_kv_write(p, "video", "SCALE", "3");
         launcher_ini_kv_write(p, " Video ", "Scale", "4");
     }},
    {"kv_crlf_keymap",
     "; settings\r\n[KeyMap]\r\nPause = P\r\n\r\n[GamepadMap]\r\nControls = A, B\r\n",
     [](const char *p) {
         launcher_ini_kv_write(p, "KeyMap", "Turbo", "Tab");
         launcher_ini_kv_write(p, "keymap", "pause", "Shift+P");
         launcher_ini_kv_write(p, "GamepadMap", "ControlsP2", "X, Y");
     }},
    {"kv_no_file", nullptr,
     [](const char *p) {
         launcher_ini_kv_write(p, "KeyMap", "Rewind", "F8");
         launcher_ini_kv_write(p, "KeyMap", "QuickSave", nullptr);
     }},
    {"kv_no_last_line_end", "[A]\nx=1",
     [](const char *p) {
         launcher_ini_kv_write(p, "A", "y", "2");
         launcher_ini_kv_write(p, "B", "key\nrest", "value\r\nrest");
         launcher_ini_kv_write(p, "B", "long", std::string(900, 'v').c_str());
     }},
    {"gb_prefs", "# runner prefs\nvideo.scale=2\n  keyboard.up.0 = key:82\n\nkeyboard.a.1=none\n",
     [](const char *p) {
         kui_gb_binds_init(p);
         kui_gb_binds_set_slot(p, 0, 1, 30);
         kui_gb_binds_set_slot(p, 4, 0, 82);
     }},
    {"gb_no_file", nullptr, [](const char *p) { kui_gb_binds_set(p, 6, 44); }},
    {"nes_default", nullptr, [](const char *p) { kui_nes_binds_init(p); }},
    {"nes_old_file", "# mine\n[player1]\nup = W\nA = K\n\n[zapper]\nmouse = false\n",
     [](const char *p) {
         kui_nes_binds_init(p);
         kui_nes_binds_set(p, 0, 4, 29);
         kui_nes_binds_set(p, 2, 0, 82);
         kui_nes_zapper_set(p, 0, 1);
         kui_nes_camera_bind_set(p, 3, 4);
     }},
    {"genesis_no_file", nullptr, [](const char *p) { kui_genesis_binds_set_key(p, 0, 0, 30); }},
    {"genesis_sections",
     "[video]\nx = 1\n\n[input.p2]\nkey.Up = 12\n# note\npad.A = button:1\n\n[other]\ny=2\n",
     [](const char *p) {
         kui_genesis_binds_set_key(p, 1, 4, 99);
         kui_genesis_binds_set_pad(p, 1, 0, 2, 1, -1);
         kui_genesis_binds_reset(p, 0);
     }},
    {"n64_file", "kb.A.0=key:5\n",
     [](const char *p) {
         kui_n64_binds_set(p, 0, 1, 1, 1, 44);
         kui_n64_binds_set(p, 1, 3, 0, 0, 0);
         kui_n64_binds_reset_device(p, 0);
     }},
    {"psx_file", "[player1]\ncross = X\n",
     [](const char *p) {
         kui_psx_binds_init(p);
         kui_psx_binds_set(p, 0, 0, 30);
         kui_psx_binds_set_slot(p, 1, 2, 1, 44);
     }},
};

// Runs the scenario on the file at path (replacing what is there) and
// returns the bytes it leaves ("(no file)" when it leaves none).
inline std::string run(const Scenario &s, const std::string &path)
{
    std::remove(path.c_str());
    if (s.start)
        std::ofstream(path, std::ios::binary) << s.start;
    forget_stores();
    s.edit(path.c_str());
    forget_stores();
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "(no file)";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace ini_bytes
