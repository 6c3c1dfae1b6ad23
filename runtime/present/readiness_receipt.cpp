// The readiness receipt (see readiness_receipt.h).
#include "readiness_receipt.h"

#include "report_sources.h"
#include "core/base/psx_env.h"
#include "core/time/video_timing.h"
#include "platform/atomic_file.h"

#include <SDL_timer.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

// Decides once per vblank whether the outside launcher can be told "ready" or "failed", and writes
// that as one JSON line. The environment is read on the first tick; after that a tick compares the
// execution and OpenXR session generations with those last observed and starts the receipt over
// when they change. It then adopts the recorded load request, checks it against the save states'
// status and publishes when the conditions hold. Start-up and the environment reader hand requests
// over through the global request, which the tick copies into its own state.
OpenXrReadyLoadRequest g_openxr_ready_load_request = {};
uint64_t g_openxr_ready_execution_generation = 0;

namespace {

using ull = unsigned long long;

constexpr int kLastStartupSlot = 11;
constexpr uint64_t kRetryMs = 1000;
constexpr size_t kSavestateJsonBytes = 512;
constexpr char kInvalidRequest[] = "state_load_request_invalid";
constexpr char kLoadFailed[] = "state_load_failed";

struct LoadState {
    uint64_t execution_generation;
    uint64_t sequence;
    // The save states' generation when the load was asked for; a status counts as its outcome once
    // the generation is beyond this.
    int32_t baseline;
    // wanted comes from the environment and outlives a session reset; seen means a request was
    // adopted, done that its outcome is known.
    bool wanted, seen, done;
    int32_t result;
    int32_t slot;
    std::string error;
};

struct Receipt {
    bool read;
    bool requested;
    std::string path;
    LoadState load;
    bool session_seen; // a game session was seen
    uint64_t observed_generation;
    uint64_t observed_xr_session;
    // The submitted total at the last reset: with 120 here, ready 1 needs a total of at least 121.
    uint64_t submission_floor;
    bool published;
    uint64_t retry_ms;
};

Receipt s_receipt;

// A slot number 0..11 in decimal with nothing after it, else -1.
int startup_slot(const char *text)
{
    char *end = nullptr;
    errno = 0;
    const long slot = std::strtol(text, &end, 10);
    return errno || end == text || *end || slot < 0 || slot > kLastStartupSlot ? -1 : static_cast<int>(slot);
}

// "existing" or "unreadable" when the path may not take a receipt, else null.
const char *refusal(const std::string &path)
{
    std::error_code ec;
    // symlink_status does not follow a final link, so a link whose target is missing still counts
    // as existing and is refused.
    const std::filesystem::file_status st = std::filesystem::symlink_status(path, ec);
    if (ec && st.type() != std::filesystem::file_type::not_found)
        return "unreadable";
    return std::filesystem::exists(st) ? "existing" : nullptr;
}

void read_environment()
{
    Receipt &r = s_receipt;
    // Set before the checks, so an unset or refused path is not looked at again until
    // readiness_receipt_reset.
    r.read = true;
    const char *path = psx_env_text("PSX_OPENXR_READY_FILE");
    if (!path || !*path)
        return;
    if (const char *why = refusal(path)) {
        std::fprintf(stderr, "velmorant: refusing %s OpenXR readiness path '%s'\n", why, path);
        return;
    }
    r.path = path;
    r.requested = true;
    const char *slot = psx_env_text("PSX_LOAD_SLOT");
    if (!slot || !*slot)
        return;
    r.load.wanted = true;
    // A malformed slot becomes a request that already carries its error, so the tick ends in a
    // ready 0 receipt instead of waiting for a load. A valid slot records nothing here: the
    // receipt waits for start-up's own request.
    if (startup_slot(slot) < 0)
        openxr_ready_record_load_request(-1, kInvalidRequest);
}

void reset_for_session(uint64_t submitted)
{
    Receipt &r = s_receipt;
    const bool wanted = r.load.wanted;
    // Clearing the adopted sequence to 0 lets adopt_request take the same request again if the
    // execution generation still matches, as after a change of OpenXR session alone.
    r.load = LoadState{};
    r.load.wanted = wanted;
    r.load.execution_generation = r.observed_generation;
    r.submission_floor = submitted;
    r.published = false;
}

void adopt_request()
{
    const OpenXrReadyLoadRequest &q = g_openxr_ready_load_request;
    LoadState &l = s_receipt.load;
    // Sequence 0 means nothing was recorded, another execution generation means the request
    // belongs to another game session, and an equal sequence was adopted before.
    if (!q.sequence || q.execution_generation != s_receipt.observed_generation || q.sequence == l.sequence)
        return;
    l.sequence = q.sequence;
    l.baseline = q.status_generation;
    l.slot = q.slot;
    l.error = q.error;
    l.seen = true;
    // A request that failed at once has no load to wait for, so it is finished here with result 0.
    if (!l.error.empty()) {
        l.done = true;
        l.result = 0;
    }
}

void check_load_done()
{
    LoadState &l = s_receipt.load;
    if (!l.seen || l.done)
        return;
    PresentSavestateFacts st{};
    g_present_report_sources.savestate(&st);
    // Op and slot are compared because a save or a load of another slot also shows up in this
    // status. With baseline 4 and slot 3, the load is done at generation 5 or later with nothing
    // pending, last_op 1 and last_slot 3.
    if (st.pending || static_cast<int32_t>(st.generation) <= l.baseline || st.last_op != 1 || st.last_slot != l.slot)
        return;
    l.done = true;
    l.result = st.last_ok;
}

std::string receipt_text(int ready, const PresentXrFacts &xr)
{
    const LoadState &l = s_receipt.load;
    // A load that ran and failed leaves no text of its own, so the general load error stands in
    // for it.
    const char *error = ready ? "" : !l.error.empty() ? l.error.c_str() : kLoadFailed;
    char savestate[kSavestateJsonBytes] = {};
    g_present_report_sources.savestate_json(savestate, sizeof savestate);
    char line[2048];
    std::snprintf(line, sizeof line,
                  "{\"schema\":2,\"ready\":%d,\"error\":\"%s\",\"frame\":%llu,\"openxr\":{\"session_generation\":%llu,"
                  "\"submitted_session_generation\":%llu,\"running\":%u,\"tracking\":%u,\"submitted\":%llu,"
                  "\"empty\":%llu,\"failures\":%llu},\"savestate\":{%s}}\n",
                  ready, error, ull(s_frame_count), ull(xr.session_generation), ull(xr.submitted_session_generation),
                  static_cast<unsigned>(xr.running), static_cast<unsigned>(xr.tracking), ull(xr.submitted),
                  ull(xr.empty), ull(xr.failures), savestate);
    return line;
}

void publish(int ready, const PresentXrFacts &xr)
{
    Receipt &r = s_receipt;
    const std::string text = receipt_text(ready, xr);
    std::string error;
    if (psx::atomic_create_file(r.path, text.data(), text.size(), &error)) {
        r.published = true;
        return;
    }
    // published stays false, so the tick tries again once this time has passed.
    r.retry_ms = SDL_GetTicks64() + kRetryMs;
    std::fprintf(stderr, "velmorant: cannot publish OpenXR startup receipt '%s': %s\n", r.path.c_str(),
                 error.c_str());
}

} // namespace

extern "C" {

int32_t openxr_ready_record_load_request(int slot, const char *error)
{
    PresentSavestateFacts st{};
    g_present_report_sources.savestate(&st);
    OpenXrReadyLoadRequest &q = g_openxr_ready_load_request;
    // Skips 0 when the counter wraps, since 0 stands for no request.
    q.sequence = q.sequence + 1 ? q.sequence + 1 : 1;
    q.execution_generation = g_openxr_ready_execution_generation;
    q.status_generation = static_cast<int32_t>(st.generation);
    q.slot = slot;
    std::snprintf(q.error, sizeof q.error, "%s", error ? error : "");
    return q.status_generation;
}

void readiness_receipt_tick(void)
{
    Receipt &r = s_receipt;
    if (!r.read)
        read_environment();
    if (!r.requested)
        return;
    PresentXrFacts xr{};
    g_present_report_sources.xr(&xr);
    if (!r.session_seen || r.observed_generation != g_openxr_ready_execution_generation) {
        r.session_seen = true;
        r.observed_generation = g_openxr_ready_execution_generation;
        reset_for_session(xr.submitted);
    }
    if (xr.session_generation != r.observed_xr_session) {
        // The first non-zero session is just noted; a later change starts the receipt over, so
        // frames sent to the former session do not count.
        if (r.observed_xr_session)
            reset_for_session(xr.submitted);
        r.observed_xr_session = xr.session_generation;
    }
    adopt_request();
    check_load_done();
    if (r.published || SDL_GetTicks64() < r.retry_ms)
        return;
    const LoadState &l = r.load;
    // 0 means a wanted load has failed. 1 does not yet mean ready: a load still under way also
    // gives 1, and xr_ready below holds it back.
    const int ready = l.wanted && l.done && l.result == 0 ? 0 : 1;
    const bool xr_ready = xr.enabled && xr.running && xr.submitted_session_generation == xr.session_generation &&
                          xr.submitted > r.submission_floor && (!l.wanted || (l.done && l.result != 0));
    // A failed load is published without waiting for OpenXR.
    if (ready == 0 || xr_ready)
        publish(ready, xr);
}

void readiness_receipt_reset(void)
{
    s_receipt = Receipt{};
    g_openxr_ready_load_request = OpenXrReadyLoadRequest{};
}
}
