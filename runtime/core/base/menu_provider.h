/*
 * The in-game menu's two tables. A menu provider (the built-in one of the
 * launcher library, or one a mod registers) is a record of callbacks the
 * host calls to attach it over the game window, hand it window events, ask
 * whether it is open, open or close it, let it draw and detach it. On
 * attach the provider receives the host's table, through which it reads the
 * live video settings and the disc roster and asks for changes; the host
 * queues every request and applies it on the main thread. Both tables are
 * version 2; any callback may be null and is then skipped.
 */
#ifndef PSX_MENU_PROVIDER_H
#define PSX_MENU_PROVIDER_H

#include "core/base/host_video_settings.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Window;
union SDL_Event;
struct KestalLauncherCGameInfo;
struct KestalLauncherCSettings;

enum { PSX_MENU_HOST_VERSION = 2, PSX_MENU_PROVIDER_VERSION = 2 };

/* request_exit kinds. */
enum { PSX_MENU_EXIT_QUIT = 0, PSX_MENU_EXIT_FRONTEND = 1, PSX_MENU_EXIT_RELAUNCH = 2 };

typedef struct PsxMenuHost {
    uint32_t version; /* PSX_MENU_HOST_VERSION */
    /* 1 accepted; a pause is refused (0) during netplay, a resume never */
    int (*set_paused)(int paused);
    int (*netplay_active)(void);
    void (*video_get)(PsxHostVideoSettings *out);
    /* Queues the request; the restart bits it would need (0x1 renderer,
     * 0x2 window, 0x4 threads, 0x80000000 withheld during netplay). */
    uint32_t (*video_apply)(const PsxHostVideoSettings *request);
    /* Queues a mod feature change (a null option enables or disables the
     * feature: value "true" enables); 1 when it applies live. */
    int (*mod_set)(const char *package, const char *feature, const char *option, const char *value);
    void (*reload_bindings)(void);
    void (*request_exit)(int kind);
    int (*disc_count)(void); /* 0 for a single-disc game */
    int (*disc_mounted)(void);
    const char *(*disc_path)(int disc);
    /* 0 queued; -1 no such disc; 3 refused during netplay */
    int (*disc_insert)(int disc);
    void (*launcher_game_info)(struct KestalLauncherCGameInfo *out);
    void (*launcher_settings_get)(struct KestalLauncherCSettings *out);
    uint32_t (*launcher_settings_apply)(const struct KestalLauncherCSettings *settings);
    const char *assets_dir;    /* the "assets" folder beside the program, UTF-8 */
    int32_t default_selection; /* 1: no provider was registered and the built-in one was taken */
} PsxMenuHost;

typedef struct PsxMenuProvider {
    uint32_t version; /* PSX_MENU_PROVIDER_VERSION */
    const char *name; /* may be null */
    void *user_data;  /* first argument of every callback */
    int (*attach)(void *user_data, struct SDL_Window *window, void *gl_context, const PsxMenuHost *host);
    int (*event)(void *user_data, const union SDL_Event *event); /* 1: consumed */
    int (*is_open)(void *user_data);
    void (*set_open)(void *user_data, int open);
    /* Draws into the current OpenGL framebuffer of that size (on the thread
     * that presents). */
    void (*draw)(void *user_data, int width, int height);
    void (*detach)(void *user_data);
} PsxMenuProvider;

#ifdef __cplusplus
}
#endif

#endif /* PSX_MENU_PROVIDER_H */
