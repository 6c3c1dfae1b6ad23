// config.ini's settings table: read only for the "SUPER NINTENDO" profile,
// values by type with their ranges and comments, and written back one
// changed line at a time; the translation hooks; the mod listing filters.
#include "launcher_settings_file.h"

#include "model_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using test_files::read_text;
using test_files::ScratchDir;
using test_files::write_text;

// Keeps one config.ini in a scratch folder and runs the reader and the writer against it. load()
// replaces the whole file and reads it into settings_, while launcher_settings_save() takes the
// edited settings, the earlier ones to compare with, and the profile, whose offers decide which
// rows take part. Results are checked in settings_, in the file's text, or by reading a saved file
// again. The tests after the fixture need no file: they call the translation hooks and the mod
// filters directly.
class SettingsFile : public ::testing::Test {
protected:
    SettingsFile()
    {
        // With the offers at 0, a gated row takes part in a test only after that test turns its
        // offer on.
        std::memset(&info_, 0, sizeof info_);
        launcher_test::fill_valid_settings(settings_);
        info_.platform_name = "Super Nintendo";
        path_ = (dir_ / "config.ini").string();
        // info_ keeps a bare pointer into path_, so path_ must not be assigned again after this.
        info_.config_ini_path = path_.c_str();
    }

    void load(const std::string &text)
    {
        write_text(path_, text);
        // settings_ is not refilled first: a key that is absent or refused keeps the value it had,
        // also from an earlier load in the same test.
        launcher_settings_load(&settings_, &info_);
    }

    ScratchDir dir_;
    std::string path_;
    KestalLauncherCGameInfo info_;
    KestalLauncherCSettings settings_;
};

TEST_F(SettingsFile, OnlyTheSnesProfileHasTheFile)
{
    const char *const kNames[] = {"SUPER NINTENDO", "super nintendo", "PLAYSTATION", "", nullptr};
    const int kSupported[] = {1, 1, 0, 0, 0};
    for (int i = 0; i < 5; ++i) {
        // The name is compared without regard to case; an empty or null name counts as another
        // platform.
        info_.platform_name = kNames[i];
        EXPECT_EQ(launcher_settings_supported(&info_), kSupported[i]) << (kNames[i] ? kNames[i] : "null");
    }
    EXPECT_EQ(launcher_settings_supported(nullptr), 0);
}

TEST_F(SettingsFile, ThePlayStationProfileNeitherReadsNorWrites)
{
    info_.platform_name = "PLAYSTATION";
    const std::string text = "[Sound]\nVolume = 10\n";
    load(text);
    EXPECT_EQ(settings_.volume, 0);
    KestalLauncherCSettings changed = settings_;
    changed.volume = 55;
    launcher_settings_save(&changed, &settings_, &info_);
    // The volume went from 0 to 55, yet the file must stay the same to the byte.
    EXPECT_EQ(read_text(path_), text);
}

TEST_F(SettingsFile, ValuesAreReadByTheirType)
{
    struct Case {
        const char *line;
        // A pointer to member, so that one table can check a different setting in each row.
        int32_t KestalLauncherCSettings::*field;
        int32_t expected;
    };
    // A number may be followed by a comment (80), but 48000x is refused whole instead of being
    // read as 48000. 4000, 300 and a scale of 9 are out of range, and a switch does not take 2. A
    // refused duplicate leaves the earlier 30 in place. A key counts only inside its own section,
    // and "[Graphics" without its bracket still ends [Sound], so the 40 is not read.
    const Case kCases[] = {
        {"[Sound]\nVolume = 80 ; note", &KestalLauncherCSettings::volume, 80},
        {"[Sound]\nAudioFreq = 4000", &KestalLauncherCSettings::audio_rate, 0},
        {"[Sound]\nAudioFreq = 48000x", &KestalLauncherCSettings::audio_rate, 0},
        {"[Sound]\nAudioFreq = 48000", &KestalLauncherCSettings::audio_rate, 48000},
        {"[Graphics]\nOutputMethod = opengl", &KestalLauncherCSettings::output_method, 2},
        {"[Graphics]\nLinearFiltering = TRUE", &KestalLauncherCSettings::linear_filtering, 1},
        {"[Graphics]\nLinearFiltering = 2", &KestalLauncherCSettings::linear_filtering, 0},
        {"[Graphics]\nWindowScale = 9", &KestalLauncherCSettings::window_scale, 0},
        {"[other]\nVolume = 30", &KestalLauncherCSettings::volume, 0},
        {"Volume = 30", &KestalLauncherCSettings::volume, 0},
        {"[Sound]\nVolume = 30\nVolume = 300\n", &KestalLauncherCSettings::volume, 30},
        {"[Sound]\nVolume = 30\n[Graphics\nVolume = 40", &KestalLauncherCSettings::volume, 30},
    };
    for (const Case &c : kCases) {
        launcher_test::fill_valid_settings(settings_);
        // The fields under test start at 0, so an expected 0 means that the line was not taken.
        settings_.volume = 0;
        settings_.audio_rate = 0;
        settings_.output_method = 0;
        settings_.linear_filtering = 0;
        settings_.window_scale = 0;
        load(c.line);
        EXPECT_EQ(settings_.*c.field, c.expected) << c.line;
    }
}

TEST_F(SettingsFile, GatedRowsNeedTheirOffer)
{
    // Both lines are well formed; they are passed over only because the offers are still 0.
    load("[Graphics]\nVSync = Adaptive\nShader = crt;v2.glslp\n");
    EXPECT_EQ(settings_.vsync, 1) << "not offered: unchanged";
    EXPECT_STREQ(settings_.shader_path, "");
    info_.offers_vsync = info_.offers_shader = 1;
    load("[Graphics]\nVSync = Adaptive\nShader = crt;v2.glslp # kept\n");
    EXPECT_EQ(settings_.vsync, 3);
    EXPECT_STREQ(settings_.shader_path, "crt;v2.glslp # kept") << "text values keep ';' and '#'";
    // The file's 0 is stored as 2, and a stored 2 is written back as 0 (see WrittenSpellings).
    load("[Graphics]\nVSync = 0\n");
    EXPECT_EQ(settings_.vsync, 2);
}

TEST_F(SettingsFile, ALongLineIsSkippedWhole)
{
    // The line runs past 3000 characters; the reader must find its end and take the next line as
    // one of its own.
    load("[Sound]\nVolume = 7" + std::string(3000, ' ') + "\nVolume = 9\n");
    EXPECT_EQ(settings_.volume, 9);
}

TEST_F(SettingsFile, OnlyChangedKeysAreWritten)
{
    const std::string text = "# mine\n[Sound]\nVolume = 50\nEnableAudio = 1\n\n[Other]\nkeep = yes\n";
    write_text(path_, text);
    KestalLauncherCSettings changed = settings_;
    // Nothing was loaded, so settings_ holds volume 0 while the file says 50: a change is a
    // difference between the two structs, not from the file. EnableAudio is equal in both and is
    // left alone, as are the comment, the blank line and the foreign section.
    changed.volume = 75;
    launcher_settings_save(&changed, &settings_, &info_);
    EXPECT_EQ(read_text(path_), "# mine\n[Sound]\nVolume = 75\nEnableAudio = 1\n\n[Other]\nkeep = yes\n");
}

TEST_F(SettingsFile, WrittenSpellings)
{
    info_.offers_vsync = 1;
    // Starting from an empty file, the writer has to add the sections and keys itself, and a key
    // found afterwards can only come from this save.
    write_text(path_, "");
    KestalLauncherCSettings changed = settings_;
    changed.vsync = 3;
    changed.output_method = 1;
    // The source also decides a second key: 2 writes EnableGamepad1 = true, and 1 writes
    // EnableGamepad2 = false.
    changed.input_source[0] = 2;
    changed.input_source[1] = 1;
    std::snprintf(changed.gamepad_guid[0], sizeof changed.gamepad_guid[0], "%s", "030000005e04");
    changed.volume = 101; // out of range: not written
    launcher_settings_save(&changed, &settings_, &info_);
    const std::string out = read_text(path_);
    for (const char *line : {"VSync = adaptive", "OutputMethod = SDL-Software", "SourceP1 = 2", "SourceP2 = 1",
                             "GuidP1 = 030000005e04", "EnableGamepad1 = true", "EnableGamepad2 = false"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_EQ(out.find("Volume"), std::string::npos) << out;
    // Back to the unchanged values, so that this save differs from settings_ in the vsync and the
    // renderer name alone.
    changed = settings_;
    changed.vsync = 2;
    std::snprintf(changed.renderer_name, sizeof changed.renderer_name, "%s", "a\nb");
    // The renderer is offered here, so its absence from the file is due to the line break and not
    // to a closed gate.
    info_.offers_renderer_choice = 1;
    launcher_settings_save(&changed, &settings_, &info_);
    EXPECT_NE(read_text(path_).find("VSync = 0"), std::string::npos);
    EXPECT_EQ(read_text(path_).find("Renderer"), std::string::npos) << "a text with a line break is not written";
}

TEST_F(SettingsFile, TheWriterEditsTheLineTheReaderKeeps)
{
    // Each file as the player left it: the reader's value is 5, and the
    // writer's change must be what it reads next.
    const struct Case {
        const char *what;
        // A std::string with an explicit length, since one text holds a NUL at which a plain
        // literal would end. Its four lines take 8 + 11 + 10 + 11 = 40 characters.
        std::string text;
    } kCases[] = {
        {"a header without its ] closes the section", "[Sound]\nVolume = 5\n[Sound\nVolume = 6\n"},
        {"a header's name is trimmed", "[Sound]\nVolume = 4\n[ Sound ]\nVolume = 5\n"},
        {"a long header line is skipped", "[Sound]\n[Graphics]" + std::string(2040, ' ') + "\nVolume = 5\n"},
        {"a section name holding a NUL is another",
         std::string("[Sound]\nVolume = 5\n[Sound\0x]\nVolume = 6\n", 40)},
    };
    for (const Case &c : kCases) {
        // Without the refill, the 75 of the case before would still be in settings_ if this file
        // gave no value.
        launcher_test::fill_valid_settings(settings_);
        load(c.text);
        ASSERT_EQ(settings_.volume, 5) << c.what;
        KestalLauncherCSettings changed = settings_;
        // The change must land on the line that gave the 5. In the second case that is the later
        // Volume: editing the 4 above it would leave the reader at 5.
        changed.volume = 75;
        launcher_settings_save(&changed, &settings_, &info_);
        launcher_test::fill_valid_settings(settings_);
        // Reads the file directly, because load() would write the old text over what was just
        // saved. After the refill, a 75 can only come from the file.
        launcher_settings_load(&settings_, &info_);
        EXPECT_EQ(settings_.volume, 75) << c.what << "\n" << read_text(path_);
    }
}

TEST_F(SettingsFile, ATextTheFileCannotHoldIsNotWritten)
{
    info_.offers_shader = 1;
    const std::string text = "[Graphics]\nShader = crt.glslp\n";
    for (const char *shader : {" lead", "trail\t", "a\nb", "a\rb"}) {
        // The file is put back for each text, so one that slipped through could not affect the
        // next case.
        write_text(path_, text);
        KestalLauncherCSettings changed = settings_;
        std::snprintf(changed.shader_path, sizeof changed.shader_path, "%s", shader);
        launcher_settings_save(&changed, &settings_, &info_);
        EXPECT_EQ(read_text(path_), text) << "\"" << shader << "\" would read back trimmed or cut";
    }
    KestalLauncherCSettings changed = settings_;
    std::snprintf(changed.shader_path, sizeof changed.shader_path, "%s", "my shaders/crt;v2 #1.glslp");
    launcher_settings_save(&changed, &settings_, &info_);
    // Writes the file's own text back and reads it. settings_ still has an empty shader path, so
    // the expected one must come from the file, with its space, ';' and '#' intact.
    load(read_text(path_));
    EXPECT_STREQ(settings_.shader_path, "my shaders/crt;v2 #1.glslp");
}

TEST(LauncherI18n, TextsAreEnglishAsGiven)
{
    EXPECT_STREQ(launcher_i18n_language(), "en");
    EXPECT_STREQ(launcher_i18n_text("PLAY"), "PLAY");
    // Null gives an empty string, so the result can be used as text without a check.
    EXPECT_STREQ(launcher_i18n_text(nullptr), "");
}

// A provider over a list of features.
struct Features {
    // The provider's user_data points at the struct holding this list, and both callbacks cast it
    // back to Features.
    std::vector<KestalLauncherCModFeature> list;
};

int feature_count(void *user)
{
    return static_cast<int>(static_cast<Features *>(user)->list.size());
}

// Copies the feature out and returns 1; an index outside the list returns 0 and leaves the output
// untouched.
int feature_get(void *user, int index, KestalLauncherCModFeature *out)
{
    const auto &list = static_cast<Features *>(user)->list;
    if (index < 0 || index >= static_cast<int>(list.size()))
        return 0;
    *out = list[static_cast<size_t>(index)];
    return 1;
}

KestalLauncherCModFeature feature(const char *package, bool hidden, bool enabled)
{
    // Zeroed first, so the fields not set here are 0 or empty.
    KestalLauncherCModFeature f{};
    std::snprintf(f.package_id, sizeof f.package_id, "%s", package);
    f.hidden = hidden;
    f.enabled = enabled;
    return f;
}

TEST(LauncherModListing, HiddenFeaturesAndPackages)
{
    // "a" is plainly visible though disabled. Package "b" has two hidden features, one enabled and
    // one disabled, which the filters treat differently.
    Features features{{feature("a", false, false), feature("b", true, true), feature("b", true, false)}};
    KestalLauncherCModProvider p{};
    p.user_data = &features;
    p.feature_count = feature_count;
    p.feature_get = feature_get;
    EXPECT_EQ(launcher_mod_feature_listed(&p, nullptr), 0);
    EXPECT_EQ(launcher_mod_feature_listed(&p, &features.list[0]), 1);
    EXPECT_EQ(launcher_mod_feature_listed(&p, &features.list[1]), 1) << "hidden, enabled, not concealed";
    EXPECT_EQ(launcher_mod_feature_listed(&p, &features.list[2]), 0) << "hidden, disabled";
    // "a" and the enabled "b": a hidden feature is still listed while it is enabled, as long as
    // the provider does not ask to hide it.
    EXPECT_EQ(launcher_mod_listed_feature_count(&p), 2);
    EXPECT_EQ(launcher_mod_package_listed(&p, "b"), 1) << "nothing is concealed";
    EXPECT_EQ(launcher_mod_feature_concealed(&p, &features.list[1]), 0);
    // From here the enabled hidden feature is concealed as well. The count drops from 2 to 1, and
    // package "b" goes with its last listed feature.
    p.hide_hidden_features = 1;
    EXPECT_EQ(launcher_mod_feature_listed(&p, &features.list[1]), 0);
    EXPECT_EQ(launcher_mod_feature_concealed(&p, &features.list[1]), 1);
    EXPECT_EQ(launcher_mod_listed_feature_count(&p), 1);
    EXPECT_EQ(launcher_mod_package_listed(&p, "b"), 0) << "every feature hidden";
    EXPECT_EQ(launcher_mod_package_listed(&p, "a"), 1);
    EXPECT_EQ(launcher_mod_package_listed(&p, "none"), 1) << "a package without features is listed";
    // Without a provider nothing is concealed, so the package is listed, while the feature count
    // is 0.
    EXPECT_EQ(launcher_mod_package_listed(nullptr, "b"), 1);
    EXPECT_EQ(launcher_mod_listed_feature_count(nullptr), 0);
}

} // namespace
