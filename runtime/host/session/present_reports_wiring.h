// The presenter's reports, probes and diagnostics rings wired to the host:
// the services that run them each vblank, and the figures they read of the
// render thread, the audio output, the overlay loader, the save states and
// the OpenXR layer.
#pragma once

#include "present/present_hooks.h"

// The reports' services in the presenter's table.
void install_present_report_services(PresentHostHooks &h);
// The report sources, and a new game session for the readiness receipt.
void startup_install_report_sources();
