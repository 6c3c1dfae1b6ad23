// Typed lookups in a parsed TOML document, shared by the configuration
// readers. A present table must be a table and a present key must have the
// type it is read with; otherwise the lookup throws a KeyError, which
// read_document turns into one line naming the file, the table, the key and
// the type the reader wanted. Rule failures throw std::runtime_error with
// their whole message.
#pragma once
#include "ascii_text.h"
#include "game_config.h"

#include <fmt/format.h>
#include <toml.hpp>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace VelmorantV4::toml_reader {

template <class... Args> [[noreturn]] void fail(fmt::format_string<Args...> format, Args &&...args)
{
    throw std::runtime_error(fmt::format(format, std::forward<Args>(args)...));
}

// A key the reader cannot take: missing, of another type, or an integer
// written too large for 64 bits. what() names the key and the place; the
// table's name is known only to read_document, which rewrites the message.
class KeyError : public std::runtime_error {
public:
    // table holds key; with an empty key the subject is table itself.
    KeyError(const toml::value &table, std::string key, std::string problem, const toml::value &at);

    const toml::value *table;
    std::string key;
    std::string problem; // "must be an integer, not a string", "is missing; ..."
    std::string file;    // where the TOML library placed the offending value
    unsigned line;       // 0 when unknown
};

// "an integer", "a string", ...: a TOML type as messages name it.
const char *type_name(toml::value_t type);

// The TOML library is given only text it reads safely. TOML text is UTF-8,
// and the library reads past its buffer on some invalid bytes inside a
// literal string; it recurses once per nested array or inline table with no
// limit, and the readers walk dotted keys level by level. check_text refuses
// text with an invalid UTF-8 sequence, or whose arrays, inline tables and
// dotted keys (outside strings and comments) nest deeper than kMaxNesting,
// with a std::runtime_error "TOML syntax error in {name}: {problem}
// ({name}:{line})", as a syntax error of the library reads. The library
// also scans the whole line of every value it reads (for the value's
// comments), so a line of n values costs n times the line: lines longer
// than kMaxLineBytes are refused too, which bounds the parse's time per byte.
constexpr int kMaxNesting = 64;
constexpr size_t kMaxLineBytes = 4096;
void check_text(std::string_view text, const std::string &name);

// The whole file as text; a file that cannot be opened fails as the
// library's own parse does ("toml::parse: file open error -> {path}").
std::string read_text(const std::filesystem::path &path);

// Every TOML text the program reads goes through here: checked, then
// parsed. The library's syntax errors pass through as they are.
template <class Comment = TOML11_DEFAULT_COMMENT_STRATEGY, template <class...> class Table = std::unordered_map,
          template <class...> class Array = std::vector>
toml::basic_value<Comment, Table, Array> parse_text(const std::string &text, const std::string &name)
{
    check_text(text, name);
    std::istringstream in(text);
    return toml::parse<Comment, Table, Array>(in, name);
}

template <class Comment = TOML11_DEFAULT_COMMENT_STRATEGY, template <class...> class Table = std::unordered_map,
          template <class...> class Array = std::vector>
toml::basic_value<Comment, Table, Array> parse_checked(const std::filesystem::path &path)
{
    return parse_text<Comment, Table, Array>(read_text(path), path.string());
}

// Parses the whole file; a syntax error becomes "TOML syntax error in {}: {}"
// with the file's path, a folder "cannot read {}: not a file", and any other
// failure (a file that cannot be opened) passes through.
toml::value parse_file(const std::filesystem::path &path);

// The TOML library reports errors over several lines, with the file and
// the offending line drawn below the message; this is its first line with
// the file and line number after it, as one line.
std::string one_line(const std::string &library_message);

// Whether the table holds the key.
bool has(const toml::value &table, const char *key);
// The sub-table under key, null when absent.
const toml::value *table_of(const toml::value &table, const char *key);

std::string text(const toml::value &table, const char *key); // required
std::string text_or(const toml::value &table, const char *key, const std::string &fallback);
bool flag_or(const toml::value &table, const char *key, bool fallback);
int64_t integer(const toml::value &table, const char *key); // required
// The required integer under key in lo..hi, taken as unsigned like
// in_range; otherwise fails with message, whose "{}" shows the value (as
// written when the literal is too large for 64 bits).
uint32_t integer_in(const toml::value &table, const char *key, uint64_t lo, uint64_t hi, const char *message);
// Whether an integer lies in lo..hi taken as unsigned: a negative value is
// always out of range.
bool in_range(int64_t value, uint64_t lo, uint64_t hi);
// A TOML float as is, or a TOML integer converted (required).
double number(const toml::value &table, const char *key);
// Any value under key (required).
const toml::value &value(const toml::value &table, const char *key);
std::vector<std::string> texts(const toml::value &table, const char *key);  // required array
std::vector<int64_t> integers(const toml::value &table, const char *key);   // required array
std::vector<const toml::value *> tables(const toml::value &table, const char *key); // required array
// parse_hex of the required string under key.
uint32_t hex(const toml::value &table, const char *key, const std::string &label);
// Appends parse_hex of every element of the array under key, when present.
void append_hex_list(const toml::value &table, const char *key, const std::string &label,
                     std::vector<uint32_t> &out);
// Fails as a value of another type than expected ("a table or an array of
// tables") would under key.
[[noreturn]] void refuse_type(const toml::value &table, const char *key, const char *expected);
// Counts the key, and all it holds, as read: another reader takes it.
void read_elsewhere(const toml::value &table, const char *key);

// The keys looked up during a read_document, table by table.
struct KeyLog {
    std::set<std::pair<const toml::value *, std::string>> seen;
    std::set<std::pair<const toml::value *, std::string>> elsewhere; // not looked into
};

// Makes log the one the lookups of this thread note their keys in, until
// the scope ends.
class KeyLogScope {
public:
    explicit KeyLogScope(KeyLog &log);
    ~KeyLogScope();
    KeyLogScope(const KeyLogScope &) = delete;
    KeyLogScope &operator=(const KeyLogScope &) = delete;

private:
    KeyLog *outer_;
};

// The message of a KeyError raised while reading root: "[table] key
// problem (file:line)".
std::string describe(const toml::value &root, const KeyError &e);
// One warning per key or table of root that no lookup of the log asked
// for: "unknown key [table] key ignored (file:line)".
std::vector<std::string> unread_keys(const toml::value &root, const KeyLog &log);

// Runs read(root) over the parsed document. A KeyError becomes a
// std::runtime_error with describe's message; the TOML library's own
// errors become one line. When the read succeeds, every unread key is
// written to standard error as a warning.
template <class Read> auto read_document(const toml::value &root, Read read)
{
    KeyLog log;
    try {
        KeyLogScope scope(log);
        auto result = read(root);
        for (const std::string &warning : unread_keys(root, log))
            std::fprintf(stderr, "velmorant: warning: %s\n", warning.c_str());
        return result;
    } catch (const KeyError &e) {
        throw std::runtime_error(describe(root, e));
    } catch (const toml::type_error &e) {
        throw std::runtime_error(one_line(e.what()));
    } catch (const std::out_of_range &e) {
        throw std::runtime_error(one_line(e.what()));
    }
}

// Runs a reader without a document frame: the library's type and
// missing-key errors become the same errors with one-line texts.
template <class Read> auto with_one_line_errors(Read read)
{
    try {
        return read();
    } catch (const toml::type_error &e) {
        throw toml::type_error(one_line(e.what()), e.location());
    } catch (const std::out_of_range &e) {
        throw std::out_of_range(one_line(e.what()));
    }
}

} // namespace VelmorantV4::toml_reader
