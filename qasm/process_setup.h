#pragma once

namespace quarn {

// Readies the qasm process before it touches a file: a closed standard
// stream is held by a descriptor that cannot be written, so that no file
// qasm opens takes its number and messages to it still fail; a write to a
// pipe whose reader went away fails instead of killing the process; and the
// signals that stop a run remove its temporary file.
void PrepareProcess();

}  // namespace quarn
