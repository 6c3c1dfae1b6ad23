// Controller settings of port 1.
#include "sio_pad.h"

#include <stdint.h>

namespace {

struct PadSettings {
    int32_t legacy_cfg;
    int32_t multitap_analog;
    uint8_t in_config; // pad state the protocol will drive; a setting change leaves it
};

PadSettings s_pad;

} // namespace

extern "C" {

void sio_set_multitap_port(int) {}

int sio_set_multitap_analog(int analog)
{
    return s_pad.multitap_analog = analog != 0;
}

int sio_get_multitap_analog(void)
{
    return s_pad.multitap_analog;
}

void sio_set_legacy_cfg(int on)
{
    s_pad.legacy_cfg = on != 0;
    s_pad.in_config = 0;
}

int sio_get_legacy_cfg(void)
{
    return s_pad.legacy_cfg;
}

int sio_pad_in_config(void)
{
    return s_pad.in_config;
}
}
