/* The plugin host title's results and addresses, shared with its test. */
#ifndef VELMORANT_PLUGINHOST_H
#define VELMORANT_PLUGINHOST_H

/* Results: the passes finished, what the two translated functions returned
   in the last pass, the RAM-copied routine's result (the word it loaded plus
   one) and the calls of the translated function the title counts itself. */
#define PH_RESULT_ADDRESS 0x801F0000u
#define PH_R_PASSES 0u
#define PH_R_GUARDED 1u
#define PH_R_STALE 2u
#define PH_R_COPIED 3u
#define PH_R_COUNTED 4u

/* What the translated functions return. */
#define PH_GUARDED_VALUE 0x1111u
#define PH_STALE_VALUE 0x2222u

/* Where the title copies its routine (run by the interpreter), the word the
   routine loads and another word a host may point the load at. */
#define PH_RAM_ROUTINE_ADDRESS 0x80120000u
#define PH_SOURCE_ADDRESS 0x80130000u
#define PH_OTHER_ADDRESS 0x80130010u
#define PH_SOURCE_VALUE 0x100u
#define PH_OTHER_VALUE 0x200u

/* The routine's words by their offset from its start: its load of the
   source word and the instruction after the load's delay. */
#define PH_ROUTINE_LOAD_OFFSET 0u
#define PH_ROUTINE_ADD_OFFSET 8u

#endif /* VELMORANT_PLUGINHOST_H */
