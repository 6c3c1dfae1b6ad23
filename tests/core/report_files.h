// Report files as the crash and freeze tests read them: a scratch folder
// made the working folder for a while, whole files, JSON with its member
// order kept, and the files of a folder by name prefix.
#pragma once

#include "scratch_files.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace report_files {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

using test_files::WorkingFolder;
using test_files::read_text;
// The file parsed; a parse error fails the calling test with the text.
Json read_json(const fs::path &p);
// Names in folder beginning with prefix, sorted.
std::vector<std::string> files_named(const fs::path &folder, const std::string &prefix);
// The keys of an object, in order.
std::vector<std::string> keys_of(const Json &object);

} // namespace report_files
