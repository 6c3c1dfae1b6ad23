// The least forms of the parts the launcher window calls but that are built
// elsewhere (see the header).
#include "launcher_least_forms.h"

void kestal_moderation_load(const char *) {}
