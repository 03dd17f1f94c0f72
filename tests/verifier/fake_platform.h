// An in-memory stand-in for the platform layer, for the verifier's unit
// tests: files whose reads come in short pieces or fail at a given offset,
// and captured standard output and error. Only the calls the verifier's
// program code makes are here; the file calls may come from several
// threads at once (the host build's read-ahead).
#ifndef TESTS_VERIFIER_FAKE_PLATFORM_H
#define TESTS_VERIFIER_FAKE_PLATFORM_H

#include <cstddef>
#include <map>
#include <string>

namespace fake {

struct File {
    std::string data;
    size_t piece = 0;  // most bytes one read delivers (0: as many as asked)
    long fail_at = -1;  // a read at or beyond this offset fails (-1: never)
    long end = -1;      // where a seek finds the end (-1: after DATA): a file
                        // that changed since it was measured
};

struct ExitCalled {
    int status;
};

extern std::map<std::string, File> files;
extern std::string out;
extern std::string err;
extern int reads;       // os_read calls so far
extern int open_files;  // handles not yet closed

// Forgets files and output, flushing what the console code holds first.
void reset();
// What standard output received, after flushing the console buffer.
std::string output();

}  // namespace fake

#endif
