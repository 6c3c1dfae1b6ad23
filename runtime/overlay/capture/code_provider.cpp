// The active code provider and the presenter's overlay frame step.
#include "code_provider.h"

#include "overlay_capture.h"
#include "core/base/host_profiler.h"

namespace {
int answer_no(void)
{
    return 0;
}

void nothing(void) {}

// Every callback is filled in, so callers need no null checks.
constexpr PsxCodeProvider kUnconfigured = {"gcc", answer_no, answer_no, answer_no, nothing};

const PsxCodeProvider *s_active = &kUnconfigured;
} // namespace

extern "C" {
const PsxCodeProvider *code_provider_active(void)
{
    return s_active;
}

void code_provider_install(const PsxCodeProvider *provider)
{
    // Keeps the pointer, not a copy: the provider must stay alive while active.
    s_active = provider ? provider : &kUnconfigured;
}

void overlay_frame_tick(void)
{
    overlay_autocapture_tick();
    // Starts after the autocapture tick, so the span measures the poll alone.
    const uint64_t start = host_span_begin();
    code_provider_active()->poll();
    host_span_end(HOST_SPAN_PROVIDER_POLL, start, 0);
}
}
