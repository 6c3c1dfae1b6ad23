// The TOML library is given only text it reads safely: invalid UTF-8,
// arrays, inline tables or dotted keys nested beyond the limit, and lines
// longer than the limit, are refused
// with the file and line as a syntax error is, by every reader of TOML.
#include "config/bios_config.h"
#include "config/game_config.h"
#include "config/game_options.h"
#include "config/game_toml_edit.h"
#include "config/toml_reader.h"
#include "config/user_settings.h"
#include "gte/projection_scale.h"
#include "host/launch/regional.h"
#include "mods/plugin_registry.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace VelmorantV4;
namespace fs = std::filesystem;

std::string repeat(const std::string &part, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += part;
    return out;
}

// The message check_text refuses text with, or "" when it passes.
std::string refusal(const std::string &text)
{
    try {
        toml_reader::check_text(text, "t.toml");
        return "";
    } catch (const std::runtime_error &e) {
        return e.what();
    }
}

const std::string kDeep = toml_reader::kMaxNesting == 64 ? "64" : "?";
const std::string kLong = "line longer than " + std::to_string(toml_reader::kMaxLineBytes) +
                          " bytes; break it over several lines";

// 25,000 addresses in one array: on one line (300 KB, which the library
// would take minutes over, its time growing with the square of the line),
// and as lines of 300 addresses.
const std::string kAddress = "0x80012345, ";
const std::string kOneLineArray = "a = [" + repeat(kAddress, 25000) + "]";
const std::string kArrayOverLines = "a = [\n" + repeat(repeat(kAddress, 300) + "\n", 83) + repeat(kAddress, 100) + "]";

TEST(TomlGuard, RefusesInvalidUtf8AndNestingBeyondTheLimitWithTheLine)
{
    struct Case {
        std::string text;
        std::string message; // after "TOML syntax error in t.toml: "
    };
    const std::string nested = "arrays, inline tables or dotted keys nested deeper than " + kDeep;
    const Case cases[] = {
        {"'\xFF'", "invalid UTF-8 byte 0xFF (t.toml:1)"},
        {"a = 1\nb = '''\xFF'''", "invalid UTF-8 byte 0xFF (t.toml:2)"},
        {"a = \"\xC0\xAF\"", "invalid UTF-8 byte 0xC0 (t.toml:1)"},          // overlong
        {"a = \"\xED\xA0\x80\"", "invalid UTF-8 byte 0xED (t.toml:1)"},      // surrogate
        {"a = \"\xF4\x90\x80\x80\"", "invalid UTF-8 byte 0xF4 (t.toml:1)"},  // beyond U+10FFFF
        {"a = \"\xE2\x82\"", "invalid UTF-8 byte 0xE2 (t.toml:1)"},          // cut short
        {"a = " + repeat("[", 1400), nested + " (t.toml:1)"},
        {"a = " + repeat("[", 200000), nested + " (t.toml:1)"},
        {"\n\na = " + repeat("{b = ", 65), nested + " (t.toml:3)"},
        {"a" + repeat(".a", 64) + " = 1", nested + " (t.toml:1)"},
        {"[a" + repeat(".a", 40) + "]\nb" + repeat(".b", 30) + " = 1", nested + " (t.toml:2)"},
        {"[a" + repeat(".a", 64) + "]", nested + " (t.toml:1)"},
        {"a = [\n" + repeat("[\n", 70), nested + " (t.toml:64)"},
        {kOneLineArray, kLong + " (t.toml:1)"},
        {"a = 1\n\nb = '" + std::string(toml_reader::kMaxLineBytes - 5, 'x') + "'", kLong + " (t.toml:3)"},
        {"# " + std::string(toml_reader::kMaxLineBytes, '#'), kLong + " (t.toml:1)"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text.substr(0, 40));
        EXPECT_EQ(refusal(k.text), "TOML syntax error in t.toml: " + k.message);
    }
}

TEST(TomlGuard, PassesValidTextWhateverItsStringsAndCommentsHold)
{
    const std::string texts[] = {
        "\xEF\xBB\xBF" "a = \"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE\"",
        "a = \"" + repeat("[{.", 500) + "\"",
        "a = '" + repeat("[", 500) + "'",
        "a = \"\"\"\n" + repeat("[\\\"\n", 300) + "\"\"\"",
        "a = '''" + repeat("{'\n", 300) + "'''",
        "# " + repeat("[", 500) + "\na = 1",
        "a = " + repeat("[", 63) + repeat("]", 63),
        "[t]\nv = [" + repeat("1.5, ", 500) + "2.5]",
        "\"a.b.c.d\"." + repeat("k.", 60) + "x = 1",
        "a = [" + repeat("{x = [1, 2]}, ", 200) + "]",
        "a = \"\\\"[[[\"",
        "a = '" + std::string(toml_reader::kMaxLineBytes - 7, 'x') + "'\r\nb = 1", // the limit, CR included
        kArrayOverLines,
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_EQ(refusal(text), "");
    }
    EXPECT_NO_THROW(toml_reader::parse_text(texts[0], "t.toml"));
    EXPECT_NO_THROW(toml_reader::parse_text(texts[6], "t.toml"));
    EXPECT_EQ(toml_reader::parse_text(kArrayOverLines, "t.toml").at("a").as_array().size(), 25000u);
}

// Each reader of TOML, given a file the check refuses, fails as it does
// for a syntax error: with the message naming the file and line, or in its
// own quiet way.
TEST(TomlGuard, EveryReaderRefusesWhatTheCheckRefuses)
{
    test_files::ScratchDir dir;
    const std::string bad_texts[] = {"'\xFF'", "a = " + repeat("[", 200000), kOneLineArray};
    for (const std::string &text : bad_texts) {
        SCOPED_TRACE(text.substr(0, 8));
        const fs::path file = dir / "f.toml";
        test_files::write_text(file, text);
        const std::string syntax = "TOML syntax error in " + file.string() + ": ";
        const std::function<void()> throwing[] = {
            [&] { load_game_config(file); },
            [&] { load_game_options(file); },
            [&] { load_bios_config(file); },
        };
        for (const auto &read : throwing) {
            try {
                read();
                ADD_FAILURE() << "read";
            } catch (const std::runtime_error &e) {
                EXPECT_EQ(std::string(e.what()).rfind(syntax, 0), 0u) << e.what();
            }
        }
        EXPECT_TRUE(load_user_settings(file).parse_failed);
        testing::internal::CaptureStderr();
        EXPECT_EQ(psx_projection_scale_load_config(file), 1.0);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(syntax), std::string::npos);
        EXPECT_FALSE(upsert_game_toml_controller_bool(file, "analog", true));
        EXPECT_EQ(test_files::read_text(file), text) << "the file is left as it was";
    }
}

// The two readers outside the configuration folder, the regional launch
// catalog and a mod's manifest, refuse the check's reproducers with the
// check's whole message, naming their own file.
TEST(TomlGuard, TheRegionalCatalogAndModManifestsRefuseWhatTheCheckRefuses)
{
    namespace regional = VelmorantV4::regional;
    test_files::ScratchDir dir;
    const fs::path package = fs::canonical(dir.path());
    const fs::path catalog = package / "regional-launch.toml";
    const fs::path manifest = package / "mods" / "one" / "manifest.toml";
    test_files::write_text(package / "velmorant", "program");
    const std::string nested = "arrays, inline tables or dotted keys nested deeper than " + kDeep;
    const struct {
        std::string text;
        std::string problem;
    } cases[] = {
        {"'\xFF'", "invalid UTF-8 byte 0xFF"},
        {"a = '''\xFF'''", "invalid UTF-8 byte 0xFF"},
        {"a = " + repeat("[", 1400), nested},
        {"a = " + repeat("[", 200000), nested},
        {"a = " + repeat("{b = ", 1000), nested},
        {kOneLineArray, kLong},
    };
    const auto message = [](const fs::path &file, const std::string &problem) {
        return "TOML syntax error in " + file.string() + ": " + problem + " (" + file.string() + ":1)";
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 8));
        test_files::write_text(catalog, c.text);
        try {
            regional::load_for(package / "velmorant");
            ADD_FAILURE() << "the catalog was taken";
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(e.what(), message(catalog, c.problem));
        }
        EXPECT_TRUE(regional::profiles.empty());

        test_files::write_text(manifest, c.text);
        const ModPluginAudit audit = mod_audit_registered_plugins({package / "mods"});
        EXPECT_EQ(audit.manifests, 0u);
        EXPECT_EQ(audit.errors, std::vector<std::string>{manifest.string() + ": " + message(manifest, c.problem)});
    }
    // Back to the router's state without a catalog.
    regional::root.clear();
    regional::self.clear();
}

} // namespace
