// The host pause: while mods, the in-game menu host or a tool hold a host
// pause (psx_host_pause_push), the presenter holds the game in this loop.
// Main thread only.
#pragma once

// Returns once no host pause is held. Meanwhile the window keeps answering
// (closing it ends the run) and shows the held picture, the audio and the
// freeze watchdog's heartbeat are paused, and the debug server is served,
// so a tool can release the pause it took. Pacing starts afresh afterwards.
void host_pause_loop();
