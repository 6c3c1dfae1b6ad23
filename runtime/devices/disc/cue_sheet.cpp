// Cue sheet parser.
#include "cue_sheet.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <fstream>
#include <system_error>

namespace VelmorantV4 {
namespace fs = std::filesystem;

namespace {

// Turns the text of a cue sheet into a CueSheet in one pass over its lines. Each line is tried as
// FILE, then TRACK, then a gap, then INDEX, and the handlers pass facts to one another through one
// ParserState. A track is stored only when its INDEX 01 arrives, so a FILE line must come before
// the TRACK line, and the TRACK line before its INDEX lines. Malformed lines are dropped without
// an error, and usable() later judges the files that were kept. FILE names are turned into paths
// that stay within the sheet's folder.
bool is_blank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Works character by character, so the copy has the same length as the text. parse_cue_sheet needs
// this: it finds "FILE" in the copy and uses that position in the line as written.
std::string upper_copy(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Reads a line the way a scanf pattern such as " INDEX %d %d:%d:%d" would:
// blanks in the pattern match any run of white space, numbers skip leading
// white space. Numbers must fit 32 bits.
class LineScanner {
public:
    // Keeps a pointer into the line's own buffer, so the string must outlive the scanner and stay
    // unchanged. Once a step fails, ok_ stays false and later steps neither move on nor write
    // their results, so a chain needs one ok() test at its end.
    explicit LineScanner(const std::string &line) : p_(line.c_str()) {}

    // The compare is exact, so the line must already be upper case. No blank is required after the
    // word: "INDEX01" reads like "INDEX 01".
    LineScanner &Keyword(const char *word)
    {
        SkipBlanks();
        size_t n = std::strlen(word);
        ok_ = ok_ && std::strncmp(p_, word, n) == 0;
        if (ok_)
            p_ += n;
        return *this;
    }
    // Unlike the other steps this one skips no blanks: "02: 10" is accepted, but "02 :10" fails at
    // the colon.
    LineScanner &Char(char c)
    {
        ok_ = ok_ && *p_ == c;
        if (ok_)
            ++p_;
        return *this;
    }
    LineScanner &Number(int64_t *out)
    {
        SkipBlanks();
        const char *q = p_;
        bool negative = *q == '-';
        if (*q == '+' || *q == '-')
            ++q;
        ok_ = ok_ && std::isdigit(static_cast<unsigned char>(*q));
        int64_t v = 0;
        // The limit is tested after each digit, so v is at most 2147483647 before the next
        // multiplication and 64 bits cannot overflow, however long the digit run. 2147483648 fails
        // on its last digit.
        for (; ok_ && std::isdigit(static_cast<unsigned char>(*q)); ++q) {
            v = v * 10 + (*q - '0');
            ok_ = v <= INT32_MAX;
        }
        if (ok_) {
            *out = negative ? -v : v;
            p_ = q;
        }
        return *this;
    }
    // A word longer than max is cut there and still counts as read; its remainder stays unread.
    LineScanner &Word(std::string *out, size_t max)
    {
        SkipBlanks();
        const char *q = p_;
        while (*q && !is_blank(*q) && size_t(q - p_) < max)
            ++q;
        ok_ = ok_ && q != p_;
        if (ok_) {
            out->assign(p_, q);
            p_ = q;
        }
        return *this;
    }
    bool ok() const { return ok_; }

private:
    void SkipBlanks()
    {
        while (is_blank(*p_))
            ++p_;
    }
    const char *p_;
    bool ok_ = true;
};

// mm:ss:ff as frames. Negative parts or totals past 32 bits make the line
// malformed.
bool read_msf(LineScanner &s, int32_t *frames)
{
    int64_t m = 0, sec = 0, f = 0;
    s.Number(&m).Char(':').Number(&sec).Char(':').Number(&f);
    if (!s.ok() || m < 0 || sec < 0 || f < 0)
        return false;
    // One minute is 60 * 75 = 4500 frames, so 00:02:00 gives 150. Seconds and frames have no upper
    // limit of their own: 00:60:00 gives 4500, the same as 01:00:00. The sum is made in 64 bits
    // because 2147483647 minutes would overflow 32.
    int64_t total = m * 4500 + sec * 75 + f;
    if (total > INT32_MAX)
        return false;
    *frames = int32_t(total);
    return true;
}

// "MODE2/2352" gives 2352, while "CDG/2448" or a type without a slash gives 0. Audio types carry
// no size, so theirs is fixed. Only three digit strings reach stoul, so it can neither throw nor
// overflow.
uint32_t declared_sector_size(const std::string &type, bool audio)
{
    if (audio)
        return 2352;
    size_t slash = type.find('/');
    if (slash == std::string::npos)
        return 0;
    std::string digits;
    for (size_t i = slash + 1; i < type.size() && std::isdigit(static_cast<unsigned char>(type[i])); ++i)
        digits += type[i];
    if (digits == "2048" || digits == "2336" || digits == "2352")
        return uint32_t(std::stoul(digits));
    return 0;
}

// track is above zero only while a numbered track waits for its INDEX 01. After that, indexed
// names the track, which is how a PREGAP finds the open track and a POSTGAP the stored one.
struct ParserState {
    int32_t track = -1;       // current track (g)
    int32_t indexed = -1;     // last track that reached INDEX 01 (e)
    int32_t index00 = 0;
    bool has_index00 = false;
    int32_t pregap = 0;
    bool audio = false;
    uint32_t sector_size = 0;
    // Equals the size of sheet.files; zero means that no track can be given a file yet.
    size_t kept_files = 0;

    void ResetTrack()
    {
        index00 = 0;
        has_index00 = false;
        pregap = 0;
    }
};

// FILE lines: the name is quoted or the first word after "FILE"; the type
// is the word after the name. Returns false for a line to drop.
bool parse_file_line(const std::string &line, size_t keyword_at, std::string *name, std::string *type)
{
    std::string rest = line.substr(keyword_at + 4);
    size_t after = 0;
    size_t open = rest.find('"');
    if (open != std::string::npos) {
        size_t close = rest.find('"', open + 1);
        // A name that is not closed or is empty drops the line.
        if (close == std::string::npos || close == open + 1)
            return false;
        *name = rest.substr(open + 1, close - open - 1);
        after = close + 1;
    } else {
        size_t b = 0;
        while (b < rest.size() && is_blank(rest[b]))
            ++b;
        size_t e = b;
        while (e < rest.size() && !is_blank(rest[e]))
            ++e;
        if (e == b)
            return false;
        *name = rest.substr(b, e - b);
        after = e;
    }
    // The type may come out empty, which later counts as not BINARY. FILE "a b.bin" BINARY gives
    // the name a b.bin and the type BINARY.
    size_t b = after;
    while (b < rest.size() && is_blank(rest[b]))
        ++b;
    size_t e = b;
    while (e < rest.size() && !is_blank(rest[e]))
        ++e;
    *type = rest.substr(b, e - b);
    return true;
}

void handle_file_line(CueSheet &sheet, ParserState &st, const fs::path &dir, const std::string &line,
                      size_t keyword_at)
{
    std::string name, type;
    if (parse_file_line(line, keyword_at, &name, &type)) {
        CueFileRef ref;
        ref.name = name;
        // A refused name gives an empty path. The entry is still listed, with present false, so
        // usable() turns the sheet down instead of overlooking the file.
        ref.resolved = resolve_cue_relative_file(dir, name);
        ref.binary = upper_copy(type) == "BINARY";
        std::error_code ec;
        ref.present = !ref.resolved.empty() && fs::exists(ref.resolved, ec) &&
                      !fs::is_directory(ref.resolved, ec);
        sheet.files.push_back(std::move(ref));
        ++st.kept_files;
    }
    // Done for dropped lines too: after any FILE line a new TRACK line is needed before an INDEX
    // counts.
    st.track = -1;
    st.indexed = -1;
    st.ResetTrack();
}

bool handle_track_line(ParserState &st, const std::string &upper)
{
    int64_t number = 0;
    std::string type;
    if (!LineScanner(upper).Keyword("TRACK").Number(&number).Word(&type, 31).ok())
        return false;
    // Number has already kept the value within 32 bits. Zero and negative numbers are accepted
    // here, but the gap and INDEX handlers ignore such a track.
    st.track = int32_t(number);
    st.audio = type.find("AUDIO") != std::string::npos;
    st.sector_size = declared_sector_size(type, st.audio);
    st.indexed = -1;
    st.ResetTrack();
    return true;
}

// Returns whether the line was consumed, not whether a gap was stored: a PREGAP without an open
// track is read and then ignored.
bool handle_gap_line(CueSheet &sheet, ParserState &st, const std::string &upper)
{
    int32_t frames = 0;
    LineScanner pre(upper);
    if (pre.Keyword("PREGAP").ok()) {
        if (read_msf(pre, &frames) && st.track > 0)
            st.pregap = frames;
        return pre.ok();
    }
    // A fresh scanner is needed, since the first one stays failed after the PREGAP mismatch.
    LineScanner post(upper);
    if (post.Keyword("POSTGAP").ok()) {
        if (read_msf(post, &frames) && st.indexed >= 0 && !sheet.tracks.empty() &&
            sheet.tracks.back().number == st.indexed)
            sheet.tracks.back().postgap = frames;
        return post.ok();
    }
    return false;
}

void handle_index_line(CueSheet &sheet, ParserState &st, const std::string &upper)
{
    LineScanner s(upper);
    int64_t which = 0;
    int32_t frames = 0;
    if (!s.Keyword("INDEX").Number(&which).ok() || !read_msf(s, &frames))
        return;
    // Without a kept file, files.size() - 1 below would wrap around.
    if (st.track <= 0 || st.kept_files == 0)
        return;
    if (which == 0) {
        st.index00 = frames;
        st.has_index00 = true;
    } else if (which == 1) {
        CueTrackRef t;
        t.number = st.track;
        t.audio = st.audio;
        t.file_index = sheet.files.size() - 1;
        t.index01 = frames;
        t.index00 = st.index00;
        // Tells an INDEX 00 at frame 0 from a track that has none.
        t.has_index00 = st.has_index00;
        t.pregap = st.pregap;
        t.sector_size = st.sector_size;
        sheet.tracks.push_back(t);
        st.indexed = st.track;
        // Closes the track, so a second INDEX 01 under the same TRACK line adds no duplicate.
        st.track = -1;
    }
}

// Names that are absolute (in host or drive-letter form) or whose normal
// form begins with ".." would leave the sheet's folder. A name holding a NUL
// byte is refused too: the file system would see only the part before it.
bool stays_inside(const fs::path &rel)
{
    const std::string text = rel.generic_string();
    if (rel.has_root_name() || rel.has_root_directory() || text.empty() || text[0] == '/')
        return false;
    if (text.find('\0') != std::string::npos)
        return false;
    if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':')
        return false;
    // The normal form collapses inner steps: "a/../b" becomes "b" and passes, while "a/../../b"
    // becomes "../b" and is refused.
    fs::path normal = rel.lexically_normal();
    return normal.empty() || *normal.begin() != "..";
}

bool same_name_ci(const std::string &a, const std::string &b)
{
    return a.size() == b.size() && upper_copy(a) == upper_copy(b);
}

} // namespace

bool CueSheet::usable() const
{
    // all_of is true for an empty list, so a sheet without files must be refused here.
    if (!read || files.empty())
        return false;
    return std::all_of(files.begin(), files.end(), [](const CueFileRef &f) { return f.binary && f.present; });
}

bool CueSheet::has_non_binary_file() const
{
    return std::any_of(files.begin(), files.end(), [](const CueFileRef &f) { return !f.binary; });
}

size_t CueSheet::data_file_index() const
{
    for (const CueTrackRef &t : tracks) {
        if (!t.audio && t.file_index < files.size())
            return size_t(t.file_index);
    }
    return 0;
}

CueSheet parse_cue_sheet(const fs::path &cue_path)
{
    CueSheet sheet;
    std::ifstream in(cue_path);
    if (!in)
        return sheet;
    sheet.read = true;
    const fs::path dir = cue_path.parent_path();
    ParserState st;
    std::string line;
    while (std::getline(in, line)) {
        // Sheets with CRLF line ends keep the '\r' on hosts that do not translate it.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string upper = upper_copy(line);
        size_t file_at = upper.find("FILE");
        if (file_at != std::string::npos) {
            handle_file_line(sheet, st, dir, line, file_at);
            continue;
        }
        if (handle_track_line(st, upper) || handle_gap_line(sheet, st, upper))
            continue;
        handle_index_line(sheet, st, upper);
    }
    return sheet;
}

fs::path resolve_cue_relative_file(const fs::path &cue_dir, const std::string &name)
{
    std::string text = name;
    // Sheets often use backslashes, which other hosts would take as part of a file name.
    std::replace(text.begin(), text.end(), '\\', '/');
    const fs::path rel(text);
    if (!stays_inside(rel))
        return {};
    const fs::path candidate = cue_dir / rel;
    std::error_code ec;
    if (fs::exists(candidate, ec))
        return candidate;
    const fs::path parent = candidate.parent_path();
    if (!fs::is_directory(parent, ec))
        return candidate;
    // Only the last component is matched without case; the folders before it must be found as
    // spelled.
    const std::string wanted = candidate.filename().string();
    // The error_code forms end the loop on a failure instead of throwing. If several names differ
    // only in case, the first one the directory lists is taken.
    for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        if (same_name_ci(it->path().filename().string(), wanted))
            return it->path();
    }
    // A path that does not exist is returned rather than an empty one, so callers can tell a
    // missing file from a refused name and can show its name.
    return candidate;
}

bool path_has_extension_ci(const fs::path &path, std::string_view ext)
{
    const std::string have = path.extension().string();
    return have.size() == ext.size() && upper_copy(have) == upper_copy(ext);
}

} // namespace VelmorantV4
