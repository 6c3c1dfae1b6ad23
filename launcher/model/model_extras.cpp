// The consoles' smaller options: the audio device, the battery save, MSU-1
// audio, the solar sensor, integer scaling, HD packs, the game password kept
// in the save file and the light gun's aiming.
#include "launcher_model.h"
#include "lm_text.h"

#include "launcher_binds.h"
#include "core/base/text_compare.h"
#include "platform/atomic_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// The password record inside the game's save file.
constexpr char kLmZupPassMagic[8] = {'Z', 'U', 'P', 'P', 'A', 'S', 'S', '\0'};
constexpr uint8_t kPasswordVersion = 1;
constexpr int kPasswordDigits = 12;
// The record is 8 magic bytes, a version byte at 8, twelve digits at 9 to 20 and a check byte at
// 21, so 8 + 1 + 12 + 1 = 22. build_record, record_valid and reload_from_save use these offsets as
// plain numbers, so a layout change must reach all three.
constexpr size_t kPasswordRecord = 22;
constexpr int kDefaultSaveMinimum = 2048;
constexpr size_t kCopyChunk = 8192;

bool has_text(const char *text)
{
    return text && *text;
}

bool file_exists(const char *path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// The text without leading and trailing spaces and tabs, cut to limit.
std::string trimmed(const char *text, size_t limit)
{
    return std::string(text_trim(text ? text : "", " \t").substr(0, limit));
}

// Folds the digits into one byte, multiplying by 33 before each new digit is XORed in, so their
// order counts too. Starting with digits 1 and 2, h is 0x9A ^ 1 = 0x9B, then (0x9B * 33) ^ 2 =
// 0x13F9; the low byte of the last h is kept. Any change here makes records already written to
// save files fail record_valid.
uint8_t check_byte(const uint8_t digits[kPasswordDigits])
{
    uint32_t h = 0x9Au ^ digits[0];
    for (int i = 1; i < kPasswordDigits; ++i)
        h = (h * 33u) ^ digits[i];
    return static_cast<uint8_t>(h);
}

void build_record(const uint8_t digits[kPasswordDigits], uint8_t record[kPasswordRecord])
{
    std::memcpy(record, kLmZupPassMagic, sizeof kLmZupPassMagic);
    record[8] = kPasswordVersion;
    std::memcpy(record + 9, digits, kPasswordDigits);
    record[21] = check_byte(digits);
}

bool record_valid(const uint8_t record[kPasswordRecord])
{
    if (std::memcmp(record, kLmZupPassMagic, sizeof kLmZupPassMagic) != 0 || record[8] != kPasswordVersion)
        return false;
    // Digits are stored as the values 1 to 8, not as characters. Holding them to that range also
    // means each one prints as a single character in reload_from_save.
    for (int i = 0; i < kPasswordDigits; ++i)
        if (record[9 + i] < 1 || record[9 + i] > 8)
            return false;
    return record[21] == check_byte(record + 9);
}

// A zero or negative password_offset puts the record at the start of the save.
size_t record_offset(const LauncherModel *m)
{
    return m->password_offset > 0 ? static_cast<size_t>(m->password_offset) : 0;
}

// Twelve digits 1..8; spaces, tabs, line ends and dashes are skipped.
bool parse_password(const char *text, uint8_t digits[kPasswordDigits])
{
    if (!text)
        return false;
    int count = 0;
    for (const char *c = text; *c; ++c) {
        // strchr would also find the terminating zero, but the loop condition has already ruled
        // that out.
        if (std::strchr(" \t\r\n-", *c))
            continue;
        // The count test refuses a thirteenth digit before it could be written past the array.
        // "1234-5678-1234" gives exactly twelve and passes.
        if (*c < '1' || *c > '8' || count == kPasswordDigits)
            return false;
        digits[count++] = static_cast<uint8_t>(*c - '0');
    }
    return count == kPasswordDigits;
}

// Fills the password only from a complete, valid record. On any failure the text is left as it
// was, which is empty when called from launcher_model_password_reload.
void reload_from_save(LauncherModel *m)
{
    std::FILE *f = lm_file_opens(m->password_save_path) ? std::fopen(m->password_save_path, "rb") : nullptr;
    if (!f)
        return;
    uint8_t record[kPasswordRecord];
    // Seeking past the end of a short save can succeed, so it is the full-length read that proves
    // the record is there.
    const bool read = std::fseek(f, static_cast<long>(record_offset(m)), SEEK_SET) == 0 &&
                      std::fread(record, 1, sizeof record, f) == sizeof record;
    std::fclose(f);
    if (!read || !record_valid(record))
        return;
    const uint8_t *d = record + 9;
    std::snprintf(m->password, sizeof m->password, "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2], d[3], d[4], d[5],
                  d[6], d[7], d[8], d[9], d[10], d[11]);
}

void reload_from_text(LauncherModel *m)
{
    std::FILE *f = lm_file_opens(m->password_text_path) ? std::fopen(m->password_text_path, "rb") : nullptr;
    if (!f)
        return;
    // The zeroed buffer makes an empty file read as an empty password. At most 127 characters of
    // the first line are taken.
    char line[128] = {};
    if (std::fgets(line, sizeof line, f))
        line[std::strcspn(line, "\r\n")] = '\0';
    std::fclose(f);
    lm_copy(m->password, line);
}

// The save file grown to the record's room, with the record written in;
// the file is replaced whole.
bool write_record(const LauncherModel *m, const uint8_t record[kPasswordRecord])
{
    std::string bytes;
    // A missing save is fine and starts from nothing, but one that exists and can't be read stops
    // here; going on would replace the player's save with zeros and a password.
    if (file_exists(m->password_save_path) && !lm_read_file(m->password_save_path, bytes))
        return false;
    const size_t offset = record_offset(m);
    const size_t minimum = m->password_save_min > 0 ? static_cast<size_t>(m->password_save_min) : kDefaultSaveMinimum;
    // The save is only ever grown, never cut. With the default minimum and offset 0, a 512-byte
    // file becomes 2048 bytes; with offset 2040 the record ends at 2062, so that is the size
    // needed.
    const size_t needed = std::max(minimum, offset + kPasswordRecord);
    if (bytes.size() < needed)
        bytes.resize(needed, '\0');
    std::memcpy(bytes.data() + offset, record, kPasswordRecord);
    return psx::atomic_write_file(m->password_save_path, bytes);
}

// A copy of the save beside it, so that importing or clearing loses nothing.
bool back_up_save(const char *save)
{
    return lm_copy_file(save, (std::string(save) + ".bak").c_str());
}

} // namespace

void launcher_model_set_audio_device(LauncherModel *m, const char *name)
{
    if (m)
        lm_copy(m->settings.audio_device, name);
}

const char *launcher_model_audio_device_label(const LauncherModel *m)
{
    return m && m->settings.audio_device[0] ? m->settings.audio_device : "(system default)";
}

// Reads the whole source into memory and closes it before the destination is written, so a read
// error part way leaves the destination untouched.
bool lm_copy_file(const char *src, const char *dst)
{
    if (!has_text(dst) || !lm_file_opens(src))
        return false;
    std::FILE *in = std::fopen(src, "rb");
    if (!in)
        return false;
    std::string bytes;
    char chunk[kCopyChunk];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0)
        bytes.append(chunk, got);
    const bool whole = !std::ferror(in);
    std::fclose(in);
    return whole && psx::atomic_write_file(dst, bytes);
}

void launcher_model_import_sram(LauncherModel *m, const char *path)
{
    if (!m || !has_text(m->battery_save_path) || !has_text(path))
        return;
    const char *save = m->battery_save_path;
    // An existing save must be backed up before it is replaced; if the backup fails, the import is
    // dropped. With no save yet there is nothing to back up.
    if (file_exists(save) && !back_up_save(save))
        return;
    lm_copy_file(path, save);
}

void launcher_model_clear_sram(LauncherModel *m)
{
    if (!m || !has_text(m->battery_save_path) || !file_exists(m->battery_save_path))
        return;
    // The save is removed only once its copy has been written.
    if (!back_up_save(m->battery_save_path))
        return;
    std::error_code ec;
    std::filesystem::remove(m->battery_save_path, ec);
}

void launcher_model_toggle_msu1(LauncherModel *m)
{
    if (m && m->offers.msu1)
        lm_flip(m->settings.msu1_enabled);
}

void launcher_model_set_msu1_dir(LauncherModel *m, const char *path)
{
    if (m)
        lm_copy(m->settings.msu1_folder, path);
}

void launcher_model_set_solar_zip(LauncherModel *m, const char *text)
{
    // The limit leaves room for the terminating zero in the settings field.
    if (m && m->offers.solar_sensor)
        lm_copy(m->settings.solar_postal_code, trimmed(text, sizeof m->settings.solar_postal_code - 1).c_str());
}

void launcher_model_set_solar_country(LauncherModel *m, const char *text)
{
    if (m && m->offers.solar_sensor)
        lm_copy(m->settings.solar_country, trimmed(text, sizeof m->settings.solar_country - 1).c_str());
}

void launcher_model_set_solar_source(LauncherModel *m, int source)
{
    if (m && m->offers.solar_sensor)
        m->settings.solar_source = source ? 1 : 0;
}

void launcher_model_set_solar_manual_step(LauncherModel *m, int step)
{
    if (m && m->offers.solar_sensor)
        m->settings.solar_manual_step = lm_clamp(step, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel *m, int level)
{
    // Out-of-range levels are pulled to the nearer end: 1500 is stored as 1200, and 0 as 300.
    if (m && m->offers.solar_sensor)
        m->settings.solar_full_sun = lm_clamp(level, 300, 1200);
}

void launcher_model_toggle_integer_scale(LauncherModel *m)
{
    if (m && m->offers.integer_scaling)
        lm_flip(m->settings.integer_scaling);
}

void launcher_model_toggle_hdpack(LauncherModel *m)
{
    if (m && m->offers.hd_pack)
        lm_flip(m->settings.hd_pack);
}

void launcher_model_set_hdpack_dir(LauncherModel *m, const char *path)
{
    if (m)
        lm_copy(m->settings.hd_pack_folder, path);
}

void launcher_model_password_reload(LauncherModel *m)
{
    if (!m)
        return;
    // Cleared first, so a missing file or an invalid record shows as no password instead of the
    // previous one.
    m->password[0] = '\0';
    if (has_text(m->password_save_path))
        reload_from_save(m);
    else if (has_text(m->password_text_path))
        reload_from_text(m);
}

// The save file takes precedence over the text file, in the same order as
// launcher_model_password_reload. Text bound for the save must parse as twelve digits, while the
// text file takes any non-null text as given. A refused or failed write leaves the shown password
// unchanged.
void launcher_model_password_commit(LauncherModel *m, const char *text)
{
    if (!m)
        return;
    if (has_text(m->password_save_path)) {
        uint8_t digits[kPasswordDigits];
        if (!parse_password(text, digits))
            return;
        uint8_t record[kPasswordRecord];
        build_record(digits, record);
        if (!write_record(m, record))
            return;
    } else if (has_text(m->password_text_path) && text) {
        if (!psx::atomic_write_file(m->password_text_path, std::string(text) + "\n"))
            return;
    } else {
        return;
    }
    // Reading back shows what was really stored, in the grouped form: "123456781234" comes back
    // from a save as "1234-5678-1234".
    launcher_model_password_reload(m);
}

void launcher_model_toggle_zapper_mouse(LauncherModel *m)
{
    if (!m || !m->offers.light_gun)
        return;
    m->zapper_mouse = m->zapper_mouse ? 0 : 1;
    // With binding_reset offered the choice goes into the settings as 1 or -1, so off is a stored
    // value distinct from 0. Otherwise the bindings module takes it, and it receives both light
    // gun flags together.
    if (m->offers.binding_reset)
        m->settings.light_gun_mouse_aim = m->zapper_mouse ? 1 : -1;
    else
        launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel *m)
{
    if (!m || !m->offers.light_gun)
        return;
    m->zapper_crosshair = m->zapper_crosshair ? 0 : 1;
    if (m->offers.binding_reset)
        m->settings.light_gun_crosshair = m->zapper_crosshair ? 1 : -1;
    else
        launcher_binds_set_zapper(m->zapper_mouse, m->zapper_crosshair);
}
