// The texture-replacement session's switches and diagnostics while no
// session can exist: the texts a caller gets and the empty record.
#include "content/fmv_hd.h"
#include "content/hd_textures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HdTextureSession, WithoutASessionEveryRequestSaysWhy)
{
    GpuHdTextureDiag d{};
    d.draw_queries = 5;
    gpu_hd_textures_get_diag(&d);
    EXPECT_STREQ(d.root, "");
    EXPECT_STREQ(d.diagnostic, "");
    EXPECT_EQ(d.draw_queries, 0u);
    gpu_hd_textures_get_diag(nullptr);

    struct Case {
        const char *root;
        int replacements, dump;
        int result;
        const char *message;
    } cases[] = {
        {"", 0, 0, 1, ""},
        {nullptr, 0, 0, 1, ""},
        {"", 1, 0, 0, "Select an external texture-pack directory."},
        {"", 0, 1, 0, "Select an external texture-pack directory."},
        {"/packs/game-texture-replacements", 1, 0, 0, "texture packs are not read in this build"},
    };
    for (const Case &c : cases) {
        char message[64] = "old";
        EXPECT_EQ(gpu_hd_textures_configure(c.root, c.replacements, c.dump, message, sizeof message), c.result);
        EXPECT_STREQ(message, c.message);
    }
    char message[16];
    EXPECT_EQ(gpu_hd_textures_reload(message, sizeof message), 0);
    EXPECT_STREQ(message, "No texture-pack") << "cut to the buffer";
    EXPECT_EQ(gpu_hd_textures_reload(nullptr, 0), 0);
    gpu_hd_textures_set_dump_enabled(1);
    EXPECT_EQ(gpu_hd_textures_dump_enabled(), 0);
    char rows[4] = "x";
    EXPECT_EQ(gpu_hd_textures_debug_uploads_at(1, 2, rows, sizeof rows), 0);
    EXPECT_STREQ(rows, "");
}

TEST(HdMovies, NothingIsOpenOrMatched)
{
    char text[512];
    const int n = gpu_fmv_hd_debug_json(text, sizeof text);
    EXPECT_EQ(n, static_cast<int>(std::string(text).size()));
    EXPECT_EQ(std::string(text).rfind("\"init\":0,\"enabled\":0,\"movies\":0,", 0), 0u);
    EXPECT_GT(gpu_fmv_hd_debug_json(nullptr, 0), 0) << "a null buffer measures";
}

} // namespace
