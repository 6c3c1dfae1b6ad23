// Restarting the running program in place with its own arguments.
#pragma once

#include <string>
#include <vector>

// Runs /proc/self/exe again in this process with the arguments the process
// was started with (argv only when those cannot be read; nothing happens
// for a null argv then). Output streams are flushed first, and every
// descriptor above standard error is marked close-on-exec so that the new
// program inherits no socket, device or file of this one. Returns only when
// the program could not be started.
void psx_relaunch_self(int argc, char **argv);

// The same with the launcher asked for: the arguments without --launcher and
// --no-launcher, then --launcher (which wins over every other way of
// skipping it). Returns only when the program could not be started.
void psx_relaunch_self_to_launcher(int argc, char **argv);
// The arguments of that relaunch, from those of this run (the program's
// name first).
std::vector<std::string> psx_launcher_arguments(const std::vector<std::string> &args);

// Marks every open descriptor above standard error close-on-exec.
void psx_mark_descriptors_close_on_exec();
