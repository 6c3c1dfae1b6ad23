// The DMA hooks: the table of CD-ROM blocks kept by destination, and the
// preservation of the outgoing overlay's evidence before a block overwrites
// it, through the preserve writer thread "overlay-preserve-write".
#include "capture_internal.h"
#include "overlay_capture.h"

#include "psx_cpu.h"
#include "core/base/host_profiler.h"
#include "core/bus/code_tracking.h"
#include "core/bus/interp_cache.h"
#include "core/bus/psx_memory.h"
#include "core/exec/host_hooks.h"
#include "devices/checksum/psx_checksum.h"
#include "overlay/shard/shard_loader.h"

#include <SDL_timer.h>
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <cstring>

namespace {

// Nothing kept, nothing configured, no writer; autocapture's multiplier at
// 1 and no request made yet.
CaptureState power_on_state()
{
    CaptureState s{};
    s.preserve.retry_unit_ms = 100;
    // The writer thread is created through this pointer; overlay_capture_reset puts this default
    // back.
    s.preserve.create_thread = [](SDL_ThreadFunction body, const char *name) {
        return SDL_CreateThread(body, name, nullptr);
    };
    s.autocap.backoff = 1;
    s.autocap.reg_at_req = -1;
    return s;
}

// Matches the exact start address as the DMA gave it. Blocks that overlap but start elsewhere are
// separate entries.
CaptureBlock *find_block(uint32_t address)
{
    for (uint32_t i = 0; i < g_capture.count; ++i)
        if (g_capture.blocks[i].address == address)
            return &g_capture.blocks[i];
    return nullptr;
}

uint8_t *copy_of(const uint8_t *bytes, uint32_t length)
{
    auto *copy = static_cast<uint8_t *>(std::malloc(length));
    if (copy)
        std::memcpy(copy, bytes, length);
    return copy;
}

// Keeps one private copy per destination. A repeat of the same bytes returns early, so the shard
// loader is asked to check its cache only when the contents are new or changed.
void keep_block(uint32_t address, uint32_t length, const uint8_t *bytes)
{
    if (CaptureBlock *b = find_block(address)) {
        if (b->length == length && std::memcmp(b->copy, bytes, length) == 0)
            return;
        uint8_t *copy = copy_of(bytes, length);
        if (!copy)
            return;
        // The old copy is freed only after the new one exists, so the entry always points to valid
        // memory.
        std::free(b->copy);
        *b = CaptureBlock{address, length, copy};
        overlay_loader_check_cache(address, length, bytes);
        return;
    }
    // A full table ignores new destinations, while those already in it can still be updated above.
    if (g_capture.count >= kCaptureMaxBlocks)
        return;
    uint8_t *copy = copy_of(bytes, length);
    if (!copy)
        return;
    g_capture.blocks[g_capture.count++] = CaptureBlock{address, length, copy};
    overlay_loader_check_cache(address, length, bytes);
}

bool pages_executed(uint32_t first_page, uint32_t end_page)
{
    const uint8_t *p = g_dirty_ram_exec_pc_bitmap + first_page * kCaptureBytesPerPage;
    const uint8_t *end = g_dirty_ram_exec_pc_bitmap + std::min(end_page * kCaptureBytesPerPage, kCaptureBitmapBytes);
    return std::any_of(p, end, [](uint8_t b) { return b != 0; });
}

// Tries to hand a copy to the writer thread so that the DMA doesn't wait for the disk. If the
// thread, the snapshot or the queue node can't be had, it writes synchronously, before the block
// lands in RAM.
void preserve_outgoing(uint32_t first, uint32_t end)
{
    if (preserve_writer_start()) {
        PsxCaptureSnapshot *snap = capture_snapshot_create(first, end);
        if (snap && preserve_queue_push(snap))
            return;
        capture_snapshot_free(snap);
    }
    if (overlay_capture_write_current("preserve-sync-fallback", first, end, 1) == 0)
        std::fputs("velmorant: ERROR: could not preserve outgoing overlay evidence; discarding stale epoch\n", stderr);
}

// ---- The preserve writer ----

PsxCaptureSnapshot *alloc_snapshot(uint32_t ram_size, uint32_t words)
{
    // Zeroed, so that capture_snapshot_free can release a snapshot of which only some buffers were
    // allocated.
    auto *s = static_cast<PsxCaptureSnapshot *>(std::calloc(1, sizeof(PsxCaptureSnapshot)));
    if (!s)
        return nullptr;
    s->ram = static_cast<uint8_t *>(std::malloc(ram_size));
    s->dispatch = static_cast<uint8_t *>(std::malloc(kCaptureBitmapBytes));
    s->segments = static_cast<uint8_t *>(std::malloc(kCaptureSegPlanes * kCaptureBitmapBytes));
    s->executed = static_cast<uint8_t *>(std::malloc(kCaptureBitmapBytes));
    // calloc of zero elements may return null, which would look like a failed allocation below;
    // hence at least one word.
    s->pages = static_cast<uint32_t *>(std::calloc(words ? words : 1, sizeof(uint32_t)));
    if (!s->ram || !s->dispatch || !s->segments || !s->executed || !s->pages) {
        capture_snapshot_free(s);
        return nullptr;
    }
    return s;
}

// With the default unit of 100 ms the waits are 100, 200 and 300 ms, then 1000 ms from the fourth
// failure on.
uint32_t retry_wait_ms(uint32_t failures)
{
    return g_capture.preserve.retry_unit_ms * (failures >= 4 ? 10 : failures);
}

// Takes the oldest snapshot, writes it, and frees it on success or puts it back at the tail on
// failure. Until stop is set it retries without limit; afterwards a snapshot is dropped once it
// has failed more than four times, counting earlier failures.
int preserve_write_thread_main(void *)
{
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_LOW);
    CapturePreserve &q = g_capture.preserve;
    for (;;) {
        SDL_LockMutex(q.mutex);
        // A stop request ends the thread only when the queue is empty, so snapshots still waiting
        // at shutdown are written first.
        while (!q.head && !q.stop)
            SDL_CondWait(q.cond, q.mutex);
        if (!q.head) {
            SDL_UnlockMutex(q.mutex);
            return 0;
        }
        CapturePreserveNode *node = q.head;
        q.head = node->next;
        if (!q.head)
            q.tail = nullptr;
        SDL_UnlockMutex(q.mutex);

        // Done without the queue lock, so a DMA can push another snapshot during the disk write.
        // The node is off the queue and belongs to this thread alone.
        node->snap->signature = capture_snapshot_write(node->snap, "preserve-outgoing");
        if (node->snap->signature) {
            capture_snapshot_free(node->snap);
            std::free(node);
            continue;
        }
        ++node->failures;
        SDL_LockMutex(q.mutex);
        const bool give_up = q.stop && node->failures > 4;
        if (!give_up) {
            // Going to the tail lets newer snapshots overtake this one; its sequence then keeps it
            // from replacing their latest file.
            node->next = nullptr;
            (q.tail ? q.tail->next : q.head) = node;
            q.tail = node;
        }
        SDL_UnlockMutex(q.mutex);
        if (give_up) {
            std::fputs("velmorant: ERROR: outgoing overlay snapshot could not be retained after shutdown retries\n",
                       stderr);
            capture_snapshot_free(node->snap);
            std::free(node);
            continue;
        }
        SDL_Delay(retry_wait_ms(node->failures));
    }
}

// Asks the writer to drain its queue and waits for it to end. Clearing thread afterwards lets
// preserve_writer_start create a new one.
void stop_preserve_writer()
{
    CapturePreserve &q = g_capture.preserve;
    if (!q.mutex)
        return;
    SDL_LockMutex(q.mutex);
    SDL_Thread *thread = q.thread;
    q.stop = 1;
    SDL_CondSignal(q.cond);
    SDL_UnlockMutex(q.mutex);
    if (!thread)
        return;
    // Waited for without the mutex, which the writer needs to take the remaining nodes.
    SDL_WaitThread(thread, nullptr);
    SDL_LockMutex(q.mutex);
    q.thread = nullptr;
    SDL_UnlockMutex(q.mutex);
}

// Ends a pending autocapture write. A job that has its signature is already on disk and is freed;
// otherwise it goes to the preserve writer for more tries.
void hand_over_autocapture_job()
{
    Autocapture &a = g_capture.autocap;
    if (!a.job)
        return;
    // The thread has to be finished before the job's signature is read or the job is freed.
    if (a.thread)
        SDL_WaitThread(a.thread, nullptr);
    a.thread = nullptr;
    PsxCaptureSnapshot *snap = a.job;
    a.job = nullptr;
    SDL_AtomicSet(&a.write_state, 0);
    if (snap->signature) {
        capture_snapshot_free(snap);
        return;
    }
    if (!preserve_writer_start() || !preserve_queue_push(snap)) {
        std::fputs("velmorant: ERROR: periodic overlay snapshot could not be queued for shutdown retry\n", stderr);
        capture_snapshot_free(snap);
    }
}

} // namespace

CaptureState g_capture = power_on_state();

// Copies RAM and all bitmaps, so that the writer can work on them while the game overwrites the
// originals. The caller owns the result; null means that memory ran out.
PsxCaptureSnapshot *capture_snapshot_create(uint32_t first, uint32_t end)
{
    const uint32_t ram_size = g_psx_ram_size;
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    PsxCaptureSnapshot *s = alloc_snapshot(ram_size, words);
    if (!s)
        return nullptr;
    std::memcpy(s->ram, g_psx_ram, ram_size);
    std::memcpy(s->dispatch, g_dirty_ram_dispatch_pc_bitmap, kCaptureBitmapBytes);
    std::memcpy(s->segments, g_dirty_ram_dispatch_seg_bitmap, kCaptureSegPlanes * kCaptureBitmapBytes);
    std::memcpy(s->executed, g_dirty_ram_exec_pc_bitmap, kCaptureBitmapBytes);
    // Built from the copied bitmap, so the page marks agree with the words saved beside them.
    capture_executed_pages(s->pages, words, s->executed, first, end, 1);
    s->word_count = words;
    s->ram_size = ram_size;
    // Numbered when the state is copied, not when it is written, so the order holds even if the
    // writes finish in another order.
    s->sequence = capture_next_sequence();
    return s;
}

// Accepts null and partly allocated snapshots; alloc_snapshot and preserve_outgoing depend on
// that.
void capture_snapshot_free(PsxCaptureSnapshot *snap)
{
    if (!snap)
        return;
    std::free(snap->ram);
    std::free(snap->dispatch);
    std::free(snap->segments);
    std::free(snap->executed);
    std::free(snap->pages);
    std::free(snap);
}

// Can be called again at any time: it creates only what is missing and returns 1 if a writer
// thread exists.
int preserve_writer_start(void)
{
    CapturePreserve &q = g_capture.preserve;
    if (!q.mutex)
        q.mutex = SDL_CreateMutex();
    if (q.mutex && !q.cond)
        q.cond = SDL_CreateCond();
    if (!q.mutex || !q.cond)
        return 0;
    // The thread is checked and created under the lock, and stop is cleared before the creation,
    // as a flag left from an earlier shutdown would end the new thread at once.
    SDL_LockMutex(q.mutex);
    if (!q.thread) {
        q.stop = 0;
        q.thread = q.create_thread(preserve_write_thread_main, "overlay-preserve-write");
    }
    const int running = q.thread != nullptr;
    SDL_UnlockMutex(q.mutex);
    return running;
}

// On 1 the queue owns the snapshot and the writer frees it; on 0 it still belongs to the caller.
int preserve_queue_push(PsxCaptureSnapshot *snap)
{
    CapturePreserve &q = g_capture.preserve;
    auto *node = static_cast<CapturePreserveNode *>(std::calloc(1, sizeof(CapturePreserveNode)));
    if (!node || !q.mutex) {
        std::free(node);
        return 0;
    }
    node->snap = snap;
    SDL_LockMutex(q.mutex);
    (q.tail ? q.tail->next : q.head) = node;
    q.tail = node;
    SDL_CondSignal(q.cond);
    SDL_UnlockMutex(q.mutex);
    return 1;
}

// Clears executed words, dispatched words and all segment planes together for [first_page,
// end_page), so that the old overlay's evidence isn't credited to the code loaded over it. Both
// ends are clamped to the bitmaps.
void capture_clear_evidence(uint32_t first_page, uint32_t end_page)
{
    const uint32_t lo = std::min(first_page * kCaptureBytesPerPage, kCaptureBitmapBytes);
    const uint32_t hi = std::min(end_page * kCaptureBytesPerPage, kCaptureBitmapBytes);
    if (hi > lo) {
        std::memset(g_dirty_ram_exec_pc_bitmap + lo, 0, hi - lo);
        std::memset(g_dirty_ram_dispatch_pc_bitmap + lo, 0, hi - lo);
        for (uint32_t plane = 0; plane < kCaptureSegPlanes; ++plane)
            std::memset(g_dirty_ram_dispatch_seg_bitmap[plane] + lo, 0, hi - lo);
    }
    // The page bitmap has one bit per page and needs its own limit.
    for (uint32_t page = first_page; page < end_page && page < kCapturePageWordsMax * 32; ++page)
        g_dirty_ram_exec_page_bitmap[page >> 5] &= ~(1u << (page & 31));
}

// Once active, capture stays so until a reset. This path covers code that ran from RAM without a
// DMA having reached overlay_capture_on_dma.
int capture_activate(void)
{
    CaptureFile &f = g_capture.file;
    if (!f.active && f.enabled && g_psx_host.trace_game_started() &&
        std::any_of(std::begin(g_dirty_ram_exec_page_bitmap), std::end(g_dirty_ram_exec_page_bitmap),
                    [](uint32_t w) { return w != 0; }))
        f.active = 1;
    return f.active;
}

extern "C" {
void overlay_capture_on_dma(uint32_t address, uint32_t length, const uint8_t *bytes)
{
    if (length == 0 || !g_capture.file.enabled || !bytes)
        return;
    if (!g_psx_host.trace_game_started())
        return;
    const uint64_t start = host_span_begin();
    g_capture.file.active = 1;
    keep_block(address, length, bytes);
    host_span_end(HOST_SPAN_CAPTURE_ON_DMA, start, length);
}

// Has to run before the transfer changes RAM, as the snapshot must pair the old bytes with the
// words executed from them. Nothing is saved if no word in the touched pages was executed.
void overlay_capture_before_dma(uint32_t address, uint32_t length)
{
    if (length == 0 || !g_capture.file.enabled || !g_capture.file.active)
        return;
    const uint32_t ram_size = g_psx_ram_size;
    // Drops the segment bits, so 0x80010000 and 0xA0010000 both give 0x10000.
    const uint32_t first = address & g_psx_ram_mask & 0x7FFFFFu;
    if (first >= ram_size)
        return;
    // Compared by subtraction so that a huge length can't wrap around. With 0x200000 bytes of RAM,
    // first 0x1FF000 and length 0x2000, 0x1FFF exceeds 0xFFF, so last is 0x1FFFFF and the page
    // range is 511 to 512, end excluded.
    const uint32_t last = length - 1 > ram_size - 1 - first ? ram_size - 1 : first + length - 1;
    const uint32_t first_page = first / kCapturePageBytes;
    const uint32_t end_page = last / kCapturePageBytes + 1;
    if (!pages_executed(first_page, end_page))
        return;
    const uint64_t start = host_span_begin();
    preserve_outgoing(first_page * kCapturePageBytes, end_page * kCapturePageBytes);
    // Cleared even when the evidence could not be saved, since it no longer describes what the
    // pages will hold. The widened neighbour pages in the snapshot keep theirs.
    capture_clear_evidence(first_page, end_page);
    host_span_end(HOST_SPAN_CAPTURE_BEFORE_DMA, start, length);
}

int overlay_capture_count(void)
{
    return static_cast<int>(g_capture.count);
}

// Rebuilds the region from the kept blocks, not from RAM. Gaps count as zero bytes, a block
// starting before the region is left out, one running past its end is cut, and where blocks
// overlap the later table entry wins.
uint32_t overlay_capture_get_region_crc(uint32_t address, uint32_t size)
{
    auto *buf = static_cast<uint8_t *>(std::calloc(size ? size : 1, 1));
    if (!buf)
        return 0;
    for (uint32_t i = 0; i < g_capture.count; ++i) {
        const CaptureBlock &b = g_capture.blocks[i];
        if (b.address < address || b.address - address >= size)
            continue;
        const uint32_t offset = b.address - address;
        std::memcpy(buf + offset, b.copy, std::min(b.length, size - offset));
    }
    const uint32_t crc = crc32_compute(buf, size);
    std::free(buf);
    return crc;
}

// The order matters: the autocapture job may still be queued for a retry, and stopping the writer
// is what drains that queue.
void overlay_capture_wait_pending(void)
{
    hand_over_autocapture_job();
    stop_preserve_writer();
}
}

// Both threads have to be finished before the blocks are freed and the state is replaced. The path
// is cleared too, so nothing is written until one is set again.
void overlay_capture_reset(void)
{
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    for (uint32_t i = 0; i < g_capture.count; ++i)
        std::free(g_capture.blocks[i].copy);
    // The mutexes and the condition variable are carried over to the new state; the start
    // functions reuse them instead of creating others.
    SDL_mutex *commit = g_capture.file.commit_mutex;
    const CapturePreserve q = g_capture.preserve;
    g_capture = power_on_state();
    g_capture.file.commit_mutex = commit;
    g_capture.preserve.mutex = q.mutex;
    g_capture.preserve.cond = q.cond;
}
