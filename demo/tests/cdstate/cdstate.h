/* The drive-state program's script, marks and results, shared with its
   test. */
#ifndef VELMORANT_CDSTATE_H
#define VELMORANT_CDSTATE_H

/* A byte store here marks the end of the run (the register is unused, so a
   store changes nothing). */
#define CDSTATE_MARK_PORT 0xBF802080u
#define CDSTATE_MARK_DONE 2u

/* Results: the count of replies, then one record per reply: a word of the
   interrupt number and (bits 8-15) the byte count, then 16 bytes. */
#define CDSTATE_RESULT_ADDRESS 0x801F0000u
#define CDSTATE_RECORD_WORDS 5u
#define CDSTATE_MAX_REPLIES 48u

/* Drive commands of the script. */
#define CDSTATE_GETSTAT 0x01u
#define CDSTATE_SETLOC 0x02u
#define CDSTATE_READN 0x06u
#define CDSTATE_PAUSE 0x09u
#define CDSTATE_INIT 0x0Au
#define CDSTATE_GETLOCL 0x10u
#define CDSTATE_GETLOCP 0x11u
#define CDSTATE_SEEKL 0x15u
/* Not a command: the next reply of the command before. */
#define CDSTATE_NEXT 0x00u

#endif /* VELMORANT_CDSTATE_H */
