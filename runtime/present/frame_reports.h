// The presenter's periodic reports, run once per vblank on the main thread:
// the frame report (PSX_FRAME_REPORT_MS: frame rate, emulation and render
// thread busy shares, dynamic-resolution level, generated frames), the
// runtime performance diagnostics (runtime_perf.h), the audio-buffer line
// (while the audio sync diagnostics are on, once a second) and the stack
// depth sample. None changes emulation.
#pragma once
#include <stdint.h>

// The reports of this vblank: the frame_reports service of the presenter.
void present_frame_reports(void);
// The end of the vblank: the performance diagnostics' end stamp and the
// post-load probe (the vblank_end service: turbo and whether the present
// stage was reached).
void present_vblank_end_reports(int turbo, int reached);
// PSX_FRAME_REPORT_MS unread again, the baselines forgotten (tests).
void frame_reports_reset(void);
