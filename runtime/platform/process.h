// Starting other programs with an argument array (never through a shell)
// and waiting for them, with an optional time limit.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace psx {

// Where a child's standard stream goes: kInherit keeps this process's,
// kNull is /dev/null, any other value is a descriptor of this process.
constexpr int kProcessInherit = -1;
constexpr int kProcessNull = -2;

struct ProcessStart {
    int in = kProcessInherit;
    int out = kProcessInherit;
    int err = kProcessInherit;
    // The child's whole environment ("NAME=value"); null: this process's.
    const std::vector<std::string> *environment = nullptr;
    // The child's working folder; null or empty: this process's.
    const char *folder = nullptr;
    // The child leads a session of its own (setsid): it has no controlling
    // terminal and outlives this process's session and process group.
    bool new_session = false;
};

// The null-terminated pointer array that exec calls take, over texts
// (which must outlive it).
std::vector<char *> process_pointers(const std::vector<std::string> &texts);

// Starts argv[0] with argv (a name without '/' is looked up on PATH). The
// child gets only its three standard streams of this process's descriptors,
// an empty signal mask and every signal at its default. The child's id, or
// -1 when argv is empty or the program cannot be started (errno then holds
// the reason the system gave for a program it could not run).
pid_t process_start(const std::vector<std::string> &argv, const ProcessStart &how = {});

// Waits for the child; with limit_ms above 0 a child still running after
// that long is killed and reaped. True when it exited by itself, with its
// exit code in *code; false when it was killed, died of a signal or could
// not be waited for.
bool process_wait(pid_t pid, int limit_ms, int *code);

// The path of the executable file named name in the first folder of PATH
// that holds one (folders given by absolute path only), or empty.
std::string process_find_on_path(const std::string &name);

// The program a command names: a name holding '/' when it is an
// executable file (relative names from the working folder), else the PATH
// lookup above; empty when there is none.
std::string process_resolve_program(const std::string &name);

// Whether a native C compiler (gcc, cc or clang) is an executable file in
// one of the folders of path_list (a PATH value, ':'-separated; null:
// none). Entries that are empty or 480 characters or longer are skipped.
bool process_compiler_on_path(const char *path_list);

} // namespace psx
