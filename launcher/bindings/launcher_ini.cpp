// The INI key editor and the light-gun options of the binding file.
#include "launcher_ini.h"

#include "platform/atomic_file.h"

#include <cctype>
#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr const char *kDefaultBindingFile = "keybinds.ini";

struct BindingFileState {
    std::string path;
    int zapper_mouse = 0;
    int zapper_crosshair = 0;
};
BindingFileState s_binds;

std::string trimmed(const std::string &line)
{
    size_t begin = 0, end = line.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(line[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(line[end - 1])))
        --end;
    return line.substr(begin, end - begin);
}

bool same_ignoring_case(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool is_header(const std::string &t)
{
    return t.size() >= 2 && t.front() == '[' && t.back() == ']';
}

// A line "key = ..." or "#key = ..." for this key.
bool is_key_line(const std::string &line, const std::string &key)
{
    std::string t = trimmed(line);
    if (!t.empty() && t[0] == '#')
        t = trimmed(t.substr(1));
    const size_t eq = t.find('=');
    return eq != std::string::npos && same_ignoring_case(trimmed(t.substr(0, eq)), key);
}

std::vector<std::string> read_lines(const char *file)
{
    std::vector<std::string> lines;
    std::ifstream in(file, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Puts the key's line into the lines of the file.
void place_line(std::vector<std::string> &lines, const std::string &section, const std::string &key,
                const std::string &entry)
{
    const std::string header = "[" + section + "]";
    size_t at = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (same_ignoring_case(trimmed(lines[i]), header)) {
            at = i;
            break;
        }
    if (at == lines.size()) {
        if (!lines.empty() && !trimmed(lines.back()).empty())
            lines.emplace_back();
        lines.push_back(header);
        lines.push_back(entry);
        return;
    }
    size_t last = at;
    for (size_t i = at + 1; i < lines.size() && !is_header(trimmed(lines[i])); ++i) {
        if (is_key_line(lines[i], key)) {
            lines[i] = entry;
            return;
        }
        if (!trimmed(lines[i]).empty())
            last = i;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last + 1), entry);
}

} // namespace

int launcher_ini_kv_write(const char *file, const char *section, const char *key, const char *value)
{
    if (!file || !*file || !section || !key || !*key)
        return 0;
    std::vector<std::string> lines = read_lines(file);
    place_line(lines, section, key, std::string(key) + " = " + (value ? value : ""));
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return psx::atomic_write_file(file, text) ? 1 : 0;
}

void launcher_binds_register_file(const char *path)
{
    s_binds.path = path ? path : "";
}

void launcher_binds_set_zapper(int mouse_aim, int crosshair)
{
    s_binds.zapper_mouse = mouse_aim ? 1 : 0;
    s_binds.zapper_crosshair = crosshair ? 1 : 0;
    const char *file = s_binds.path.empty() ? kDefaultBindingFile : s_binds.path.c_str();
    launcher_ini_kv_write(file, "zapper", "mouse", s_binds.zapper_mouse ? "true" : "false");
    launcher_ini_kv_write(file, "zapper", "crosshair", s_binds.zapper_crosshair ? "true" : "false");
}

int launcher_binds_zapper_mouse(void)
{
    return s_binds.zapper_mouse;
}

int launcher_binds_zapper_crosshair(void)
{
    return s_binds.zapper_crosshair;
}
