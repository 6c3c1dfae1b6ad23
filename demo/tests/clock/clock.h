/* The guest-time program's marks and results, shared with its test. */
#ifndef VELMORANT_CLOCK_H
#define VELMORANT_CLOCK_H

/* A byte store here marks a point of the run (the register is unused, so a
 * store changes nothing). */
#define CLOCK_MARK_PORT 0xBF802080u
#define CLOCK_MARK_START 1u
#define CLOCK_MARK_DONE 2u

/* Result words: the answers of the work, then CLOCK_DONE. */
#define CLOCK_RESULT_ADDRESS 0x801F0000u
#define CLOCK_RESULT_WORDS 5u
#define CLOCK_DONE 0x600DC0DEu

#endif /* VELMORANT_CLOCK_H */
