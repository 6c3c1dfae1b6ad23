/* The disc-reading title's results, shared with its test. */
#ifndef VELMORANT_DISCREAD_H
#define VELMORANT_DISCREAD_H

/* Results: the passes finished, then the CRC-32 of each sector's user data
   as the last pass read it, then the reads that failed. */
#define DISCREAD_RESULT_ADDRESS 0x801F0000u
#define DISCREAD_R_PASSES 0u
#define DISCREAD_R_CRC 1u
#define DISCREAD_SECTORS 2u
#define DISCREAD_R_FAILURES (DISCREAD_R_CRC + DISCREAD_SECTORS)

/* The sectors read in every pass: the primary volume descriptor and the
   descriptor set's terminator. */
#define DISCREAD_FIRST_LBA 16u

/* More sectors a pass reads when a host asks for them: a count (at most
   DISCREAD_EXTRA_MAX; nothing is asked while it is 0) and that many LBAs.
   Their CRC-32s and the reads that failed follow the results above, then
   the last track number the drive's table of contents reports. */
#define DISCREAD_REQUEST_ADDRESS 0x801F0100u
#define DISCREAD_EXTRA_MAX 4u
#define DISCREAD_R_EXTRA_CRC (DISCREAD_R_FAILURES + 1u)
#define DISCREAD_R_EXTRA_FAILURES (DISCREAD_R_EXTRA_CRC + DISCREAD_EXTRA_MAX)
#define DISCREAD_R_LAST_TRACK (DISCREAD_R_EXTRA_FAILURES + 1u)

#endif /* VELMORANT_DISCREAD_H */
