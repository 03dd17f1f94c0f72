// Stands in for COMSPEC: writes its arguments, working directory, the
// DOS_DRIVE_X variables it was given and what SIGPIPE does in it to the file
// PLATFORM_RECORD names, one "key=value" line each.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern char **environ;

int main(int argc, char **argv)
{
    const char *record = getenv("PLATFORM_RECORD");
    if (record == nullptr)
        return 2;
    FILE *out = fopen(record, "w");
    if (out == nullptr)
        return 2;
    for (int i = 0; i < argc; ++i)
        fprintf(out, "argv=%s\n", argv[i]);
    char cwd[4096];
    fprintf(out, "cwd=%s\n", getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?");
    for (char **e = environ; *e != nullptr; ++e)
        if (strncmp(*e, "DOS_DRIVE_", 10) == 0)
            fprintf(out, "env=%s\n", *e);
    struct sigaction action;
    sigaction(SIGPIPE, nullptr, &action);
    fprintf(out, "sigpipe=%s\n", action.sa_handler == SIG_IGN ? "ignored" : "default");
    return fclose(out) == 0 ? 0 : 2;
}
