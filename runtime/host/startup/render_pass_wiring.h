// The host table of mod render passes (see render_pass_wiring.cpp).
#pragma once

// Installs the render-pass host table; console wiring calls it.
void install_render_pass_host();
