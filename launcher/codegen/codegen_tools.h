// Finding Python and the build tools, proving that a toolchain works, and
// publishing the one in force to the programs the host starts.
//
// A toolchain is a build driver ("cmake"), a C compiler ("clang" or "cc")
// and a linker ("ld.lld", "lld" or "ld"): the system's, found on PATH, or a
// portable pack's, in its "bin" folder.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The longest a child that prints one line may take before it is killed.
constexpr int kCodegenCaptureLimitMs = 8000;
// The longest a smoke-test probe (--version, the probe build) may take.
constexpr int kCodegenProbeLimitMs = 60000;

// Runs argv and waits, without limit when limit_ms is 0, else killing it
// after limit_ms; 1 when it started (its exit code in *exit_code, 1 when
// it did not exit by itself), 0 when it did not start. quiet sends its
// output and error to /dev/null.
int codegen_run_wait(const std::vector<std::string> &argv, int *exit_code, bool quiet = false, int limit_ms = 0);
// Runs argv with its output on a pipe and keeps the first line of it (CR
// dropped, cut to size); the child is killed and reaped when it is still
// running limit_ms after the start. 1 when the line is not empty.
int codegen_capture_first_line(const std::vector<std::string> &argv, char *out, size_t size,
                               int limit_ms = kCodegenCaptureLimitMs);

// Creates path and every folder above it; 1 when it is a folder afterwards.
// Paths of 1,400 characters or more fail.
int mkdir_p(const char *path);

// The bin folder of a pack rooted at folder (folder/bin), or of the first
// pack one level below it (names beginning with '.' or ending in ".broken"
// skipped, in name order); 1 with it in out.
int resolve_toolchain_bin_under(const char *folder, char *out, size_t size);
// The bin folder in force: the one reported or installed last, the
// toolchain variables, the project's pointer file, the project's toolchain
// folder, then the cache bases' "latest", "offline" and the bases themselves.
int resolve_toolchain_bin(char *out, size_t size);
// Finds the bin folder in force and makes it and its pack's Python the
// first folders of PATH, with the pack root in QUENLET_TOOLCHAIN_DIR,
// ZLIB_ROOT and CMAKE_PREFIX_PATH, for this process and its children.
void activate_toolchain_path();
// The interpreter of the pack's "python" folder (python, python3,
// bin/python3, bin/python); 1 with its path in out.
int python_exe_under_py_root(const char *folder, char *out, size_t size);
// Finds a Python 3 interpreter into g_codegen.python: QUENLET_PYTHON,
// PYTHON, the pack's, the one that "py -3", "python" and then "python3"
// report, then the bare names python, python3 and py on PATH.
int find_python();
// Finds the build driver into g_codegen.cmake: CMAKE, the bin folder's,
// then the bare name when it is on PATH.
int find_cmake();
// A pack's build driver is in force: an existing file (a bare name found on
// PATH does not count) that runs, from a bin folder whose pack meets the
// minimum version and passes the smoke test.
int host_portable_cmake_ready();
// The smoke test of a pack's bin folder: the build driver and the compiler
// answer --version, a linker is there, and the compiler builds a program
// with the bin folder first on PATH.
int toolchain_bin_is_healthy(const char *bin);
// The same smoke test of the system's tools found on PATH.
int system_toolchain_is_healthy();

// The folder for temporary files: TMPDIR, else /tmp.
std::string codegen_temp_folder();
