// Text translation in place: labels, messages and message separators
// rewritten in guest RAM once their untranslated bytes stand there, and
// glyph images replaced in VRAM after the uploads that bring them back.
#include "text_xlate_internal.h"

#include "gpu/gr_dispatch.h"

namespace text_xlate {

namespace {

// Whether the n bytes from a (n at least 1) lie in the RAM window of one
// segment. Both ends in the window is not enough: a field of gigabytes
// from a user-segment address ends in the cached segment's window.
bool span_in_window(uint32_t a, uint32_t n)
{
    return in_ram_window(a) && (a & 0x1FFFFFFFu) + static_cast<uint64_t>(n) <= 0x800000u;
}

// Whether a label can be written now; false keeps it pending.
bool label_written(uint8_t *ram, GlyphLabel &label)
{
    if (!span_in_window(label.addr, label.width) || label.expect.size() > label.width ||
        !guest_equals(ram, label.addr, label.expect))
        return false;
    const std::vector<uint8_t> out = encode_label(label.text, label.width);
    if (out.empty() || out.size() > label.width)
        return false;
    guest_host_write(label.addr, out);
    bless(ram, label.addr, static_cast<uint32_t>(out.size()));
    label.done = true;
    return true;
}

// The message's codes cut to whole characters within its room and padded
// with full-width spaces unless it has no terminator; empty when nothing
// is to be written.
std::vector<uint8_t> fitted_message(const MsgInplace &m)
{
    std::vector<uint8_t> out = encode_message(m.text);
    const size_t room = m.expect.size();
    while (out.size() > room)
        out.resize(out.size() - 2);
    if (out.empty() || m.term == kTermNone)
        return out;
    while (out.size() + 2 <= room) {
        out.push_back(0x40);
        out.push_back(0x81);
    }
    return out;
}

// Writes the terminator after a message of length n.
void terminate_message(const MsgInplace &m, uint32_t n)
{
    const uint32_t end = m.addr + n;
    if (m.term == kTermAsFound && in_ram_window(end)) {
        guest_host_put(end, 0x00);
    } else if (m.term == kTermFfff && in_ram_window(end + 1)) {
        guest_host_put(end, 0xFF);
        guest_host_put(end + 1, 0xFF);
    }
}

// Whether a message is settled (written or given up); false keeps it pending.
bool message_settled(uint8_t *ram, MsgInplace &m)
{
    const uint32_t room = static_cast<uint32_t>(m.expect.size());
    if (!span_in_window(m.addr, room) || !guest_equals(ram, m.addr, m.expect))
        return false;
    const std::vector<uint8_t> out = fitted_message(m);
    m.done = true;
    if (out.empty())
        return true;
    guest_host_write(m.addr, out);
    terminate_message(m, static_cast<uint32_t>(out.size()));
    bless(ram, m.addr, static_cast<uint32_t>(out.size()) + 2);
    return true;
}

bool separator_written(uint8_t *ram, NulSep &sep)
{
    if (!in_ram_window(sep.addr) || ((sep.addr + 1) & 0x800000u) || guest_byte(ram, sep.addr) != 0x40 ||
        guest_byte(ram, sep.addr + 1) != 0x81)
        return false;
    guest_host_put(sep.addr, 0xFF);
    guest_host_put(sep.addr + 1, 0xFF);
    bless(ram, sep.addr, 2);
    sep.done = true;
    return true;
}

bool patch_inside(const VramPatch &p, int x, int y, int width, int height)
{
    return p.x >= x && p.y >= y && p.x + p.w <= x + width && p.y + p.h <= y + height;
}

bool vram_holds(const VramPatch &p)
{
    size_t i = 0;
    for (int row = 0; row < p.h; ++row)
        for (int col = 0; col < p.w; ++col)
            if (gr_vram_read(p.x + col, p.y + row) != p.expect[i++])
                return false;
    return true;
}

void vram_put(const VramPatch &p)
{
    size_t i = 0;
    for (int row = 0; row < p.h; ++row)
        for (int col = 0; col < p.w; ++col)
            gr_vram_write(p.x + col, p.y + row, p.data[i++]);
}

} // namespace

void glyph_labels_patch_locked(uint8_t *ram)
{
    int32_t pending = 0;
    for (GlyphLabel &label : g_state.glyph_labels)
        if (!label.done && !label.text.empty() && label.width != 0)
            pending += !label_written(ram, label);
    g_state.glyph_pending = pending;
}

void msg_inplace_patch_locked(uint8_t *ram)
{
    int32_t pending = 0;
    for (MsgInplace &m : g_state.msg_inplace)
        if (!m.done && !m.text.empty() && !m.expect.empty())
            pending += !message_settled(ram, m);
    g_state.msg_inplace_pending = pending;
}

void msg_seps_patch_locked(uint8_t *ram)
{
    int32_t pending = 0;
    for (NulSep &sep : g_state.msg_seps)
        if (!sep.done)
            pending += !separator_written(ram, sep);
    g_state.msg_sep_pending = pending;
}

int vram_patches_apply_locked(int x, int y, int width, int height, bool all)
{
    int applied = 0;
    for (VramPatch &p : g_state.vram_patches) {
        if ((!all && !patch_inside(p, x, y, width, height)) || !vram_holds(p))
            continue;
        vram_put(p);
        ++p.applied;
        ++applied;
    }
    return applied;
}

} // namespace text_xlate

extern "C" void text_xlate_vram_upload(int x, int y, int w, int h)
{
    using text_xlate::g_state;
    if (g_state.vram_patch_n.load(std::memory_order_relaxed) <= 0 ||
        !g_state.apply_armed.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> lock(g_state.mtx);
    text_xlate::vram_patches_apply_locked(x, y, w, h, false);
}
