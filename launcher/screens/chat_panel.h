// The lobby screens' small widgets over player text: the chat panel (a log
// and an input line), the player menu every other player's name carries
// (ignore, block, report, the moderation list) and the country flag drawn
// before a name. Player text is drawn only after display conversion and
// only as text, never as a format.
#pragma once

#include "launcher_model.h"
#include "launcher_theme.h"

#include <cstddef>
#include <cstdint>

// Where the chat panel's lines come from and where a line goes.
struct ChatPanelIo {
    void *user_data;
    int (*send)(void *user_data, const char *text); // 0 when sent
    int (*count)(void *user_data);
    int (*get)(void *user_data, int index, KestalLauncherCNetplayChatLine *line); // nonzero: filled
};

constexpr size_t kChatInputSize = 256;

// Draws the panel under the id: the title, the log (ignored senders left
// out, never one's own or system lines), the input over the caller's
// kChatInputSize-byte buffer and "Send". Enter or Send sends the input
// without its leading and trailing blanks; a sent line empties the input, a
// failed one stays and the status line shows send_failure. newest_seen is
// the newest line's sequence seen (a new one scrolls the log down);
// refocus gives the input the keyboard focus in the next frame.
void draw_chat_panel(LauncherModel *m, const LauncherTheme &theme, const ChatPanelIo &io, const char *id,
                     const char *title, const char *empty_log, const char *hint, const char *send_failure,
                     char *input, uint32_t *newest_seen, uint8_t *refocus);
// The right-click menu of the item drawn just before, while the netplay
// mode is online. account may be empty (a signed-out player: no actions);
// message_id (may be null) offers a report when the service takes one.
void np_player_menu(LauncherModel *m, const LauncherTheme &theme, const char *account, const char *name,
                    const char *message_id);
// The flag of a two-letter country code (either case), or "[XX]" without a
// flag source, then a 6-pixel gap; nothing at all for any other code.
void np_draw_country_flag(const LauncherTheme &theme, const char *code);
