// The OpenGL renderer's presented frame as PNG bytes in memory: the
// present-shot hooks hand the next present a shot to take, written into a
// memory stream instead of a file, on whichever thread presents.
#pragma once

#include "render/gl_present.h"

#include <string>

namespace test_support {

// Puts the capture's shot entries into hooks (the others stay as they are).
void present_shot_hooks(GlPresentHooks *hooks);
// Asks the next present for its shot, dropping one not yet taken.
void present_shot_want();
// The PNG bytes of the shot taken since present_shot_want; empty when the
// present took none. The caller has synchronised with the presenting thread.
std::string present_shot_take();

} // namespace test_support
