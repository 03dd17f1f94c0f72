// What a package stub leaves in its directory when it is cut short (the
// power fails, the machine is restarted) at any point of replacing a file,
// or of putting right what an earlier run left: the states that the next
// run must settle, for the host stub's tests and the DOS stub's alike.
//
// The scene: C:\WORK holds an older CONFIG.SYS and a file of the user's;
// the package holds a new CONFIG.SYS and README.TXT, in that order.
#ifndef TESTS_TOOLS_INTERRUPTED_RUNS_H
#define TESTS_TOOLS_INTERRUPTED_RUNS_H

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "zip_builder.h"

namespace interrupted {

// A directory's files: name -> content.
using Files = std::map<std::string, std::string>;

const std::string OLD_CONFIG = "the old config.sys\r\n";
const std::string NEW_CONFIG = "DEVICE=C:\\DOS\\HIMEM.SYS\r\nFILES=30\r\n";
const std::string README = "read me\r\n";
const std::string KEEP = "not in the package\r\n";

// The package around STUB; with DAMAGED, CONFIG.SYS fails its CRC check.
inline std::string package(const std::string &stub, bool damaged = false)
{
    tools_test::ZipEntry config;
    config.name = "CONFIG.SYS";
    config.data = NEW_CONFIG;
    config.bad_crc = damaged;
    tools_test::ZipEntry readme;
    readme.name = "README.TXT";
    readme.data = README;
    return tools_test::build_zip(stub, {config, readme});
}

struct State {
    std::string what;
    Files files;  // C:\WORK without the package
};

inline std::vector<State> states()
{
    struct Step {
        const char *what;
        std::function<void(Files &)> take;
    };
    const std::string journal = "CONFIG.SYS\r\n";
    auto move = [](Files &f, const std::string &from, const std::string &to) {
        f[to] = f.at(from);
        f.erase(from);
    };
    // The stub's steps in replacing CONFIG.SYS, each one call: the journal
    // first, which makes the other two names the stub's.
    const std::vector<Step> replacing = {
        {"the journal is created", [](Files &f) { f["LETMEOUT.JNL"] = ""; }},
        {"the journal is written", [=](Files &f) { f["LETMEOUT.JNL"] = journal; }},
        {"the new file is created", [](Files &f) { f["LETMEOUT.$$$"] = ""; }},
        {"half the new file is written",
         [](Files &f) { f["LETMEOUT.$$$"] = NEW_CONFIG.substr(0, NEW_CONFIG.size() / 2); }},
        {"the new file is written", [](Files &f) { f["LETMEOUT.$$$"] = NEW_CONFIG; }},
        {"the old file steps aside", [=](Files &f) { move(f, "CONFIG.SYS", "LETMEOUT.OLD"); }},
        {"the new file takes its name", [=](Files &f) { move(f, "LETMEOUT.$$$", "CONFIG.SYS"); }},
        {"the old file is deleted", [](Files &f) { f.erase("LETMEOUT.OLD"); }},
        {"the journal is emptied", [](Files &f) { f["LETMEOUT.JNL"] = ""; }},
        {"the journal is deleted", [](Files &f) { f.erase("LETMEOUT.JNL"); }},
    };
    std::vector<State> all;
    Files files = {{"CONFIG.SYS", OLD_CONFIG}, {"KEEP.TXT", KEEP}};
    Files aside;
    all.push_back({"nothing was done", files});
    for (const Step &step : replacing) {
        step.take(files);
        all.push_back({std::string("cut short after: ") + step.what, files});
        if (files.count("LETMEOUT.OLD") && !files.count("CONFIG.SYS"))
            aside = files;
    }
    // A run whose new file could not take its name, nor the old file go
    // back: the staged file is gone, the old one aside. Then the next run
    // cut short once it has put the old file back. (Settling any state
    // above passes through states above only.)
    files = aside;
    files.erase("LETMEOUT.$$$");
    all.push_back({"the old file left aside by failing renames", files});
    move(files, "LETMEOUT.OLD", "CONFIG.SYS");
    all.push_back({"cut short once the old file is back", files});
    return all;
}

// What CONFIG.SYS holds once STATE is settled, before anything is unpacked:
// the file under its name, or else the one that stepped aside for it.
inline std::string settled_config(const State &state)
{
    auto it = state.files.find("CONFIG.SYS");
    return it != state.files.end() ? it->second : state.files.at("LETMEOUT.OLD");
}

// A test name for state I.
inline std::string state_name(size_t i)
{
    std::string name = std::to_string(i) + "_";
    const std::string what = states()[i].what;
    for (char c : what) {
        bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        name += plain ? c : '_';
    }
    return name;
}

}  // namespace interrupted

#endif
