// The code-generation host. The launcher's setup pages do not exist yet, so
// there is no game record to fill, nothing to relaunch and no rebuilt program
// to hand over to: each entry point does nothing and returns.
#include "codegen_host.h"

extern "C" {

int velmorant_codegen_host_apply(void *game_info, const CodegenHostConfig *config)
{
    (void)game_info;
    (void)config;
    return 0;
}

void velmorant_codegen_host_relaunch_or_exit(const char *disc_path)
{
    (void)disc_path;
}

void velmorant_codegen_host_forward_if_built(const CodegenHostConfig *config, int argc, char **argv)
{
    (void)config;
    (void)argc;
    (void)argv;
}
}
