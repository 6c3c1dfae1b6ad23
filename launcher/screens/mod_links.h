// Links of the Mods view: the author line, whose names link to the pages
// the manifest gives them; a link widget that opens only http:// and
// https:// addresses through the platform's URL opener (any other address
// stays plain text); and the file: URL of a folder for the system's file
// browser.
#pragma once

#include "launcher_model.h"
#include "launcher_theme.h"

#include <filesystem>
#include <string>

// Hands a URL to the system; 0 when it took it. The platform's opener is
// SDL's; tests put another in its place. Returns the opener it replaces;
// null restores SDL's.
typedef int (*ModUrlOpener)(const char *url);
ModUrlOpener mod_links_set_url_opener(ModUrlOpener opener);
// 0 when the opener took the URL, else -1 with the platform's reason (or
// none) in error.
int mod_open_url(const char *url, std::string &error);

// Whether a link may open the address: http:// and https:// only.
bool mod_link_url_allowed(const char *url);
// A link labelled with the bytes [label, label_end) (null: to the end)
// that opens url when clicked, in the accent colour and underlined while
// hovered; an address it may not open leaves the label as dim plain text.
void draw_mod_link(const char *label, const char *label_end, const char *url, const LauncherTheme &theme);

// "by: " and the author text with every occurrence of a link's name drawn
// as that link (links with an empty name or URL take no part; at most
// KESTAL_MOD_AUTHOR_LINKS are read); nothing for an empty author.
void draw_linkified_mod_author(const char *author, const KestalLauncherCModAuthorLink *links, int count,
                               const LauncherTheme &theme);

// The file: URL of an existing folder given as UTF-8 text; false with the
// reason in error ("No folder selected.", "The selected folder does not
// exist.", the system's message, or "Invalid folder path: ...").
bool launcher_directory_url(const char *folder, std::string &url, std::string &error);
// The file: URL of a folder path (Windows drive, share and POSIX forms
// alike; pure on the path's text).
std::string launcher_directory_path_url(const std::filesystem::path &path);
