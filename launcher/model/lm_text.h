// Small helpers the model's files share: bounded text copies, clamping,
// and the file questions the model asks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

// Copies src (null as empty) into dst, cut to size and always terminated,
// the rest of the field zeroed; nothing for a null dst or size 0. A cut
// never ends inside a UTF-8 character: one that does not fit is left out
// whole.
void lm_copy(char *dst, size_t size, const char *src);
template <size_t N> void lm_copy(char (&dst)[N], const char *src)
{
    lm_copy(dst, N, src);
}
// The default name of a lobby its owner hosts ("<owner>'s Lobby"), cut as
// lm_copy cuts.
void lm_default_lobby_name(char *dst, size_t size, const char *owner);
template <size_t N> void lm_default_lobby_name(char (&dst)[N], const char *owner)
{
    lm_default_lobby_name(dst, N, owner);
}
int lm_clamp(int value, int low, int high);
// The text, or an empty text for null.
inline const char *lm_text_or_empty(const char *text)
{
    return text ? text : "";
}
// Whether value is one of the listed values.
template <size_t N> bool lm_one_of(const int (&values)[N], int value)
{
    return std::find(std::begin(values), std::end(values), value) != std::end(values);
}
// The value after current in a ring of values; otherwise when current is
// not in the ring.
template <size_t N> int lm_next_in_ring(const int (&ring)[N], int current, int otherwise)
{
    const int *at = std::find(std::begin(ring), std::end(ring), current);
    return at == std::end(ring) ? otherwise : ring[(at - ring + 1) % N];
}
// Turns a flag to 1 when it was 0, else to 0; returns the new value.
int32_t lm_flip(int32_t &flag);
// The path names a file that opens for reading (a folder does not count).
bool lm_file_opens(const char *path);
// The final component of a path (after the last '/' or '\\').
const char *lm_final_component(const char *path);
// The running program's folder.
std::string lm_program_folder();
// Whether files can be made in folder, as the system answers without
// writing there: empty when they can, else its reason ("Permission
// denied", "Read-only file system", "Not a directory").
std::string lm_folder_unwritable(const std::string &folder);
// The working folder; empty when it cannot be had.
std::string lm_working_folder();
// Reads a whole file; false when it does not open or comes up short of
// the size it had when opened.
bool lm_read_file(const char *path, std::string &bytes);
