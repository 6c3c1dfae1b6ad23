// The durable history of capture snapshots: one line per distinct
// snapshot in "overlay_captures.addendum.jsonl" beside the capture file,
// naming an immutable copy in the persist folder (v2) or carrying the
// capture file inline (v1).
#include "capture_internal.h"
#include "overlay_capture.h"

#include "platform/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Appends a JSON line for a committed snapshot to the addendum, forcing each line to disk.
// overlay_capture_configure_history sets up the names and clears the counters; after that
// write_and_commit_snapshot calls capture_history_record while it holds commit_mutex. With a
// persist folder the snapshot is first saved there and the line names that copy; without one, or
// if the copy fails, the line carries the minified capture itself. The capture path has to be set
// before configuring, because the addendum's folder is taken from it once.
void sanitise_game_id(const char *game_id, char *out, size_t size)
{
    if (!game_id || !game_id[0])
        game_id = "UNKNOWN";
    size_t n = 0;
    for (; game_id[n] && n + 1 < size; ++n) {
        const unsigned char c = static_cast<unsigned char>(game_id[n]);
        // What is left needs no JSON escape and holds no path separator, as the id goes into both
        // the record and the copy's file name: "AB_12.3" becomes "AB_12_3".
        out[n] = std::isalnum(c) || c == '-' ? static_cast<char>(c) : '_';
    }
    out[n] = '\0';
}

// UTC time to the second plus the process id, so that two processes started in the same second
// still differ.
void make_session_id(char *out, size_t size)
{
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    std::snprintf(out, size, "%s-p%d", stamp, static_cast<int>(::getpid()));
}

// The capture file without the white space outside its strings.
std::string minified(const uint8_t *bytes, size_t length)
{
    std::string out;
    out.reserve(length);
    bool in_string = false, escaped = false;
    for (size_t i = 0; i < length; ++i) {
        const char c = static_cast<char>(bytes[i]);
        if (in_string) {
            out += c;
            // A quote ends the string unless a backslash escaped it. In "a\"b" the backslash sets
            // escaped, the next quote keeps the string open, and the last one closes it.
            in_string = escaped || c != '"';
            escaped = !escaped && c == '\\';
        } else if (c == '"') {
            out += c;
            in_string = true;
        } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
            out += c;
        }
    }
    return out;
}

// Leaves the object open: the caller adds the last member and the closing brace. reason is
// inserted as given, so it has to be text that needs no JSON escape.
std::string record_head(int version, const char *reason, uint64_t signature)
{
    const CaptureHistory &h = g_capture.history;
    char head[512];
    std::snprintf(head, sizeof head,
                  "{\"schema\":\"velmorant overlay capture addendum v%d\",\"game\":\"%s\",\"session\":\"%s\","
                  "\"sequence\":%u,\"reason\":\"%s\",\"fnv64\":\"%016llX\"",
                  version, h.game_id, h.session, h.sequence, reason, static_cast<unsigned long long>(signature));
    return head;
}

bool ends_without_newline(const char *path)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    bool missing = false;
    // The seek fails on an empty file, which then needs no newline, just like a missing one.
    if (std::fseek(f, -1, SEEK_END) == 0)
        missing = std::fgetc(f) != '\n';
    std::fclose(f);
    return missing;
}

// If an earlier append was cut short, the newline put in front keeps the broken line from
// swallowing this record.
bool append_record(const std::string &record)
{
    const char *path = g_capture.history.addendum;
    const bool newline = ends_without_newline(path);
    FILE *f = std::fopen(path, "ab");
    if (!f)
        return false;
    if (newline)
        std::fputc('\n', f);
    std::fwrite(record.data(), 1, record.size(), f);
    bool ok = !std::ferror(f) && std::fflush(f) == 0 && ::fsync(fileno(f)) == 0;
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

} // namespace

void capture_escape_path(const char *in, char *out, size_t size)
{
    size_t n = 0;
    for (; *in && n + 7 < size; ++in) {
        const unsigned char c = static_cast<unsigned char>(*in);
        if (c < 0x20) {
            n += static_cast<size_t>(std::snprintf(out + n, size - n, "\\u%04X", c));
            continue;
        }
        if (c == '"' || c == '\\')
            out[n++] = '\\';
        out[n++] = static_cast<char>(c);
    }
    out[n] = '\0';
}

// Compares only with the last recorded signature: A, A makes one line, but A, B, A makes three.
void capture_history_record(const char *reason, uint64_t signature, const uint8_t *bytes, size_t length)
{
    CaptureHistory &h = g_capture.history;
    if (!h.enabled || (h.written && h.last_sig == signature))
        return;
    // Counted up before anything is written, so a failed attempt leaves a gap in the numbers and
    // the next copy gets a new file name.
    ++h.sequence;
    std::string record;
    bool persist_failed = false;
    if (h.persist_dir[0]) {
        char copy[kCaptureDirBytes + 2 * kCaptureIdBytes + 48];
        std::snprintf(copy, sizeof copy, "%s/%s_%s_%04u_%016llX.json", h.persist_dir, h.game_id, h.session, h.sequence,
                      static_cast<unsigned long long>(signature));
        if (psx::atomic_write_file(copy, bytes, length)) {
            // Six characters for each one in copy is the worst case of capture_escape_path, so the
            // name is never cut.
            char shown[sizeof copy * 6 + 8];
            capture_escape_path(copy, shown, sizeof shown);
            record = record_head(2, reason, signature) + ",\"snapshot\":\"" + shown + "\"}\n";
        } else {
            std::fprintf(stderr, "velmorant: failed to persist overlay capture snapshot %s\n", copy);
            persist_failed = true;
        }
    }
    if (record.empty())
        record = record_head(1, reason, signature) + ",\"captures\":" + minified(bytes, length) + "}\n";
    if (!append_record(record)) {
        std::fprintf(stderr, "velmorant: failed to append overlay capture history %s\n", h.addendum);
        return;
    }
    // After a failed copy the inline line is written, but the signature is not remembered. The
    // same snapshot is then recorded again next time, with another try at the copy.
    if (!persist_failed) {
        h.last_sig = signature;
        h.written = 1;
    }
}

// Starts a new session: the sequence restarts and the last signature is forgotten, so the next
// snapshot is recorded even if it equals the previous one. A later change of the capture path
// doesn't move the addendum.
extern "C" void overlay_capture_configure_history(int enabled, const char *persist_dir, const char *game_id)
{
    CaptureHistory &h = g_capture.history;
    h.enabled = enabled != 0;
    h.persist_dir[0] = '\0';
    h.sequence = 0;
    h.last_sig = 0;
    h.written = 0;
    sanitise_game_id(game_id, h.game_id, sizeof h.game_id);
    if (persist_dir && persist_dir[0])
        std::snprintf(h.persist_dir, sizeof h.persist_dir, "%s", persist_dir);
    char folder[512];
    capture_path_folder(g_capture.file.path, folder, sizeof folder);
    std::snprintf(h.addendum, sizeof h.addendum, "%.511s/overlay_captures.addendum.jsonl", folder);
    make_session_id(h.session, sizeof h.session);
    if (h.enabled)
        std::printf("velmorant: durable overlay capture history enabled (%s%s%s)\n", h.addendum,
                    h.persist_dir[0] ? "; immutable dir=" : "", h.persist_dir);
}
