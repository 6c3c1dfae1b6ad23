// The Vulkan renderer is an inert entry point: it never offers a table.
#include "vk_backend.h"

extern "C" const GrBackend *vk_backend_get(void)
{
    return nullptr;
}
