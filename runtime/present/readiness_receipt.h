// The readiness receipt (PSX_OPENXR_READY_FILE): a one-line JSON file that
// tells an outside launcher when the game is ready, written once per game
// session: ready 0 with the error as soon as the start-up save-state load
// it waits for failed, ready 1 once OpenXR runs and the current session
// submitted frames (and the wanted load, if any, succeeded). The path is
// refused when it exists or cannot be examined; the file is created, never
// replaced, and a failed write is tried again after a second. Main thread.
#pragma once
#include <stdint.h>

extern "C" {

// The start-up load request the receipt waits for.
typedef struct OpenXrReadyLoadRequest {
    uint64_t sequence; // 0: none recorded
    uint64_t execution_generation;
    int32_t status_generation; // the save states' generation when it was asked for
    int32_t slot;
    char error[64]; // empty: no error
} OpenXrReadyLoadRequest;

extern OpenXrReadyLoadRequest g_openxr_ready_load_request;
// Advanced by start-up for every game session.
extern uint64_t g_openxr_ready_execution_generation;

// Start-up asks for the start-up load of slot (error: why the request
// failed at once, null or empty for none); returns the save states'
// generation it waits beyond.
int32_t openxr_ready_record_load_request(int slot, const char *error);
// The receipt's share of each vblank (the presenter's readiness service).
void readiness_receipt_tick(void);
// Unread again, no request recorded (tests).
void readiness_receipt_reset(void);
}
