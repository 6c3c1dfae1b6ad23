// The inert Vulkan renderer: fixed answers, and a request for a renderer
// that has no table falls back to the software rasterizer.
#include "gpu/gr_dispatch.h"
#include "render/vk_backend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(VkRenderer, EveryEntryPointAnswersThatNothingHappened)
{
    const uint32_t pixel = 0xFF00FF00u;
    EXPECT_EQ(vk_backend_get(), nullptr);
    EXPECT_EQ(vk_renderer_init_context(nullptr), 0);
    EXPECT_EQ(vk_renderer_present_vram(0, 0, 320, 240, 1, 0), 0);
    EXPECT_EQ(vk_renderer_present_wide(0, 0, 240, 0), 0);
    vk_renderer_present_cpu(&pixel, 1, 1, 0, 1);
    vk_renderer_present_blank();
    vk_renderer_sync_cpu();
    vk_renderer_restage_vram_after_savestate();
    vk_renderer_set_present_mode(1);
    vk_renderer_set_display_aspect(16, 9);
    vk_renderer_shutdown();
    EXPECT_EQ(vk_renderer_init_context(nullptr), 0) << "still nothing after the calls above";
}

TEST(VkRenderer, PerformanceJsonIsAnEmptyListWhenItFits)
{
    struct Case {
        int size, result;
        const char *text;
    } cases[] = {{3, 2, "[]"}, {49152, 2, "[]"}, {2, 0, "xxxx"}, {0, 0, "xxxx"}, {-1, 0, "xxxx"}};
    for (const Case &c : cases) {
        char buf[8] = "xxxx";
        EXPECT_EQ(vk_perf_json(buf, c.size, 60), c.result) << c.size;
        EXPECT_STREQ(buf, c.text) << c.size;
    }
    EXPECT_EQ(vk_perf_json(nullptr, 16, 0), 0);
}

TEST(VkRenderer, RequestsWithoutATableFallBackToSoftwareWithTheirLine)
{
    struct Case {
        int backend;
        GrBackendProvider provider;
        const char *line;
    } cases[] = {
        {GR_VULKAN, vk_backend_get,
         "velmorant: renderer = vulkan requested but unavailable \xE2\x80\x94 falling back to software\n"},
    };
    for (const Case &c : cases) {
        gr_register_provider(c.backend, c.provider);
        testing::internal::CaptureStdout();
        gr_set_backend(c.backend);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(gr_backend(), GR_SOFTWARE);
        EXPECT_EQ(gr_active_table(), &SW_BACKEND);
        gr_register_provider(c.backend, nullptr);
    }
}

} // namespace
