// Plugin snapshot records: registration rules, the 'MSNP' block's capture
// in name order, parsing and validation against the registry, the activity
// rule, guards and their tags, the layout cookie and its subset match, and
// the loaded observers.
#include "mods/mod_snapshot.h"
#include "mods/mod_commit.h"
#include "mods/mod_runtime.h"

#include "scratch_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace VelmorantV4;

// What one provider saves, what it got back, and a switch for making its size unstable. size_calls
// counts since the last reset, not per capture.
struct Payload {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> restored;
    int size_calls = 0;
    bool grow_on_second = false;
};
// Provider callbacks are plain function pointers without a context argument, so their data must be
// global. Passing the payload as a template argument gives s_x and s_y their own set of callbacks.
Payload s_x, s_y;
int s_ready = 1;

template <Payload &P> uint32_t size_of()
{
    ++P.size_calls;
    // With grow_on_second set, a 3-byte payload answers 3 on the first call and 4 on later ones,
    // like a plugin whose data grows between measuring and saving.
    return static_cast<uint32_t>(P.bytes.size() + (P.grow_on_second && P.size_calls > 1 ? 1 : 0));
}
template <Payload &P> int save_to(void *dst, uint32_t size)
{
    // Any size other than the payload's is refused with 0, so the copy can't run past either
    // buffer.
    if (size != P.bytes.size())
        return 0;
    std::memcpy(dst, P.bytes.data(), size);
    return 1;
}
int accept_all(const void *, uint32_t)
{
    return 1;
}
template <Payload &P> void restore_from(const void *src, uint32_t size)
{
    const auto *b = static_cast<const uint8_t *>(src);
    P.restored.assign(b, b + size);
}
int ready_now()
{
    return s_ready;
}

template <Payload &P> PsxModSnapshotProvider provider(uint32_t tag)
{
    return {tag, size_of<P>, save_to<P>, accept_all, restore_from<P>, nullptr};
}

// p is often a temporary that ends with the caller's statement. The tests therefore depend on the
// registration not needing the pointer afterwards.
int register_provider(const char *name, const PsxModSnapshotProvider &p)
{
    return psx_mod_register_snapshot_provider(name, &p);
}

// An independent 32-bit FNV-1a over the name and tag pairs, used to check the layout cookie. Order
// affects the hash, so callers list the entries sorted by name.
uint32_t fnv_cookie(const std::vector<std::pair<std::string, uint32_t>> &entries)
{
    uint32_t h = 0x811C9DC5u;
    for (const auto &[name, tag] : entries) {
        // The bound includes the terminating zero, which separates the name from the tag bytes
        // that follow.
        for (size_t i = 0; i <= name.size(); ++i) {
            h ^= static_cast<uint8_t>(name.c_str()[i]);
            h *= 16777619u;
        }
        // The tag goes in low byte first, whatever the byte order of the machine.
        for (int i = 0; i < 4; ++i) {
            h ^= static_cast<uint8_t>(tag >> (8 * i));
            h *= 16777619u;
        }
    }
    // 0 is the cookie for having no providers, so a hash that happens to be 0 becomes 1.
    return h == 0 ? 1 : h;
}

class ModSnapshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        reset();
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(scratch / "mods", "GAME-1", 0x80010000u, {}, &error)) << error;
    }
    void TearDown() override { reset(); }
    // The session and the snapshot registry are both global, so this runs before and after each
    // test. The payloads and the ready flag return to fixed values too.
    void reset()
    {
        mod_runtime_reset_for_tests();
        psx_mod_snapshot_reset_for_tests();
        s_x = {{1, 2, 3}, {}, 0, false};
        s_y = {{9, 8}, {}, 0, false};
        s_ready = 1;
    }
    // The packages active in a committed plan.
    void activate(std::vector<std::string> ids)
    {
        // The resolution refers to these packages by pointer, so they live in the fixture and not
        // in this function. A registration counts as active here when a package with the same id
        // is in the plan.
        packages.clear();
        for (const std::string &id : ids) {
            ModPackage p;
            p.id = id;
            packages.push_back(p);
        }
        ModResolution r;
        r.ok = true;
        r.fingerprint = std::string(64, 'f');
        // Addresses are taken only after the vector is complete, since a push_back may move its
        // elements.
        for (const ModPackage &p : packages)
            r.packages.push_back(&p);
        std::string error;
        ASSERT_TRUE(install_plan(r, false, false, &error)) << error;
    }
    // The captured block belongs to the caller and is released with free. Copying it into a vector
    // first lets the tests edit the bytes.
    std::vector<uint8_t> capture()
    {
        void *block = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(psx_mod_snapshot_capture(&block, &size), 1);
        std::vector<uint8_t> bytes(static_cast<uint8_t *>(block), static_cast<uint8_t *>(block) + size);
        std::free(block);
        return bytes;
    }

    test_files::ScratchDir scratch;
    std::vector<ModPackage> packages;
};

TEST_F(ModSnapshot, NoRegistrationsStoreNothing)
{
    // Both outputs start with junk values, so the null and 0 below must have been written by the
    // call.
    void *block = reinterpret_cast<void *>(1);
    uint32_t size = 9;
    EXPECT_EQ(psx_mod_snapshot_capture(&block, &size), 1);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(psx_mod_snapshot_layout_cookie(), 0u);
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(0), 1);
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(1), 0);
    EXPECT_EQ(psx_mod_snapshot_capture(nullptr, &size), 0);
}

TEST_F(ModSnapshot, RegistrationRules)
{
    const PsxModSnapshotProvider good = provider<s_x>(7);
    PsxModSnapshotProvider no_tag = good, no_save = good;
    no_tag.tag = 0;
    no_save.save = nullptr;
    EXPECT_EQ(psx_mod_register_snapshot_provider("Bad", &good), 0);
    EXPECT_EQ(psx_mod_register_snapshot_provider(".a", &good), 0);
    EXPECT_EQ(psx_mod_register_snapshot_provider("a.x", nullptr), 0);
    EXPECT_EQ(psx_mod_register_snapshot_provider("a.x", &no_tag), 0);
    EXPECT_EQ(psx_mod_register_snapshot_provider("a.x", &no_save), 0);
    EXPECT_EQ(psx_mod_register_snapshot_provider("a.x", &good), 1);
    EXPECT_EQ(psx_mod_register_snapshot_provider("a.x", &good), 0) << "names are unique";
    EXPECT_EQ(psx_mod_register_snapshot_guard("a.x", nullptr, 0, nullptr), 0) << "across both kinds";
    // A guard's tag and validator go together: either one without the other is refused, while a
    // guard with neither is accepted.
    EXPECT_EQ(psx_mod_register_snapshot_guard("g.tag-only", nullptr, 5, nullptr), 0);
    EXPECT_EQ(psx_mod_register_snapshot_guard("g.validator-only", nullptr, 0, accept_all), 0);
    EXPECT_EQ(psx_mod_register_snapshot_guard("g.plain", ready_now, 0, nullptr), 1);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(psx_mod_register_snapshot_guard(("g.t" + std::to_string(i)).c_str(), nullptr, 10 + i, accept_all),
                  1);
    // Only 10 registrations exist at this point, so the refusal comes from the limit of eight
    // tagged guards, not from the total.
    EXPECT_EQ(psx_mod_register_snapshot_guard("g.t9", nullptr, 30, accept_all), 0) << "a ninth tagged guard";
    // The one provider, the plain guard, the eight tagged guards and these 54 make 64. Refused
    // attempts take no place, so the next registration is the first one too many.
    for (int i = 0; i < 54; ++i)
        EXPECT_EQ(psx_mod_register_snapshot_guard(("f.p" + std::to_string(i)).c_str(), nullptr, 0, nullptr), 1);
    EXPECT_EQ(psx_mod_register_snapshot_guard("f.full", nullptr, 0, nullptr), 0) << "64 registrations";
    EXPECT_EQ(psx_mod_register_snapshot_loaded_observer("o", nullptr), 0);
}

TEST_F(ModSnapshot, TheBlockHoldsTheActiveProvidersInNameOrder)
{
    // Registered in reverse, so the order in the block can't simply be the order of registration.
    ASSERT_EQ(register_provider("a.y", provider<s_y>(2)), 1);
    ASSERT_EQ(register_provider("a.x", provider<s_x>(1)), 1);
    void *block = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(psx_mod_snapshot_capture(&block, &size), 1);
    EXPECT_EQ(block, nullptr) << "no active package yet";
    activate({"a.x", "a.y"});
    const std::vector<uint8_t> b = capture();
    // A 16-byte header with the record count at byte 8, then the records without padding. A record
    // is a tag, name length and payload size, four bytes each with the low byte first, then the
    // name and payload: 12 + 3 + 3 = 18 bytes for a.x and 17 for a.y.
    const std::vector<uint8_t> expected = {'M', 'S', 'N', 'P', 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
                                           1, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 'a', '.', 'x', 1, 2, 3,
                                           2, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 'a', '.', 'y', 9, 8};
    EXPECT_EQ(b, expected);
    EXPECT_EQ(psx_mod_snapshot_validate(b.data(), static_cast<uint32_t>(b.size())), 1);
    psx_mod_snapshot_read(b.data(), static_cast<uint32_t>(b.size()));
    EXPECT_EQ(s_x.restored, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(s_y.restored, (std::vector<uint8_t>{9, 8}));
    EXPECT_EQ(psx_mod_snapshot_layout_cookie(), fnv_cookie({{"a.x", 1}, {"a.y", 2}}));
}

TEST_F(ModSnapshot, MalformedBlocksFailToParse)
{
    ASSERT_EQ(register_provider("a.x", provider<s_x>(1)), 1);
    ASSERT_EQ(register_provider("a.y", provider<s_y>(2)), 1);
    activate({"a.x", "a.y"});
    const std::vector<uint8_t> good = capture();
    // The first record fills bytes 16 to 33 and the second starts at 34. This block has the same
    // two valid records in the wrong name order.
    std::vector<uint8_t> swapped(good.begin(), good.begin() + 16);
    swapped.insert(swapped.end(), good.begin() + 34, good.end());
    swapped.insert(swapped.end(), good.begin() + 16, good.begin() + 34);
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    // The count is lowered to match, so the block is consistent in itself. It fails because the
    // active provider a.y has no record.
    std::vector<uint8_t> fewer(good.begin(), good.begin() + 34);
    fewer[8] = 1;
    std::vector<uint8_t> retagged = good;
    // Byte 16 is the low byte of the first tag and byte 20 that of the first name length. A length
    // of 200 would run beyond the 51-byte block.
    retagged[16] = 5;
    std::vector<uint8_t> long_name = good;
    long_name[20] = 200;
    for (const auto *bad : {&swapped, &longer, &fewer, &retagged, &long_name})
        EXPECT_EQ(psx_mod_snapshot_validate(bad->data(), static_cast<uint32_t>(bad->size())), 0);
    EXPECT_EQ(psx_mod_snapshot_validate(good.data(), 15), 0);
    EXPECT_EQ(psx_mod_snapshot_validate(nullptr, 40), 0);
    // The block itself is unchanged and was valid for both packages; only the set of active ones
    // has shrunk.
    activate({"a.x"});
    EXPECT_EQ(psx_mod_snapshot_validate(good.data(), static_cast<uint32_t>(good.size())), 0)
        << "a record of an inactive provider";
}

TEST_F(ModSnapshot, ASizeThatChangesOrARefusingGuardFailsTheCapture)
{
    ASSERT_EQ(register_provider("a.x", provider<s_x>(1)), 1);
    ASSERT_EQ(psx_mod_register_snapshot_guard("a.guard", ready_now, 0, nullptr), 1);
    activate({"a.x", "a.guard"});
    s_x.grow_on_second = true;
    void *block = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(psx_mod_snapshot_capture(&block, &size), 0);
    EXPECT_EQ(block, nullptr);
    s_x.grow_on_second = false;
    // The guard saves no data but can veto: while it answers 0, both the ready query and the
    // capture fail.
    s_ready = 0;
    EXPECT_EQ(psx_mod_snapshot_ready(), 0);
    EXPECT_EQ(psx_mod_snapshot_capture(&block, &size), 0);
    s_ready = 1;
    EXPECT_EQ(capture().empty(), false);
}

TEST_F(ModSnapshot, ATaggedGuardKeepsOlderStatesLoadable)
{
    ASSERT_EQ(register_provider("a.x", provider<s_x>(1)), 1);
    ASSERT_EQ(psx_mod_register_snapshot_guard("a.old", nullptr, 44, accept_all), 1);
    // Only a.x is active. The tagged guard therefore takes effect here without a package of its
    // own in the plan.
    activate({"a.x"});
    const uint32_t now = psx_mod_snapshot_layout_cookie();
    EXPECT_EQ(now, fnv_cookie({{"a.x", 1}}));
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(now), 1) << "without the guard";
    // The match also accepts a cookie that includes the guard's name and tag, as if it were a
    // provider. The pairs stay in name order, with a.old before a.x.
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(fnv_cookie({{"a.old", 44}, {"a.x", 1}})), 1) << "with it";
    EXPECT_EQ(psx_mod_snapshot_layout_cookie_matches(fnv_cookie({{"a.x", 2}})), 0) << "a changed tag";
    // A block written when the guard was still a provider: its record is accepted uncounted.
    std::vector<uint8_t> b = capture();
    // The count rises to 2 for the added record, which has tag 44, a 5-byte name and a 1-byte
    // payload. It goes in at byte 16, ahead of a.x, to keep the name order.
    b[8] = 2;
    const std::vector<uint8_t> old = {44, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 'a', '.', 'o', 'l', 'd', 7};
    b.insert(b.begin() + 16, old.begin(), old.end());
    EXPECT_EQ(psx_mod_snapshot_validate(b.data(), static_cast<uint32_t>(b.size())), 1);
    psx_mod_snapshot_read(b.data(), static_cast<uint32_t>(b.size()));
    EXPECT_EQ(s_x.restored, (std::vector<uint8_t>{1, 2, 3}));
}

std::vector<std::string> s_observed;

void observe_a(const void *, uint32_t size)
{
    s_observed.push_back("a " + std::to_string(size));
}
void observe_b(const void *, uint32_t size)
{
    s_observed.push_back("b " + std::to_string(size));
}

TEST_F(ModSnapshot, ObserversOfActiveNamesAreCalledOnceEach)
{
    s_observed.clear();
    // p.one and p.two share one function, and it must run once for both. Names are unique, but the
    // calls are made per function.
    ASSERT_EQ(psx_mod_register_snapshot_loaded_observer("p.one", observe_a), 1);
    ASSERT_EQ(psx_mod_register_snapshot_loaded_observer("p.two", observe_a), 1);
    ASSERT_EQ(psx_mod_register_snapshot_loaded_observer("p.two", observe_b), 0) << "names are unique";
    ASSERT_EQ(psx_mod_register_snapshot_loaded_observer("p.three", observe_b), 1);
    ASSERT_EQ(psx_mod_register_snapshot_loaded_observer("p.off", observe_b), 1);
    activate({"p.one", "p.two", "p.three"});
    const uint8_t state[4] = {};
    // A zero size or a null state reaches no observer, so s_observed must still be empty before
    // the real notification.
    psx_mod_snapshot_notify_loaded(state, 0);
    psx_mod_snapshot_notify_loaded(nullptr, 4);
    EXPECT_TRUE(s_observed.empty());
    psx_mod_snapshot_notify_loaded(state, 4);
    EXPECT_EQ(s_observed, (std::vector<std::string>{"a 4", "b 4"}));
}

} // namespace
