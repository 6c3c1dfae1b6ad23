// The plugin audit over manifests written into a scratch folder: what it
// counts as declared and undeclared, and the header and plugin rules its
// manifest reader applies.
#include "mods/plugin_registry.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace VelmorantV4;
using test_files::ScratchDir;
using test_files::write_text;

namespace {

// The tests build manifest text from small TOML pieces, write it into a scratch folder and run the
// audit over that folder. Registered plugin ids come from the process-wide registry, declared ids
// from the manifests, and the audit compares the two. Rule checks go through one helper that
// audits a single manifest and reduces the result to its first error, while the broader tests
// inspect the whole audit result. The callback does nothing because the audit looks at which ids
// are registered and the tests do not invoke it.
void noop() {}

// Has to follow the header: in TOML, a bare key after a [[table]] line belongs to that table, so
// header keys placed later would end up in the target.
const std::string kTarget = "[[target]]\ngame_id = \"SLPS-00000\"\n";

// Values are inserted as raw TOML, so string arguments carry their own quotes. That lets a case
// pass a value of the wrong type, such as a quoted "5" for the format version.
std::string header(const std::string &format = "5", const std::string &id = "\"pack\"",
                   const std::string &version = "\"1.0.0\"", const std::string &name = "\"Pack\"")
{
    return "format_version = " + format + "\nid = " + id + "\nversion = " + version + "\nname = " + name + "\n";
}

std::string feature(const std::string &id)
{
    return "[[feature]]\nid = \"" + id + "\"\nname = \"F\"\n";
}

// feature_id must match the id of a [[feature]] in the same manifest; the rule tests pass a wrong
// one on purpose.
std::string plugin(const std::string &feature_id, const std::string &id)
{
    return "[[plugin]]\nfeature = \"" + feature_id + "\"\nid = \"" + id + "\"\n";
}

// Empties the plugin registry before and after each test, since ids left from another test would
// show up as undeclared.
class PluginAuditTest : public ::testing::Test {
protected:
    void SetUp() override { mod_clear_plugins_for_tests(); }
    void TearDown() override { mod_clear_plugins_for_tests(); }

    // Audits one manifest with the given text; its first error or "".
    std::string manifest_error(const std::string &text)
    {
        // A fresh folder per call, so a table of cases does not audit the manifests of earlier
        // rows.
        ScratchDir dir;
        write_text(dir / "m" / "manifest.toml", text);
        const ModPluginAudit audit = mod_audit_registered_plugins({dir.path()});
        if (audit.errors.empty()) {
            // Also checked here so that an empty result means the manifest was read and counted,
            // not that it was overlooked.
            EXPECT_EQ(audit.manifests, 1u);
            return "";
        }
        // Errors start with the manifest's full path, which changes with the scratch folder. It is
        // checked and then cut off, leaving a text that the tables can compare.
        const std::string prefix = (dir / "m" / "manifest.toml").string() + ": ";
        EXPECT_EQ(audit.errors[0].substr(0, prefix.size()), prefix);
        // A rejected manifest is not counted.
        EXPECT_EQ(audit.manifests, 0u);
        return audit.errors[0].substr(prefix.size());
    }
};

// With no roots there is nothing to read and no error is raised, but the registered plugin is
// still reported as undeclared. A caller that looked at errors alone would miss it.
TEST_F(PluginAuditTest, NoRootsFails)
{
    mod_register_vblank_plugin("a", noop);
    const ModPluginAudit audit = mod_audit_registered_plugins({});
    EXPECT_EQ(audit.manifests, 0u);
    EXPECT_TRUE(audit.declared.empty());
    EXPECT_TRUE(audit.errors.empty());
    EXPECT_EQ(audit.undeclared, (std::vector<std::string>{"a"}));
}

// Covers the search and the merge. Manifests are found at different depths, "beta" is declared
// twice and listed once, and "gamma" is listed although nothing registered it. The declared list
// is sorted, and a file with another name is skipped.
TEST_F(PluginAuditTest, ManifestsDeclaringEveryRegisteredIdPass)
{
    mod_register_vblank_plugin("beta", noop);
    mod_register_activation_plugin("alpha", noop);
    mod_register_function_override_marker("marker-only");
    ScratchDir dir;
    write_text(dir / "one" / "manifest.toml", header() + kTarget + feature("f") + plugin("f", "beta") + plugin("f", "beta"));
    write_text(dir / "deep" / "er" / "two" / "manifest.toml",
               header("11", "\"other\"") + kTarget + feature("g") + plugin("g", "alpha") + plugin("g", "gamma"));
    write_text(dir / "three" / "manifest.toml", header("1", "\"legacy-pack\"") + kTarget); // no plugins
    write_text(dir / "notes" / "manifest.txt", "not read");
    const ModPluginAudit audit = mod_audit_registered_plugins({dir.path()});
    // The streamed errors[0] is evaluated just when the check fails, which is when the list has an
    // element.
    EXPECT_TRUE(audit.errors.empty()) << audit.errors[0];
    EXPECT_EQ(audit.manifests, 3u);
    EXPECT_EQ(audit.declared, (std::vector<std::string>{"alpha", "beta", "gamma"}));
    EXPECT_TRUE(audit.undeclared.empty()) << "a marker-only plugin is not counted";
}

// A bad manifest or root does not stop the audit: the good manifest still counts, and "zeta" is
// reported next to the errors. Errors follow the order of the roots, and a plain file given as a
// root gets the same message as a missing one.
TEST_F(PluginAuditTest, UndeclaredAndUnreadableAreReported)
{
    mod_register_vblank_plugin("zeta", noop);
    mod_register_vblank_plugin("alpha", noop);
    ScratchDir dir;
    write_text(dir / "ok" / "manifest.toml", header() + kTarget + feature("f") + plugin("f", "alpha"));
    write_text(dir / "bad" / "manifest.toml", header("12") + kTarget);
    write_text(dir / "file", "");
    const ModPluginAudit audit = mod_audit_registered_plugins({dir.path(), dir / "missing", dir / "file"});
    EXPECT_EQ(audit.manifests, 1u);
    EXPECT_EQ(audit.declared, (std::vector<std::string>{"alpha"}));
    EXPECT_EQ(audit.undeclared, (std::vector<std::string>{"zeta"}));
    EXPECT_EQ(audit.errors, (std::vector<std::string>{(dir / "bad" / "manifest.toml").string() + ": unsupported format_version",
                                                      (dir / "missing").string() + ": not a directory",
                                                      (dir / "file").string() + ": not a directory"}));
}

// Each row changes one part of a valid header, apart from the row where format, id, version and
// name are all wrong; that one reports the format version, so it is checked before the others.
// Formats 1 and 11 pass while 0 and 12 do not, and an id may have 96 characters but not 97. An
// empty target array counts as no target, whereas a target with an empty game_id has its own
// error.
TEST_F(PluginAuditTest, HeaderRules)
{
    struct Case {
        std::string text, error;
    } cases[] = {
        {header("1") + kTarget, ""},
        {header("0") + kTarget, "unsupported format_version"},
        {header("12") + kTarget, "unsupported format_version"},
        {header("11", "\"" + std::string(96, 'p') + "\"") + kTarget, ""},
        {header("5", "\"" + std::string(97, 'p') + "\"") + kTarget, "invalid package id"},
        {header("5", "\"Pack\"") + kTarget, "invalid package id"},
        {header("5", "\"pack\"", "\"1.2\"") + kTarget, "invalid semantic version"},
        {header("5", "\"pack\"", "\"1.2.3.4\"") + kTarget, "invalid semantic version"},
        {header("5", "\"pack\"", "\"1..3\"") + kTarget, "invalid semantic version"},
        {header("5", "\"pack\"", "\"1.2.x\"") + kTarget, "invalid semantic version"},
        {header("5", "\"pack\"", "\"1.2.3+b\"") + kTarget, "invalid semantic version"},
        {header("5", "\"pack\"", "\"01.2.3-rc.1+x\"") + kTarget, ""},
        {header("5", "\"pack\"", "\"1.2.3.\"") + kTarget, ""},
        {header("5", "\"pack\"", "\"1.0.0\"", "\"\"") + kTarget, "package name is empty"},
        {header("0", "\"Bad\"", "\"x\"", "\"\"") + kTarget, "unsupported format_version"},
        {header(), "package has no [[target]] entries"},
        {header() + "target = []\n", "package has no [[target]] entries"},
        {header() + "[[target]]\ngame_id = \"\"\n", "target game_id is empty"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(manifest_error(c.text), c.error) << c.text;
}

// Format 5 is the first to accept plugins, so the same text with format 4 fails. A plugin without
// any [[feature]] gets a different error from one that names a feature missing among those
// present.
TEST_F(PluginAuditTest, PluginRules)
{
    struct Case {
        std::string text, error;
    } cases[] = {
        {header("5") + kTarget + feature("f") + plugin("f", "p"), ""},
        {header("4") + kTarget + feature("f") + plugin("f", "p"), "plugins require format_version 5"},
        {header("5") + kTarget + plugin("legacy", "p"), "plugins require explicit [[feature]] ownership"},
        {header("5") + kTarget + feature("f") + plugin("g", "p"), "plugin references unknown feature"},
        {header("5") + kTarget + feature("f") + plugin("f", "P"), "invalid plugin id"},
        {header("5") + kTarget + feature("f") + plugin("f", ".p"), "invalid plugin id"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(manifest_error(c.text), c.error) << c.text;
}

// A missing key, a value of the wrong type and a syntax error. The wording comes from the TOML
// library, so the test asks just for some error and would survive a change of its text.
TEST_F(PluginAuditTest, TheTomlLibrarysErrorsPassThrough)
{
    const std::string missing_id = "format_version = 5\nversion = \"1.0.0\"\nname = \"P\"\n" + kTarget;
    const std::string text_version = header("\"5\"") + kTarget;
    const std::string broken = header() + "[[target]\n";
    for (const std::string &text : {missing_id, text_version, broken})
        EXPECT_FALSE(manifest_error(text).empty()) << text;
}

} // namespace
