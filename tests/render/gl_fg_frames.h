// Frame records made by hand for the depth-and-class images and the
// reprojection tests: commands, their primitives and the fit's vertex
// records, and a fit of two still views.
#pragma once
#include "render/gl_fg_internal.h"
#include "render/gl_rth.h"

#include <cstring>
#include <vector>

namespace fg_frames {

constexpr int kW = 64, kH = 48; // display, native pixels

// A frame record made by hand: commands, their primitives and the vertex
// records of the fit.
struct Frame {
    GlFgRecord e{};
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> offsets;
    std::vector<int32_t> cmd_prim;
    std::vector<fg_prim> prims;
    std::vector<fg_vert> verts;

    void command(uint16_t kind, const std::vector<int32_t> &args, int32_t prim)
    {
        offsets.push_back(static_cast<uint32_t>(bytes.size()));
        const uint32_t n = static_cast<uint32_t>(args.size() * 4);
        uint8_t head[8];
        const uint16_t flags = 0;
        std::memcpy(head, &kind, 2);
        std::memcpy(head + 2, &flags, 2);
        std::memcpy(head + 4, &n, 4);
        bytes.insert(bytes.end(), head, head + 8);
        const auto *a = reinterpret_cast<const uint8_t *>(args.data());
        bytes.insert(bytes.end(), a, a + n);
        cmd_prim.push_back(prim);
    }
    void rect(int x, int y, int w, int h) { command(RTH_FLAT_RECT, {x, y, w, h, 0x7FFF}, -1); }
    // A triangle at screen xy (three points), view-space depth z, source
    // identity ids (0 none), vertex kinds and views; a textured command, or
    // a flat one of the given colour.
    fg_prim &tri(const float xy[6], float z, const uint32_t ids[3], const uint8_t kinds[3], const int8_t views[3],
                 bool flat = false, int32_t colour = 0)
    {
        fg_prim p{};
        p.cmd = static_cast<int32_t>(offsets.size());
        p.view_key = 1;
        p.area[2] = kW, p.area[3] = kH;
        for (int k = 0; k < 3; ++k) {
            p.src[k] = ids[k];
            p.sx[k] = xy[2 * k];
            p.sy[k] = xy[2 * k + 1];
            p.pos[k][0] = (p.sx[k] - kW / 2) * z / 100.0f;
            p.pos[k][1] = (p.sy[k] - kH / 2) * z / 100.0f;
            p.pos[k][2] = z;
            p.h[k] = 100.0f;
            fg_vert v{};
            v.kind = kinds[k];
            v.view = views[k];
            std::memcpy(v.target, p.pos[k], sizeof v.target);
            verts.push_back(v);
        }
        if (flat) {
            std::vector<int32_t> args;
            for (int k = 0; k < 6; ++k)
                args.push_back(static_cast<int32_t>(xy[k]));
            args.push_back(colour);
            command(RTH_FLAT_TRI, args, static_cast<int32_t>(prims.size()));
        } else {
            command(RTH_TEX_TRI, {0, 0, 0, 0, 0, 0, 0, 0, 0}, static_cast<int32_t>(prims.size()));
        }
        prims.push_back(p);
        return prims.back();
    }
    GlFgRecord *record()
    {
        e.bytes = bytes.data();
        e.used = e.cap = bytes.size();
        e.offsets = offsets.data();
        e.count = e.off_cap = static_cast<uint32_t>(offsets.size());
        e.cmd_prim = cmd_prim.data();
        e.cmd_prim_cap = static_cast<uint32_t>(cmd_prim.size());
        e.prims.items = prims.data();
        e.prims.count = e.prims.capacity = static_cast<uint32_t>(prims.size());
        e.valid = 1;
        e.w = kW, e.h = kH;
        return &e;
    }
    GlRpInputs inputs(const fg_fit *fit) const
    {
        return GlRpInputs{fit, verts.data(), static_cast<uint32_t>(prims.size())};
    }
};

const uint8_t kCam[3] = {FG_VERT_CAMERA, FG_VERT_CAMERA, FG_VERT_CAMERA};
const uint8_t kObj[3] = {FG_VERT_OBJECT, FG_VERT_OBJECT, FG_VERT_OBJECT};
const int8_t kView0[3] = {0, 0, 0};
const int8_t kView1[3] = {1, 1, 1};
const uint32_t kNoIds[3] = {0, 0, 0};

// Two still views: view 0 the whole display, view 1 a small mirror.
inline fg_fit two_views()
{
    fg_fit f{};
    f.ok = 1;
    f.views = 2;
    for (int k = 0; k < 2; ++k) {
        f.view[k].ok = 1;
        f.view[k].w = 1.0;
        f.view[k].key = k + 1;
    }
    const float big[4] = {0, 0, kW, kH}, small[4] = {0, 0, 8, 8};
    std::memcpy(f.view[0].rect, big, sizeof big);
    std::memcpy(f.view[1].rect, small, sizeof small);
    return f;
}

} // namespace fg_frames
