// A batch of translated guest programs: the manifest difftest.py writes (the
// PS-X EXE holding every program, the shared library of its translation and
// the programs' names), with the library loaded as the game's translated
// code.
#pragma once

#include "guest_program.h"

#include <string>
#include <vector>

namespace difftest {

struct Batch {
    test_support::ExeImage exe;
    std::vector<std::string> programs;
    std::string error; // why the batch could not be loaded; empty when it was
};

// Reads the manifest at path and loads its library; a batch with an error
// when any part is missing or unreadable.
Batch batch_load(const std::string &path);
// Loads a library of translated code as the game's; empty, else why not.
std::string library_load(const std::string &path);
// Forgets the loaded library (every game lookup refuses again).
void batch_unload();
// How often the dispatcher has run compiled code of a loaded library.
uint64_t compiled_runs();

} // namespace difftest
