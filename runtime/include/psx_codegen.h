/*
 * The code-generation configuration a game dispatch unit carries, and the
 * three forwards through which start-up reaches the code-generation host
 * with it. Part of the contract with generated code: C linkage, C types.
 */
#ifndef PSX_CODEGEN_H
#define PSX_CODEGEN_H

#ifdef __cplusplus
extern "C" {
#endif

/* The build's code-generation configuration. A null or empty text takes the
 * host's default; a record without build target or executable name counts as
 * not linked. */
typedef struct CodegenHostConfig {
    const char *display_name;          /* the game's name */
    const char *project_root_env;      /* environment variable naming the project folder */
    const char *build_dir_env;         /* environment variable naming the build folder */
    const char *force_setup_env;       /* environment variable forcing the setup */
    const char *generator_script;      /* relative to the project folder */
    const char *project_marker;        /* file that marks the project folder */
    const char *game_config;           /* passed to the generator */
    const char *game_dispatch_source;  /* generated dispatch unit, relative to the project */
    const char *build_dir_name;        /* preferred build folder */
    const char *build_target;
    const char *exe_basename;          /* the built executable's name */
    const char *note_build_in_place;   /* setup text: generate, then build in place */
    const char *note_quit_and_rebuild; /* setup text: generate, quit, rebuild separately */
    const char *note_generate_only;    /* setup text: generate; rebuild by hand */
} CodegenHostConfig;

/* Fills the code-generation part of the launcher's game record. */
int velmorant_codegen_host_apply(void *game_info, const CodegenHostConfig *config);
/* For a program built without a translated game: fills the record as
 * velmorant_codegen_host_apply does with the framework's configuration when
 * a project folder (the title's game.toml beside the generator script) is
 * found, so that the first generation starts from the launcher; 0 with the
 * record untouched otherwise. */
int velmorant_codegen_host_bootstrap(void *game_info);
/* Starts what the launcher asked to run after generating or rebuilding. */
void velmorant_codegen_host_relaunch_or_exit(const char *disc_path);
/* Hands over to an already rebuilt program; returns when there is none. */
void velmorant_codegen_host_forward_if_built(const CodegenHostConfig *config, int argc, char **argv);

/* Exported by the game dispatch unit: the host calls with its configuration. */
int psx_game_codegen_setup_apply(void *game_info);
void psx_game_codegen_relaunch_or_exit(const char *disc_path);
void psx_game_codegen_forward_if_built(int argc, char **argv);

#ifdef __cplusplus
}
#endif

#endif /* PSX_CODEGEN_H */
