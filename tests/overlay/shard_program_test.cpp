// The program itself on the overlay test title, headless with its debug
// server: interpreted without a shard in its cache folder, then with the
// generated shard of the overlay code there, where the calls run natively
// and leave the same result words.
#include "base64_text.h"
#include "debug_client.h"
#include "program_run.h"
#include "scratch_files.h"

#include "config/codegen_hash.h"
#include "config/game_config.h"
#include "overlay/shard/shard_loader.h"

#include "overlay_test.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" uint32_t overlay_mix(uint32_t seed, uint32_t rounds);

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_debug::hex_word;

constexpr const char *kTitleId = "OVLT_000.01";

class ShardProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_files::link_or_copy(VELMORANT_PROGRAM, program_);
        fs::create_directories(dir_ / "bios");
        fs::copy_file(VELMORANT_OPENBIOS_IMAGE, dir_ / "bios" / "openbios.bin");
        test_files::write_text(dir_ / "game.toml", std::string("[game]\nname = \"Overlay\"\nid = \"") + kTitleId +
                                                       "\"\nexe = '" + VELMORANT_OVERLAY_TITLE_EXE + "'\ndiscs = ['" +
                                                       VELMORANT_OVERLAY_TITLE_CUE +
                                                       "']\n[vidazeiler]\nseeds = \"s\"\n[runtime]\n"
                                                       "overlay_cache = true\n");
    }

    // The generated shard and its manifest in the cache folder beside the
    // program, under this title's tag folder; every folder private.
    void install_shard()
    {
        const uint32_t config_hash =
            VelmorantV4::overlay_codegen_config_hash(VelmorantV4::load_game_config(dir_ / "game.toml"));
        char tag[64];
        std::snprintf(tag, sizeof tag, "cg18_%08x_gc%08x_f0", overlay_loader_codegen_hash(), config_hash);
        const fs::path folder = dir_ / "cache" / kTitleId / "gcc" / overlay_loader_arch_abi() / tag;
        fs::create_directories(folder);
        for (fs::path p = folder; p != dir_.path(); p = p.parent_path())
            ::chmod(p.c_str(), 0700);
        const fs::path shards = VELMORANT_SHARD_DIR;
        fs::copy_file(shards / "overlay_code_shard.so", folder / "00100000_00000001.so");
        fs::copy_file(shards / "overlay_code_shard.ranges", folder / "00100000_00000001.ranges");
        ::chmod((folder / "00100000_00000001.so").c_str(), 0644);
    }

    // A capture file as the runtime writes it, of one window: the overlay
    // code's pages as the title loads them, dispatched at the entries of
    // the generated shard's manifest.
    fs::path write_capture()
    {
        const std::string exe = test_files::read_text(VELMORANT_OVERLAY_CODE_EXE);
        const auto header_word = [&](size_t at) {
            uint32_t w = 0;
            for (size_t b = 4; b-- > 0;)
                w = w << 8 | static_cast<uint8_t>(exe[at + b]);
            return w;
        };
        const uint32_t load = header_word(0x18), size = header_word(0x1C);
        const uint32_t first = load & ~0xFFFu;
        std::vector<uint8_t> bytes(((load + size - first + 0xFFF) & ~0xFFFu) + 4);
        std::copy(exe.begin() + 0x800, exe.begin() + 0x800 + size, bytes.begin() + (load - first));
        std::string entries;
        std::istringstream ranges(test_files::read_text(fs::path(VELMORANT_SHARD_DIR) / "overlay_code_shard.ranges"));
        for (std::string line; std::getline(ranges, line);)
            if (line.rfind("F ", 0) == 0)
                entries += (entries.empty() ? "\"0x" : ", \"0x") + line.substr(2, 8) + "\"";
        char head[160];
        std::snprintf(head, sizeof head,
                      "[\n  {\n    \"schema\": \"velmorant overlay capture v3\",\n    \"load_addr\": \"0x%08X\",\n"
                      "    \"size\": %zu,\n    \"guard_bytes\": 4,\n    \"bytes_b64\": \"",
                      first, bytes.size());
        const fs::path file = dir_ / "captures" / "overlay_captures.json";
        fs::create_directories(file.parent_path());
        test_files::write_text(file, head + test_support::base64(bytes.data(), bytes.size()) +
                                         "\",\n    \"executed_pcs\": [" + entries + "],\n    \"dispatch_entry_pcs\": [" +
                                         entries + "],\n    \"dispatch_entry_segments\": {\"kuseg\": [], \"kseg0\": [" +
                                         entries + "], \"kseg1\": []},\n    \"function_entry_pcs\": [],\n"
                                                   "    \"seeds\": [" + entries + "]\n  }\n]\n");
        return file;
    }

    // Compiles the capture with the toolkit staged beside the program, as
    // background compilation runs it: the interpreter, script, generator
    // launcher, include folder and compiler of the toolkit.
    test_process::Outcome compile_capture(const std::string &compiler)
    {
        const fs::path kit = VELMORANT_OVERLAY_TOOLCHAIN;
        std::string gcc = test_files::read_text(kit / "compiler.txt");
        gcc.erase(gcc.find_last_not_of("\r\n ") + 1);
        std::vector<std::string> args = {(kit / "compile_overlays.py").string(),
                                         "--captures", write_capture().string(),
                                         "--game-toml", (dir_ / "game.toml").string(),
                                         "--vidazeiler", (kit / "velmorant-game").string(),
                                         "--runtime-include", (kit / "include").string(),
                                         "--project-root", kit.string(),
                                         "--out-dir", (dir_ / "cache").string(),
                                         "--compiler", compiler};
        args.insert(args.end(), {compiler == "tcc" ? "--tcc" : "--gcc",
                                 compiler == "tcc" ? (kit / "tcc" / "tcc").string() : gcc});
        return test_process::run(kit / "python" / "bin" / "python3", args, dir_.path());
    }

    struct Run {
        std::vector<uint32_t> words;
        uint32_t agreed = 0; // repeated calls that gave their input's word
        Json status;
        Json shadow;
        Json fingerprints; // with PSX_OVERLAY_FP_LOG: the fingerprint file's records
    };

    // Runs the title until it leaves its completion marker; its result
    // words and the loader's status then.
    Run run_title(std::vector<std::string> env = {})
    {
        const int port = test_debug::free_port();
        env.push_back("PSX_DEBUG_SERVER=1");
        test_process::Background program(program_, {"--headless", "--debug-port", std::to_string(port)}, dir_.path(),
                                         env);
        Run run;
        EXPECT_TRUE(program.wait_for("velmorant: debug server LISTENING on 127.0.0.1:" + std::to_string(port) + "\n"))
            << test_files::read_text(dir_ / "out.txt") << test_files::read_text(dir_ / "err.txt");
        auto ask = [&](const std::string &request) {
            return Json::parse(test_debug::round_trip(port, request + "\n"));
        };
        std::string hex;
        for (int attempt = 0; attempt < 2000; ++attempt) {
            hex = ask("{\"cmd\":\"read_ram\",\"addr\":\"801F0000\",\"len\":24}")["hex"].get<std::string>();
            if (hex_word(hex, OVERLAY_TITLE_DONE) == OVERLAY_TITLE_MARKER)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(hex_word(hex, OVERLAY_TITLE_DONE), OVERLAY_TITLE_MARKER) << test_files::read_text(dir_ / "out.txt");
        EXPECT_EQ(hex_word(hex, OVERLAY_TITLE_COUNT), OVERLAY_TEST_INPUTS);
        for (uint32_t i = 0; i < OVERLAY_TEST_INPUTS; ++i)
            run.words.push_back(hex_word(hex, i));
        run.agreed = hex_word(hex, OVERLAY_TITLE_AGREED);
        run.status = ask("overlay_loader_status");
        run.shadow = ask("{\"cmd\":\"overlay_shadow_dump\"}")["shadow"];
        if (std::find(env.begin(), env.end(), "PSX_OVERLAY_FP_LOG=1") != env.end()) {
            EXPECT_GT(ask("{\"cmd\":\"overlay_fp_dump\",\"path\":\"fp.json\"}")["entries"].get<int>(), 0);
            run.fingerprints = Json::parse(test_files::read_text(dir_ / "dumps" / "fp.json"));
        }
        const test_process::Outcome end = program.stop();
        EXPECT_EQ(end.code, 0) << end.out << end.err;
        return run;
    }

    test_files::ScratchDir dir_;
    fs::path program_ = dir_ / "velmorant";
};

TEST_F(ShardProgram, TheTitleGivesTheInterpretedWordsWithItsShardRunningNatively)
{
    std::vector<uint32_t> host;
    for (uint32_t i = 0; i < OVERLAY_TEST_INPUTS; ++i)
        host.push_back(overlay_mix(overlay_test_seeds[i], overlay_test_rounds[i]));

    const Run interpreted = run_title();
    EXPECT_EQ(interpreted.words, host);
    EXPECT_EQ(interpreted.agreed, OVERLAY_TITLE_REPEATS);
    EXPECT_EQ(interpreted.status["active"], 1);
    EXPECT_EQ(interpreted.status["dispatch_native"], 0);

    install_shard();
    const Run native = run_title();
    EXPECT_EQ(native.words, interpreted.words);
    EXPECT_EQ(native.agreed, OVERLAY_TITLE_REPEATS);
    EXPECT_EQ(native.status["loads"], 1) << native.status.dump();
    EXPECT_GE(native.status["dispatch_native"].get<uint64_t>(), OVERLAY_TEST_INPUTS) << native.status.dump();
}

// The toolkit beside the program turns a capture of the overlay code into
// a shard the program finds in its cache and runs natively, with either
// compiler tier (tcc when it is installed).
TEST_F(ShardProgram, TheToolkitsShardOfACaptureRunsNatively)
{
    const Run interpreted = run_title();
    for (const std::string compiler : {"gcc", "tcc"}) {
        if (compiler == "tcc" && !fs::exists(fs::path(VELMORANT_OVERLAY_TOOLCHAIN) / "tcc" / "tcc"))
            continue;
        fs::remove_all(dir_ / "cache");
        const test_process::Outcome compiled = compile_capture(compiler);
        ASSERT_EQ(compiled.code, 0) << compiled.out << compiled.err;
        EXPECT_NE(compiled.out.find("PSX_SHARD_PUBLISHED " + (dir_ / "cache" / kTitleId / compiler).string() + "/"),
                  std::string::npos)
            << compiled.out;
        EXPECT_NE(compiled.out.find("\nPSX_SHARD_RESULT ok=1 failed=0 skipped=0 elapsed_ms="), std::string::npos)
            << compiled.out;
        const Run native = run_title();
        EXPECT_EQ(native.words, interpreted.words) << compiler;
        EXPECT_EQ(native.status["loads"], 1) << compiler << native.status.dump();
        EXPECT_GE(native.status["dispatch_native"].get<uint64_t>(), OVERLAY_TEST_INPUTS) << native.status.dump();
    }
}

// overlay_mix's entry: the first the generated manifest names.
uint32_t mix_entry()
{
    std::ifstream in(fs::path(VELMORANT_SHARD_DIR) / "overlay_code_shard.ranges");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("F ", 0) == 0)
            return static_cast<uint32_t>(std::stoul(line.substr(2, 8), nullptr, 16));
    return 0;
}

// The fingerprint records of overlay_mix's calls (its physical entry),
// oldest first.
std::vector<Json> mix_records(const Json &fingerprints)
{
    char entry[16];
    std::snprintf(entry, sizeof entry, "0x%08X", mix_entry() & 0x1FFFFFFFu);
    std::vector<Json> records;
    for (const Json &r : fingerprints)
        if (r["addr"] == entry)
            records.push_back(r);
    return records;
}

uint32_t reg_of(const Json &regs, int r)
{
    return static_cast<uint32_t>(std::stoul(regs.at(r).get<std::string>(), nullptr, 16));
}

// With shadow comparison on from the start, overlay_mix's calls are run
// both ways until 32 comparisons found no difference (pc, registers,
// coprocessor state, timing): the interpreter's words stand, and from then
// on the routine runs natively. The fingerprint log holds every call with
// its registers: interpreted while compared, native after.
TEST_F(ShardProgram, TheShadowComparisonRunsTheShardAgainstTheInterpreter)
{
    install_shard();
    const Run compared = run_title({"PSX_OVERLAY_DIFF=1", "PSX_OVERLAY_FP_LOG=1"});
    std::vector<uint32_t> host;
    for (uint32_t i = 0; i < OVERLAY_TEST_INPUTS; ++i)
        host.push_back(overlay_mix(overlay_test_seeds[i], overlay_test_rounds[i]));
    EXPECT_EQ(compared.words, host);
    EXPECT_EQ(compared.agreed, OVERLAY_TITLE_REPEATS);
    const Json &shadow = compared.shadow;
    EXPECT_EQ(shadow["diff_mode"], 1) << shadow.dump();
    EXPECT_GE(shadow["shadow_calls"].get<uint64_t>(), 32u) << shadow.dump();
    EXPECT_EQ(shadow["divergences"], 0) << shadow.dump();
    EXPECT_EQ(shadow["records"].size(), 0u) << shadow.dump();
    EXPECT_EQ(shadow["skipped_device"], 0) << shadow.dump();
    EXPECT_EQ(shadow["in_shadow"], 0);
    EXPECT_GE(compared.status["dispatch_native"].get<uint64_t>(), OVERLAY_TEST_INPUTS + OVERLAY_TITLE_REPEATS - 32)
        << compared.status.dump();

    const std::vector<Json> calls = mix_records(compared.fingerprints);
    ASSERT_EQ(calls.size(), OVERLAY_TEST_INPUTS + OVERLAY_TITLE_REPEATS) << compared.fingerprints.size();
    for (size_t k = 0; k < calls.size(); ++k) {
        const Json &r = calls[k];
        const uint32_t i = static_cast<uint32_t>(k % OVERLAY_TEST_INPUTS);
        EXPECT_EQ(r["native"], k < 32 ? 0 : 1) << k;
        EXPECT_EQ(reg_of(r["in_regs"], 4), overlay_test_seeds[i]) << k;
        EXPECT_EQ(reg_of(r["in_regs"], 5), overlay_test_rounds[i]) << k;
        EXPECT_EQ(reg_of(r["out_regs"], 2), host[i]) << k;
        EXPECT_EQ(reg_of(r["out_regs"], 29), reg_of(r["in_regs"], 29)) << k;
    }
}

} // namespace
