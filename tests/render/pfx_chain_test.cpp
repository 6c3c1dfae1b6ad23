// The post-effect preset format: every refusal with its line, what a
// preset that parses holds, the built-in presets, the file cap and where
// a preset's shaders are read from.
#include "scratch_files.h"

#include "render/pfx_chain.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The tests hand preset text, preset names or files to the chain loader and compare the chain and
// the error text it leaves behind. Text cases go through Parsed, which parses in its constructor
// and frees the chain in its destructor, so a chain lives as long as its Parsed object. Tests that
// load built-in presets or files hold a plain chain and free it themselves before using it again.
struct Parsed {
    pfx_chain chain{};
    char err[256] = "";
    int ok = 0;
    explicit Parsed(const std::string &text)
    {
        // Parsed with these arguments, a preset may name only shaders with the builtin: prefix;
        // the blur.glsl case below relies on that. The result is kept in ok rather than asserted,
        // since many cases expect a refusal.
        ok = pfx_chain_parse(text.c_str(), "test", nullptr, "", &chain, err, sizeof err);
    }
    ~Parsed() { pfx_chain_free(&chain); }
};

const std::string kPass = "pass a\nshader builtin:blur\n";

TEST(PfxChainParse, EveryRefusalNamesItsLineAndEmptiesTheChain)
{
    struct Case {
        std::string text, error;
    } cases[] = {
        {"pfx 2\n" + kPass, "line 1: expected 'pfx 1' first"},
        {"PFX 1\n" + kPass, "line 1: expected 'pfx 1' first"},
        {"# note\n\n  pfx 1x\n", "line 3: expected 'pfx 1' first"},
        {"", "line 0: empty preset"},
        {"# only\n\n", "line 2: empty preset"},
        {"pfx 1\n# none\n", "line 2: no passes"},
        {"pfx 1\nscale 2\n", "line 2: 'scale' outside a pass"},
        {"pfx 1\npass\n", "line 2: pass needs a name"},
        {"pfx 1\n" + kPass + "pass a\n", "line 4: duplicate pass 'a'"},
        {"pfx 1\npass a\ninput u_tex previous\n", "line 3: the first pass has no previous"},
        {"pfx 1\npass a\ninput u_tex a\n", "line 3: unknown input 'a' (source, mask, depth, history, previous or an "
                                           "earlier pass)"},
        {"pfx 1\n" + kPass + "pass b\ninput u_tex c\n",
         "line 5: unknown input 'c' (source, mask, depth, history, previous or an earlier pass)"},
        {"pfx 1\npass a\ninput u_tex\n", "line 3: input <sampler> <source>"},
        {"pfx 1\npass a\ninput a source\ninput b source\ninput c source\ninput d source\ninput e source\n",
         "line 7: more than 4 inputs"},
        {"pfx 1\npass a\nscale 0\n", "line 3: scale must be in (0, 4]"},
        {"pfx 1\npass a\nscale 4.5\n", "line 3: scale must be in (0, 4]"},
        {"pfx 1\npass a\nscale -1\n", "line 3: scale must be in (0, 4]"},
        {"pfx 1\npass a\nscale\n", "line 3: scale must be in (0, 4]"},
        {"pfx 1\npass a\nformat rgb\n", "line 3: format must be rgba8 or rgba16f"},
        {"pfx 1\npass a\nfilter cubic\n", "line 3: filter must be linear or nearest"},
        {"pfx 1\npass a\nblend add\n", "line 3: blend must be replace or screen"},
        {"pfx 1\npass a\ngenerated skip\n", "line 3: generated must be reuse or run"},
        {"pfx 1\npass a\nuniform\n", "line 3: uniform needs a name"},
        {"pfx 1\npass a\nuniform u_x\n", "line 3: uniform 'u_x' needs 1..4 values"},
        {"pfx 1\npass a\nuniform u_x 1 1x\n", "line 3: bad number '1x'"},
        {"pfx 1\npass a\nshader\n", "line 3: shader needs an argument"},
        {"pfx 1\npass a\nshader blur.glsl\n", "line 3: built-in presets take built-in shaders only: 'blur.glsl'"},
        {"pfx 1\npass a\nshader builtin:nope\n", "line 3: unknown built-in shader 'builtin:nope'"},
        {"pfx 1\npass a\nwobble 3\n", "line 3: unknown directive 'wobble'"},
        {"pfx 1\npass a\n", "pass 'a' has no shader"},
        {"pfx 1\n" + kPass + "blend screen\npass b\nshader builtin:blur\n", "pass 'a': only the last pass may blend"},
    };
    // A new Parsed for each case keeps one refusal from leaking into the next. The checks do not
    // stop the loop, and the text is printed to tell which case failed.
    for (const Case &c : cases) {
        Parsed p(c.text);
        EXPECT_EQ(p.ok, 0) << c.text;
        EXPECT_STREQ(p.err, c.error.c_str()) << c.text;
        // This must hold even where complete passes came before the fault, as in the duplicate
        // pass case.
        EXPECT_EQ(p.chain.npasses, 0) << c.text;
    }
}

// Both limits are tested from both sides: the largest count that is accepted, then one more.
TEST(PfxChainParse, RefusesASeventeenthPassAndANinthUniform)
{
    std::string text = "pfx 1\n";
    for (int i = 0; i < 16; ++i)
        text += "pass p" + std::to_string(i) + "\nshader builtin:blur\n";
    // The temporary is destroyed at the end of this statement, which frees its chain before the
    // text grows.
    EXPECT_EQ(Parsed(text).ok, 1);
    text += "pass p16\n";
    Parsed many(text);
    EXPECT_STREQ(many.err, "line 34: more than 16 passes");

    std::string uniforms = "pfx 1\n" + kPass;
    for (int i = 0; i < 8; ++i)
        uniforms += "uniform u" + std::to_string(i) + " 1\n";
    EXPECT_EQ(Parsed(uniforms).ok, 1);
    Parsed nine(uniforms + "uniform u8 1\n");
    EXPECT_STREQ(nine.err, "line 12: more than 8 uniforms");
}

TEST(PfxChainParse, APresetThatParsesHoldsItsPassesAndForcesTheLastToFullSize)
{
    // The text also covers loose spelling: a comment before the header, tabs and spaces in front
    // of words, a comment after the header, and extra words after a pass name, which are dropped.
    Parsed p("# lead\n\tpfx 1   # header\n"
             "pass first\n shader builtin:blur\n input u_tex source\n scale 0.5\n filter nearest\n"
             "pass second   extra words\n shader builtin:blur\n input u_prev first\n input u_hist history\n"
             " input u_d depth\n format rgba16f\n uniform u_v 1 2 3 4 5\n"
             "pass last\n shader builtin:fxaa\n input u_tex previous\n scale 0.5\n generated reuse\n blend screen\n");
    // Parsing must succeed before the passes are read, or the checks below would look at an empty
    // chain.
    ASSERT_EQ(p.ok, 1) << p.err;
    const pfx_chain &c = p.chain;
    ASSERT_EQ(c.npasses, 3);
    // These flags follow from the inputs: the second pass reads depth, and no pass reads the mask.
    EXPECT_EQ(c.uses_depth, 1);
    EXPECT_EQ(c.uses_mask, 0);
    EXPECT_FLOAT_EQ(c.passes[0].scale, 0.5f);
    EXPECT_EQ(c.passes[0].filter, 1);
    EXPECT_EQ(c.passes[0].inputs[0].source, PFX_IN_SOURCE);
    EXPECT_STREQ(c.passes[1].name, "second");
    EXPECT_EQ(c.passes[1].format, 1);
    // An input that names an earlier pass is stored as that pass's index, here 0 for first. Other
    // sources, such as history and depth, are stored as PFX_IN_ constants.
    EXPECT_EQ(c.passes[1].inputs[0].source, 0);
    EXPECT_EQ(c.passes[1].inputs[1].source, PFX_IN_HISTORY);
    EXPECT_EQ(c.passes[1].inputs[2].source, PFX_IN_DEPTH);
    ASSERT_EQ(c.passes[1].nuniforms, 1);
    EXPECT_EQ(c.passes[1].uniforms[0].count, 4) << "a fifth value is ignored";
    EXPECT_FLOAT_EQ(c.passes[1].uniforms[0].v[3], 4.0f);
    // The word previous is resolved while parsing: for the pass at index 2 it becomes index 1.
    EXPECT_EQ(c.passes[2].inputs[0].source, 1);
    // The preset asks for 0.5 here, but the last pass is set to full size whatever it asks. The
    // first pass keeps its 0.5.
    EXPECT_FLOAT_EQ(c.passes[2].scale, 1.0f) << "the last pass draws the window";
    EXPECT_EQ(c.passes[2].generated, 0);
    EXPECT_EQ(c.passes[2].blend, 1);
    EXPECT_STREQ(c.passes[2].shader, pfx_builtin_shader("fxaa"));
}

// A word that is too long is cut without an error. Of 40 characters the first 31 stay, for pass
// names and uniform names alike.
TEST(PfxChainParse, LongWordsAreCutToTheirFields)
{
    const std::string longname(40, 'n');
    Parsed p("pfx 1\npass " + longname + "\nshader builtin:blur\nuniform " + longname + " 1\n");
    ASSERT_EQ(p.ok, 1) << p.err;
    EXPECT_EQ(std::string(p.chain.passes[0].name), longname.substr(0, 31));
    EXPECT_EQ(std::string(p.chain.passes[0].uniforms[0].name), longname.substr(0, 31));
}

TEST(PfxChainBuiltin, ThePresetsHoldTheirPasses)
{
    pfx_chain c{};
    char err[256] = "";
    ASSERT_EQ(pfx_chain_builtin("bloom", &c, err, sizeof err), 1) << err;
    EXPECT_EQ(c.npasses, 8);
    EXPECT_EQ(c.uses_mask, 1);
    EXPECT_EQ(c.uses_depth, 0);
    EXPECT_STREQ(c.passes[0].name, "bright");
    EXPECT_EQ(c.passes[0].inputs[0].source, PFX_IN_SOURCE_DOWN);
    EXPECT_EQ(c.passes[0].inputs[1].source, PFX_IN_MASK);
    // The seven passes before the last work at a quarter of the size in rgba16f. The last one is
    // checked separately, because it alone blends.
    for (int i = 0; i < 7; ++i) {
        EXPECT_FLOAT_EQ(c.passes[i].scale, 0.25f) << i;
        EXPECT_EQ(c.passes[i].generated, 1) << i;
        EXPECT_EQ(c.passes[i].format, 1) << i;
    }
    EXPECT_STREQ(c.passes[6].name, "v3");
    EXPECT_FLOAT_EQ(c.passes[6].uniforms[0].v[1], 3.0f);
    EXPECT_EQ(c.passes[7].blend, 1);
    EXPECT_EQ(c.passes[7].generated, 0);
    // The call returns 1 when a uniform of that name is found and 0 otherwise. The array is a
    // temporary that lives until the end of the statement, long enough for the call to read it.
    EXPECT_EQ(pfx_chain_set_uniform(&c, "u_strength", 1, std::array<float, 1>{1.5f}.data()), 1);
    EXPECT_FLOAT_EQ(c.passes[7].uniforms[0].v[0], 1.5f);
    EXPECT_EQ(pfx_chain_set_uniform(&c, "u_none", 1, std::array<float, 1>{1.5f}.data()), 0);
    pfx_chain_free(&c);
    // Freeing also resets the pass count, so a later search for a uniform finds nothing and
    // returns 0.
    EXPECT_EQ(c.npasses, 0);
    EXPECT_EQ(pfx_chain_set_uniform(&c, "u_strength", 1, std::array<float, 1>{1.0f}.data()), 0);

    // The two presets have one pass each and are told apart here by their first uniform, 0 for
    // fxaa and 1 for fxaa_hq.
    for (const char *name : {"fxaa", "fxaa_hq"}) {
        pfx_chain f{};
        ASSERT_EQ(pfx_chain_builtin(name, &f, err, sizeof err), 1) << err;
        ASSERT_EQ(f.npasses, 1);
        EXPECT_FLOAT_EQ(f.passes[0].uniforms[0].v[0], std::strcmp(name, "fxaa_hq") == 0 ? 1.0f : 0.0f);
        pfx_chain_free(&f);
    }
    pfx_chain u{};
    EXPECT_EQ(pfx_chain_builtin("sepia", &u, err, sizeof err), 0);
    EXPECT_STREQ(err, "unknown preset 'sepia'");
    // Freeing a null chain must do nothing rather than crash.
    pfx_chain_free(nullptr);
}

// The cap is inclusive: a file of exactly PFX_FILE_MAX bytes is read, and one byte more is
// refused.
TEST(PfxChainFile, FilesUpToTheCapAreRead)
{
    test_files::ScratchDir dir;
    const std::string whole = (dir / "whole.txt").string(), over = (dir / "over.txt").string();
    test_files::write_text(whole, std::string(PFX_FILE_MAX, 'x'));
    test_files::write_text(over, std::string(PFX_FILE_MAX + 1, 'x'));
    char err[256] = "";
    char *text = pfx_read_file(whole.c_str(), err, sizeof err);
    ASSERT_NE(text, nullptr);
    // The length is measured with strlen, so the buffer must end in a null after the last byte of
    // the file. The caller owns it and releases it with free.
    EXPECT_EQ(std::strlen(text), static_cast<size_t>(PFX_FILE_MAX));
    std::free(text);
    EXPECT_EQ(pfx_read_file(over.c_str(), err, sizeof err), nullptr);
    EXPECT_EQ(std::string(err), "'" + over + "' too large");
    const std::string missing = (dir / "missing").string();
    EXPECT_EQ(pfx_read_file(missing.c_str(), err, sizeof err), nullptr);
    EXPECT_EQ(std::string(err), "cannot open '" + missing + "'");
}

// One preset mixes three kinds of shader: a bare name looked up beside the preset, an absolute
// path used as written, and a built-in.
TEST(PfxChainFile, ShadersAreReadFromThePresetsFolderOrAsWritten)
{
    test_files::ScratchDir dir;
    const std::string body = "void main() { o = texture(u_tex, v_uv); }\n";
    test_files::write_text(dir / "looks" / "copy.glsl", body);
    // The extra first line makes this text differ from copy.glsl, so a mix-up of the two files
    // would show.
    test_files::write_text(dir / "abs.glsl", "// absolute\n" + body);
    const std::string abs = (dir / "abs.glsl").string();
    test_files::write_text(dir / "looks" / "mine.pfx", "pfx 1\npass one\nshader copy.glsl\ninput u_tex source\n"
                                                       "pass two\nshader " + abs + "\ninput u_tex previous\n"
                                                       "pass three\nshader builtin:blur\n");
    pfx_chain c{};
    char err[256] = "";
    const std::string preset = (dir / "looks" / "mine.pfx").string();
    ASSERT_EQ(pfx_chain_load_file(preset.c_str(), &c, err, sizeof err), 1) << err;
    ASSERT_EQ(c.npasses, 3);
    EXPECT_EQ(std::string(c.passes[0].shader), body);
    EXPECT_EQ(std::string(c.passes[1].shader), "// absolute\n" + body);
    // A chain loaded from a file is named after the path it was given, cut to 31 characters, not
    // after the bare file name.
    EXPECT_EQ(std::string(c.name), preset.substr(0, 31));
    pfx_chain_free(&c);

    test_files::write_text(dir / "looks" / "broken.pfx", "pfx 1\npass one\n\nshader gone.glsl\n");
    const std::string broken = (dir / "looks" / "broken.pfx").string();
    // The same chain is used again after being freed, and the failed load must leave it with no
    // passes.
    EXPECT_EQ(pfx_chain_load_file(broken.c_str(), &c, err, sizeof err), 0);
    EXPECT_EQ(std::string(err), "line 4: cannot open '" + (dir / "looks" / "gone.glsl").string() + "'");
    EXPECT_EQ(c.npasses, 0);
}

} // namespace
