// Typed lookups in a parsed TOML document.
#include "toml_reader.h"

#include "core/base/utf8_text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace VelmorantV4::toml_reader {

const char *type_name(toml::value_t type)
{
    switch (type) {
    case toml::value_t::boolean:
        return "a boolean";
    case toml::value_t::integer:
        return "an integer";
    case toml::value_t::floating:
        return "a float";
    case toml::value_t::string:
        return "a string";
    case toml::value_t::array:
        return "an array";
    case toml::value_t::table:
        return "a table";
    case toml::value_t::empty:
        return "nothing";
    default:
        return "a date or time";
    }
}

namespace {

// The log the lookups of this thread note their keys in, if any.
thread_local KeyLog *t_key_log = nullptr;

void note(const toml::value &table, const char *key)
{
    if (t_key_log)
        t_key_log->seen.emplace(&table, key);
}

const char *type_of(const toml::value &v)
{
    return toml_reader::type_name(v.type());
}

[[noreturn]] void wrong_type(const toml::value &table, const char *key, const toml::value &v, const char *expected)
{
    throw KeyError(table, key, fmt::format("must be {}, not {}", expected, type_of(v)), v);
}

// The subject must be a table before a key can be looked up in it.
void require_table(const toml::value &table)
{
    if (!table.is_table())
        wrong_type(table, "", table, "a table");
}

// The value under key, null when absent; the key counts as read.
const toml::value *find(const toml::value &table, const char *key)
{
    require_table(table);
    note(table, key);
    const toml::table &entries = table.as_table();
    const auto it = entries.find(key);
    return it == entries.end() ? nullptr : &it->second;
}

const toml::value &required(const toml::value &table, const char *key, const char *expected)
{
    if (const toml::value *v = find(table, key))
        return *v;
    throw KeyError(table, key, fmt::format("is missing; it must be {}", expected), table);
}

const toml::value &typed(const toml::value &table, const char *key, toml::value_t type, const char *expected)
{
    const toml::value &v = required(table, key, expected);
    if (v.type() != type)
        wrong_type(table, key, v, expected);
    return v;
}

// The integer literal as written in the file.
std::string written(const toml::value &v)
{
    const toml::source_location at = v.location();
    const std::string &line = at.line_str();
    return at.column() >= 1 && at.column() - 1 < line.size() ? line.substr(at.column() - 1, at.region()) : "";
}

// The TOML library reads an integer literal beyond 64 bits as the nearest
// 64-bit limit; only the text tells the two apart.
bool too_large(const toml::value &v)
{
    const int64_t n = v.as_integer();
    if (n != INT64_MAX && n != INT64_MIN)
        return false;
    std::string digits;
    for (char c : written(v))
        if (c != '_' && c != '+')
            digits += c;
    int base = 10;
    size_t start = 0;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'o' || digits[1] == 'b')) {
        base = digits[1] == 'x' ? 16 : digits[1] == 'o' ? 8 : 2;
        start = 2;
    }
    int64_t parsed = 0;
    const char *first = digits.data() + start, *last = digits.data() + digits.size();
    return std::from_chars(first, last, parsed, base).ec == std::errc::result_out_of_range;
}

const toml::value &integer_value(const toml::value &table, const char *key)
{
    return typed(table, key, toml::value_t::integer, "an integer");
}

const toml::array &array_of(const toml::value &table, const char *key, const char *expected)
{
    return typed(table, key, toml::value_t::array, expected).as_array();
}

// Elements must all have the type; the first that has not fails.
void check_elements(const toml::value &table, const char *key, const toml::array &elements, toml::value_t type,
                    const char *expected)
{
    for (size_t i = 0; i < elements.size(); ++i)
        if (elements[i].type() != type)
            throw KeyError(table, key,
                           fmt::format("must be {}; element {} is {}", expected, i, type_of(elements[i])),
                           elements[i]);
}

// ---- Naming a table by where it lies in the document ----

struct Step {
    std::string key; // empty for an array element
    size_t index = 0;
};

bool path_to(const toml::value &node, const toml::value *target, std::vector<Step> &path)
{
    if (&node == target)
        return true;
    if (node.is_table()) {
        for (const auto &[key, child] : node.as_table()) {
            path.push_back({key});
            if (path_to(child, target, path))
                return true;
            path.pop_back();
        }
    } else if (node.is_array()) {
        const toml::array &elements = node.as_array();
        for (size_t i = 0; i < elements.size(); ++i) {
            path.push_back({"", i});
            if (path_to(elements[i], target, path))
                return true;
            path.pop_back();
        }
    }
    return false;
}

// "[game]", "[load_accel.vsync_query]", "[[vidazeiler.patch]] entry 1";
// empty for the root.
std::string table_name(const std::vector<Step> &path)
{
    if (path.empty())
        return "";
    std::string dotted;
    size_t indices = 0;
    for (const Step &s : path) {
        if (s.key.empty()) {
            dotted += "[" + std::to_string(s.index) + "]";
            ++indices;
        } else {
            dotted += (dotted.empty() ? "" : ".") + s.key;
        }
    }
    if (indices == 0)
        return "[" + dotted + "]";
    if (indices == 1 && path.back().key.empty())
        return "[[" + dotted.substr(0, dotted.rfind('[')) + "]] entry " + std::to_string(path.back().index);
    return "[" + dotted + "]";
}

std::string place(const std::string &file, unsigned line)
{
    return line ? fmt::format("{}:{}", file, line) : file;
}

unsigned line_of(const toml::value &v)
{
    const toml::source_location at = v.location();
    return at.file_name() == "unknown file" ? 0u : at.line();
}

// ---- What the TOML library is not given ----

// Follows the text as the TOML grammar nests it, outside strings and
// comments: every part of a dotted key or table header is a level, and
// every array and inline table one more below the key it is the value of.
class NestingScan {
public:
    // The line of the first level beyond the limit, or 0.
    unsigned first_too_deep(std::string_view text)
    {
        text_ = text;
        for (at_ = 0; at_ < text_.size(); ++at_)
            if (!step())
                return line_;
        return 0;
    }

private:
    std::string_view text_;
    size_t at_ = 0;
    unsigned line_ = 1;
    bool line_start_ = true; // only blanks so far on this line
    bool in_header_ = false;
    bool reading_key_ = true;
    bool key_value_ = false; // a key's '=' seen, its value not yet begun
    int key_dots_ = 0;
    int depth_ = 0;          // levels around the key or value being read
    std::vector<int> outer_; // depth_ outside each open array or table
    std::vector<char> open_; // '[' or '{'

    bool at(size_t offset, std::string_view what) const { return text_.substr(at_ + offset, what.size()) == what; }
    bool key_fits() const { return (in_header_ ? 0 : depth_) + key_dots_ + 1 <= kMaxNesting; }

    void start_key()
    {
        reading_key_ = true;
        key_value_ = false;
        key_dots_ = 0;
    }

    void newline()
    {
        ++line_;
        line_start_ = true;
        if (in_header_) {
            in_header_ = false;
            depth_ = key_dots_ + 1;
        }
        if (open_.empty())
            start_key();
    }

    // Skips the string whose opening quote is at at_.
    void skip_string(char quote)
    {
        const bool multi = at(1, std::string_view(quote == '"' ? "\"\"" : "''"));
        const std::string_view close = multi ? (quote == '"' ? "\"\"\"" : "'''") : std::string_view(&quote, 1);
        at_ += multi ? 3 : 1;
        for (; at_ < text_.size(); ++at_) {
            const char c = text_[at_];
            if (c == '\n') {
                if (!multi) {
                    newline();
                    return;
                }
                ++line_;
            } else if (c == '\\' && quote == '"') {
                if (at_ + 1 < text_.size() && text_[at_ + 1] == '\n')
                    ++line_;
                ++at_;
            } else if (at(0, close)) {
                at_ += close.size() - 1;
                while (multi && at_ + 1 < text_.size() && text_[at_ + 1] == quote)
                    ++at_;
                return;
            }
        }
    }

    bool open(char c)
    {
        outer_.push_back(depth_);
        open_.push_back(c);
        depth_ += (key_value_ ? key_dots_ + 1 : 0) + 1;
        key_value_ = false;
        if (c == '{')
            start_key();
        else
            reading_key_ = false;
        return depth_ <= kMaxNesting;
    }

    void close()
    {
        if (open_.empty())
            return;
        depth_ = outer_.back();
        outer_.pop_back();
        open_.pop_back();
        reading_key_ = false;
        key_value_ = false;
    }

    bool step()
    {
        const char c = text_[at_];
        const bool first = line_start_;
        if (c != ' ' && c != '\t' && c != '\r')
            line_start_ = false;
        switch (c) {
        case '\n': newline(); return true;
        case '#':
            while (at_ + 1 < text_.size() && text_[at_ + 1] != '\n')
                ++at_;
            return true;
        case '"':
        case '\'': skip_string(c); return true;
        case '.':
            if (reading_key_ || in_header_)
                ++key_dots_;
            return key_fits();
        case '=':
            reading_key_ = false;
            key_value_ = true;
            return true;
        case ',':
            if (!open_.empty() && open_.back() == '{')
                start_key();
            return true;
        case '[':
            if (in_header_ || (first && open_.empty())) {
                in_header_ = true;
                key_dots_ = 0;
                return true;
            }
            return open(c);
        case '{': return open(c);
        case ']':
            if (!in_header_)
                close();
            return true;
        case '}': close(); return true;
        default: return true;
        }
    }
};

struct Unread {
    unsigned line;
    std::string text;
};

void collect_unread(const toml::value &node, const std::vector<Step> &path, const KeyLog &log, std::vector<Unread> &out)
{
    for (const auto &[key, child] : node.as_table()) {
        std::vector<Step> inner = path;
        inner.push_back({key});
        if (!log.seen.count({&node, key})) {
            const std::string table = table_name(path);
            const std::string name = child.is_table() ? table_name(inner) : table.empty() ? key : table + " " + key;
            out.push_back({line_of(child), fmt::format("unknown {} {} ignored ({})", child.is_table() ? "table" : "key",
                                                       name, place(child.location().file_name(), line_of(child)))});
            continue;
        }
        if (log.elsewhere.count({&node, key}))
            continue;
        if (child.is_table())
            collect_unread(child, inner, log, out);
        else if (child.is_array())
            for (size_t i = 0; i < child.as_array().size(); ++i)
                if (child.as_array()[i].is_table()) {
                    std::vector<Step> element = inner;
                    element.push_back({"", i});
                    collect_unread(child.as_array()[i], element, log, out);
                }
    }
}

} // namespace

KeyError::KeyError(const toml::value &t, std::string k, std::string p, const toml::value &at)
    : std::runtime_error(fmt::format("{}{}{} ({})", k, k.empty() ? "" : " ", p,
                                     place(at.location().file_name(), line_of(at)))),
      table(&t), key(std::move(k)), problem(std::move(p)), file(at.location().file_name()), line(line_of(at))
{
}

KeyLogScope::KeyLogScope(KeyLog &log) : outer_(t_key_log)
{
    t_key_log = &log;
}

KeyLogScope::~KeyLogScope()
{
    t_key_log = outer_;
}

void check_text(std::string_view text, const std::string &name)
{
    unsigned line = 1, long_line = 0;
    size_t line_start = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t n = utf8_sequence(text, at);
        if (n == 0)
            fail("TOML syntax error in {}: invalid UTF-8 byte 0x{:02X} ({}:{})", name,
                 static_cast<uint8_t>(text[at]), name, line);
        if (!long_line && at + n - line_start > kMaxLineBytes && text[at] != '\n')
            long_line = line;
        if (text[at] == '\n') {
            ++line;
            line_start = at + 1;
        }
        at += n;
    }
    if (const unsigned deep = NestingScan().first_too_deep(text))
        fail("TOML syntax error in {}: arrays, inline tables or dotted keys nested deeper than {} ({}:{})", name,
             kMaxNesting, name, deep);
    if (long_line)
        fail("TOML syntax error in {}: line longer than {} bytes; break it over several lines ({}:{})", name,
             kMaxLineBytes, name, long_line);
}

std::string read_text(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.good())
        throw std::runtime_error("toml::parse: file open error -> " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return std::move(text).str();
}

toml::value parse_file(const std::filesystem::path &path)
{
    // The library reads a folder as a file of unknown size.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        fail("cannot read {}: not a file", path.string());
    try {
        return parse_checked(path);
    } catch (const toml::syntax_error &e) {
        fail("TOML syntax error in {}: {}", path.string(), one_line(e.what()));
    }
}

std::string one_line(const std::string &library_message)
{
    std::istringstream lines(library_message);
    std::string first, line, file, number;
    std::getline(lines, first);
    while (std::getline(lines, line)) {
        const size_t arrow = line.find("--> ");
        if (file.empty() && arrow != std::string::npos) {
            file = line.substr(arrow + 4);
            continue;
        }
        const size_t bar = line.find(" | ");
        const size_t digits = line.find_first_not_of(' ');
        if (number.empty() && bar != std::string::npos && digits < bar &&
            line.find_first_not_of("0123456789", digits) == bar)
            number = line.substr(digits, bar - digits);
    }
    if (file.empty())
        return first;
    return first + " (" + file + (number.empty() ? "" : ":" + number) + ")";
}

bool has(const toml::value &table, const char *key)
{
    return find(table, key) != nullptr;
}

const toml::value *table_of(const toml::value &table, const char *key)
{
    const toml::value *v = find(table, key);
    if (v && !v->is_table())
        wrong_type(table, key, *v, "a table");
    return v;
}

std::string text(const toml::value &table, const char *key)
{
    return typed(table, key, toml::value_t::string, "a string").as_string();
}

std::string text_or(const toml::value &table, const char *key, const std::string &fallback)
{
    return has(table, key) ? text(table, key) : fallback;
}

bool flag_or(const toml::value &table, const char *key, bool fallback)
{
    return has(table, key) ? typed(table, key, toml::value_t::boolean, "true or false").as_boolean() : fallback;
}

int64_t integer(const toml::value &table, const char *key)
{
    const toml::value &v = integer_value(table, key);
    if (too_large(v))
        throw KeyError(table, key, fmt::format("= {} does not fit in a 64-bit integer", written(v)), v);
    return v.as_integer();
}

uint32_t integer_in(const toml::value &table, const char *key, uint64_t lo, uint64_t hi, const char *message)
{
    const toml::value &v = integer_value(table, key);
    if (too_large(v))
        throw std::runtime_error(fmt::format(fmt::runtime(message), written(v)));
    if (!in_range(v.as_integer(), lo, hi))
        throw std::runtime_error(fmt::format(fmt::runtime(message), v.as_integer()));
    return static_cast<uint32_t>(v.as_integer());
}

bool in_range(int64_t value, uint64_t lo, uint64_t hi)
{
    const uint64_t u = static_cast<uint64_t>(value);
    return u >= lo && u <= hi;
}

double number(const toml::value &table, const char *key)
{
    const toml::value &v = required(table, key, "a number");
    if (v.is_integer())
        return static_cast<double>(v.as_integer());
    if (!v.is_floating())
        wrong_type(table, key, v, "a number");
    return v.as_floating();
}

const toml::value &value(const toml::value &table, const char *key)
{
    return required(table, key, "a value");
}

std::vector<std::string> texts(const toml::value &table, const char *key)
{
    const toml::array &elements = array_of(table, key, "an array of strings");
    check_elements(table, key, elements, toml::value_t::string, "an array of strings");
    std::vector<std::string> out;
    for (const toml::value &e : elements)
        out.push_back(e.as_string());
    return out;
}

std::vector<int64_t> integers(const toml::value &table, const char *key)
{
    const toml::array &elements = array_of(table, key, "an array of integers");
    check_elements(table, key, elements, toml::value_t::integer, "an array of integers");
    std::vector<int64_t> out;
    for (const toml::value &e : elements) {
        if (too_large(e))
            throw KeyError(table, key, fmt::format("holds {}, which does not fit in a 64-bit integer", written(e)),
                           e);
        out.push_back(e.as_integer());
    }
    return out;
}

std::vector<const toml::value *> tables(const toml::value &table, const char *key)
{
    const toml::array &elements = array_of(table, key, "an array of tables");
    check_elements(table, key, elements, toml::value_t::table, "an array of tables");
    std::vector<const toml::value *> out;
    for (const toml::value &e : elements)
        out.push_back(&e);
    return out;
}

uint32_t hex(const toml::value &table, const char *key, const std::string &label)
{
    return parse_hex(text(table, key), label);
}

void append_hex_list(const toml::value &table, const char *key, const std::string &label, std::vector<uint32_t> &out)
{
    if (!has(table, key))
        return;
    for (const std::string &element : texts(table, key))
        out.push_back(parse_hex(element, label));
}

void refuse_type(const toml::value &table, const char *key, const char *expected)
{
    wrong_type(table, key, value(table, key), expected);
}

void read_elsewhere(const toml::value &table, const char *key)
{
    (void)find(table, key);
    if (t_key_log)
        t_key_log->elsewhere.emplace(&table, key);
}

std::string describe(const toml::value &root, const KeyError &e)
{
    std::vector<Step> path;
    std::string key = e.key;
    if (path_to(root, e.table, path) && key.empty() && !path.empty()) {
        // The subject is the table itself: name it by its parent and key.
        key = path.back().key.empty() ? "entry " + std::to_string(path.back().index) : path.back().key;
        path.pop_back();
    }
    const std::string table = table_name(path);
    return fmt::format("{}{}{} {} ({})", table, table.empty() ? "" : " ", key, e.problem, place(e.file, e.line));
}

std::vector<std::string> unread_keys(const toml::value &root, const KeyLog &log)
{
    std::vector<Unread> unread;
    if (root.is_table())
        collect_unread(root, {}, log, unread);
    // The library keeps a table's keys in no particular order: report them
    // in the file's.
    std::stable_sort(unread.begin(), unread.end(), [](const Unread &a, const Unread &b) { return a.line < b.line; });
    std::vector<std::string> out;
    for (Unread &u : unread)
        out.push_back(std::move(u.text));
    return out;
}

} // namespace VelmorantV4::toml_reader
