// The migration of old settings.toml video, audio and rewind keys into the
// feature selections of the built-in packages.
#include "mods/mod_legacy_settings.h"
#include "mod_package_fixture.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using mod_fixture::feature;
using mod_fixture::integer_option;
using test_files::write_text;

// The first value becomes the default, so the order of the list matters. The list must not be
// empty, because front() of an empty vector is undefined.
std::string choice_option(const std::string &feature_id, const std::string &id,
                          const std::vector<std::string> &values)
{
    std::string text = "[[option]]\nfeature = \"" + feature_id + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
                       "\"\ntype = \"choice\"\ndefault = \"" + values.front() + "\"\n";
    // A TOML [[option.choice]] header adds to the latest [[option]], so the choices must follow
    // their own option directly. Another option in between would take them over.
    for (const std::string &value : values)
        text += "[[option.choice]]\nvalue = \"" + value + "\"\nlabel = \"" + value + "\"\n";
    return text;
}

std::string boolean_option(const std::string &feature_id, const std::string &id)
{
    return "[[option]]\nfeature = \"" + feature_id + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
           "\"\ntype = \"boolean\"\ndefault = false\n";
}

class LegacySettings : public mod_fixture::Store {
public:
    // Built from dir, a base class member, which therefore exists before this one is initialised.
    // NoSettingsFileDoesNothing relies on no file being here until a test writes one.
    fs::path settings = dir / "settings.toml";

    void SetUp() override
    {
        // GoogleTest calls just the most derived SetUp, so the base one has to be called by hand.
        Store::SetUp();
        const std::string f = "image-filtering", c = "crt-filter", r = "internal-resolution";
        put("psx.enhancement.image-filtering",
            feature(f, false) + choice_option(f, "texture_filtering", {"nearest", "bilinear"}) +
                choice_option(f, "fmv_filtering", {"nearest", "bilinear"}) +
                choice_option(f, "dithering", {"native", "fine", "off"}) +
                choice_option(f, "smoothing", {"smooth", "sharp"}));
        // The option is an integer from 1 to 100 while the old key is a fraction, so 0.35 has to
        // arrive as 35, and 0.0 cannot be stored as 0.
        put("psx.enhancement.crt-filter", feature(c, false) + choice_option(c, "screen_model", {"flat", "curved"}) +
                                              choice_option(c, "scanlines", {"on", "off"}) +
                                              integer_option(c, "scanline_strength", 1, 100, 50));
        put("psx.enhancement.internal-resolution",
            feature(r, false) + choice_option(r, "resolution", {"1x", "2x", "4x"}) +
                integer_option(r, "minimum", 1, 8, 1) + integer_option(r, "supersample", 1, 8, 1) +
                choice_option(r, "dynamic_resolution", {"off", "on"}));
        put("psx.enhancement.pgxp", feature("pgxp", false) + boolean_option("pgxp", "geometry") +
                                        boolean_option("pgxp", "perspective"));
        put("psx.feature.rewind", feature("rewind", false) + integer_option("rewind", "buffer", 1, 600, 60) +
                                      integer_option("rewind", "interval", 1, 60, 1));
        put("psx.enhancement.enhanced-audio", feature("enhanced-audio", false));
        // The packages put on disk above become known to the manager through this scan. A later
        // change on disk needs another one, as in MissingPackageIsSkipped.
        scan();
    }

    // Every stored feature choice: "package/feature on|off option=value ...", one a line.
    std::string stored() const
    {
        std::string text;
        // The expected texts name options in alphabetical order, not in the order of the settings
        // file or of the package, so the exact comparison relies on these maps iterating by key.
        for (const auto &[package_id, selection] : packages.selections)
            for (const auto &[feature_id, choice] : selection.features) {
                // A choice that has option values but no explicit enabled state prints neither
                // word. That keeps "not set" apart from "off", which matters because a stored
                // "off" blocks migration.
                text += package_id + "/" + feature_id + (choice.enabled_set ? (choice.enabled ? " on" : " off") : "");
                for (const auto &[option, value] : choice.values)
                    text += " " + option + "=" + value;
                text += "\n";
            }
        return text;
    }
    bool migrate(std::string *error = nullptr)
    {
        return VelmorantV4::migrate_legacy_video_settings(packages, settings, error);
    }
};

struct MigrationCase {
    const char *name;
    std::string settings;
    std::string stored; // the feature choices afterwards
};

TEST_F(LegacySettings, MappingTable)
{
    const std::string image = "psx.enhancement.image-filtering/image-filtering on";
    const std::string crt = "psx.enhancement.crt-filter/crt-filter on";
    const std::string resolution = "psx.enhancement.internal-resolution/internal-resolution on";
    // A key that maps to an option also turns its feature on, unless the old master key says off:
    // rewind = false gives "off" and still carries the interval over. Either pgxp key writes both
    // booleans, so geometry_correction = false stores two falses. A strength of 0.0 is raised to
    // the minimum 1 and turns scanlines off, although scanlines = true stands beside it; 1.5 is
    // dropped. internal_resolution beats supersampling when both are given. Unknown values and
    // wrong types are skipped without an error.
    const std::vector<MigrationCase> rows{
        {"scaled dithering", "[video]\ndithering = \"scaled\"\n", image + " dithering=native\n"},
        {"dithering on", "[video]\ndithering = \"on\"\n", image + " dithering=native\n"},
        {"fine dithering", "[video]\ndithering = \"fine\"\n", image + " dithering=fine\n"},
        {"unknown dithering", "[video]\ndithering = \"strong\"\n", ""},
        {"filters and antialiasing",
         "[video]\ntexture_filtering = \"bilinear\"\nfmv_filter = \"nearest\"\nantialiasing = false\n",
         image + " fmv_filtering=nearest smoothing=sharp texture_filtering=bilinear\n"},
        {"only invalid values", "[video]\ntexture_filtering = \"xbr\"\n", ""},
        {"an invalid value dropped", "[video]\ntexture_filtering = \"xbr\"\nantialiasing = true\n",
         image + " smoothing=smooth\n"},
        {"scanline strength 0", "[video]\nscanlines = true\nscanline_strength = 0.0\n",
         crt + " scanline_strength=1 scanlines=off\n"},
        {"scanline strength 0.35", "[video]\nscanline_strength = 0.35\n", crt + " scanline_strength=35\n"},
        {"scanline strength 1.5", "[video]\nscanline_strength = 1.5\n", ""},
        {"scanline strength as text", "[video]\nscanline_strength = \"0.5\"\ncrt_filter = \"curved\"\n",
         crt + " scanline_strength=50 screen_model=curved\n"},
        {"supersampling", "[video]\nsupersampling = 2\n", resolution + " resolution=2x\n"},
        {"supersampling as a float", "[video]\nsupersampling = 4.0\n", resolution + " resolution=4x\n"},
        {"supersampling under a resolution", "[video]\nsupersampling = 2\ninternal_resolution = \"4x\"\n",
         resolution + " resolution=4x\n"},
        {"dynamic resolution",
         "[video]\ndynamic_resolution = true\ndynamic_resolution_min = 2\nsupersample = 3\n",
         resolution + " dynamic_resolution=on minimum=2 supersample=3\n"},
        {"pgxp off", "[video]\ngeometry_correction = false\n",
         "psx.enhancement.pgxp/pgxp off geometry=false perspective=false\n"},
        {"pgxp perspective", "[video]\nperspective_texturing = true\n",
         "psx.enhancement.pgxp/pgxp on geometry=false perspective=true\n"},
        {"rewind depth only", "[video]\nrewind_depth = 120\n", "psx.feature.rewind/rewind on buffer=120\n"},
        {"rewind off", "[video]\nrewind = false\nrewind_interval = 5\n", "psx.feature.rewind/rewind off interval=5\n"},
        {"audio", "[audio]\nspu_hq = true\n", "psx.enhancement.enhanced-audio/enhanced-audio on\n"},
        {"audio key in video", "[video]\nspu_hq = true\n", ""},
        {"keys of other types", "[video]\ndithering = 1\nscanlines = \"on\"\nrewind = 1\n", ""},
        {"video not a table", "video = 3\n", ""},
    };
    for (const MigrationCase &row : rows) {
        SCOPED_TRACE(row.name);
        // Existing choices win over old keys, so selections left by the previous row would hide
        // what this one maps. The state file goes too, or the existence check below would see an
        // old save.
        packages.selections.clear();
        fs::remove(dir / "mods" / "state.toml");
        write_text(settings, row.settings);
        std::string error;
        ASSERT_TRUE(migrate(&error)) << error;
        EXPECT_EQ(stored(), row.stored);
        // Success alone says nothing about a save: a row that maps nothing also returns true, but
        // must leave no state file behind.
        EXPECT_EQ(fs::exists(dir / "mods" / "state.toml"), !row.stored.empty()) << "saved once when changed";
    }
}

TEST_F(LegacySettings, NoSettingsFileDoesNothing)
{
    ASSERT_TRUE(migrate());
    EXPECT_EQ(stored(), "");
    EXPECT_FALSE(fs::exists(dir / "mods" / "state.toml"));
}

TEST_F(LegacySettings, StoredChoicesWinAndASecondRunSavesNothing)
{
    // This sets the choice in memory. Both CRT keys below are valid, yet the feature keeps its
    // bare "off" with no options added: a stored choice shields the whole feature, not just its
    // enabled state.
    ASSERT_TRUE(packages.set_feature_enabled("psx.enhancement.crt-filter", "crt-filter", false));
    const std::string old = "[video]\ncrt_filter = \"curved\"\nscanlines = true\ndithering = \"off\"\n";
    write_text(settings, old);
    std::string error;
    ASSERT_TRUE(migrate(&error)) << error;
    EXPECT_EQ(stored(), "psx.enhancement.crt-filter/crt-filter off\n"
                        "psx.enhancement.image-filtering/image-filtering on dithering=off\n");
    EXPECT_EQ(test_files::read_text(settings), old) << "read only";
    // A second manager reads the folder afresh, which proves that the choices reached the disk and
    // not just the memory of the first one.
    VelmorantV4::ModPackageManager reloaded(dir / "mods");
    ASSERT_TRUE(reloaded.scan());
    ASSERT_TRUE(reloaded.load_state(&error)) << error;
    EXPECT_EQ(reloaded.selections.size(), 2u) << "saved";

    // With the file gone, a needless save would show by creating it again. The selections stay in
    // memory, so both features now count as chosen.
    fs::remove(dir / "mods" / "state.toml");
    ASSERT_TRUE(migrate(&error)) << error;
    EXPECT_FALSE(fs::exists(dir / "mods" / "state.toml")) << "a second run saves nothing";
}

TEST_F(LegacySettings, MissingPackageIsSkipped)
{
    // The value 30 lies within the range of the buffer option, so the missing package is the one
    // reason for dropping it. The dithering key beside it must still be migrated.
    fs::remove_all(folder("psx.feature.rewind"));
    scan();
    write_text(settings, "[video]\nrewind_depth = 30\ndithering = \"fine\"\n");
    ASSERT_TRUE(migrate());
    EXPECT_EQ(stored(), "psx.enhancement.image-filtering/image-filtering on dithering=fine\n");
}

struct FailureCase {
    const char *name;
    std::string settings;
    std::string error;
};

TEST_F(LegacySettings, FailuresRestoreEverySelection)
{
    // Both texts hold a valid dithering key before the broken part, so a migration that applied
    // keys as it went would leave a trace. The second error carries the standard library's stod
    // message, of which just the start is compared.
    const std::vector<FailureCase> rows{
        {"syntax error", "[video]\ndithering = \"scaled\"\n[audio\n", "legacy video settings: "},
        {"strength not a number", "[video]\ndithering = \"scaled\"\nscanline_strength = \"strong\"\n",
         "legacy video settings: stod"},
    };
    for (const FailureCase &row : rows) {
        SCOPED_TRACE(row.name);
        packages.selections.clear();
        // Restoring an empty set could not be told from clearing it, so one choice is made first
        // and has to survive the failure.
        ASSERT_TRUE(packages.set_feature_enabled("psx.feature.rewind", "rewind", true));
        const std::string before = stored();
        write_text(settings, row.settings);
        std::string error;
        EXPECT_FALSE(migrate(&error));
        EXPECT_EQ(error.rfind(row.error, 0), 0u) << error;
        EXPECT_EQ(stored(), before);
        EXPECT_FALSE(fs::exists(dir / "mods" / "state.toml"));
    }
}

TEST_F(LegacySettings, FailedSaveRestoresTheSelections)
{
    // A folder with something in it, under the name of the state file, cannot be opened for
    // writing or replaced by a file. The mapping itself succeeds here, so the failure comes from
    // the save and the new dithering choice must be taken back.
    fs::create_directories(dir / "mods" / "state.toml" / "in the way");
    write_text(settings, "[video]\ndithering = \"scaled\"\n");
    std::string error;
    EXPECT_FALSE(migrate(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(stored(), "");
}

} // namespace
