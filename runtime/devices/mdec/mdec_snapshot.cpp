// MDEC save-state section (id 15, version 2): the header as
// mdec_header_visit lays it out (340 bytes, little-endian), then the
// parameter halfwords received and the output bytes. Version 1 sections are
// read as well. A section is checked whole, and the buffers grown to hold
// it, before anything is restored: a refused section, or one whose buffers
// cannot be had, leaves the decoder as it was (its buffers perhaps larger).
//
// The first reserved byte holds the layout revision. Revision 1 (written
// now) keeps the scale table's entries whole and, during a decode, the
// decoder's place in its parameters. Sections of revision 0 hold the
// entries shifted right by 3, which a load shifts back, and were written by
// a decoder that ran a decode command only with its last parameter: a
// decode in progress there starts again from its first parameter on load.
#include "mdec_internal.h"

#include "core/base/state_visit.h"
#include "core/time/cycles.h"
#include "devices/checksum/psx_checksum.h"

namespace {

constexpr uint32_t kVersion = 2;
constexpr uint32_t kOldVersion = 1;
constexpr uint64_t kOldNeverAge = 1000; // a version-1 section's "never"
constexpr uint32_t kMaxHalfwords = 0x400000;
constexpr uint32_t kMaxOutput = 0x800000;
constexpr uint8_t kRevision = 1;
constexpr uint32_t kOldScaleShift = 3;

constexpr size_t header_bytes()
{
    StateSizer sizer;
    MdecState state{};
    MdecSectionFrame frame{};
    mdec_header_visit(sizer, state, frame);
    return sizer.total;
}

static_assert(header_bytes() == MDEC_SNAPSHOT_HEADER_BYTES, "the MDEC section header is 340 bytes");
static_assert(std::has_unique_object_representations_v<MdecState>, "MdecState has no padding");

// The section carries the last colour decode as its age, guest cycles
// before the save (all ones for none), so that a state loaded at another
// guest time keeps how long ago the decode was. The section form of the
// state holds that age in place of the cycle.
MdecState section_form(void)
{
    MdecState s = g_mdec;
    s.last_color_decode_cycle = static_cast<int64_t>(mdec_colour_age());
    return s;
}

// The cycle of the last colour decode from a section's age: none for all
// ones, for an age beyond the current cycle, and for version 1's 1,000.
int64_t cycle_of_age(uint64_t age, uint32_t version)
{
    const uint64_t now = psx_get_cycle_count();
    if (age == kMdecNoAge || age > now || (version == kOldVersion && age == kOldNeverAge))
        return kMdecNeverDecoded;
    return static_cast<int64_t>(now - age);
}

MdecSectionFrame writing_frame(void)
{
    return MdecSectionFrame{kVersion, {kRevision}, g_mdec_buffers.param_buf, g_mdec_buffers.out_buf};
}

// The decoder stands at a block of a macroblock, and a decode in progress
// inside its parameters when the section keeps its place (revision 1; an
// older decode starts again).
bool decoder_place_ok(const MdecState &s, bool place_kept)
{
    return s.current_block <= MDEC_BLOCK_CB &&
           (!place_kept || !mdec_is_decoding(s) || s.decode_input_pos <= s.input_count);
}

// A revision-0 section in the form this decoder keeps: the scale entries
// back to their width, and a decode in progress back at its start (its
// parameters are decoded again once loaded).
void bring_up_to_date(MdecState &s)
{
    for (int16_t &v : s.scale_table)
        v = static_cast<int16_t>(static_cast<uint16_t>(v) << kOldScaleShift);
    if (!mdec_is_decoding(s))
        return;
    s.decode_macroblocks = s.decode_blocks = s.decode_stop_reason = 0;
    s.decode_input_pos = 0;
    s.current_block = MDEC_BLOCK_CR;
}

// Reads the header into `s` and `f` and checks that the section is one the
// decoder can be in: a known version, no more data than a command can ask
// or produce, a read position inside the output, the decoder's place (of
// any revision: the section written after loading it keeps the block), and
// the buffered data present in full (more bytes after it are allowed).
bool read_header(StateReader &reader, uint32_t length, MdecState &s, MdecSectionFrame &f)
{
    mdec_header_visit(reader, s, f);
    if (!reader.ok || (f.version != kOldVersion && f.version != kVersion))
        return false;
    if (s.input_count > kMaxHalfwords || s.expected_halfwords > kMaxHalfwords || s.output_size > kMaxOutput ||
        s.output_size < s.output_pos)
        return false;
    if (!decoder_place_ok(s, f.reserved[0] >= kRevision))
        return false;
    return length - MDEC_SNAPSHOT_HEADER_BYTES >= 2ull * s.input_count + s.output_size;
}

// Grows the buffers to hold a loaded state: its received halfwords or all
// it expects, and its output (at least one of each).
bool hold_buffers(const MdecState &s)
{
    const uint32_t halfwords = s.input_count > s.expected_halfwords ? s.input_count : s.expected_halfwords;
    return mdec_ensure_input_capacity(halfwords ? halfwords : 1) &&
           mdec_ensure_output_capacity(s.output_size ? s.output_size : 1);
}

} // namespace

extern "C" {

uint32_t mdec_snapshot_bytes(void)
{
    StateSizer sizer;
    MdecSectionFrame f = writing_frame();
    mdec_state_visit(sizer, g_mdec, f);
    return sizer.total > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(sizer.total);
}

void mdec_snapshot_write(uint8_t *destination)
{
    if (!destination)
        return;
    MdecState s = section_form();
    MdecSectionFrame f = writing_frame();
    StateWriter writer(destination);
    mdec_state_visit(writer, s, f);
}

int mdec_snapshot_len_ok(uint32_t length)
{
    return length >= MDEC_SNAPSHOT_HEADER_BYTES;
}

int mdec_snapshot_validate(const uint8_t *section, uint32_t length)
{
    if (!section)
        return 0;
    MdecState s{};
    MdecSectionFrame f{};
    StateReader reader(section, length);
    return read_header(reader, length, s, f) ? 1 : 0;
}

int mdec_snapshot_read(const uint8_t *section, uint32_t length)
{
    if (!section)
        return 0;
    MdecState loaded{};
    MdecSectionFrame f{};
    StateReader reader(section, length);
    if (!read_header(reader, length, loaded, f) || !hold_buffers(loaded))
        return 0;
    f.params = g_mdec_buffers.param_buf;
    f.output = g_mdec_buffers.out_buf;
    mdec_buffers_visit(reader, loaded, f);
    loaded.last_color_decode_cycle = cycle_of_age(static_cast<uint64_t>(loaded.last_color_decode_cycle), f.version);
    const bool old_layout = f.reserved[0] < kRevision;
    if (old_layout)
        bring_up_to_date(loaded);
    g_mdec = loaded;
    mdec_idct_prepare(g_mdec.scale_table);
    mdec_decode_rebuild();
    if (old_layout && mdec_is_decoding(g_mdec))
        mdec_decode_advance();
    return 1;
}

uint32_t mdec_state_digest(void)
{
    MdecState s = section_form();
    MdecSectionFrame f = writing_frame();
    Crc32Sink crc;
    StateHasher<Crc32Sink> hasher(crc);
    mdec_state_visit(hasher, s, f);
    return crc.value();
}
}
