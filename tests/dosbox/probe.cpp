// PROBE.EXE: exercises the DOS backend under DOSBox, one area per run.
//
//   PROBE args ...     argc and every argv
//   PROBE env NAME...  each variable, then a value too big for its buffer
//   PROBE files        create, read, write, seek, truncate, errors
//   PROBE dirs         drives, directories, rename, delete, attributes
//   PROBE attrs NAME...  each file's attributes (of the current directory),
//                      then what clearing them, an overwrite, a rename and
//                      a delete do to it
//   PROBE find PATTERN matching entries, in directory order
//   PROBE stdin        standard input split into lines
//   PROBE truename NAME... the canonical name of each
//   PROBE exec TEXT... os_run_command of the rest, then a too long text
//   PROBE exit N       ends through os_exit(N); "return N" returns it
//
// Every result is a line on standard output, written unbuffered, so the
// output of a child run through COMSPEC lands in sequence.
#include "platform/platform.h"

namespace {

size_t length(const char *s)
{
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

bool same(const char *a, const char *b)
{
    while (*a && *a == *b)
        ++a, ++b;
    // The loop stops at the first difference or at the end of A, so the characters at the stop are
    // equal only when both strings ended together: "env" against "envx" stops at the terminator
    // and 'x', which gives false.
    return *a == *b;
}

void put(const char *s)
{
    size_t done;
    os_write(OS_STDOUT, s, length(s), &done);
}

void put_number(long value)
{
    // Filled from the end backwards. The 12 places hold ten digits, a sign and the terminator,
    // which is exactly what -2147483648 needs.
    char text[12];
    int n = 11;
    text[n] = '\0';
    // The negation is done in unsigned arithmetic because the lowest long has no positive
    // counterpart, and negating it as a long would overflow.
    unsigned long v =
        value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    // The body runs before the test, so 0 still yields one digit. For 1207 the digits land in
    // text[10] down to text[7], and the text starts at the last one written.
    do
        text[--n] = static_cast<char>('0' + v % 10);
    while (v /= 10);
    if (value < 0)
        text[--n] = '-';
    put(text + n);
}

void line(const char *label, long value)
{
    put(label);
    put(" ");
    put_number(value);
    put("\r\n");
}

// The brackets make an empty text or a trailing blank visible. They also set a text apart from the
// error number that the other overload prints under the same label.
void line(const char *label, const char *text)
{
    put(label);
    put(" [");
    put(text);
    put("]\r\n");
}

// Reads leading digits only and stops at the first other character: "12x" gives 12, while "-1" and
// "abc" give 0.
int to_number(const char *s)
{
    int v = 0;
    while (*s >= '0' && *s <= '9')
        v = v * 10 + (*s++ - '0');
    return v;
}

// Returns the error of the create or of the write. The file is closed on both outcomes of the
// write, so the caller never owns a handle.
int write_file(const char *path, const char *text)
{
    os_file f;
    if (int e = os_create(path, &f))
        return e;
    size_t done;
    int e = os_write(f, text, length(text), &done);
    os_close(f);
    return e;
}

// The file's content as a line, or its error.
void show_file(const char *label, const char *path)
{
    os_file f;
    if (int e = os_open_read(path, &f)) {
        line(label, e);
        return;
    }
    char buf[64];
    size_t done;
    // One read of at most 63 bytes, which keeps a place for the terminator; a longer file is shown
    // cut off there.
    os_read(f, buf, sizeof buf - 1, &done);
    buf[done] = '\0';
    os_close(f);
    line(label, buf);
}

void args(int argc, char **argv)
{
    line("argc", argc);
    for (int i = 0; i < argc; ++i)
        line("argv", argv[i]);
}

void env(int argc, char **argv)
{
    char value[80];
    // Names start at index 2, after the program and the mode word.
    for (int i = 2; i < argc; ++i) {
        int e = os_get_env(argv[i], value, sizeof value);
        if (e)
            line(argv[i], e);
        else
            line(argv[i], value);
    }
    char small[4];
    line("small buffer", os_get_env("COMSPEC", small, sizeof small));
    // Printed whatever the call returned, so this line shows what a failed call leaves in the
    // buffer; os_get_env has to terminate it even then.
    line("small buffer text", small);
}

void files()
{
    os_file f;
    size_t done;
    uint32_t position;
    line("create", os_create("NEW.TXT", &f));
    line("write", os_write(f, "hello world", 11, &done));
    line("written", static_cast<long>(done));
    line("seek set", os_seek(f, 6, OS_SEEK_SET, &position));
    line("position", static_cast<long>(position));
    // A DOS write of zero bytes (AH=40h) cuts the file at the current position, here 6. The
    // content line below tells whether os_write passes such a request on: [hello ] if it does,
    // [hello world] if not.
    line("write none", os_write(f, "", 0, &done));
    line("close", os_close(f));
    show_file("content", "NEW.TXT");

    line("open", os_open_read("new.txt", &f));
    char buf[8];
    line("read", os_read(f, buf, 5, &done));
    buf[done] = '\0';
    line("read text", buf);
    // The read of 5 bytes left the position at 5, so two back is 3.
    line("seek cur", os_seek(f, -2, OS_SEEK_CUR, &position));
    line("position", static_cast<long>(position));
    line("seek end", os_seek(f, 0, OS_SEEK_END, &position));
    line("position", static_cast<long>(position));
    line("read at end", os_read(f, buf, sizeof buf, &done));
    line("read count", static_cast<long>(done));
    line("console", os_is_console(f));
    line("close", os_close(f));
    // Closes the same handle again on purpose, to show the error. Nothing may be opened in
    // between, or the number could belong to another file.
    line("close again", os_close(f));

    line("truncate", os_create("NEW.TXT", &f));
    os_write(f, "x", 1, &done);
    os_close(f);
    show_file("content", "NEW.TXT");

    line("open missing", os_open_read("MISSING.TXT", &f));
    // DOS itself tells a missing file (error 2) from a missing directory (error 3); these lines
    // show which of the two the backend reports.
    line("open in missing dir", os_open_read("NODIR\\A.TXT", &f));
    line("create in missing dir", os_create("NODIR\\A.TXT", &f));
    line("stdout console", os_is_console(OS_STDOUT));
}

// Drives count from 0 for A:, so 2 is C:, 3 is D: and 23 is X:.
void show_dir(const char *label, int drive)
{
    char dir[80];
    int e = os_get_current_dir(drive, dir, sizeof dir);
    if (e)
        line(label, e);
    else
        line(label, dir);
}

void dirs()
{
    int drive = os_get_drive();
    line("drive", drive);
    show_dir("dir", drive);
    line("mkdir", os_make_dir("SUB"));
    line("mkdir again", os_make_dir("sub"));
    line("mkdir no parent", os_make_dir("NO\\SUB"));
    line("mkdir nested", os_make_dir("SUB\\DEEP"));
    line("chdir", os_change_dir("sub\\deep"));
    show_dir("dir", drive);
    line("chdir up", os_change_dir(".."));
    show_dir("dir", drive);
    line("chdir missing", os_change_dir("NOWHERE"));
    // From here on names are relative to the root, but SUB was made in the start directory. The
    // later steps that use SUB find it only when the run began in the root.
    line("chdir root", os_change_dir("\\"));
    show_dir("dir", drive);

    // The two files differ in content, so the line after the rename onto B.TXT shows whether it
    // was kept ([b]) or replaced ([a]). The next rename needs A.TXT to be still there.
    write_file("A.TXT", "a");
    write_file("B.TXT", "b");
    line("rename onto existing", os_rename("A.TXT", "B.TXT"));
    show_file("b", "B.TXT");
    line("rename", os_rename("A.TXT", "C.TXT"));
    show_file("a", "A.TXT");
    show_file("c", "C.TXT");
    line("rename missing", os_rename("A.TXT", "D.TXT"));
    line("rename into dir", os_rename("C.TXT", "SUB\\C.TXT"));
    show_file("sub c", "SUB\\C.TXT");

    unsigned attributes = 0;
    line("attr file", os_get_attributes("B.TXT", &attributes));
    line("attr file bits", static_cast<long>(attributes));
    line("attr dir", os_get_attributes("SUB", &attributes));
    // Only the directory bit is printed, so other bits that a system may set on a directory do not
    // change the output.
    line("attr dir bits", static_cast<long>(attributes & OS_ATTR_DIRECTORY));
    line("attr missing", os_get_attributes("NONE.TXT", &attributes));
    line("attr missing dir", os_get_attributes("NODIR\\NONE.TXT", &attributes));
    line("set attr", os_set_attributes("B.TXT", OS_ATTR_READ_ONLY));

    // B.TXT was just asked to be read-only, so this result also depends on whether the attribute
    // took hold. The "delete missing" line after it means what it says only if this delete
    // succeeded.
    line("delete", os_delete("B.TXT"));
    line("delete missing", os_delete("B.TXT"));
    line("delete in missing dir", os_delete("NODIR\\B.TXT"));

    os_select_drive(23);  // X: (DOSBox has Y: and Z: here)
    // The result of a select is read back through the current drive, which should still be the
    // earlier one.
    line("drive after bad select", os_get_drive());
    show_dir("dir of bad drive", 23);
    show_dir("dir of negative drive", -1);

    // The other drive keeps its own directory, changed without selecting.
    line("mkdir on D", os_make_dir("D:\\WORK"));
    line("chdir on D", os_change_dir("D:\\WORK"));
    line("drive", os_get_drive());
    show_dir("dir of D", 3);
    os_select_drive(3);
    line("drive D", os_get_drive());
    show_dir("dir", 3);
    // The name has no path, so it lands in D:'s current directory; reading it back by its full
    // path proves that this was \WORK.
    line("write on D", write_file("HERE.TXT", "d"));
    show_file("D here", "D:\\WORK\\HERE.TXT");
    // Goes back to C: by number, not to the drive found at the start. DOS keeps the current drive
    // after a program ends, so this is where the caller stands.
    os_select_drive(2);
    line("drive C", os_get_drive());

    char tiny[3];
    // D:'s directory is WORK, which with its terminator needs 5 bytes and gets 3.
    line("dir too small", os_get_current_dir(3, tiny, sizeof tiny));
}

void attributes_of(const char *label, const char *name)
{
    unsigned attributes = 0;
    int e = os_get_attributes(name, &attributes);
    if (e)
        line(label, e);
    else
        line(label, static_cast<long>(attributes));
}

void attrs(int argc, char **argv)
{
    for (int i = 2; i < argc; ++i) {
        const char *name = argv[i];
        put(name);
        put("\r\n");
        attributes_of("bits", name);
        line("clear", os_set_attributes(name, 0));
        attributes_of("bits after clear", name);
        os_file f;
        int e = os_open_read(name, &f);
        line("open", e);
        if (!e)
            os_close(f);
        // Creating over an existing file empties it. If it is refused, the content line below
        // shows the old text instead of [new].
        e = os_create(name, &f);
        line("create", e);
        if (!e) {
            size_t done;
            os_write(f, "new", 3, &done);
            os_close(f);
        }
        show_file("content", name);
        line("rename", os_rename(name, "RENAMED.$$$"));
        // Renamed back so that the delete and the last attribute query act on the original name.
        os_rename("RENAMED.$$$", name);
        line("delete", os_delete(name));
        attributes_of("bits after delete", name);
    }
}

void find(const char *pattern)
{
    int count = 0;
    os_find_data data;
    // The mask asks for directories in addition to plain files.
    int e = os_find_first(pattern, OS_ATTR_DIRECTORY, &data);
    if (e)
        line("find first", e);
    while (!e) {
        ++count;
        put(data.name);
        put(data.attributes & OS_ATTR_DIRECTORY ? " <dir>" : " ");
        if (!(data.attributes & OS_ATTR_DIRECTORY))
            put_number(static_cast<long>(data.size));
        put("\r\n");
        e = os_find_next(&data);
        // The error that ends the loop is printed too, so the code for "no more entries" is part
        // of the output.
        if (e)
            line("find next", e);
    }
    os_find_close(&data);
    line("found", count);
}

void true_names(int argc, char **argv)
{
    char name[OS_TRUE_NAME_MAX];
    for (int i = 2; i < argc; ++i) {
        int e = os_true_name(argv[i], name, sizeof name);
        if (e)
            line(argv[i], e);
        else
            line(argv[i], name);
    }
    char tiny[4];
    line("too small", os_true_name("C:\\LONGER.TXT", tiny, sizeof tiny));
}

void stdin_lines()
{
    char buf[64];
    char text[200];
    size_t used = 0;
    int lines = 0;
    // The bound ends the run after at most 6400 bytes, even if the input never reports its end.
    for (int reads = 0; reads < 100; ++reads) {
        size_t done;
        int e = os_read(OS_STDIN, buf, sizeof buf, &done);
        if (e) {
            line("read error", e);
            break;
        }
        if (done == 0)
            break;
        for (size_t i = 0; i < done; ++i) {
            char c = buf[i];
            if (c == '\r')
                continue;
            // A full buffer is flushed as a line of its own, and the character at hand then starts
            // the next one: 200 letters and a LF give lines of 199 and 1, while 199 letters and a
            // LF give just one.
            if (c == '\n' || used == sizeof text - 1) {
                text[used] = '\0';
                line("line", text);
                ++lines;
                used = 0;
                if (c == '\n')
                    continue;
            }
            // Ctrl-Z is shown as '^', so the output tells whether it reached the program as data
            // or ended the input.
            text[used++] = c == 0x1A ? '^' : c;
        }
    }
    // Text without a final line end gets its own label and is not counted in "lines".
    if (used) {
        text[used] = '\0';
        line("last", text);
    }
    line("lines", lines);
}

void exec(int argc, char **argv)
{
    // The words are joined again with single blanks: DOS passed no quoting.
    char text[200];
    size_t n = 0;
    for (int i = 2; i < argc; ++i) {
        for (const char *p = argv[i]; *p && n < sizeof text - 2; ++p)
            text[n++] = *p;
        if (i + 1 < argc)
            text[n++] = ' ';
    }
    text[n] = '\0';
    line("run", os_run_command(text));
    line("back", "ok");
    char longest[OS_COMMAND_MAX + 2];
    const char echo[] = "echo ";
    // Fills exactly OS_COMMAND_MAX characters, "echo fghij..." since n is 5 at the first letter.
    // That is the longest text meant to run; the 'z' added below makes it one too long.
    for (n = 0; n < OS_COMMAND_MAX; ++n)
        longest[n] = n < 5 ? echo[n] : static_cast<char>('a' + n % 26);
    longest[n] = '\0';
    line("run longest", os_run_command(longest));
    longest[n++] = 'z';
    longest[n] = '\0';
    line("run too long", os_run_command(longest));
}

}  // namespace

int main(int argc, char **argv)
{
    // Takes both by address and may change them, so it has to come before the first use of either.
    os_start(&argc, &argv);
    if (argc < 2) {
        put("usage: PROBE args|env|files|dirs|attrs|find|truename|stdin|exec|exit|return ...\r\n");
        return 2;
    }
    const char *mode = argv[1];
    if (same(mode, "args"))
        args(argc, argv);
    else if (same(mode, "env"))
        env(argc, argv);
    else if (same(mode, "files"))
        files();
    else if (same(mode, "dirs"))
        dirs();
    else if (same(mode, "attrs"))
        attrs(argc, argv);
    else if (same(mode, "find") && argc > 2)
        find(argv[2]);
    else if (same(mode, "stdin"))
        stdin_lines();
    else if (same(mode, "truename"))
        true_names(argc, argv);
    else if (same(mode, "exec"))
        exec(argc, argv);
    else if (same(mode, "exit") && argc > 2)
        os_exit(to_number(argv[2]));
    else if (same(mode, "return") && argc > 2)
        return to_number(argv[2]);
    else {
        // Also reached by find, exit and return when their operand is missing.
        put("unknown mode\r\n");
        return 2;
    }
    // Errors inside a mode appear only in its output lines; the exit code is 0 all the same.
    return 0;
}
