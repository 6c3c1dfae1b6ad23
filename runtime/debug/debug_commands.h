// The debug commands: a request line run as one command of the table, its
// reply appended to the reply that debug_reply_target names.
#pragma once

// Runs the line's command: "cmd" names it (a line without a quoted "cmd" key
// is itself the name: its first 63 characters without trailing spaces and
// carriage returns), "id" numbers the reply (0 when absent). An empty line
// runs nothing; an unknown name gets the error reply "unknown command". A
// reply that outgrew its limit is replaced by an error that names the limit
// (see debug_reply_finish). The lockstep verifier ignores the memory traffic
// of the command.
void debug_commands_run(const char *line);

// The work of "write_bulk": null when the bytes were written, else why
// nothing was written.
const char *debug_bulk_write(const char *line);
