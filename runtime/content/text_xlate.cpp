// Text translation: language, tables folder and capture switch. The table
// loader is not built yet, so no table is loaded (a language change loads
// nothing), an upload has no patches to re-apply, no text is captured and
// the debug report lists nothing.
#include "text_xlate.h"

#include "core/base/json_escape.h"
#include "core/base/psx_env.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

namespace {

struct TextXlateState {
    std::mutex mtx; // guards the tables and the texts below
    std::string lang = "en";
    std::string dir;
    std::atomic<bool> capture_on{false};
};

TextXlateState s_xlate;

bool non_empty(const char *text)
{
    return text && text[0];
}

// PSX_LANG when set and not empty, else the fallback.
const char *wanted_language(const char *fallback)
{
    const char *env = psx_env_text("PSX_LANG");
    return non_empty(env) ? env : fallback;
}

// Loads the tables of the current language from the folder; the table
// files are read by later work, so there is nothing to load yet.
void load_tables_locked() {}

} // namespace

extern "C" {

void text_xlate_init(const char *project_root, const char *language)
{
    const char *lang = wanted_language(non_empty(language) ? language : nullptr);
    const char *capture = psx_env_text("PSX_XLATE_CAPTURE");
    std::lock_guard<std::mutex> lock(s_xlate.mtx);
    if (lang)
        s_xlate.lang = lang;
    if (non_empty(project_root))
        s_xlate.dir = (std::filesystem::path(project_root) / "translations").string();
    if (capture && (capture[0] == '0' || capture[0] == '1'))
        s_xlate.capture_on.exchange(capture[0] == '1');
    load_tables_locked();
}

void text_xlate_set_language(const char *code)
{
    const std::string lang = wanted_language(code ? code : "");
    std::lock_guard<std::mutex> lock(s_xlate.mtx);
    if (lang == s_xlate.lang)
        return;
    s_xlate.lang = lang;
    load_tables_locked();
}

const char *text_xlate_language(void)
{
    return s_xlate.lang.c_str();
}

const char *text_xlate_tables_dir(void)
{
    return s_xlate.dir.c_str();
}

int text_xlate_capture_on(void)
{
    return s_xlate.capture_on.load();
}

void text_xlate_vram_upload(int, int, int, int) {}

int text_xlate_debug_json(const char *sub, char *buffer, int size)
{
    if (!buffer || size < 1)
        return 0;
    const std::string what = sub ? sub : "stats";
    std::lock_guard<std::mutex> lock(s_xlate.mtx);
    const size_t room = static_cast<size_t>(size);
    if (what == "stats") {
        char lang[128];
        json_escape_string(s_xlate.lang.c_str(), lang, sizeof lang - 1);
        return std::snprintf(buffer, room,
                             "{\"lang\":\"%s\",\"apply\":false,\"capture\":%s,\"table_entries\":0,"
                             "\"distinct_captured\":0,\"calls\":0,\"hits\":0,\"glyph_labels\":0,\"glyph_patched\":0,"
                             "\"glyph_pending\":0,\"vram_patches\":0,\"vram_applied\":0,\"msg_inplace\":0,"
                             "\"msg_inplace_patched\":0,\"msg_inplace_pending\":0}",
                             lang, s_xlate.capture_on.load() ? "true" : "false");
    }
    if (what == "reload") {
        load_tables_locked();
        return std::snprintf(buffer, room, "{\"reloaded\":true,\"entries\":0}");
    }
    if (what == "vpatch")
        return std::snprintf(buffer, room, "{\"applied_now\":0,\"patches\":[]}");
    // "glyph" lists the labels, "todo" and anything else the captured texts:
    // none of either exists yet.
    return std::snprintf(buffer, room, "[]");
}
}
