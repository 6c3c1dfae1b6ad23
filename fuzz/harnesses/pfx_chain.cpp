// A post-effect preset as the player writes it: it parses into a chain
// within its bounds, or is refused with a message naming its line and
// leaves the chain empty.
#include "fuzz_support.h"

#include "render/pfx_chain.h"

#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    pfx_chain c{};
    char err[256] = "";
    if (pfx_chain_parse(text.c_str(), "fuzz", nullptr, "", &c, err, sizeof err)) {
        FUZZ_CHECK(c.npasses >= 1 && c.npasses <= PFX_MAX_PASSES);
        for (int i = 0; i < c.npasses; ++i) {
            const pfx_pass &p = c.passes[i];
            FUZZ_CHECK(p.shader != nullptr && p.scale > 0.0f && p.scale <= 4.0f);
            FUZZ_CHECK(p.ninputs <= PFX_MAX_INPUTS && p.nuniforms <= PFX_MAX_UNIFORMS);
            FUZZ_CHECK(!p.blend || i == c.npasses - 1);
            for (int k = 0; k < p.ninputs; ++k)
                FUZZ_CHECK(p.inputs[k].source >= PFX_IN_HISTORY && p.inputs[k].source < i);
            for (int k = 0; k < p.nuniforms; ++k)
                FUZZ_CHECK(p.uniforms[k].count >= 1 && p.uniforms[k].count <= 4);
        }
        FUZZ_CHECK(c.passes[c.npasses - 1].scale == 1.0f && c.passes[c.npasses - 1].generated == 0);
    } else {
        FUZZ_CHECK(c.npasses == 0);
        FUZZ_CHECK(std::strncmp(err, "line ", 5) == 0 || std::strncmp(err, "pass '", 6) == 0);
    }
    pfx_chain_free(&c);
    return 0;
}
