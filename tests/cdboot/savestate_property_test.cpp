// A property of loading save states, on the running demo: for random
// changes of a valid state (a fixed seed, a bounded number of cases), the
// load is either refused, and then the whole machine is as it was before
// it, or accepted, and then the next 60 frames of guest time run without
// the host stalling. The changes go to the machine's sections (devices,
// timing, interrupts, caches) and to the container's structure (headers,
// lengths, ids, a cut); the guest's own memory and registers are left
// alone, since whatever the guest does with them is its own business.
#include "demo.h"

#include "demo_disc_boot.h"
#include "core/base/psx_fnv.h"
#include "core/time/video_timing.h"
#include "devices/cdrom/cdrom.h"
#include "savestate/boot_state.h"
#include "savestate/fntrace.h"
#include "savestate/savestate.h"
#include "savestate/savestate_hooks.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace test_support;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr int kSlot = 5;
constexpr uint32_t kSaveFrame = 8;
constexpr int kCases = 60;
constexpr uint32_t kSeed = 59;
constexpr uint32_t kFramesAfterLoad = 60;
constexpr auto kStall = std::chrono::seconds(60); // host time one case may take at most

// ---- Containers in stored form ----

struct Section {
    size_t header; // offset of its 16-byte header
    uint32_t id;
};

// The container with every section stored (zlib payloads inflated), so
// that a change lands in the section's own bytes.
Bytes stored(const Bytes &file)
{
    Bytes out(file.begin(), file.begin() + 36);
    uint32_t count = 0;
    std::memcpy(&count, &file[28], 4);
    size_t at = 36;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = 0, encoding = 0;
        uint64_t length = 0;
        std::memcpy(&id, &file[at], 4);
        std::memcpy(&encoding, &file[at + 4], 4);
        std::memcpy(&length, &file[at + 8], 8);
        Bytes payload(file.begin() + static_cast<std::ptrdiff_t>(at + 16),
                      file.begin() + static_cast<std::ptrdiff_t>(at + 16 + length));
        if (encoding == 1) {
            uint32_t raw = 0;
            std::memcpy(&raw, payload.data(), 4);
            Bytes inflated(raw);
            uLongf n = raw;
            EXPECT_EQ(uncompress(inflated.data(), &n, payload.data() + 4, static_cast<uLong>(payload.size() - 4)),
                      Z_OK);
            payload = inflated;
        }
        uint8_t h[16];
        const uint32_t zero = 0;
        const uint64_t len = payload.size();
        std::memcpy(h, &id, 4);
        std::memcpy(h + 4, &zero, 4);
        std::memcpy(h + 8, &len, 8);
        out.insert(out.end(), h, h + 16);
        out.insert(out.end(), payload.begin(), payload.end());
        at += 16 + length;
    }
    return out;
}

std::vector<Section> sections_of(const Bytes &c)
{
    std::vector<Section> out;
    for (size_t at = 36; at + 16 <= c.size();) {
        uint32_t id = 0;
        uint64_t length = 0;
        std::memcpy(&id, &c[at], 4);
        std::memcpy(&length, &c[at + 8], 8);
        out.push_back({at, id});
        at += 16 + length;
    }
    return out;
}

// The guest's memory and registers: not changed.
bool guest_own(uint32_t id)
{
    return id == BOOT_STATE_SEC_CPU || id == BOOT_STATE_SEC_RAM || id == BOOT_STATE_SEC_SCRATCHPAD ||
           id == BOOT_STATE_SEC_VRAM || id == BOOT_STATE_SEC_SPU_RAM;
}

// One random change of the base container, and what it was.
Bytes mutated(const Bytes &base, std::mt19937 &rng, std::string &what)
{
    Bytes c = base;
    const std::vector<Section> all = sections_of(c);
    std::vector<Section> machine;
    for (const Section &s : all)
        if (!guest_own(s.id))
            machine.push_back(s);
    const auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    const Section &s = machine[pick(machine.size())];
    uint64_t length = 0;
    std::memcpy(&length, &c[s.header + 8], 8);
    const size_t payload = s.header + 16;
    const uint32_t kind = rng() % 10;
    if (kind < 3 && length) {
        const size_t at = pick(length);
        c[payload + at] = static_cast<uint8_t>(rng());
        what = "byte " + std::to_string(at) + " of section " + std::to_string(s.id);
    } else if (kind < 6 && length >= 4) {
        static const uint32_t kWords[] = {0u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x10000u};
        const size_t at = pick(length / 4) * 4;
        const uint32_t v = rng() % 2 ? kWords[pick(5)] : static_cast<uint32_t>(rng());
        std::memcpy(&c[payload + at], &v, 4);
        what = "word " + std::to_string(at) + " of section " + std::to_string(s.id) + " = " + std::to_string(v);
    } else if (kind == 6) {
        const uint64_t changed = length + (rng() % 9) - 4;
        std::memcpy(&c[s.header + 8], &changed, 8);
        what = "length of section " + std::to_string(s.id);
    } else if (kind == 7) {
        const uint32_t field = rng() % 2 ? static_cast<uint32_t>(rng() % 40) : static_cast<uint32_t>(rng() % 3);
        std::memcpy(&c[s.header + (rng() % 2 ? 0 : 4)], &field, 4);
        what = "id or encoding of section " + std::to_string(s.id);
    } else if (kind == 8) {
        const size_t word = pick(9) * 4;
        const uint32_t v = static_cast<uint32_t>(rng());
        std::memcpy(&c[word], &v, 4);
        what = "header word " + std::to_string(word);
    } else if (rng() % 2) {
        std::memset(&c[payload], 0xFF, length);
        what = "section " + std::to_string(s.id) + " all ones";
    } else {
        c.resize(pick(c.size()));
        what = "cut at " + std::to_string(c.size());
    }
    return c;
}

// ---- The run ----

CPUState *s_cpu_for_digest = nullptr;

// FNV-1a of a raw capture: everything a container holds.
uint64_t machine_digest()
{
    uint8_t *data = nullptr;
    size_t len = 0;
    EXPECT_EQ(boot_state_save_buffer_raw(s_cpu_for_digest, 0, 0, &data, &len), 1);
    const uint64_t h = psx_fnv1a64(0xCBF29CE484222325ull, data, len);
    std::free(data);
    return h;
}

struct PropertyRun {
    enum Step { kSave, kWaitSave, kNext, kWaitLoad, kRunning, kDone } step = kSave;
    Bytes base;
    std::mt19937 rng{kSeed};
    int cases = 0;
    int refused = 0;
    int accepted = 0;
    std::string what;
    bool want_before = false;
    uint64_t before = 0;
    uint64_t run_until_cycle = 0;
    std::string slot_path;
};

PropertyRun s_run;

// Host-side watchdog: a case that takes longer than kStall is a stall.
struct Watchdog {
    std::atomic<int> progress{0};
    std::atomic<bool> stop{false};
    std::mutex m;
    std::condition_variable cv;
    std::thread thread;

    void start()
    {
        thread = std::thread([this] {
            int seen = -1;
            auto since = std::chrono::steady_clock::now();
            std::unique_lock<std::mutex> lock(m);
            while (!stop) {
                cv.wait_for(lock, std::chrono::milliseconds(200));
                const int now = progress;
                if (now != seen) {
                    seen = now;
                    since = std::chrono::steady_clock::now();
                } else if (std::chrono::steady_clock::now() - since > kStall) {
                    std::fprintf(stderr, "property: case %d stalled the host (%s)\n", s_run.cases, s_run.what.c_str());
                    std::_Exit(3);
                }
            }
        });
    }
    void finish()
    {
        {
            std::lock_guard<std::mutex> lock(m);
            stop = true;
        }
        cv.notify_all();
        if (thread.joinable())
            thread.join();
    }
};

Watchdog *s_watchdog = nullptr;

void next_case()
{
    if (s_run.cases == kCases) {
        s_run.step = PropertyRun::kDone;
        return;
    }
    ++s_run.cases;
    ++s_watchdog->progress;
    const Bytes c = mutated(s_run.base, s_run.rng, s_run.what);
    s_run.want_before = true;
    ASSERT_EQ(savestate_request_load_blob_protocol(c.data(), c.size()), 1) << s_run.what;
    s_run.step = PropertyRun::kWaitLoad;
}

bool watch()
{
    if (demo_result(DEMO_R_IO_MARKER) != DEMO_IO_MARKER && s_run.step == PropertyRun::kSave)
        return false;
    switch (s_run.step) {
    case PropertyRun::kSave:
        if (demo_result(DEMO_R_FRAMES) >= kSaveFrame) {
            EXPECT_EQ(savestate_request_save(kSlot), 1);
            s_run.step = PropertyRun::kWaitSave;
        }
        return false;
    case PropertyRun::kNext: next_case(); return false;
    case PropertyRun::kRunning:
        if (psx_cycle_count >= s_run.run_until_cycle) {
            ++s_run.accepted;
            next_case();
        }
        return false;
    case PropertyRun::kDone: return true;
    default: return false;
    }
}

void on_notify(int is_load, int, int ok)
{
    if (!is_load) {
        ASSERT_EQ(ok, 1) << "the base state was saved";
        uint8_t *data = nullptr;
        size_t len = 0;
        ASSERT_EQ(savestate_read_slot(kSlot, &data, &len), 1);
        s_run.base = stored(Bytes(data, data + len));
        std::free(data);
        s_run.step = PropertyRun::kNext;
        return;
    }
    if (!ok) {
        // Told before the rollback is loaded: the refusal itself changed
        // nothing.
        ++s_run.refused;
        EXPECT_EQ(machine_digest(), s_run.before) << "case " << s_run.cases << ": " << s_run.what;
        s_run.step = PropertyRun::kNext;
        return;
    }
    s_run.run_until_cycle = psx_cycle_count + uint64_t{kFramesAfterLoad} * g_psx_vblank_cycles;
    s_run.step = PropertyRun::kRunning;
}

// The safe point a queued load is performed at asks whether the plugins
// are ready first: the machine's digest is taken there, just before the
// load.
int ready_and_digest()
{
    if (s_run.want_before) {
        s_run.want_before = false;
        s_run.before = machine_digest();
    }
    return 1;
}

class SavestatePropertyTest : public DemoDiscBootTest {
protected:
    fs::path saves_;

    void SetUp() override
    {
        DemoDiscBootTest::SetUp();
        if (HasFatalFailure())
            return;
        saves_ = fs::temp_directory_path() / ("velmorant_property_states_" + std::to_string(::getpid()));
        SavestateHostHooks hooks{};
        hooks.on_notify = on_notify;
        hooks.mod_snapshot_ready = ready_and_digest;
        savestate_host_hooks_install(&hooks);
        savestate_requests_reset();
        savestate_configure(saves_.c_str(), memory_get_bios_checksum(), demo_.entry, "openbios", 0);
        s_cpu_for_digest = &cpu;
    }

    void TearDown() override
    {
        savestate_cancel_pending();
        savestate_configure("", 0, 0, nullptr, 0);
        savestate_host_hooks_install(nullptr);
        s_cpu_for_digest = nullptr;
        DemoDiscBootTest::TearDown();
        fs::remove_all(saves_);
    }
};

TEST_F(SavestatePropertyTest, ARandomlyChangedStateIsRefusedUntouchedOrRunsOn)
{
    power_on();
    register_program_text(demo_.load, demo_.payload);
    psx_devices_install(boot_disc_devices());
    cdrom_init(VELMORANT_DEMO_CUE);
    fntrace_set_game_range(demo_.entry, 0);
    s_run = PropertyRun{};
    Watchdog watchdog;
    s_watchdog = &watchdog;
    watchdog.start();
    run_until(watch);
    watchdog.finish();
    s_watchdog = nullptr;
    EXPECT_EQ(s_run.cases, kCases);
    EXPECT_EQ(s_run.refused + s_run.accepted, kCases);
    EXPECT_GT(s_run.refused, 0) << "the changes reach the checks";
    EXPECT_GT(s_run.accepted, 0) << "and some make states the machine can be in";
    std::printf("property: %d cases, %d refused, %d accepted and run %u frames\n", s_run.cases, s_run.refused,
                s_run.accepted, kFramesAfterLoad);
}

} // namespace
