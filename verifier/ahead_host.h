// Hooks of the host build's read-ahead (ahead_host.cpp) for tests; program
// code never includes this.
#ifndef VERIFIER_AHEAD_HOST_H
#define VERIFIER_AHEAD_HOST_H

// Stops the worker threads, once every announced file has been asked for;
// the next announcement starts them again as VERIFILE_THREADS and
// VERIFILE_SPAN then say.
void crc_ahead_restart();

#endif
