// The pad-extension resolver with the plugin controller source and pad
// transform (see pad_ext.h).
#include "pad_ext.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace {

constexpr uint8_t kDigital = 0;
constexpr uint8_t kNegcon = 3;
constexpr uint32_t kStateSize = sizeof(PSXModControllerState);
constexpr uint32_t kTransformSize = sizeof(PSXModPadTransform);
constexpr uint32_t kFrameSize = sizeof(PSXModPadFrame);
constexpr uint32_t kOutputSize = sizeof(PSXModPadOutput);
// Distance between two warnings about the same kind of bad record, counted in invalid records and
// not in frames.
constexpr uint32_t kWarnEvery = 600;
constexpr uint32_t kNeutralAxis = 128;
constexpr uint32_t kSourcedFlag = 1u << 3;

static_assert(kStateSize == 28 && kFrameSize == 44 && kOutputSize == 40, "plugin records keep their sizes");
static_assert(sizeof(void *) != 8 || kTransformSize == 24, "the transform record is 24 bytes on 64-bit hosts");

// The installed source and its per-frame cache. A pending release outlives the source itself: it
// is armed on removal and spent by the next fresh sample.
struct SourceSlot {
    PSXModControllerSource source;
    bool connected;
    bool release_pending;
    // True from the first sample after a cache drop until the next one; it makes repeated samples
    // in a frame agree.
    bool cache_valid;
    PSXModControllerState cached;
    int cached_released;
    uint32_t invalid;
};

// The registered transform. The record is meaningful only while active is set; release_pending is
// its one neutral frame still owed after removal.
struct TransformSlot {
    PSXModPadTransform record;
    bool active;
    bool release_pending;
    uint32_t invalid;
};

struct PadExt {
    SourceSlot source;
    TransformSlot transform;
};

PadExt s_pad;

// Copies a record word by word. The records are filled a field at a time
// (by a plugin, or from the pad's bytes) just before they are copied, and a
// wide load over words that were just stored one by one waits for those
// stores to drain; a word load takes each from the store it follows. The
// copy is unrolled: it runs on every sampled frame.
inline void copy_word(uint32_t *to, const uint32_t *from)
{
    uint32_t word = *from;
    // The empty asm claims to change the register, so the compiler has to treat each word as
    // unknown and cannot combine neighbouring loads and stores.
    asm("" : "+r"(word)); // one word at a time, not merged into wide moves
    *to = word;
}

template <class Record, size_t... Word>
void copy_words(Record &dst, const Record &src, std::index_sequence<Word...>)
{
    const auto *from = reinterpret_cast<const uint32_t *>(&src);
    auto *to = reinterpret_cast<uint32_t *>(&dst);
    (copy_word(to + Word, from + Word), ...);
}

template <class Record> void copy_record(Record &dst, const Record &src)
{
    static_assert(sizeof(Record) % 4 == 0, "records are whole words");
    copy_words(dst, src, std::make_index_sequence<sizeof(Record) / 4>{});
}

constexpr PSXModControllerState neutral_state()
{
    return {kStateSize, 0xFFFF, kNeutralAxis, kNeutralAxis, kNeutralAxis, kNeutralAxis, 1};
}

PSXModPadOutput neutral_output(uint32_t type)
{
    return {kOutputSize, 0xFFFF, type, {kNeutralAxis, kNeutralAxis, kNeutralAxis, kNeutralAxis}, {0, 0, 0}};
}

bool state_valid(const PSXModControllerState &s)
{
    // The ranges folded into one test: a value above its limit sets a bit
    // above the limit of the narrowest field in the union.
    const uint32_t axes = s.lx | s.ly | s.rx | s.ry;
    return s.struct_size == kStateSize && s.buttons <= 0xFFFF && axes <= 255 && s.analog <= 1;
}

bool type_allowed(uint32_t type, uint32_t mask)
{
    // The bound is tested first because a plugin's type can be any 32-bit number, and shifting by
    // 32 or more is undefined. With mask 10 (binary 1010), types 1 and 3 pass.
    return type <= 3 && (mask & (1u << type)) != 0;
}

bool output_valid(const PSXModPadOutput &o, uint32_t allowed)
{
    const uint32_t bytes = o.axes[0] | o.axes[1] | o.axes[2] | o.axes[3] | o.extras[0] | o.extras[1] | o.extras[2];
    return o.struct_size == kOutputSize && o.buttons <= 0xFFFF && type_allowed(o.type, allowed) && bytes <= 255;
}

// True for the 1st, 601st, 1201st ... invalid record.
bool count_invalid(uint32_t &count)
{
    return count++ % kWarnEvery == 0;
}

// Step 3 of sampling: the state to deliver this frame.
void sample_fresh(PSXModControllerState *state, int *released)
{
    SourceSlot &s = s_pad.source;
    // Prefilled a word at a time: the source stores single fields over it
    // and the checks load it word by word, each from the store it follows.
    static constexpr PSXModControllerState kNeutral = neutral_state();
    copy_record(*state, kNeutral);
    // The release goes out before any source is asked, so a source installed right after a removal
    // is first called one frame later. The state stays at the neutral prefill.
    if (s.release_pending) {
        s.release_pending = false;
        *released = 1;
        return;
    }
    PSXModControllerState &produced = *state;
    // The source may have written some fields before declining, so the whole record is made
    // neutral again. The sample still counts as delivered, which keeps the port on the source.
    if (!s.source(&produced)) {
        produced = neutral_state();
        return;
    }
    if (!state_valid(produced)) {
        // Kept for the message, as count_invalid advances the counter whether or not it asks for a
        // warning.
        const uint32_t before = s.invalid;
        if (count_invalid(s.invalid))
            std::fprintf(stderr,
                         "velmorant: mod controller source (player %u) returned an invalid state (struct_size %u, "
                         "expected %u; buttons 0x%x lx %u ly %u rx %u ry %u analog %u); delivering neutral (%u so "
                         "far)\n",
                         0u, produced.struct_size, kStateSize, produced.buttons, produced.lx, produced.ly,
                         produced.rx, produced.ry, produced.analog, before + 1);
        produced = neutral_state();
        return;
    }
    // A digital state cannot leak stick positions: whatever the source left in the axes is
    // centred.
    if (!produced.analog)
        produced.lx = produced.ly = produced.rx = produced.ry = kNeutralAxis;
}

// Clamps instead of letting the cast wrap: 300 becomes 255, where a bare cast would give 44.
uint8_t saturate(uint32_t value)
{
    return static_cast<uint8_t>(value > 255 ? 255 : value);
}

// Step 5 of resolution: the transform's result into the pad.
void apply_transform_result(const PSXModPadOutput &result, int guarded, PsxNetPad *out)
{
    // Guarded input keeps only the pad type; the result is read in place
    // otherwise, without building a neutral record it would not use.
    if (guarded) {
        // Recurses exactly once, since the inner call passes guarded as 0.
        apply_transform_result(neutral_output(result.type), 0, out);
        return;
    }
    const PSXModPadOutput &r = result;
    out->buttons = static_cast<uint16_t>(r.buttons);
    out->type = static_cast<uint8_t>(r.type);
    if (r.type == kDigital) {
        for (uint8_t &axis : out->axes)
            axis = kNeutralAxis;
    } else if (r.type == kNegcon) {
        // Reorders the answer into the pad's NeGcon layout: axes[0] = 100 with extras {10, 20, 30}
        // gives pad axes 100, 30, 10, 20. The other three axes of the answer are ignored.
        const uint32_t negcon[4] = {r.axes[0], r.extras[2], r.extras[0], r.extras[1]};
        for (int i = 0; i < 4; ++i)
            out->axes[i] = saturate(negcon[i]);
    } else {
        for (int i = 0; i < 4; ++i)
            out->axes[i] = saturate(r.axes[i]);
    }
}

// Step 4 of resolution: the frame the transform sees.
PSXModPadFrame transform_frame(const PsxPadExtHost *host, int port, const PsxNetPad *out, bool sourced,
                               int guarded)
{
    void *user = host->user_data;
    PSXModPadFrame frame{kFrameSize, static_cast<uint32_t>(port), out->buttons, {}, out->type, 0, {0, 0}};
    for (int i = 0; i < 4; ++i)
        frame.axes[i] = out->axes[i];
    uint16_t buttons = 0;
    uint8_t axes[4] = {};
    // Only a digital pad from unguarded local input is replaced by the host's own reading, which
    // lets the transform see axes that the digital pad does not carry. The call fills locals, so a
    // refusal leaves the frame as resolved.
    if (!sourced && !guarded && out->type == kDigital && host->host_pad && host->host_pad(user, port, &buttons, axes)) {
        frame.buttons = buttons;
        for (int i = 0; i < 4; ++i)
            frame.axes[i] = axes[i];
    }
    if (host->host_extras)
        host->host_extras(user, port, &frame.extra_flags, &frame.extra_values[0], &frame.extra_values[1]);
    // Set after host_extras, which receives a pointer to the flags and could otherwise overwrite
    // the bit.
    if (sourced)
        frame.extra_flags |= kSourcedFlag;
    // Clears the extra values last, after the host has filled them, so guarded input does not
    // reach the transform that way. The flags are kept.
    if (guarded)
        frame.extra_values[0] = frame.extra_values[1] = 0;
    return frame;
}

void run_host_transform(const PsxPadExtHost *host, int port, bool sourced, int guarded, PsxNetPad *out)
{
    const PSXModPadFrame frame = transform_frame(host, port, out, sourced, guarded);
    // The pad as resolved so far, passed as the previous output with zero extras because PsxNetPad
    // has no field for them.
    const PSXModPadOutput previous{kOutputSize, out->buttons, out->type,
                                   {out->axes[0], out->axes[1], out->axes[2], out->axes[3]}, {0, 0, 0}};
    PSXModPadOutput result{};
    // A zero answer leaves the pad exactly as the input steps made it.
    if (host->pad_transform(host->user_data, port, &frame, &previous, &result))
        apply_transform_result(result, guarded, out);
}

// Steps 1 to 3 of resolution: 1 with the pad in out; sourced tells where it came from.
int resolve_input(const PsxPadExtHost *host, int port, int guarded, PsxNetPad *out, bool &sourced, bool &released)
{
    void *user = host->user_data;
    PSXModControllerState state{};
    int release = 0;
    if (host->source_sample && host->source_sample(user, port, &state, &release)) {
        // The release frame is left entirely to the host's callback. It counts as produced, but
        // the released flag makes pad_ext_resolve skip both the transform and the mouse fold.
        if (release) {
            if (host->source_release)
                host->source_release(user, port, out);
            released = true;
            return 1;
        }
        PsxNetPad local;
        const bool have_local = host->capture_local && host->capture_local(user, port, &local, guarded);
        // Buttons are active low, so AND merges presses from both sides: 0xFFFE from the source
        // and 0xFFFD from the local pad give 0xFFFC, both pressed. Only the buttons of the local
        // pad are used; axes and type are left to source_resolve.
        out->buttons = static_cast<uint16_t>(have_local ? (state.buttons & local.buttons) : state.buttons);
        if (host->source_resolve)
            host->source_resolve(user, port, &state, guarded, out);
        sourced = true;
        return 1;
    }
    // Reached only when the source has nothing to deliver; a source that answers is never followed
    // by a plain local capture.
    return host->capture_local && host->capture_local(user, port, out, guarded) ? 1 : 0;
}

} // namespace

extern "C" {

// Order matters: the guard is read once and shared by every step, input comes before the
// transform, and the mouse is folded last so that it acts on the transformed type and axes.
int pad_ext_resolve(const PsxPadExtHost *host, int port, PsxNetPad *out)
{
    if (!host || !out)
        return 0;
    void *user = host->user_data;
    const int guarded = host->guard_active ? host->guard_active(user, port) : 0;
    bool sourced = false;
    bool released = false;
    const int produced = resolve_input(host, port, guarded, out, sourced, released);
    if (produced && !released && host->pad_transform)
        run_host_transform(host, port, sourced, guarded, out);
    // The mouse belongs to port index 0, so other ports neither fold nor reset it.
    if (port != 0)
        return produced;
    // A NeGcon is excluded because its axes 2 and 3 hold analog inputs, not a right stick. The
    // type tested is the one left by the transform.
    if (produced && !released && !guarded && out->type != kNegcon && host->mouse_fold) {
        host->mouse_fold(user, port, out->local, out->type, out->buttons, &out->axes[2], &out->axes[3]);
        return 1;
    }
    if (host->mouse_reset)
        host->mouse_reset(user, port);
    return produced;
}

int psx_mod_set_controller_source(uint32_t player, PSXModControllerSource source)
{
    if (player != 0)
        return 0;
    SourceSlot &s = s_pad.source;
    // Only a removal arms the release. Swapping one source directly for another does not, and
    // removing when none is installed does nothing here.
    if (!source && s.source)
        s.release_pending = true;
    s.source = source;
    // A new source starts out connected; psx_mod_set_controller_source_connected can change that
    // afterwards.
    s.connected = source != nullptr;
    // Without this, a sample later in the same frame would still return the old source's state.
    s.cache_valid = false;
    s.invalid = 0;
    return 1;
}

int psx_mod_set_controller_source_connected(uint32_t player, uint32_t connected)
{
    if (player != 0 || connected > 1 || !s_pad.source.source)
        return 0;
    s_pad.source.connected = connected != 0;
    return 1;
}

int mod_controller_source_present(int port)
{
    return port == 0 && s_pad.source.source ? 1 : 0;
}

int mod_controller_source_connected(int port)
{
    return port == 0 && s_pad.source.source && s_pad.source.connected ? 1 : 0;
}

void mod_controller_source_reset(void)
{
    SourceSlot &s = s_pad.source;
    // Tested before the pointer is cleared. A release already pending from an earlier removal is
    // left armed.
    if (s.source)
        s.release_pending = true;
    s.source = nullptr;
    s.connected = false;
    s.cache_valid = false;
    s.invalid = 0;
}

void mod_controller_source_begin_frame(void)
{
    // The cached state ends here, so this has to run before the frame's first sample; without it
    // the source would not be asked again.
    s_pad.source.cache_valid = false;
}

int mod_controller_source_sample(int port, PSXModControllerState *state, int *released)
{
    if (released)
        *released = 0;
    SourceSlot &s = s_pad.source;
    // The cache counts as something to deliver because the first sample after a removal spends the
    // release flag. Later samples in that frame have neither source nor flag, yet must see the
    // same neutral release.
    if (port != 0 || !state || (!s.source && !s.cache_valid && !s.release_pending))
        return 0;
    int release = 0;
    if (s.cache_valid) {
        *state = s.cached;
        release = s.cached_released;
    } else {
        sample_fresh(state, &release);
        // The release flag is stored with the state, so repeated samples in one frame all report
        // it and the source is not called again.
        copy_record(s.cached, *state);
        s.cached_released = release;
        s.cache_valid = true;
    }
    if (released)
        *released = release;
    return 1;
}

int psx_mod_set_pad_transform(uint32_t player, const PSXModPadTransform *transform)
{
    if (player != 0)
        return 0;
    TransformSlot &t = s_pad.transform;
    if (!transform) {
        // Arms the release only if a transform was running, so removing twice does not owe a
        // second neutral frame.
        if (t.active)
            t.release_pending = true;
        t.active = false;
        t.record = {};
        return 1;
    }
    const PSXModPadTransform &r = *transform;
    // The initial type must itself be allowed: mask 6 admits types 1 and 2, so an initial type of
    // 0 is refused.
    const bool ok = r.struct_size == kTransformSize && r.callback && r.allowed_types >= 1 && r.allowed_types <= 15 &&
                    type_allowed(r.initial_type, r.allowed_types);
    if (!ok) {
        std::fprintf(stderr,
                     "velmorant: mod pad transform (player %u) rejected: struct_size %u (expected %u), callback %s, "
                     "allowed_types 0x%x, initial_type %u\n",
                     0u, r.struct_size, kTransformSize, r.callback ? "set" : "NULL", r.allowed_types, r.initial_type);
        // Nothing has been stored yet, so a transform registered earlier keeps running.
        return 0;
    }
    t.record = r;
    t.active = true;
    // Registering again before the owed neutral frame was delivered cancels it, and the new
    // transform runs at once.
    t.release_pending = false;
    t.invalid = 0;
    return 1;
}

int mod_pad_transform_reset(void)
{
    TransformSlot &t = s_pad.transform;
    const bool was_active = t.active;
    if (was_active)
        t.release_pending = true;
    t.active = false;
    t.record = {};
    t.invalid = 0;
    return was_active ? 1 : 0;
}

int mod_pad_transform_initial_type(int port)
{
    // The cast cannot turn negative, as registration admits only types 0 to 3; -1 therefore stays
    // distinct.
    return port == 0 && s_pad.transform.active ? static_cast<int>(s_pad.transform.record.initial_type) : -1;
}

int mod_pad_transform_run(int port, const PSXModPadFrame *frame, const PSXModPadOutput *previous,
                          PSXModPadOutput *out)
{
    if (port != 0 || !frame || !out)
        return 0;
    TransformSlot &t = s_pad.transform;
    if (!t.active) {
        if (!t.release_pending)
            return 0;
        // Spent on delivery, so the next run without a transform answers 0. The neutral frame
        // keeps the incoming pad type.
        t.release_pending = false;
        *out = neutral_output(frame->type);
        return 1;
    }
    // The callback edits this local copy, seeded from the previous output or, without one, from
    // the frame with zero extras. The caller's previous record is not used as scratch space.
    PSXModPadOutput work;
    if (previous)
        copy_record(work, *previous);
    else
        work = {kOutputSize, frame->buttons, frame->type, {frame->axes[0], frame->axes[1], frame->axes[2], frame->axes[3]},
                {0, 0, 0}};
    if (!t.record.callback(frame, &work, previous, out) || output_valid(work, t.record.allowed_types)) {
        copy_record(*out, work);
        return 1;
    }
    const uint32_t before = t.invalid;
    if (count_invalid(t.invalid))
        std::fprintf(stderr,
                     "velmorant: mod pad transform (player %u) returned an invalid frame (struct_size %u, type %u, "
                     "buttons 0x%x); delivering neutral (%u so far)\n",
                     0u, work.struct_size, work.type, work.buttons, before + 1);
    *out = neutral_output(frame->type);
    return 1;
}

void pad_ext_reset_for_tests(void)
{
    // Forgets pending releases as well, so no neutral frame is owed after this, unlike the session
    // resets.
    s_pad = PadExt{};
}

} // extern "C"
