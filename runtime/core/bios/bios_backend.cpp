// BIOS backends: the registry of translated BIOS units, activation of one
// of them, and the table of known retail BIOS images.
#include "psx_bios.h"

#include "bios_hle.h"

#include <cstring>

extern "C" {
// Keeps a bounded list of BIOS backends and the globals that describe the one in use. The list is
// seeded from the built-in table before the first lookup or registration, and searches return the
// earliest match. Activation fills the globals from the chosen backend, and the dispatch functions
// forward to it, doing nothing while none is active. Nothing here takes a lock.
const PsxKnownBiosImage psx_known_bios_images[PSX_KNOWN_BIOS_IMAGE_COUNT] = {
    {"SCPH1001", "SCPH-1001", 0x37157331u, 0x80000u},
    {"SCPH5500", "SCPH-5500", 0xFF3EEB8Cu, 0x80000u},
    {"SCPH5501", "SCPH-5501", 0x8D8CB7E4u, 0x80000u},
    {"SCPH5552", "SCPH-5552", 0xD786F0B9u, 0x80000u},
};

const PsxBiosBackend *psx_bios_registry[PSX_BIOS_REGISTRY_MAX] = {};
uint32_t psx_bios_registry_count = 0;

const PsxBiosBackend *psx_bios_active = nullptr;
PsxBiosImage psx_bios_image = {};
const PsxKernelBody *psx_bios_kernel_bodies = nullptr;
uint32_t psx_bios_kernel_body_count = 0;
const PsxKernelPatchRange *psx_bios_kernel_patch_ranges = nullptr;
uint32_t psx_bios_kernel_patch_range_count = 0;
}

namespace {

// Constant-initialised, so it is already false if a static constructor in another unit registers a
// backend before the seeder below has run.
bool s_registry_seeded = false;

void seed_registry()
{
    if (s_registry_seeded)
        return;
    s_registry_seeded = true;
    // Null entries are skipped without leaving a gap, and entries beyond the registry's capacity
    // are dropped.
    for (uint32_t i = 0; i < psx_bios_builtin_registry_count; ++i)
        if (psx_bios_builtin_registry[i] && psx_bios_registry_count < PSX_BIOS_REGISTRY_MAX)
            psx_bios_registry[psx_bios_registry_count++] = psx_bios_builtin_registry[i];
}

// Seeds the registry before main, so the built-in backend is always first.
struct RegistrySeeder {
    RegistrySeeder() { seed_registry(); }
} psx_bios_registry_ctor;

template <typename Pred> const PsxBiosBackend *find_first(Pred pred)
{
    // Each entry's image is dereferenced below, which is why registration refuses a backend
    // without one.
    seed_registry();
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i)
        if (pred(*psx_bios_registry[i]->image))
            return psx_bios_registry[i];
    return nullptr;
}

} // namespace

extern "C" {

uint32_t psx_bios_registry_seeded_count(void)
{
    seed_registry();
    return psx_bios_registry_count;
}

int psx_bios_register(const PsxBiosBackend *backend)
{
    seed_registry();
    if (!backend || !backend->image)
        return 0;
    // Compared by address and before the capacity check, so registering the same backend again
    // succeeds even when the list is full.
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i)
        if (psx_bios_registry[i] == backend)
            return 1;
    if (psx_bios_registry_count >= PSX_BIOS_REGISTRY_MAX)
        return 0;
    psx_bios_registry[psx_bios_registry_count++] = backend;
    return 1;
}

const PsxBiosBackend *psx_bios_find(const char *image_id)
{
    if (!image_id)
        return nullptr;
    return find_first([&](const PsxBiosImage &image) { return image.image_id && !std::strcmp(image.image_id, image_id); });
}

const PsxBiosBackend *psx_bios_bundled(void)
{
    return find_first([](const PsxBiosImage &image) { return image.bundled != 0; });
}

int psx_bios_has_selectable(void)
{
    return find_first([](const PsxBiosImage &image) { return image.bundled == 0; }) != nullptr;
}

int psx_bios_activate(const PsxBiosBackend *backend)
{
    if (!backend || !backend->image)
        return 0;
    psx_bios_active = backend;
    // The image record is copied, but the body and patch tables below stay borrowed, so they must
    // outlive the activation.
    psx_bios_image = *backend->image;
    psx_bios_kernel_bodies = backend->kernel_bodies;
    psx_bios_kernel_body_count = static_cast<uint32_t>(backend->kernel_body_count);
    psx_bios_kernel_patch_ranges = backend->patch_ranges;
    psx_bios_kernel_patch_range_count = static_cast<uint32_t>(backend->patch_range_count);
    psx_bios_hle_configure(0, 0);
    return 1;
}

void psx_bios_deactivate(void)
{
    psx_bios_active = nullptr;
    psx_bios_image = PsxBiosImage{};
    psx_bios_kernel_bodies = nullptr;
    psx_bios_kernel_body_count = 0;
    psx_bios_kernel_patch_ranges = nullptr;
    psx_bios_kernel_patch_range_count = 0;
}

void psx_bios_registry_reset(void)
{
    for (const PsxBiosBackend *&entry : psx_bios_registry)
        entry = nullptr;
    psx_bios_registry_count = 0;
    // Must be cleared before seeding, or seed_registry would return at once and leave the list
    // empty. The active backend is not touched.
    s_registry_seeded = false;
    seed_registry();
}

void psx_dispatch(CPUState *cpu, uint32_t pc)
{
    if (psx_bios_active && psx_bios_active->dispatch)
        psx_bios_active->dispatch(cpu, pc);
}

void psx_dispatch_call(CPUState *cpu, uint32_t pc, uint32_t ret)
{
    if (psx_bios_active && psx_bios_active->dispatch_call)
        psx_bios_active->dispatch_call(cpu, pc, ret);
}
}
