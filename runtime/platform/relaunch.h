// Restarting the running program in place with its own arguments.
#pragma once

// Runs /proc/self/exe again in this process with the arguments the process
// was started with (argv only when those cannot be read; nothing happens
// for a null argv then). Output streams are flushed first, and every
// descriptor above standard error is marked close-on-exec so that the new
// program inherits no socket, device or file of this one. Returns only when
// the program could not be started.
void psx_relaunch_self(int argc, char **argv);

// Marks every open descriptor above standard error close-on-exec.
void psx_mark_descriptors_close_on_exec();
