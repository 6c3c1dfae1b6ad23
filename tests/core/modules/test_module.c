/*
 * A BIOS module as the loader sees one, built in variants by
 * tests/core/modules.cmake: the good module, and modules that report another
 * ABI tag or code-generation hash, lack an export, or refuse the callback
 * tables. Its backend runs no BIOS code: a dispatch only counts itself
 * through the host's dispatch-depth word, to show the tables arrived.
 */
#include "core/bios/bios_module.h"

#ifndef MODULE_ABI
#define MODULE_ABI PSX_BIOS_MODULE_ABI
#endif
#ifndef MODULE_HASH
#define MODULE_HASH PSX_BIOS_MODULE_CODEGEN_HASH
#endif

#define EXPORT __attribute__((visibility("default")))

static const PsxBiosModuleCallbacks *s_callbacks;

#ifndef MODULE_WITHOUT_BACKEND
static void dispatch(CPUState *cpu, uint32_t pc)
{
    (void)cpu;
    (void)pc;
    ++*s_callbacks->g_psx_dispatch_depth;
}

static void dispatch_call(CPUState *cpu, uint32_t pc, uint32_t ret)
{
    (void)ret;
    dispatch(cpu, pc);
}

static const PsxBiosImage s_image = {
    .size = 0x80000u,
    .crc32 = PSX_SCPH1001_CRC32,
    .image_id = "SCPH1001-MODULE",
};

static const PsxBiosBackend s_backend = {
    .image = &s_image,
    .dispatch = dispatch,
    .dispatch_call = dispatch_call,
};
#endif

EXPORT uint32_t psx_bios_module_abi(void)
{
    return MODULE_ABI;
}

EXPORT uint32_t psx_bios_module_codegen_hash(void)
{
    return MODULE_HASH;
}

EXPORT int psx_bios_module_init(const void *overlay_callbacks, const PsxBiosModuleCallbacks *callbacks)
{
    (void)overlay_callbacks;
#ifdef MODULE_REFUSES_INIT
    return 0;
#endif
    if (!callbacks || callbacks->size != PSX_BIOS_MODULE_CALLBACKS_SIZE)
        return 0;
    s_callbacks = callbacks;
    return 1;
}

#ifndef MODULE_WITHOUT_BACKEND
EXPORT const PsxBiosBackend *psx_bios_module_backend(void)
{
    return &s_backend;
}
#endif
