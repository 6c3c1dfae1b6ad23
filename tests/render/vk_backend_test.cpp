// The inert Vulkan renderer: its performance report, and a request for a
// renderer that has no table falls back to the software rasterizer.
#include "gpu/gr_dispatch.h"
#include "render/vk_backend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(VkRenderer, PerformanceJsonIsAnEmptyListWhenItFits)
{
    // The result counts the two characters without the terminator, so 3 bytes are needed. With
    // less the result is 0 and the buffer keeps its "xxxx".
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
        // The line is printed while the backend is being set, so the capture has to begin before
        // that call.
        testing::internal::CaptureStdout();
        gr_set_backend(c.backend);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(gr_backend(), GR_SOFTWARE);
        EXPECT_EQ(gr_active_table(), &SW_BACKEND);
        // Providers are registered for the whole process; taking this one out keeps it from later
        // tests.
        gr_register_provider(c.backend, nullptr);
    }
}

} // namespace
