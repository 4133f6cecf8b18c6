// SIGINT and SIGTERM as a request to stop, and SIGPIPE ignored.
//
// An installation is never cut in the middle of a file: the handler only
// notes the signal (and puts /dev/null on standard input, so that a disk
// prompt's read ends, whether it was waiting already or not), and the run
// looks at the note between files and after a disk prompt. It then stops the remaining steps,
// writes the uninstall record of what it made, and the program exits with
// 128 + the signal's number. A closed standard output (setup --batch | head)
// only loses the log: SIGPIPE is ignored (SIGXFSZ too: a file size limit
// is a failed write), and programs that RUN starts get the default
// dispositions back.
#pragma once

namespace setup {

// Installs the handlers (without SA_RESTART, so a waiting read returns).
void catchStopSignals();
// The signal received since catchStopSignals, 0 when none.
int stopSignal();

}  // namespace setup
