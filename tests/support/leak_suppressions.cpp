// The leak checker's suppressions for the test programs, compiled into every
// one of them (the checker looks the function up by name, so it cannot come
// from the support library). Only allocations made inside system libraries
// belong here, never our own code.
//
// SDL's video layer, the GL driver below it and the desktop bus SDL talks to
// under X11 keep a few allocations until the process ends (some in driver
// modules unloaded at exit); they are not the program's leaks.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libSDL2\nleak:libdbus\n";
}
