// The freeze snapshot (where the guest is, the interrupt controller, the
// serial port and cards, the overlay interpreter's and time slices'
// counters, dispatches that met pc 0 or the exception sentinel, refused
// nested interrupts) and the kernel's event control blocks read live from
// guest memory. They change nothing.
#include "core_handlers_internal.h"
#include "debug_rings.h"
#include "device_dump.h"

#include "core/bus/psx_memory.h"
#include "core/exec/dispatch.h"
#include "core/exec/exception.h"
#include "core/exec/exec_state.h"
#include "core/exec/traps.h"
#include "core/time/cycles.h"
#include "core/time/video_timing.h"
#include "devices/sio/sio.h"
#include "devices/sio/sio_diag.h"
#include "overlay/dirty_ram.h"
#include "overlay/interp.h"
#include "overlay/precise_slice.h"

#include <cstdio>

namespace {

using u64 = unsigned long long;

// Holds the whole freeze reply, built by three snprintf calls before one send. Every value in it
// is a number, so its length has a fixed upper bound. Each call writes at the offset the earlier
// ones returned, so added fields must keep the total below this size.
constexpr size_t kFreezeBytes = 8192;
constexpr int32_t kWindowMax = 65536;

// The kernel's event table: its address and byte size at these words,
// 28-byte blocks, at most 32 shown.
constexpr uint32_t kEvcbBaseWord = 0x120;
constexpr uint32_t kEvcbSizeWord = 0x124;
constexpr uint32_t kEvcbBytes = 28;
// Sizes the block array in handle_evcb_snapshot and caps the loops over it; all of them must use
// the same limit.
constexpr uint32_t kEvcbMax = 32;
// Only reported by handle_evcb_walk_stats as "ring_cap"; no storage here is sized by it.
constexpr int kEvcbRingCap = 4096;

// The first five words of a guest block, at offsets 0, 4, 8, 12 and 16. The last 8 of its 28 bytes
// are not read.
struct EvcbBlock {
    uint32_t class_, status, spec, mode, fhandler;
};

// A little-endian word assembled from four byte reads of the bus.
uint32_t guest_word_by_bytes(uint32_t addr)
{
    uint32_t w = 0;
    // The lowest address gives the lowest bits: bytes 34 12 00 80 become 0x80001234. Reading byte
    // by byte means addr needs no alignment.
    for (uint32_t b = 0; b < 4; ++b)
        w |= (psx_read_byte(addr + b) & 0xFFu) << (8 * b);
    return w;
}

// Reads the blocks of the table that lie inside RAM into out (zeros past
// its end).
void read_evcb_blocks(uint32_t base, uint32_t n, EvcbBlock *out)
{
    const uint32_t ram = memory_get_ram_bytes();
    // Strips the segment bits to get an offset into RAM: with 2 MiB, 0xA000E004 becomes 0xE004.
    // The mask ram - 1 works only if the RAM size is a power of two.
    const uint32_t start = base & (ram - 1) & 0x7FFFFFu;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = start + kEvcbBytes * i;
        // A block is read only if all of it fits. With 0x200000 bytes of RAM, a block at 0x1FFFE4
        // ends exactly at the limit and is read; the next one stops the loop. Blocks after the
        // stop keep the zeros the caller put there.
        if (static_cast<uint64_t>(at) + kEvcbBytes > ram)
            break;
        out[i] = {guest_word_by_bytes(at), guest_word_by_bytes(at + 4), guest_word_by_bytes(at + 8),
                  guest_word_by_bytes(at + 12), guest_word_by_bytes(at + 16)};
    }
}

// Sends no comma of its own; the caller places commas between blocks.
void send_evcb_block(uint32_t i, const EvcbBlock &b)
{
    debug_server_send_fmt("{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\",\"mode\":\"0x%08X\","
                          "\"fhandler\":\"0x%08X\"}",
                          i, b.class_, b.status, b.spec, b.mode, b.fhandler);
}

} // namespace

void handle_freeze_check(int id, const char *line)
{
    // The window is clamped and echoed in the reply but selects nothing: the "recent_" keys are
    // constant zeros.
    const int32_t window = clamped_count(line, "window", 256, 1, kWindowMax);
    uint64_t checks = 0, entries = 0, reentry = 0;
    int32_t dispatches = 0, in_exc = 0, cooldown = 0;
    psx_get_freeze_diag(&checks, &dispatches, &in_exc, &cooldown, &entries, &reentry);
    uint32_t sio_pending = 0, sio_countdown = 0;
    uint16_t sio_stat = 0, sio_ctrl = 0;
    int card_active = 0;
    sio_get_freeze_diag(&sio_pending, &sio_countdown, &sio_stat, &sio_ctrl, &card_active);
    const SioIrqRecord *irq_ring = nullptr;
    uint32_t irq_index = 0;
    // Only the total is used; the ring pointer and index are there because the call takes them.
    const uint64_t sio_irq_total = sio_get_irq_ring(&irq_ring, &irq_index);
    // The slice runner keeps no record of its last slice; those keys are 0.
    const uint32_t slice_last = 0;
    char text[kFreezeBytes];
    // This reply has no "ok" key, unlike the event table replies below. "async_rfe_set" is a
    // constant 0, so it says nothing about the guest, while "async_rfe_fire" is a live counter.
    int n = snprintf(
        text, sizeof text,
        "{\"id\":%d,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"total_checks\":%llu,"
        "\"dispatch_count\":%u,\"in_exception\":%d,\"post_exception_cooldown\":%d,\"exception_entries\":%llu,"
        "\"exception_reentry_blocks\":%llu,\"sio_irq_pending\":%d,\"sio_irq_countdown\":%d,\"sio_stat\":\"0x%04X\","
        "\"sio_ctrl\":\"0x%04X\",\"sio_card_active\":%d,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
        "\"async_rfe_resume_pc\":\"0x%08X\",\"dirty_safe_resume_pc\":\"0x%08X\",\"async_rfe_set\":%llu,"
        "\"async_rfe_fire\":%llu,\"reach_dirty\":%llu,\"reach_traps\":%llu,\"reach_async\":\"0x%08X\","
        "\"dirty_ram_blocks\":%llu,\"dirty_ram_insns\":%llu,\"dirty_ram_aborts\":%llu,"
        "\"dirty_ram_guard_yields\":%llu,\"slice_fired\":%llu,\"slice_irq_taken\":%llu,",
        id, g_debug_current_func_addr, g_debug_last_store_pc, u64(checks), static_cast<uint32_t>(dispatches), in_exc,
        cooldown, u64(entries), u64(reentry), static_cast<int>(sio_pending), static_cast<int>(sio_countdown),
        sio_stat, sio_ctrl, card_active, i_stat, i_mask, g_async_rfe_resume_pc, g_dirty_safe_resume_pc, 0ull,
        u64(g_async_rfe_fire_count), u64(g_sentinel_reach_dirty), u64(g_sentinel_reach_traps), g_sentinel_reach_async,
        u64(g_dirty_ram_blocks_run), u64(g_dirty_ram_insns_run), u64(g_dirty_ram_aborts),
        u64(g_dirty_ram_guard_yields), u64(g_slice_fired), u64(g_slice_irq_taken));
    // Continues at text + n, over the terminator of the first part. Besides the slice keys,
    // "fn_entry_total", "paused", "step_count", "run_to" and "client_connected" are constants
    // here. "sio_irq_total" is cut to 32 bits and wraps, so compare two readings by their unsigned
    // difference.
    n += snprintf(
        text + n, sizeof text - n,
        "\"slice_block\":\"0x%08X\",\"slice_first_pc\":\"0x%08X\",\"slice_first_insn\":\"0x%08X\","
        "\"slice_committed\":\"0x%08X\",\"slice_istat\":\"0x%08X\",\"slice_imask\":\"0x%08X\","
        "\"slice_sr\":\"0x%08X\",\"slice_entry_deliverable\":%u,\"fn_entry_total\":%llu,\"sio_irq_total\":%u,"
        "\"sio_byte_seq\":%u,\"mc_max_state\":%d,\"mc_aborts\":%d,\"mc_read_done\":%d,\"tx_writes\":%d,"
        "\"psx_cycle_count\":%llu,\"frame_count\":%llu,\"paused\":%d,\"step_count\":%d,\"run_to\":%u,"
        "\"client_connected\":%d,\"window\":%d,\"recent_func_min\":\"0x%08X\",\"recent_func_max\":\"0x%08X\","
        "\"recent_total\":%u,",
        slice_last, slice_last, slice_last, slice_last, slice_last, slice_last, slice_last, slice_last, 0ull,
        static_cast<uint32_t>(sio_irq_total), static_cast<uint32_t>(sio_get_seq()),
        static_cast<int>(sio_get_mc_max_state()), static_cast<int>(sio_get_mc_abort_count()),
        static_cast<int>(sio_get_mc_read_done()), static_cast<int>(sio_get_tx_writes()), u64(psx_get_cycle_count()),
        u64(s_frame_count), 0, 0, 0u, 0, window, 0u, 0u, 0u);
    // Last part: it closes the object, and n is not advanced because nothing is appended after it.
    snprintf(text + n, sizeof text - n,
             "\"pczero_count\":%llu,\"pczero_addr\":\"0x%08X\",\"pczero_ra\":\"0x%08X\",\"pczero_in_exc\":%u,"
             "\"pczero_async_rfe\":\"0x%08X\",\"pczero_dirty_safe\":\"0x%08X\",\"nestgate_depth\":%llu,"
             "\"nestgate_rfepend\":%llu,\"nestgate_escreason\":%llu,\"nestgate_iec\":%llu,\"hist\":[]}",
             u64(g_pczero_count), g_pczero_addr, g_pczero_ra, g_pczero_in_exc, g_pczero_async_rfe,
             g_pczero_dirty_safe, u64(g_nestgate_depth), u64(g_nestgate_rfepend), u64(g_nestgate_escreason),
             u64(g_nestgate_iec));
    debug_server_send_line(text);
}

void handle_evcb_snapshot(int id, const char *)
{
    // Checked before anything is sent, because a0, a1 and v0 are taken from this CPU state and an
    // error can no longer be answered once the reply has begun.
    if (!debug_cpu_ptr) {
        send_error(id, "no cpu ptr");
        return;
    }
    const CPUState &cpu = *debug_cpu_ptr;
    const uint32_t base = guest_word_by_bytes(kEvcbBaseWord);
    const uint32_t total = guest_word_by_bytes(kEvcbSizeWord);
    const uint32_t counter = guest_word_by_bytes(0x7514);
    // One byte, although the reply prints it with eight hex digits like the words around it.
    const uint32_t flag_755a = psx_read_byte(0x755A) & 0xFFu;
    const uint32_t flag_75c0 = guest_word_by_bytes(0x75C0);
    // Whole blocks only, at most 32: a table of 448 bytes gives 16, one of 1000 bytes holds 35 and
    // is cut to 32. Leftover bytes that do not fill a block are ignored.
    const uint32_t n = total / kEvcbBytes < kEvcbMax ? total / kEvcbBytes : kEvcbMax;
    // Zeroed because read_evcb_blocks may stop early while n blocks are still sent; the ones it
    // did not reach show as zeros.
    EvcbBlock blocks[kEvcbMax] = {};
    if (total >= kEvcbBytes)
        read_evcb_blocks(base, n, blocks);
    // The reply leaves in several sends, so their order is the order of the JSON. Returning early
    // between here and the last brace would leave the object open.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshot\":", id);
    // Both sequence numbers are all ones, printed as 18446744073709551615, as the snapshot is read
    // now and does not come from a numbered record. Registers 4, 5 and 2 are a0, a1 and v0 in the
    // MIPS convention.
    debug_server_send_fmt("{\"seq\":%llu,\"fn_entry_seq\":%llu,\"tag\":\"entry\",\"evcb_base\":\"0x%08X\","
                          "\"evcb_total_bytes\":%u,\"entry_count\":%u,\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                          "\"v0\":\"0x%08X\",\"counter_7514\":%u,\"flag_755A\":\"0x%08X\",\"flag_75C0\":\"0x%08X\","
                          "\"frame\":%u,\"entries\":[",
                          ~0ull, ~0ull, base, total, n, cpu.gpr[4], cpu.gpr[5], cpu.gpr[2], counter, flag_755a,
                          flag_75c0, static_cast<uint32_t>(s_frame_count));
    // The first block goes out without a comma. A table shorter than one block skips this and the
    // loop below, giving an empty list.
    if (total >= kEvcbBytes)
        send_evcb_block(0, blocks[0]);
    if (total >= 2 * kEvcbBytes) {
        const uint32_t m = total / kEvcbBytes > kEvcbMax ? kEvcbMax : total / kEvcbBytes;
        // Starts at 1 and puts a comma before each block, so none trails the last one: a table of
        // 56 bytes sends block 0, one comma and block 1.
        for (uint32_t i = 1; i < m; ++i) {
            debug_server_send_line(",");
            send_evcb_block(i, blocks[i]);
        }
    }
    // Closes the entries and the snapshot; the next send closes the reply itself.
    debug_server_send_line("]}");
    debug_server_send_line("}");
}

// Nothing records walks of the event table: the ring answers empty.
void handle_evcb_walk_dump(int id, const char *line)
{
    // The result is dropped, so "count" has no effect on the answer.
    json_get_int(line, "count", 0);
    if (!debug_rings_started()) {
        send_error(id, "evcb ring not allocated");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,\"shown\":%d,"
                          "\"snapshots\":[]}",
                          id, 0ull, 0ull, 0ull, 0);
}

// Answers even when the debug rings were not started, unlike handle_evcb_walk_dump. Everything but
// the id is a constant.
void handle_evcb_walk_stats(int id, const char *)
{
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,"
                          "\"unwound_count\":%llu,\"pending_active\":%d,\"ring_cap\":%d,\"max_entries\":%d}",
                          id, 0ull, 0ull, 0ull, 0ull, 0, kEvcbRingCap, static_cast<int>(kEvcbMax));
}
