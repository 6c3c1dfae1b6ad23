/*
 * Gives the tests plain values to compare: a report that does not parse becomes a recorded failure
 * and a null value instead of an exception, and file names and object keys come back as vectors
 * that can be checked whole.
 */
#include "report_files.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace report_files {

Json read_json(const fs::path &p)
{
    const std::string text = read_text(p);
    try {
        return Json::parse(text);
    } catch (const std::exception &e) {
        ADD_FAILURE() << p << " does not parse: " << e.what() << "\n" << text.substr(0, 4000);
        return Json();
    }
}

std::vector<std::string> files_named(const fs::path &folder, const std::string &prefix)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // rfind from position 0 can match only at the front, so this is a prefix test; an empty
        // prefix takes every entry, subfolders included.
        if (name.rfind(prefix, 0) == 0)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> keys_of(const Json &object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

} // namespace report_files
