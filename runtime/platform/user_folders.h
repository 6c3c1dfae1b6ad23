// Per-user folders of the program: where it keeps data of its own that
// outlives a run and belongs to the user (not the shared temporary folder).
#pragma once

#include <filesystem>

namespace psx {

// "velmorant" under $XDG_DATA_HOME when that is an absolute path, else under
// $HOME/.local/share; empty when neither is known.
std::filesystem::path user_data_folder();

} // namespace psx
