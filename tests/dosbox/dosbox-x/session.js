// One DOSBox-X session, headless, in Node: the emulator as npm's `emulators`
// package builds it to WebAssembly.
//
//   node session.js DIR END ENTRY...
//
// DIR holds dosbox.conf, whose [autoexec] section runs the session. Each
// ENTRY of DIR (a directory or a disk image) goes into the emulator's
// working directory, from which the configuration mounts its drives
// ("mount c drive-c", "imgmount a drive-a.img -t floppy"). The session is
// over when the file END (a path below DIR) appears: the autoexec section
// makes it last, since the emulator's own "exit" ends the process before its
// files can be read. Each ENTRY then holds what the session left: files it
// made or changed are written back, with their times, and those it deleted
// go. A read-only file is one without its write bits on both sides: that is
// how DOSBox-X keeps the DOS read-only bit on a directory mount. The hidden
// and system bits it keeps in a file of its own beside the file
// (".DBLOCALFILE_ATR_NAME"), which stays in the emulator.
// The emulator's console text goes to standard output.
"use strict";

const fs = require("fs");
const path = require("path");

require("emulators");
const emulators = globalThis.emulators;
emulators.pathPrefix = path.join(path.dirname(require.resolve("emulators")), "/");

const HOME = "/home/web_user";
const ATTRIBUTE_FILE = ".DBLOCALFILE_ATR_";

function copyFile(readFrom, writeTo, stat, setMode, setTime) {
    writeTo(readFrom());
    if ((stat.mode & 0o200) === 0)
        setMode(0o444);
    setTime(stat.mtime);
}

// The host tree FROM into the emulator's TO.
function copyIn(FS, from, to) {
    if (fs.statSync(from).isDirectory()) {
        FS.mkdirTree(to);
        for (const name of fs.readdirSync(from))
            copyIn(FS, path.join(from, name), to + "/" + name);
        return;
    }
    const stat = fs.statSync(from);
    copyFile(() => new Uint8Array(fs.readFileSync(from)), (data) => FS.writeFile(to, data), stat,
             (mode) => FS.chmod(to, mode),
             (time) => FS.utime(to, time.getTime(), time.getTime()));
}

// The emulator's tree FROM onto the host's TO.
function copyOut(FS, from, to) {
    const stat = FS.stat(from);
    if (FS.isDir(stat.mode)) {
        fs.mkdirSync(to, {recursive: true});
        for (const name of FS.readdir(from))
            if (name !== "." && name !== ".." && !name.startsWith(ATTRIBUTE_FILE))
                copyOut(FS, from + "/" + name, path.join(to, name));
        return;
    }
    copyFile(() => FS.readFile(from), (data) => fs.writeFileSync(to, data), stat,
             (mode) => fs.chmodSync(to, mode), (time) => fs.utimesSync(to, time, time));
}

async function main() {
    const [dir, end, ...carried] = process.argv.slice(2);
    const conf = fs.readFileSync(path.join(dir, "dosbox.conf"));
    // The files go straight into the emulator's file system once it is
    // there and before the session starts: the package's own way of
    // passing them makes no empty directories and keeps no modes or times.
    let FS = null;
    const backend = emulators.backend.bind(emulators);
    emulators.backend = (init, transport, options) => {
        FS = transport.module.FS;
        for (const entry of carried)
            copyIn(FS, path.join(dir, entry), HOME + "/" + entry);
        return backend(init, transport, options);
    };
    const ci = await emulators.dosboxXNode([
        {path: ".jsdos/dosbox.conf", contents: new Uint8Array(conf)},
        {path: ".jsdos/jsdos.json", contents: new TextEncoder().encode('{"version":"8"}')},
    ]);
    ci.events().onStdout((text) => process.stdout.write(text));
    while (!FS.analyzePath(HOME + "/" + end).exists)
        await new Promise((resolve) => setTimeout(resolve, 50));
    for (const entry of carried) {
        fs.rmSync(path.join(dir, entry), {recursive: true, force: true});
        copyOut(FS, HOME + "/" + entry, path.join(dir, entry));
    }
}

main().then(
    () => process.exit(0),
    (e) => {
        console.error(e);
        process.exit(1);
    });
