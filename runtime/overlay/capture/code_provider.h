// The code provider: how the rest of the system drives the compilation of
// captured overlays without knowing how it is done. Until the background
// compiler installs its own, the active provider is the unconfigured one: it
// refuses every request, is never busy and its poll does nothing.
#pragma once

extern "C" {
typedef struct PsxCodeProvider {
    const char *name;
    int (*configured)(void); // 1 when a compile command is set
    int (*request)(void);    // 1 when a compile job was started
    int (*busy)(void);       // non-zero while a job runs or awaits finalisation
    void (*poll)(void);      // main-thread step of a running job
} PsxCodeProvider;

const PsxCodeProvider *code_provider_active(void);
// Makes provider the active one (null: the unconfigured one again).
void code_provider_install(const PsxCodeProvider *provider);

// The presenter's overlay step of a frame: the autocapture tick, then the
// provider's poll.
void overlay_frame_tick(void);
}
