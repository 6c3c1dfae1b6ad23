// The benchmarks run on a console wired the way start-up wires it; the
// wiring only fills constant tables, so it may run before main.
#include "host/startup/console_wiring.h"

namespace {

struct ConsoleWiring {
    ConsoleWiring() { psx_console_wire(); }
};

const ConsoleWiring s_wiring;

} // namespace
