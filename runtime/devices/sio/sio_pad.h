// The controller on port 1, host side: the settings start-up and the input
// layer give it. The byte protocol is not built yet.
#pragma once

extern "C" {
// The multitap is not emulated: the port choice is accepted and ignored.
void sio_set_multitap_port(int port2);
// Whether pads behind a multitap report as analog: a flag the input layer
// consults, not the protocol. Stores analog != 0 and returns it.
int sio_set_multitap_analog(int analog);
int sio_get_multitap_analog(void);
// Legacy configuration behaviour (command 0x43 always answers as in
// configuration mode). Setting it leaves configuration mode.
void sio_set_legacy_cfg(int on);
int sio_get_legacy_cfg(void);
// Whether the pad is in configuration mode.
int sio_pad_in_config(void);
}
