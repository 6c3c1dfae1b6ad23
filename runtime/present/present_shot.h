// Present shots: a tool asks for the next presented frame to be written to a
// PNG file, and whichever presenter presents next (the software presenter,
// or the OpenGL presenter through present_shot_take) fulfils the request.
// Requests come from outside the program (the debug server), so a request
// names only a bare file name; the file is made inside the "shots" folder
// beside the program and never replaces an existing file or follows a
// symbolic link. Shots are written with the program's PNG writer.
#pragma once
#include "core/base/png_writer.h"

#include <stdint.h>
#include <stdio.h>

#include <string>

extern "C" {
// Queue a shot of the next present; 1 when queued. 0 for a null or empty
// name, a name that is not a bare file name ("/" inside, "." or ".."), a
// headless run or while Vulkan presents. A newer request replaces a pending
// one.
int present_shot_request(const char *path);
// The same for the video telemetry's capture command.
int psx_video_telemetry_capture(const char *path);
// For other presenters: hands over the pending shot's full path (cut to
// size) and clears the request, 1; 0 when none is pending or the buffer is
// null or not positive in size.
int present_shot_take(char *buffer, int size);
// Records a finished shot (ok != 0: written) and counts it.
void present_shot_done(int ok);
// Shots finished so far; whether the last one was written.
uint32_t present_shot_seq(void);
int present_shot_ok(void);
}

// The folder shots are written to: "shots" in the program's folder.
std::string present_shot_folder();
// Creates the file of a taken shot path for writing: the shots folder is
// made when missing and must not be a symbolic link; the file must not
// exist yet. Null on failure.
FILE *present_shot_create(const char *path);
