// The load-acceleration table: where the game's vsync-query routine and its
// data live, and where the fast path may skip to the next event. All five
// addresses or none.
#include "game_config_internal.h"
#include "toml_reader.h"

namespace VelmorantV4 {

using namespace toml_reader;

namespace {

// This list serves the all-or-none count in read_load_accel. The assignments there name the same
// keys again, so a sixth address needs an entry here, its own assignment, and the literal 5 and
// the message changed.
constexpr const char *kAddressKeys[] = {"func", "counter_addr", "gpustat_ptr_addr", "timer1_ptr_addr",
                                        "timer1_cache_addr"};

uint32_t address(const toml::value &q, const char *key)
{
    return hex(q, key, std::string("load_accel.vsync_query.") + key);
}

} // namespace

void read_load_accel(GameConfigRead &read)
{
    const toml::value *accel = table_of(read.root, "load_accel");
    const toml::value *q = accel ? table_of(*accel, "vsync_query") : nullptr;
    if (!q)
        return;
    int present = 0;
    // has adds 1 for a key that is there, so a table with func and counter_addr alone counts 2 and
    // is refused.
    for (const char *key : kAddressKeys)
        present += has(*q, key);
    if (present != 0 && present != 5)
        fail("{}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
             "timer1_cache_addr must be set together",
             read.path);
    // With none of the five addresses the table has no effect: the site lists and
    // event_horizon_any below are not read either, even when they are set.
    if (present == 0)
        return;
    GameConfig &c = read.config;
    c.vsync_query_func = address(*q, "func");
    c.vsync_query_counter_addr = address(*q, "counter_addr");
    c.vsync_query_gpustat_ptr_addr = address(*q, "gpustat_ptr_addr");
    c.vsync_query_timer1_ptr_addr = address(*q, "timer1_ptr_addr");
    c.vsync_query_timer1_cache_addr = address(*q, "timer1_cache_addr");
    // Both lists are appended to what the configuration already holds.
    append_hex_list(*q, "event_horizon_sites", "load_accel.vsync_query.event_horizon_sites",
                    c.vsync_query_event_horizon_sites);
    append_hex_list(*q, "event_horizon_extra_sites", "load_accel.vsync_query.event_horizon_extra_sites",
                    c.vsync_query_event_horizon_extra_sites);
    c.vsync_query_event_horizon_any = flag_or(*q, "event_horizon_any", false);
}

} // namespace VelmorantV4
