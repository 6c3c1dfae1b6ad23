// Patch-site tables: draw-distance clamp sites (a register capped just
// before a listed instruction runs) and mod immediate sites (a listed
// instruction's 16-bit immediate replaced by a value a mod selects). Start-up
// installs both from game.toml; the interpreter core consults them before
// every instruction while their live flags are set.
#pragma once
#include <stdint.h>

extern "C" {
typedef struct PSXDrawDistanceClampSite {
    uint32_t address;  // guest address; kept physical once installed
    uint32_t expected; // the instruction word expected there
    uint32_t reg;      // the register capped (1..31)
    int32_t max;       // its signed maximum
} PSXDrawDistanceClampSite;

typedef struct PSXModImmediateSite {
    uint32_t address;     // guest address; kept physical once installed
    uint32_t expected;    // the instruction word expected there
    uint32_t group;       // selector slot, 0..63
    uint32_t value_count; // 1..15
    uint16_t values[16];  // value n (1-based) is values[n - 1]
} PSXModImmediateSite;

// Set while the mod switch is on and clamp sites exist.
extern int32_t g_psx_draw_distance_clamp;
extern int32_t g_psx_draw_distance_clamp_live;
// Set while immediate sites exist and a selector is nonzero.
extern int32_t g_psx_mod_immediate_live;

// ---- Draw-distance clamps ----
// Installs the first 256 records (a warning names longer lists), registers
// masked to 5 bits, addresses made physical, sorted; null or count <= 0
// installs none. Returns the number installed.
int psx_draw_distance_set_clamp_sites(const PSXDrawDistanceClampSite *sites, int count);
int psx_draw_distance_clamp_site_count(void);
// The site at pc's physical address whose expected word is word, or null.
const PSXDrawDistanceClampSite *psx_draw_distance_clamp_find(uint32_t pc, uint32_t word);
// The mod's switch; the clamps act only while it is on and sites exist.
void psx_mod_set_draw_distance_clamp(int on);
int psx_mod_draw_distance_clamp_enabled(void);

// ---- Mod immediates ----
// Considers the first 4,096 records (a warning names longer lists), skips
// those with a group above 63 or a value count outside 1..15, makes the
// addresses physical and sorts. Returns the number installed.
int psx_mod_immediate_set_sites(const PSXModImmediateSite *sites, int count);
int psx_mod_immediate_site_count(void);
// The word with its immediate replaced as the selectors say, else unchanged.
uint32_t psx_mod_immediate_patch(uint32_t pc, uint32_t word);
// A slot's selector (0: the instruction's own immediate); 0 from slot 64 up.
uint32_t psx_mod_immediate_select(uint32_t slot);
uint32_t psx_mod_immediate_selector(uint32_t slot);
// Sets a selector during plugin activation; 1 when set and sites exist. A
// nonzero selector in an online session is refused and spoils the session.
int psx_mod_set_immediate_selector(uint32_t slot, uint32_t selector);
// Clears the selectors, the session flags and the live flag.
void psx_mod_immediate_reset(void);
// A new mod session: selectors, the refusal and the live flag cleared.
void psx_mod_immediate_begin_session(int32_t online);
void psx_mod_immediate_begin_activation(void);
void psx_mod_immediate_end_activation(void);
// 0 once a selector was refused in an online session.
int psx_mod_immediate_session_valid(void);
}
