// The console's binding file as the launcher's model writes it: one INI key
// editor and the light-gun options kept in that file.
#pragma once

// Rewrites file so that its section holds the line "key = value": a line of
// that key (its name matched ignoring case, also one commented out with a
// leading '#') is replaced; else the line goes after the section's last
// non-blank line; else a block "[section]" is appended after one blank
// line. The whole file is replaced at once; 0 when it could not be written
// (the file is then as it was), else 1.
int launcher_ini_kv_write(const char *file, const char *section, const char *key, const char *value);

// The binding file the host named for the launcher (null or empty: none,
// and "keybinds.ini" is used).
void launcher_binds_register_file(const char *path);
// Caches the light gun's mouse aim and crosshair as 0 or 1 and writes them
// as "true" or "false" under "mouse" and "crosshair" of the section
// "zapper" of the binding file.
void launcher_binds_set_zapper(int mouse_aim, int crosshair);
// The cached pair (both 0 until set).
int launcher_binds_zapper_mouse(void);
int launcher_binds_zapper_crosshair(void);
