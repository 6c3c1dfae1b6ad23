// The launcher's settings file (config.ini of the "SUPER NINTENDO" profile)
// as the launcher reads it before building its model and writes it back
// when it closes: launcher_settings_load, one setting changed, then
// launcher_settings_save against what was read. Read afresh, the file
// gives the changed setting when the record offers it and it is a number
// in its range or a text the file can hold (else what was read), and every
// other setting as it was read before. The input's first four bytes choose the
// offers of the game record, the setting and its value; the rest is the
// file as the player left it.
#include "fuzz_support.h"

#include "launcher_records.h"
#include "launcher_settings_file.h"

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace {

#define FIELD(f) offsetof(KestalLauncherCSettings, f)
#define TEXT(f) FIELD(f), sizeof(KestalLauncherCSettings::f)
constexpr size_t kInt = sizeof(int32_t);
constexpr size_t kGuid = sizeof(KestalLauncherCSettings::gamepad_guid[0]);
using Gate = int32_t KestalLauncherCGameInfo::*;
using Info = KestalLauncherCGameInfo;

// Every setting the file holds: where it is, its size for a text (0: a
// 32-bit number), the range of a number the writer writes, and the offer
// of the game record it needs (null: none).
struct Field {
    size_t offset, text_size;
    int32_t lo, hi;
    Gate gate;
};
const Field kFields[] = {
    {FIELD(window_scale), 0, 1, 8, nullptr},
    {FIELD(fullscreen), 0, 0, 2, nullptr},
    {FIELD(ignore_aspect_ratio), 0, 0, 1, nullptr},
    {FIELD(linear_filtering), 0, 0, 1, nullptr},
    {FIELD(output_method), 0, 0, 2, nullptr},
    {TEXT(shader_path), 0, 0, &Info::offers_shader},
    {FIELD(display_aspect), 0, 0, 2, &Info::offers_widescreen_toggle},
    {FIELD(frame_blend), 0, 0, 1, &Info::offers_frame_blend},
    {FIELD(vsync), 0, 1, 3, &Info::offers_vsync},
    {TEXT(renderer_name), 0, 0, &Info::offers_renderer_choice},
    {FIELD(audio_enabled), 0, 0, 1, nullptr},
    {FIELD(audio_rate), 0, 8000, 96000, nullptr},
    {FIELD(volume), 0, 0, 100, nullptr},
    {FIELD(msu1_enabled), 0, 0, 1, &Info::offers_msu1},
    {TEXT(msu1_folder), 0, 0, &Info::offers_msu1},
    {FIELD(skip_launcher), 0, 0, 1, nullptr},
    {FIELD(run_ahead), 0, 0, 4, &Info::offers_run_ahead},
    {FIELD(rewind_enabled), 0, 0, 1, &Info::offers_rewind},
    {FIELD(rewind_depth), 0, 1, 600, &Info::offers_rewind},
    {FIELD(rewind_interval), 0, 1, 60, &Info::offers_rewind},
    {FIELD(input_source), 0, 0, 2, nullptr},
    {FIELD(input_source) + kInt, 0, 0, 2, nullptr},
    {FIELD(deadzone_pct), 0, 0, 100, nullptr},
    {FIELD(deadzone_pct) + kInt, 0, 0, 100, nullptr},
    {FIELD(gamepad_guid), kGuid, 0, 0, nullptr},
    {FIELD(gamepad_guid) + kGuid, kGuid, 0, 0, nullptr},
};
#undef TEXT
#undef FIELD

// Texts a setting may be given: plain ones, ones with the file's comment
// and syntax characters, ones the file cannot hold (blanks at an end, a
// line break), a long one and UTF-8.
const char *const kTexts[] = {
    "crt.glslp", "crt;v2.glslp # kept", "", " lead", "trail\t", "a\nb", "[Sound]", "x = y", "=",
    "\xc3\xa9t\xc3\xa9", "#", "030000005e040000", "Software", "C:\\msu\\folder",
};

char *at(KestalLauncherCSettings &s, const Field &f)
{
    return reinterpret_cast<char *>(&s) + f.offset;
}

int32_t number(const KestalLauncherCSettings &s, const Field &f)
{
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const char *>(&s) + f.offset, sizeof v);
    return v;
}

bool same(const KestalLauncherCSettings &a, const KestalLauncherCSettings &b, const Field &f)
{
    if (f.text_size == 0)
        return number(a, f) == number(b, f);
    const char *x = reinterpret_cast<const char *>(&a) + f.offset;
    const char *y = reinterpret_cast<const char *>(&b) + f.offset;
    return std::strncmp(x, y, f.text_size) == 0;
}

// A small number most of the time (the ranges are small), else any.
int32_t value_of(uint8_t low, uint8_t high)
{
    if (!(high & 0x80))
        return low % 10 - 1;
    return static_cast<int16_t>(low | high << 8) * 3;
}

// Whether "key = text" reads back as the text: the reader trims a value,
// and a line ends at a line break.
bool file_holds(const char *text)
{
    const size_t n = std::strlen(text);
    return !std::strpbrk(text, "\r\n") && (n == 0 || (!std::isspace(static_cast<unsigned char>(text[0])) &&
                                                      !std::isspace(static_cast<unsigned char>(text[n - 1]))));
}

// Whether the writer writes the changed setting: the record offers it, and
// it is a number in its range or a text the file can hold.
bool writes(const Field &f, const KestalLauncherCSettings &changed, const KestalLauncherCGameInfo &info)
{
    if (f.gate && !(info.*f.gate))
        return false;
    if (f.text_size)
        return file_holds(reinterpret_cast<const char *>(&changed) + f.offset);
    return number(changed, f) >= f.lo && number(changed, f) <= f.hi;
}

void load(KestalLauncherCSettings &s, const KestalLauncherCGameInfo &info)
{
    std::memset(&s, 0, sizeof s);
    launcher_settings_load(&s, &info);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    const auto file = fuzz::write_input(data + 4, size - 4, "config.ini");
    const std::string path = file.string();
    KestalLauncherCGameInfo info;
    std::memset(&info, 0, sizeof info);
    info.platform_name = "SUPER NINTENDO";
    info.config_ini_path = path.c_str();
    int32_t *const offers[] = {&info.offers_shader,        &info.offers_widescreen_toggle, &info.offers_frame_blend,
                               &info.offers_vsync,         &info.offers_renderer_choice,   &info.offers_msu1,
                               &info.offers_run_ahead,     &info.offers_rewind};
    for (size_t i = 0; i < std::size(offers); ++i)
        *offers[i] = data[0] >> i & 1;
    const Field &field = kFields[data[1] % std::size(kFields)];

    fuzz::Quiet quiet;
    KestalLauncherCSettings read, changed, again;
    load(read, info);
    changed = read;
    if (field.text_size)
        std::snprintf(at(changed, field), field.text_size, "%s", kTexts[data[2] % std::size(kTexts)]);
    else {
        const int32_t v = value_of(data[2], data[3]);
        std::memcpy(at(changed, field), &v, sizeof v);
    }
    launcher_settings_save(&changed, &read, &info);
    load(again, info);
    const bool written = writes(field, changed, info);
    for (const Field &f : kFields)
        FUZZ_CHECK(same(again, &f == &field && written ? changed : read, f));
    return 0;
}
