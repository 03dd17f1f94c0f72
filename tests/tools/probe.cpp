// Stands in for a DOS program in the interpreter's tests. Prints each
// argument as "[arg]" on a line of its own, except for these:
//   --whoami   prints argv[0] (the interpreter passes the program's host path)
//   --cat      copies standard input to standard output
//   --exit=N   ends with exit status N
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    int status = 0;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--whoami") == 0) {
            std::printf("%s\n", argv[0]);
        } else if (std::strcmp(argv[i], "--cat") == 0) {
            std::fflush(stdout);
            char buf[4096];
            ssize_t n;
            while ((n = read(0, buf, sizeof buf)) > 0)
                if (write(1, buf, static_cast<size_t>(n)) != n)
                    return 99;
        } else if (std::strncmp(argv[i], "--exit=", 7) == 0) {
            status = std::atoi(argv[i] + 7);
        } else {
            std::printf("[%s]\n", argv[i]);
        }
    }
    return status;
}
