// PGXP's requests and arming: a mod asks for tracking (with CPU mode and
// culling), the session asks for corrections, and start-up arms once from
// the video settings, the environment and those requests. Main thread only.
#include "pgxp.h"
#include "gte_internal.h"

#include "core/base/psx_env.h"

using Velmorant::GTE::proj_texture_correction_set;
using Velmorant::GTE::put;

namespace {

// Gathers what a mod and the session ask for in one shared record, s_requests, and turns it into a
// plan that is pushed into the tracking switches. The two request functions only store; nothing
// takes effect before psx_pgxp_session_arm, so they must run ahead of it. Arming uses the requests
// up: a second arming without new ones sees only settings and environment. For each correction the
// environment wins, then the requests, then the player's own settings.
struct PgxpRequests {
    int32_t mod_requested, mod_cpu_mode, mod_culling;
    int32_t session_set, session_geometry, session_texture;
};

PgxpRequests s_requests{};

// -1 unset, 0 empty or starting with "0", else 1.
int32_t env_switch(const char *name)
{
    // Unset must stay apart from "0": pick reads -1 as no opinion, but 0 as forced off.
    return psx_env_text(name) ? psx_env_flag(name, PSX_ENV_SET_NOT_ZERO) : -1;
}

int32_t bit(uint32_t word) { return word != 0; }

} // namespace

extern "C" {

void pgxp_mod_request(int requested, int cpu_mode, int culling)
{
    const int32_t on = requested != 0;
    s_requests.mod_requested = on;
    // CPU mode and culling are stored only along with a request, so (0, 1, 1) leaves all three
    // fields 0.
    s_requests.mod_cpu_mode = on && cpu_mode;
    s_requests.mod_culling = on && culling;
}

int pgxp_mod_requested(int *cpu_mode, int *culling)
{
    put(cpu_mode, static_cast<int>(s_requests.mod_cpu_mode));
    put(culling, static_cast<int>(s_requests.mod_culling));
    return s_requests.mod_requested;
}

int pgxp_mod_request_take(int *cpu_mode, int *culling)
{
    // Read before clearing; the session's fields are left for arming to use.
    const int requested = pgxp_mod_requested(cpu_mode, culling);
    s_requests.mod_requested = s_requests.mod_cpu_mode = s_requests.mod_culling = 0;
    return requested;
}

int psx_pgxp_session_request_corrections(int geometry, int texture)
{
    // Keeps a request for neither correction apart from no request at all.
    s_requests.session_set = 1;
    s_requests.session_geometry = geometry != 0;
    s_requests.session_texture = texture != 0;
    return s_requests.session_texture;
}

void psx_pgxp_session_reset(void) { s_requests = PgxpRequests{}; }

PgxpPlan *psx_pgxp_session_arm(PgxpPlan *plan, const PgxpArmSettings *settings, uint32_t report[15])
{
    const PgxpArmSettings none{};
    const PgxpArmSettings &st = settings ? *settings : none;
    const int32_t env_geometry = env_switch("PSX_GEOMETRY_CORRECTION");
    const int32_t env_texture = env_switch("PSX_PERSPECTIVE_TEXTURING");
    const int32_t env_cpu = env_switch("PSX_PGXP_CPU_MODE");
    const int32_t env_culling = env_switch("PSX_PGXP_CULLING");
    int mod_cpu = 0, mod_culling = 0;
    const int32_t r = pgxp_mod_request_take(&mod_cpu, &mod_culling) != 0;
    const PgxpRequests session = s_requests;
    // The session counts only beside a mod request, and then replaces both the mod's default of
    // everything on and the player's choice. With r = 1, session geometry 1 and texture 0, a
    // player's texture = 1 still gives 0.
    const bool sr = session.session_set && r;
    const int32_t want_geometry = sr ? session.session_geometry : r;
    const int32_t want_texture = sr ? session.session_texture : r;
    const bool player = !sr && !st.player_withheld;
    const auto pick = [&](int32_t env, int32_t wanted, uint32_t own) {
        if (env >= 0)
            return env;
        return static_cast<int32_t>(wanted || (player && own));
    };
    PgxpPlan p{};
    p.geometry = pick(env_geometry, want_geometry, st.geometry);
    p.texture = pick(env_texture, want_texture, st.texture);
    // Not done through pick, because a session request silences the player's corrections but not
    // the player's CPU mode.
    p.cpu_mode = env_cpu >= 0 ? env_cpu : static_cast<int32_t>((r && mod_cpu) || (st.cpu_mode && !st.player_withheld));
    // Needs p.geometry settled first: a bar or absent geometry beats even the environment, so
    // PSX_PGXP_CULLING=1 without geometry gives 0.
    p.culling = st.culling_barred || !p.geometry ? 0 : env_culling >= 0 ? env_culling : static_cast<int32_t>(r && mod_culling);
    s_requests.session_set = s_requests.session_geometry = s_requests.session_texture = 0;
    pgxp_set_tolerance(st.tolerance_given ? st.tolerance : 0.5f);
    pgxp_set_position_fallback(st.position_fallback_given ? bit(st.position_fallback) : 1);
    pgxp_set_preserve_projection(bit(st.preserve_projection));
    pgxp_set_culling(p.culling);
    gte_geometry_correction_set(p.geometry);
    proj_texture_correction_set(p.texture);
    pgxp_set_cpu_mode(p.cpu_mode);
    if (report) {
        // The inputs of the decision, not its outcome. An unset switch (-1) appears as 0xFFFFFFFF,
        // and the session words come from the copy taken before clearing.
        const uint32_t words[15] = {
            static_cast<uint32_t>(bit(st.geometry)), static_cast<uint32_t>(bit(st.texture)),
            static_cast<uint32_t>(bit(st.cpu_mode)), static_cast<uint32_t>(env_geometry),
            static_cast<uint32_t>(env_texture), static_cast<uint32_t>(env_cpu), static_cast<uint32_t>(env_culling),
            static_cast<uint32_t>(r), static_cast<uint32_t>(mod_cpu != 0), static_cast<uint32_t>(mod_culling != 0),
            static_cast<uint32_t>(bit(st.player_withheld)), static_cast<uint32_t>(bit(st.culling_barred)),
            static_cast<uint32_t>(session.session_set), static_cast<uint32_t>(session.session_geometry),
            static_cast<uint32_t>(session.session_texture)};
        for (int i = 0; i < 15; ++i)
            report[i] = words[i];
    }
    put(plan, p);
    return plan;
}
}
