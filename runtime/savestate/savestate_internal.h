// File helpers the slot and request modules share.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>

namespace savestate_files {

// Where a file is written before it is renamed over path.
std::string temp_name(const std::string &path);
// Writes the bytes; a failed write or close removes the file.
bool write_file(const std::string &path, const uint8_t *data, size_t len);
// Renames temp over path; on failure temp is removed and path kept.
bool commit(const std::string &temp, const std::string &path);
// The 128 x 96 thumbnail of the current display (a disabled display gives
// disabled_argb everywhere).
void fill_thumb(uint32_t *pixels, uint32_t disabled_argb);
// The 128 x 96 thumbnail of the current display.
bool write_thumb(const std::string &path);
// The HD residency, or *has false when there is none to record.
bool write_residency(const std::string &path, bool *has);
// Continues the guest at pc after a load (savestate_set_resume's choice).
void resume_guest(uint32_t pc);
// Raises the flag that makes every interrupt check poll at once while a
// save or load request is queued or rewind has a capture or load waiting;
// lowers it when none is.
void refresh_poll_flag();

} // namespace savestate_files
