// The background compiler's status as the rest of the system sees it. No
// compile command is built in, so the compiler stays idle and unconfigured.
#pragma once

extern "C" {
// The compiler's status as one JSON object; its length (snprintf-style).
int autocompile_status_json(char *buf, int size);
}
