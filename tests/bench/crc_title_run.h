// The CRC-32 title (demo/tests/bench/crc_title.c) run by the program built
// with its generated game, headless, as a player runs a title. Started once
// and held stopped (SIGSTOP) between its timed runs, so that it never runs
// beside the benchmark's other work.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace bench {

struct TitleRun {
    pid_t pid = -1;
    FILE *tty = nullptr; // the program's standard error, where the TTY lines go
};

// Starts the program, staged in `folder` with its BIOS image, on the
// title's disc and configuration there,
// waits for its first answer and stops it; false, with a message, when it
// gives none within a minute.
bool title_start(TitleRun &title, const std::string &program, const std::string &disc, const std::string &config,
                 const std::string &folder);
// Lets the title run: the run under way when it was stopped ends, then one
// whole run is timed, after which it is stopped again. Its wall seconds and
// answer; false when an answer does not come.
bool title_timed_run(TitleRun &title, double *seconds, uint32_t *answer);
// Ends the program and reaps it.
void title_stop(TitleRun &title);

} // namespace bench
