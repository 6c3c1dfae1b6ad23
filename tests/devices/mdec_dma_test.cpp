// MDEC on DMA channels 0 and 1 through device service, the word-level DMA
// entry points, the save-state section and the movie-activity queries.
#include "dma_test_support.h"
#include "mdec_reference.h"

#include "devices/mdec/mdec_internal.h"

#include <cstring>
#include <ostream>
#include <string>

using namespace dma_test;

namespace {

// Port addresses as the guest sees them: writes to the first carry a command word and then its
// parameters, and reads take decoded output; writes to the second control the decoder, with bit 31
// resetting it.
constexpr uint32_t kData = 0x1F801820u;
constexpr uint32_t kCtrl = 0x1F801824u;
// Command 1 in the top three bits decodes macroblocks and depth 3 in bits 27-28 selects 15-bit
// colour. The low 16 bits stay clear so that a test can OR in the number of parameter words.
constexpr uint32_t kDecode15 = 1u << 29 | 3u << 27;

class MdecDma : public DmaTest {
protected:
    // Serves both sides of a comparison: upload_tables() sends it to the device and the reference
    // decoder takes it as an argument. A test that replaces it must upload again, or the two sides
    // decode with different tables.
    mdec_ref::Tables tables = mdec_ref::standard_tables();

    void SetUp() override
    {
        DmaTest::SetUp();
        wr(kDpcr, kAllChannelsOn);
        psx_devices_service_to_now();
        upload_tables();
    }

    // Sends both quantisation tables and then the scale table through the data port. Bit 0 of the
    // first command announces a chroma table after the luma one, so the decoder expects 128 bytes
    // in 32 words; the scale table is 64 halfwords, also 32 words. A wrong count would make the
    // decoder take the next command as a parameter.
    void upload_tables()
    {
        mdec_write(kData, 0x40000001u);
        for (int i = 0; i < 128; i += 4) {
            auto at = [&](int n) -> uint32_t { return n < 64 ? tables.qy[n] : tables.qc[n - 64]; };
            mdec_write(kData, at(i) | at(i + 1) << 8 | at(i + 2) << 16 | at(i + 3) << 24);
        }
        mdec_write(kData, 0x60000000u);
        // Scale entries can be negative, so each half passes through uint16_t first; otherwise
        // sign extension of the low entry would overwrite the high one.
        for (int i = 0; i < 64; i += 2)
            mdec_write(kData, static_cast<uint16_t>(tables.scale[i]) |
                                  static_cast<uint32_t>(static_cast<uint16_t>(tables.scale[i + 1])) << 16);
    }

    // Each macroblock is six coded blocks. The same seed gives the same stream, but block lengths
    // vary, so the halfword count may be odd and callers have to pad it to whole words.
    static std::vector<uint16_t> macroblocks(uint32_t seed, int count)
    {
        mdec_ref::Lcg rng{seed};
        std::vector<uint16_t> in;
        for (int m = 0; m < count * 6; ++m)
            mdec_ref::random_block(in, rng, rng.range(0, 25));
        return in;
    }

    // A decode command and its data in RAM, padded with 0xFE00 to `words`
    // words in all (the command word included).
    static void place_command(uint32_t offset, uint32_t flags, std::vector<uint16_t> in, uint32_t words)
    {
        // The vector is a by-value copy, so padding leaves the caller's stream unchanged for the
        // reference decoder. With 61 halfwords and words = 32, one 0xFE00 brings it to 62, which
        // fills the 31 data words. `words` must be large enough for the stream, since the loop
        // below reads in pairs and the command's count comes from `words` alone.
        while (in.size() < 2 * (words - 1))
            in.push_back(0xFE00);
        set_ram(offset, flags | (words - 1));
        for (size_t i = 0; i < in.size(); i += 2)
            set_ram(offset + 4 + 2 * static_cast<uint32_t>(i), in[i] | static_cast<uint32_t>(in[i + 1]) << 16);
    }

    // Words of a command with its data, rounded up to whole 32-word bursts.
    static uint32_t whole_bursts(const std::vector<uint16_t> &in)
    {
        const uint32_t data = static_cast<uint32_t>(in.size() + 1) / 2;
        // The extra 1 is the command word. 61 halfwords make 31 data words, 32 with the command,
        // hence one burst; 63 halfwords make 32 data words, 33 with the command, hence 64 words.
        return 32 * ((data + 1 + 31) / 32);
    }

    static std::vector<uint8_t> ram_bytes(uint32_t offset, size_t n)
    {
        const uint8_t *r = memory_get_ram_ptr() + offset;
        return std::vector<uint8_t>(r, r + n);
    }

    // The length depends on the decoder's state, because pending output and buffered parameters
    // are part of the section, so the size is asked for anew each time.
    static std::vector<uint8_t> snapshot()
    {
        std::vector<uint8_t> b(mdec_snapshot_bytes());
        mdec_snapshot_write(b.data());
        return b;
    }
};

TEST_F(MdecDma, FramesThroughChannelsZeroAndOne)
{
    const std::vector<uint16_t> in = macroblocks(41, 4);
    const uint32_t words = whole_bursts(in);
    place_command(0x40000, kDecode15, in, words);
    mdec_write(kCtrl, 0x60000000u);
    wr(kDicr, kMasterEnable | irq_enable(0) | irq_enable(1));
    // The output channel is armed first and waits for data. Input is held while output is pending,
    // so four macroblocks get through only if the two channels take turns.
    start(1, 0x60000, (16u << 16) | 32u, kStart | sync_mode(1)); // 4 x 512 bytes
    start(0, 0x40000, ((words / 32) << 16) | 32u, kStart | sync_mode(1) | kFromRam);
    EXPECT_TRUE(busy(0));
    run_until([] { return !busy(0) && !busy(1); }, 200000);
    EXPECT_FALSE(busy(0));
    EXPECT_FALSE(busy(1));
    // The mask keeps the seven per-channel flags and drops the master flag in bit 31, which
    // dma_irq() covers.
    EXPECT_EQ(rd(kDicr) & 0x7F000000u, flag(0) | flag(1));
    EXPECT_TRUE(dma_irq());
    EXPECT_EQ(ram_bytes(0x60000, 4 * 512), mdec_ref::decode_colour(in, tables, false, false, false));
    EXPECT_EQ(rd(madr(1)), 0x60000u + 4 * 512);
    MdecDebugState s;
    mdec_debug_get_state(&s);
    // The input count includes the command word and the 0xFE00 padding; the output is 4 x 128
    // words.
    EXPECT_EQ(s.dma_in_words, words);
    EXPECT_EQ(s.dma_out_words, 512u);
    EXPECT_EQ(mdec_get_decode_count() > 0, true);
}

// The hand-computed macroblock read through channel 1 at both depths: the
// same quadrant colours as a direct read.
TEST_F(MdecDma, HandComputedColourMacroblockThroughChannelOne)
{
    tables = mdec_ref::halving_tables();
    // SetUp() has already loaded the standard tables, so the replacement has to be sent to the
    // device before the first decode.
    upload_tables();
    for (const uint32_t depth : {2u, 3u}) {
        const std::vector<uint16_t> in = mdec_ref::quadrant_macroblock();
        const uint32_t words = whole_bursts(in);
        place_command(0x40000, 1u << 29 | depth << 27, in, words);
        mdec_write(kCtrl, 0x60000000u);
        // 256 pixels at 3 or 2 bytes each. A 32-word block is 128 bytes, so channel 1 needs 6
        // blocks for 24-bit output and 4 for 15-bit.
        const uint32_t bytes = depth == 2 ? 768 : 512;
        start(1, 0x60000, ((bytes / 128) << 16) | 32u, kStart | sync_mode(1));
        start(0, 0x40000, ((words / 32) << 16) | 32u, kStart | sync_mode(1) | kFromRam);
        run_until([] { return !busy(0) && !busy(1); }, 200000);
        const std::vector<uint8_t> out = ram_bytes(0x60000, bytes);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const int q = mdec_ref::quadrant(x, y);
                if (depth == 2) {
                    for (int k = 0; k < 3; ++k)
                        ASSERT_EQ(out[(y * 16 + x) * 3 + k], mdec_ref::kQuadrantRgb[q][k]) << x << "," << y;
                } else {
                    // Pixels lie in rows of 16, low byte first: x = 1, y = 2 is pixel 33, at byte
                    // 66 here and at byte 99 in the 24-bit case.
                    const int i = (y * 16 + x) * 2;
                    ASSERT_EQ(out[i] | out[i + 1] << 8, mdec_ref::kQuadrant15[q]) << x << "," << y;
                }
            }
    }
}

TEST_F(MdecDma, InputRunsAtOneWordPerCycleInBurstsOf32)
{
    // A scale-table upload (33 words) and 31 NOP words: 64 words, no output.
    set_ram(0x40000, 0x60000000u);
    for (uint32_t i = 1; i < 64; ++i)
        set_ram(0x40000 + 4 * i, i < 33 ? 0x00010001u * i : 0u);
    start(0, 0x40000, (2u << 16) | 32u, kStart | sync_mode(1) | kFromRam);
    EXPECT_EQ(dma_cycles_to_internal_event(), 32u);
    // One cycle short of the burst's cost. A burst moves as a whole once its 32 cycles have
    // passed, so the address register has not changed yet.
    advance(31);
    psx_devices_service_to_now();
    EXPECT_EQ(rd(madr(0)), 0x40000u) << "nothing before the burst is paid for";
    // One cycle is left of the first burst and 32 for the second, which makes 64 cycles for 64
    // words.
    EXPECT_EQ(run_until([] { return !busy(0); }, 1000), 33u);
    // Word i carries i in both halves, so halfword 1 of the upload is 1 while halfword 8 is 5.
    // Expecting 1 at index 8 fits a table held transposed.
    EXPECT_EQ(g_mdec.scale_table[8], 0x0001) << "the entry whole";
    EXPECT_EQ(rd(madr(0)), 0x40100u);
}

TEST_F(MdecDma, OutputCostsFourteenCyclesPerWord)
{
    std::vector<uint16_t> in = macroblocks(43, 1);
    // The count is rounded up before the padding below is added; both give the same number of
    // words, so the last write completes the command.
    mdec_write(kData, kDecode15 | static_cast<uint32_t>((in.size() + 1) / 2));
    if (in.size() % 2)
        in.push_back(0xFE00);
    for (size_t i = 0; i < in.size(); i += 2)
        mdec_write(kData, in[i] | static_cast<uint32_t>(in[i + 1]) << 16);
    psx_devices_service_to_now();
    start(1, 0x60000, (4u << 16) | 32u, kStart | sync_mode(1));
    EXPECT_EQ(dma_cycles_to_internal_event(), 32u * 14);
    // The macroblock is already decoded, so only the transfer is timed: four bursts of 32 x 14 =
    // 448 cycles, 1,792 in all.
    EXPECT_EQ(run_until([] { return !busy(1); }, 5000), 128u * 14);
}

// A guest read of the data port, of one width at one of its addresses;
// each takes a whole output word.
struct DataPortRead {
    const char *name;
    uint32_t (*read)(uint32_t address);
    uint32_t address;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the struct's raw bytes.
void PrintTo(const DataPortRead &r, std::ostream *os)
{
    *os << r.name;
}

// Joins the fixture's table upload with GetParam(), so that each read width runs the same test
// body.
class MdecDataPortRead : public MdecDma, public ::testing::WithParamInterface<DataPortRead> {};

TEST_P(MdecDataPortRead, InputWaitsWhileOutputIsPending)
{
    const std::vector<uint16_t> in = macroblocks(44, 1);
    const uint32_t words = whole_bursts(in);
    place_command(0x40000, kDecode15, in, words);
    // One more burst: a luma quantisation command, its 16 words and 15 NOPs.
    set_ram(0x40000 + 4 * words, 0x40000000u);
    for (uint32_t i = 1; i < 32; ++i)
        set_ram(0x40000 + 4 * (words + i), i <= 16 ? 0x07070707u : 0u);
    // One block more than the decode command needs; that last block is the one that has to wait.
    start(0, 0x40000, ((words / 32 + 1) << 16) | 32u, kStart | sync_mode(1) | kFromRam);
    run_until([] { return mdec_dma_read_ready() != 0; }, 10000);
    // Far more time than a burst costs, to show that the wait depends on the output and not on the
    // clock. No event is scheduled meanwhile, and the address stays at the start of the held
    // burst.
    advance(5000);
    EXPECT_TRUE(busy(0)) << "held back by the unread macroblock";
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
    EXPECT_EQ(rd(madr(0)), 0x40000u + 4 * words);
    // The guest takes the macroblock through the bus: the held burst is paid
    // for from the read that empties the output, with no other access after.
    for (int i = 0; i < 128; ++i)
        GetParam().read(GetParam().address);
    // Exactly one burst's cost, counted from the last read. A later start of the clock would give
    // a larger number.
    EXPECT_EQ(run_until([] { return !busy(0); }, 1000), 32u);
    // Shows that the held words reached the decoder as a command and were not merely counted as
    // transferred.
    EXPECT_EQ(g_mdec.quant_y[0], 7u);
}

// The address offsets pick the upper halfword and the top byte of the same port. The lambda's
// strings become test-name suffixes, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Widths, MdecDataPortRead,
                         ::testing::Values(DataPortRead{"Word", psx_read_word, kData},
                                           DataPortRead{"UpperHalf", psx_read_half, kData + 2},
                                           DataPortRead{"TopByte", psx_read_byte, kData + 3}),
                         [](const ::testing::TestParamInfo<DataPortRead> &info) { return std::string(info.param.name); });

TEST_F(MdecDma, DisabledChannelPausesTheTransfer)
{
    set_ram(0x40000, 0x60000000u);
    start(0, 0x40000, (1u << 16) | 32u, kStart | sync_mode(1) | kFromRam);
    // Bit 3 is channel 0's enable in the DMA control register. The 100 cycles that follow exceed
    // the 32 the burst costs, yet the channel stays busy with its address unmoved until the bit is
    // set again.
    wr(kDpcr, kAllChannelsOn & ~(1u << 3));
    advance(100);
    EXPECT_TRUE(busy(0));
    EXPECT_EQ(rd(madr(0)), 0x40000u);
    wr(kDpcr, kAllChannelsOn);
    run_until([] { return !busy(0); }, 100);
    EXPECT_EQ(rd(madr(0)), 0x40080u);
}

TEST_F(MdecDma, WrongDirectionFinishesAtOnce)
{
    wr(kDicr, kMasterEnable | irq_enable(0) | irq_enable(1));
    start(1, 0x60000, 32, kStart | kFromRam); // the output channel told to read RAM
    start(0, 0x40000, 32, kStart);            // the input channel told to write RAM
    // A transfer in the unsupported direction moves no data but still completes after one cycle
    // and raises its flag, so a guest waiting for the interrupt is not left hanging.
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    advance(1);
    psx_devices_service_to_now();
    EXPECT_FALSE(busy(0));
    EXPECT_FALSE(busy(1));
    EXPECT_EQ(rd(kDicr) & 0x7F000000u, flag(0) | flag(1));
    EXPECT_EQ(ram(0x60000), 0u);
}

TEST_F(MdecDma, WriteWordsStopsWhenTheDecodeRuns)
{
    std::vector<uint16_t> in;
    mdec_ref::Lcg rng{45};
    // Each block is two halfwords, so a whole macroblock fits in six words.
    for (int b = 0; b < 6; ++b)
        mdec_ref::encode_block(in, 1, rng.range(-100, 100), {});
    ASSERT_EQ(in.size(), 12u);
    std::vector<uint32_t> words(100, 0xFE00FE00u);
    for (size_t i = 0; i < 5; ++i)
        words[i] = in[2 * i] | static_cast<uint32_t>(in[2 * i + 1]) << 16;
    mdec_write(kData, kDecode15 | 6u);
    mdec_write(kData, in[0] | static_cast<uint32_t>(in[1]) << 16); // 10 halfwords still needed
    // The first parameter word has already gone through the port, so it is removed, and the sixth
    // word goes in behind the four that remain. The buffer again has 100 entries: five wanted
    // words, then filler.
    words.erase(words.begin());
    words.insert(words.begin() + 4, in[10] | static_cast<uint32_t>(in[11]) << 16);
    // Five words supply the missing 10 halfwords and the decode runs at once. The other 95 are
    // refused, because its 128 output words are now pending.
    EXPECT_EQ(mdec_dma_write_words(words.data(), 100), 5u);
    EXPECT_EQ(mdec_dma_read_ready(), 1);
    EXPECT_EQ(mdec_dma_write_ready(), 0);
    EXPECT_EQ(mdec_dma_write_words(words.data(), 100), 0u) << "output pending";
    uint32_t out[200];
    EXPECT_EQ(mdec_dma_read_words(out, 200), 128u);
    EXPECT_EQ(mdec_dma_read_ready(), 0);
    EXPECT_EQ(mdec_dma_read_words(out, 200), 0u);
}

// ---- Save-state section ----

TEST_F(MdecDma, SectionChecks)
{
    std::vector<uint8_t> b = snapshot();
    ASSERT_EQ(b.size(), 340u) << "an idle decoder";
    EXPECT_EQ(mdec_snapshot_len_ok(340), 1);
    EXPECT_EQ(mdec_snapshot_len_ok(339), 0);
    EXPECT_EQ(mdec_snapshot_validate(b.data(), 340), 1);
    EXPECT_EQ(mdec_snapshot_validate(b.data(), 339), 0);
    EXPECT_EQ(mdec_snapshot_read(b.data(), 339), 0);
    EXPECT_EQ(mdec_snapshot_validate(nullptr, 340), 0);
    // Byte 0 is the section version. Versions 1 and 2 pass and 3 is refused; each change is undone
    // before the next so that every refusal has one cause.
    b[0] = 3;
    EXPECT_EQ(mdec_snapshot_validate(b.data(), 340), 0) << "version 3";
    b[0] = 1;
    EXPECT_EQ(mdec_snapshot_validate(b.data(), 340), 1) << "version 1";
    b[0] = 2;
    b[48] = 8; // output position 8 of an empty output
    EXPECT_EQ(mdec_snapshot_read(b.data(), 340), 0);
    b[48] = 0;
    // Two halfwords would add 4 bytes to the section, so a length of 340 no longer agrees with the
    // contents.
    b[324] = 2; // two parameter halfwords claimed, none present
    EXPECT_EQ(mdec_snapshot_validate(b.data(), 340), 0);
    EXPECT_EQ(mdec_snapshot_validate(b.data(), 344), 1);
}

TEST_F(MdecDma, SectionAfterADecodeHoldsTheOutput)
{
    const std::vector<uint16_t> in = macroblocks(46, 1);
    // The + 2 covers the command word and an odd last halfword: 61 halfwords give 32 words and no
    // spare. An even count gets one extra word of padding.
    place_command(0x40000, kDecode15, in, static_cast<uint32_t>(in.size() / 2 + 2));
    for (uint32_t i = 0; i < in.size() / 2 + 2; ++i)
        mdec_write(kData, ram(0x40000 + 4 * i));
    const std::vector<uint8_t> saved = snapshot();
    // The fixed 340 bytes plus one 15-bit macroblock of 512 bytes that nobody has read yet.
    ASSERT_EQ(saved.size(), 340u + 512u);
    std::vector<uint32_t> first;
    for (int i = 0; i < 128; ++i)
        first.push_back(mdec_read(kData));
    mdec_write(kCtrl, 0x80000000u);
    ASSERT_EQ(mdec_snapshot_read(saved.data(), static_cast<uint32_t>(saved.size())), 1);
    // Compared before any further reading, since a read would move the output position and so
    // change the section.
    EXPECT_EQ(snapshot(), saved);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(mdec_read(kData), first[static_cast<size_t>(i)]) << i;
}

TEST_F(MdecDma, SectionMidCommandKeepsItsParameters)
{
    const std::vector<uint16_t> in = macroblocks(47, 1);
    std::vector<uint32_t> words;
    for (size_t i = 0; i + 1 < in.size(); i += 2)
        words.push_back(in[i] | static_cast<uint32_t>(in[i + 1]) << 16);
    // The loop above stops before an unpaired last halfword. That one is joined with 0xFE00 here;
    // an even stream gets a word of pure padding instead.
    words.push_back(in.size() % 2 ? in.back() | 0xFE000000u : 0xFE00FE00u);
    mdec_write(kData, kDecode15 | static_cast<uint32_t>(words.size()));
    for (size_t i = 0; i < 10; ++i)
        mdec_write(kData, words[i]);
    const std::vector<uint8_t> saved = snapshot();
    // The ten parameter words are stored with the section, 40 bytes, and no output exists yet.
    ASSERT_EQ(saved.size(), 340u + 40u);
    mdec_write(kCtrl, 0x80000000u);
    ASSERT_EQ(mdec_snapshot_read(saved.data(), static_cast<uint32_t>(saved.size())), 1);
    // Resumes at word 10 without repeating the command, so the restored state must hold both the
    // ten words and the number still expected.
    for (size_t i = 10; i < words.size(); ++i)
        mdec_write(kData, words[i]);
    std::vector<uint8_t> out;
    for (int i = 0; i < 128; ++i) {
        const uint32_t w = mdec_dma_read_word(); // the macroblock's rows, in order
        for (int k = 0; k < 4; ++k)
            out.push_back(static_cast<uint8_t>(w >> (8 * k)));
    }
    EXPECT_EQ(out, mdec_ref::decode_colour(in, tables, false, false, false));
}

TEST_F(MdecDma, ColourAgeSurvivesTheSection)
{
    psx_cycle_count = 2000000;
    // A single word of padding yields no macroblock, yet it is enough to stamp the time of a
    // colour decode.
    mdec_write(kData, kDecode15 | 1u);
    mdec_write(kData, 0xFE00FE00u);
    psx_cycle_count += 500;
    const std::vector<uint8_t> saved = snapshot();
    psx_cycle_count += 100000;
    ASSERT_EQ(mdec_snapshot_read(saved.data(), static_cast<uint32_t>(saved.size())), 1);
    // The section keeps an age, not an absolute cycle: the 100,000 cycles that passed after saving
    // do not count, and the restored age is 500 again.
    EXPECT_EQ(mdec_color_age_cycles(), 500);
    std::vector<uint8_t> never = saved;
    // The eight bytes at 332 end the fixed part and hold the age. All ones means that no colour
    // decode has happened, reported as -1.
    std::memset(never.data() + 332, 0xFF, 8);
    ASSERT_EQ(mdec_snapshot_read(never.data(), static_cast<uint32_t>(never.size())), 1);
    EXPECT_EQ(mdec_color_age_cycles(), -1);
    never[0] = 1;
    std::memset(never.data() + 332, 0, 8);
    never[332] = 0xE8; // 1,000 in a version-1 section
    never[333] = 0x03;
    ASSERT_EQ(mdec_snapshot_read(never.data(), static_cast<uint32_t>(never.size())), 1);
    // In a version-1 section the same bytes are not taken as an age, so the result is -1 and not
    // 1,000.
    EXPECT_EQ(mdec_color_age_cycles(), -1);
}

// ---- Movie activity ----

TEST_F(MdecDma, RecentlyActiveForHalfAUnitAfterAColourDecode)
{
    psx_cycle_count = 1000000;
    // SetUp() has already sent the table commands, so this also shows that uploads do not count as
    // activity.
    EXPECT_EQ(mdec_recently_active(0), 0);
    mdec_write(kData, kDecode15 | 1u);
    mdec_write(kData, 0xFE00FE00u);
    EXPECT_EQ(mdec_recently_active(0), 1);
    psx_cycle_count += 169344;
    // The limit is inclusive: an age of 169,344 cycles still counts for argument 0 and 169,345
    // does not, while argument 1 allows a longer window.
    EXPECT_EQ(mdec_recently_active(0), 1);
    psx_cycle_count += 1;
    EXPECT_EQ(mdec_recently_active(0), 0);
    EXPECT_EQ(mdec_recently_active(1), 1);
    EXPECT_EQ(mdec_color_age_cycles(), 169345);
}

TEST_F(MdecDma, NoEventRing)
{
    // The table uploads have run by now and the total is still zero. The copy is offered room for
    // ten events at a null destination and returns 0.
    EXPECT_EQ(mdec_debug_get_event_total(), 0u);
    EXPECT_EQ(mdec_debug_copy_events(nullptr, 10), 0u);
    mdec_debug_clear();
}

} // namespace
