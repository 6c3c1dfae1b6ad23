// Netplay facade: this build has no netplay transport, so every query
// reports that no session exists.
#pragma once
#include "psx_cpu.h"

extern "C" {
int psx_netplay_active(void);
int psx_netplay_is_host(void);
int psx_netplay_is_resimulating(void);
void psx_netplay_poll_snap(CPUState *cpu, uint32_t pc);
}
