// A save state's plugin snapshot block ('MSNP'), as the save-state loader
// hands it back, against a registry of two active providers ("a.x" tag 1,
// "a.y" tag 2), an inactive one ("b.z") and a tagged guard ("a.old"). A
// block that validates restores exactly its provider records, in name
// order, each payload the bytes it carries; one that does not restores
// nothing, and no validator or restore ever sees bytes outside the input.
#include "fuzz_support.h"

#include "mods/mod_commit.h"
#include "mods/mod_runtime.h"
#include "mods/mod_snapshot.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using fuzz::Bytes;

struct Seen {
    const uint8_t *begin = nullptr, *end = nullptr;
    std::vector<std::string> restored;
};
Seen s_seen;

bool inside(const void *src, uint32_t size)
{
    const auto *p = static_cast<const uint8_t *>(src);
    return p >= s_seen.begin && p + size <= s_seen.end;
}

uint32_t no_size()
{
    return 0;
}
int no_save(void *, uint32_t)
{
    return 1;
}
int check(const void *src, uint32_t size)
{
    FUZZ_CHECK(inside(src, size));
    return 1;
}
template <char C> void restore(const void *src, uint32_t size)
{
    FUZZ_CHECK(inside(src, size));
    s_seen.restored.push_back(std::string(1, C) + ":" + std::to_string(size));
}

void set_up()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const PsxModSnapshotProvider x{1, no_size, no_save, check, restore<'x'>, nullptr};
    const PsxModSnapshotProvider y{2, no_size, no_save, check, restore<'y'>, nullptr};
    const PsxModSnapshotProvider z{3, no_size, no_save, check, restore<'z'>, nullptr};
    FUZZ_CHECK(psx_mod_register_snapshot_provider("a.x", &x) == 1);
    FUZZ_CHECK(psx_mod_register_snapshot_provider("a.y", &y) == 1);
    FUZZ_CHECK(psx_mod_register_snapshot_provider("b.z", &z) == 1);
    FUZZ_CHECK(psx_mod_register_snapshot_guard("a.old", nullptr, 9, check) == 1);
    static std::vector<VelmorantV4::ModPackage> packages(3);
    VelmorantV4::ModResolution plan;
    plan.ok = true;
    plan.fingerprint = std::string(64, 'f');
    const char *ids[] = {"a.x", "a.y", "a.old"};
    for (int i = 0; i < 3; ++i) {
        packages[i].id = ids[i];
        plan.packages.push_back(&packages[i]);
    }
    VelmorantV4::state().initialized = true;
    std::string error;
    FUZZ_CHECK(VelmorantV4::install_plan(plan, false, false, &error));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Quiet quiet;
    set_up();
    const Bytes copy(data, data + size); // the validators see only these bytes
    s_seen = {copy.data(), copy.data() + copy.size(), {}};
    const uint32_t length = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
    const int valid = psx_mod_snapshot_validate(copy.empty() ? nullptr : copy.data(), length);
    FUZZ_CHECK(valid == 0 || valid == 1);
    psx_mod_snapshot_read(copy.empty() ? nullptr : copy.data(), length);
    if (!valid) {
        FUZZ_CHECK(s_seen.restored.empty());
        return 0;
    }
    FUZZ_CHECK(size >= 16 && size <= 16u * 1024 * 1024);
    FUZZ_CHECK(s_seen.restored.size() == 2);
    FUZZ_CHECK(s_seen.restored[0].rfind("x:", 0) == 0 && s_seen.restored[1].rfind("y:", 0) == 0);
    return 0;
}
