// The title netplay profile a title plugin may register: its checks, the
// session flags the mod runtime sets, and the queries start-up, the
// save-state code and the netplay commits ask.
#include "mod_runtime.h"

#include "devices/checksum/psx_checksum.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// Begins the text hashed for a content identity: 30 characters and a zero.
constexpr char kContentIdentityTag[] = "velmorant-title-netplay-ident1";
// The count includes the closing zero, which is hashed along with the text and so separates the
// tag from the base identity.
static_assert(sizeof kContentIdentityTag == 31);

// Holds the one registered profile and the session's choices. The profile is kept by pointer, not
// copied, so it must stay alive and unchanged after registration. `options_identity` is either
// empty or 64 lowercase hex digits with a closing zero.
struct TitleNetplayProfileState {
    const PSXModNetplayProfile *title_profile;
    int profile_aspect;
    int profile_active;
    int profile_loading;
    char options_identity[65];
};

TitleNetplayProfileState s_profile;

bool given(const char *text)
{
    return text && *text;
}

// Both absent, or both present and not empty.
bool paired(const char *a, const char *b)
{
    return (!a && !b) || (given(a) && given(b));
}

// Later code relies on these checks and doesn't repeat them: `profile_id` can be walked without a
// null test, and a present `loading_package` guarantees a `loading_feature` to compare with.
bool profile_valid(const PSXModNetplayProfile &p)
{
    // `aspects` is a mask of three bits, for codes 0 to 2, so 7 is its largest value.
    if (!given(p.simulation_plugin) || !given(p.profile_id) || std::strlen(p.profile_id) >= 64 || p.aspects > 7)
        return false;
    // Null means no renderer plugin; an empty string is refused rather than treated as absent.
    if (p.renderer_plugin && !*p.renderer_plugin)
        return false;
    if (!paired(p.settings_package, p.settings_feature) || !paired(p.renderer_option, p.renderer_value))
        return false;
    if (p.renderer_option && (!p.renderer_plugin || !p.settings_package))
        return false;
    // A profile has either a settings package or a loading package, not both, so the single
    // `options_identity` belongs to just one of them.
    if (p.loading_package)
        return given(p.loading_package) && given(p.loading_feature) && given(p.loading_plugin) &&
               !p.settings_package;
    return !p.loading_feature && !p.loading_plugin;
}

// Gives the code of the lowest set bit: a mask of 6 gives 1 and a mask of 4 gives 2. An empty mask
// also gives 0.
int lowest_aspect(uint32_t aspects)
{
    if (aspects == 0 || (aspects & 1u))
        return 0;
    return (aspects & 2u) ? 1 : 2;
}

// The text lowered when it is empty or 64 hex digits; false otherwise.
bool lowered_hex(const char *text, std::string &out)
{
    out = text ? text : "";
    if (!out.empty() && out.size() != 64)
        return false;
    for (char &c : out) {
        // The cast to unsigned char is needed because a negative char passed to `isxdigit` or
        // `tolower` is undefined behaviour.
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return true;
}

// Null and empty text both add a single zero byte. The zero keeps neighbours apart, so "ab","c"
// and "a","bc" give different bytes.
void put_text(std::string &bytes, const char *text)
{
    if (text)
        bytes += text;
    bytes.push_back('\0');
}

// Lays out the bytes that `psx_mod_netplay_content_identity` hashes. Order, separators and
// conditional blocks all affect the digest, so any change here yields a different identity for the
// same profile.
std::string identity_bytes(const PSXModNetplayProfile &p, const std::string &base)
{
    std::string b(kContentIdentityTag, sizeof kContentIdentityTag);
    put_text(b, base.c_str());
    put_text(b, p.simulation_plugin);
    put_text(b, p.profile_id);
    const int aspect = p.aspects ? s_profile.profile_aspect : 0;
    b.push_back(static_cast<char>(p.aspects & 0xFF));
    b.push_back(static_cast<char>(aspect));
    // Flags are reduced to 0 or 1, so a flag of 1 and a flag of 2 hash alike.
    for (uint32_t flag : {p.rollback_supported, p.savestates_supported, p.boot_skip, p.requires_texture_banks})
        b.push_back(flag ? 1 : 0);
    // At aspect 0 an empty text takes the renderer's place, so the field is still present and the
    // later bytes don't shift.
    put_text(b, aspect != 0 ? p.renderer_plugin : nullptr);
    if (p.settings_package)
        for (const char *t : {p.settings_package, p.settings_feature, (const char *)s_profile.options_identity,
                              p.renderer_plugin, p.renderer_option, p.renderer_value})
            put_text(b, t);
    if (p.loading_plugin) {
        b.push_back(s_profile.profile_loading ? 1 : 0);
        for (const char *t : {p.loading_package, p.loading_feature, p.loading_plugin,
                              (const char *)s_profile.options_identity})
            put_text(b, t);
    }
    return b;
}

} // namespace

extern "C" {

// The first valid profile wins. Registering the same pointer again returns 1 and leaves the chosen
// aspect alone; a different pointer returns 0.
int psx_mod_register_netplay_profile(const PSXModNetplayProfile *profile)
{
    if (!profile)
        return 0;
    if (s_profile.title_profile)
        return s_profile.title_profile == profile ? 1 : 0;
    if (!profile_valid(*profile))
        return 0;
    s_profile.title_profile = profile;
    s_profile.profile_aspect = lowest_aspect(profile->aspects);
    return 1;
}

const PSXModNetplayProfile *psx_mod_netplay_profile(void)
{
    return s_profile.title_profile;
}

const char *psx_mod_netplay_version(const char *fallback)
{
    return s_profile.title_profile ? s_profile.title_profile->profile_id : fallback;
}

int psx_mod_netplay_rollback_supported(void)
{
    return !s_profile.title_profile || s_profile.title_profile->rollback_supported != 0;
}

// Unlike the rollback query, this restricts only while the profile is active. The active flag is
// set only with a profile registered, so the pointer is not null when read.
int psx_mod_netplay_savestates_supported(void)
{
    return !s_profile.profile_active || s_profile.title_profile->savestates_supported != 0;
}

// Without a registered profile the flag stays 0 whatever is asked, so registration has to come
// first.
void psx_mod_netplay_set_active(int active)
{
    s_profile.profile_active = s_profile.title_profile && active ? 1 : 0;
}

int psx_mod_netplay_is_active(void)
{
    return s_profile.profile_active;
}

// Mixes the profile id, and the aspect and loading choice where the profile has them, into `base`
// with 32-bit FNV-1a. Set those choices before asking, since a later change gives another id.
uint32_t psx_mod_netplay_session_id(uint32_t base)
{
    const PSXModNetplayProfile *p = s_profile.title_profile;
    if (!p)
        return base;
    uint32_t h = 0x811C9DC5u;
    auto step = [&h](uint32_t byte) { h = (h ^ byte) * 16777619u; };
    for (const char *c = p->profile_id; *c; ++c)
        step(static_cast<unsigned char>(*c));
    if (p->aspects)
        step(static_cast<uint32_t>(s_profile.profile_aspect));
    if (p->loading_plugin)
        step(static_cast<uint32_t>(s_profile.profile_loading));
    return base ^ h;
}

// Empty text clears the identity, even with no profile. Otherwise a profile with a settings
// package or loading plugin must already be registered, and a refused text leaves the stored
// identity as it was.
int psx_mod_netplay_set_options_identity(const char *text)
{
    if (!text)
        return 0;
    if (!*text) {
        s_profile.options_identity[0] = '\0';
        return 1;
    }
    const PSXModNetplayProfile *p = s_profile.title_profile;
    std::string lowered;
    if (std::strlen(text) != 64 || !p || (!p->settings_package && !p->loading_plugin) || !lowered_hex(text, lowered))
        return 0;
    // 65 bytes are the 64 digits and the closing zero.
    std::memcpy(s_profile.options_identity, lowered.c_str(), 65);
    return 1;
}

// With no profile the lowered base is passed through, so a null or empty base gives an empty
// string. With one, the result is the SHA-256 of the profile bytes, which include that base, the
// current aspect and any loading choice and options identity that apply.
int psx_mod_netplay_content_identity(const char *base, char out[65])
{
    std::string lowered;
    if (!out || !lowered_hex(base, lowered))
        return 0;
    if (!s_profile.title_profile) {
        std::memcpy(out, lowered.c_str(), lowered.size() + 1);
        return 1;
    }
    const std::string bytes = identity_bytes(*s_profile.title_profile, lowered);
    uint8_t digest[32];
    psx_sha256_compute(bytes.data(), bytes.size(), digest);
    psx_sha256_hex(digest, out);
    return 1;
}

int psx_mod_netplay_aspect(void)
{
    return s_profile.profile_aspect;
}

int psx_mod_netplay_set_aspect(int code)
{
    // The range test comes before the shift, which would be undefined for a negative code. With a
    // mask of 5, codes 0 and 2 are accepted and 1 is refused.
    const PSXModNetplayProfile *p = s_profile.title_profile;
    if (!p || code < 0 || code >= 3 || !(p->aspects & (1u << code)))
        return 0;
    s_profile.profile_aspect = code;
    return 1;
}

int psx_mod_netplay_has_state_digest(void)
{
    return s_profile.profile_active && s_profile.title_profile && s_profile.title_profile->state_digest;
}

// Returns 0 when no digest can be had, which a digest could also equal;
// `psx_mod_netplay_has_state_digest` tells the two apart.
uint32_t psx_mod_netplay_state_digest(void)
{
    return psx_mod_netplay_has_state_digest() ? s_profile.title_profile->state_digest() : 0;
}

int psx_mod_netplay_requires_texture_banks(void)
{
    return s_profile.title_profile && s_profile.title_profile->requires_texture_banks != 0;
}

int psx_mod_netplay_renderer_allowed(int renderer)
{
    return renderer == 1 || !psx_mod_netplay_requires_texture_banks();
}

int psx_mod_netplay_loading_feature(const char *package, const char *feature)
{
    const PSXModNetplayProfile *p = s_profile.title_profile;
    if (!package || !feature || !p || !p->loading_package)
        return 0;
    return std::strcmp(package, p->loading_package) == 0 && std::strcmp(feature, p->loading_feature) == 0;
}

void psx_mod_netplay_set_loading(int selected)
{
    s_profile.profile_loading = selected ? 1 : 0;
}

int psx_mod_netplay_loading(void)
{
    return s_profile.profile_loading;
}

// Forgets the profile pointer as well as the choices, so a different profile can then be
// registered.
void psx_mod_netplay_profile_reset_for_tests(void)
{
    s_profile = {};
}

} // extern "C"
