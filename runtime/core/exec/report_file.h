// Report files written through a temporary file beside the destination and
// a rename, with only system calls a signal handler may make: readers see
// the old file or the whole new one, and a write that fails leaves no
// temporary file behind.
#pragma once

#include <cstddef>

// Replaces path with size bytes; false when the file could not be
// completely written and renamed into place.
bool report_file_replace(const char *path, const void *bytes, size_t size);

// A file written in pieces through a buffer of its own, then committed.
struct ReportStream {
    static constexpr size_t kBufferBytes = 64 * 1024;
    static constexpr size_t kPathBytes = 256;
    int fd;
    bool failed;
    size_t used;
    char dest[kPathBytes];
    char temp[kPathBytes + 32];
    char buffer[kBufferBytes];
};

// Creates the temporary file for dest; false (nothing created) when the
// name is too long or the file cannot be created.
bool report_stream_open(ReportStream &s, const char *dest);
void report_stream_write(ReportStream &s, const char *bytes, size_t size);
void report_stream_puts(ReportStream &s, const char *text);
// Writes out the buffer and gives the descriptor, for a producer that
// writes to the file directly; -1 once the stream has failed.
int report_stream_fd(ReportStream &s);
// Flushes, syncs, closes and renames over dest; on any failure removes the
// temporary file and returns false.
bool report_stream_commit(ReportStream &s);
