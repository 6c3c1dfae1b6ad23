// The small callbacks start-up hands to the launcher and the disc tray: the
// memory-card summary, the BIOS preparation's progress relay, the lobby
// view, and the hook that records a disc swap.
#pragma once
#include "launcher_records.h"

#include <stdint.h>

#include <filesystem>
#include <string>

extern "C" {
// The launcher's progress function: its user data, a fraction 0..1, a text.
typedef void (*AeProgressFn)(void *user, float fraction, const char *text);

// What start-up builds for the length of one BIOS preparation.
typedef struct AeBiosProgressRelay {
    AeProgressFn progress; // null: the launcher shows no progress
    void *user;
} AeBiosProgressRelay;

// Summarises the card image at path into out: 1 filled, 0 for a null or
// empty path or a null record. A missing file is an unformatted, empty card.
int ae_memcard_inspect(const char *path, KestalLauncherCMemcard *out);
// The BIOS module's progress function: hands fraction and text to the
// relay's launcher function (context is an AeBiosProgressRelay).
void ae_bios_prepare_progress(void *context, float fraction, const char *text);
// The launcher shows (flag not 0) or leaves the netplay lobby view.
void ae_launcher_lobby_view(int flag);
}

// Start-up's state the disc-tray hook updates; null pointers are skipped.
struct DiscTrayHookContext {
    int32_t *mounted_disc = nullptr; // 1-based
    std::string *disc_text = nullptr;
    std::filesystem::path *disc_path = nullptr;
    std::filesystem::path settings_path; // settings.toml beside the executable
    // False while a broken settings file could not be moved aside: it is
    // then never written.
    const bool *settings_writable = nullptr;
};

// Run by the disc tray after every disc switch (context is a
// DiscTrayHookContext): start-up takes the new disc, settings.toml keeps it
// under [disc] (unless the file has a syntax error or may not be written),
// and the on-screen display says "Disc <number> inserted".
void startup_disc_tray_hook(void *context, int number, const char *path);
