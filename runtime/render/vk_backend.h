// The Vulkan renderer's backend table.
#pragma once
#include "gpu/gr_backend.h"

extern "C" {
// This build has no Vulkan renderer: always null.
const GrBackend *vk_backend_get(void);
}
