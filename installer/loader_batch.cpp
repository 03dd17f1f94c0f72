// The loader batch file: checks the PC, shows the product's intro, runs the
// product with the show directory and acts on its exit code.
//
// Each line is written piece by piece, so no line buffer bounds the
// directories it names.
#include "common/console.h"
#include "common/format.h"
#include "common/text_file.h"
#include "installer/installer.h"
#include "installer/products.h"
#include "platform/platform.h"

// A product type no row has gets the generic name.
const char *batch_name()
{
    const product *p = product_of(state.product_type);
    return p != nullptr ? p->loader_batch : "os.bat";
}

namespace {

text_writer batch;

void put(const char *text)
{
    text_write(&batch, text);
}

// A product of lower requirements (Vortex) also leaves the tnt variable
// alone.
void write_lines(bool lower_requirements)
{
    put("@echo off\n");
    put(":: Created by Lumarc Lighting ");
    put(state.self_name);
    put(".\n");
    if (!lower_requirements) {
        put("set tntold=%tnt%\n");
        put("set tnt=\n");
    }
    put(":Runos\n");
    put(state.program_dir);
    put(lower_requirements ? "hwprobe silent vga cpu= 3 dos= 3 ram= 450 xms= 1000\n"
                           : "hwprobe silent vga cmos cpu= 4 dos= 5 ram= 500 xms= 3000\n");
    put("if errorlevel 1 goto PcError\n");
    put(state.program_dir);
    put("introvue ");
    put(state.program_name);
    put(".vin\n");
    put("set el=99\n");
    put(state.program_dir);
    put(state.program_name);
    put(" ");
    put(state.show_dir);
    put("\n");
    put("\n");
    put(":: Display the error code that caused the program to exit.\n");
    // "if errorlevel N" holds for N or more, so ascending tests leave el at
    // the exit code, capped at 20.
    for (int n = 0; n <= 20; n++) {
        char line[32];
        format(line, sizeof line, "if errorlevel %d set el=%d\n", n, n);
        put(line);
    }
    put("\n");
    put("if %el%==0 goto Exit\n");
    put("if %el%==11 goto Install\n");
    put("if %el%==18 goto Test\n");
    put("\n");
    put("mode co80\n");
    put("@echo Error: program terminated with exit code %el%\n");
    put("goto End\n");
    put("\n");
    put(":PcError\n");
    put("@echo Error: program cannot be run on this PC\n");
    put("goto End\n");
    put("\n");
    put(":Install\n");
    put("if exist install.bat call install.bat\n");
    put("if exist install.bat del install.bat\n");
    put("goto Runos\n");
    put("\n");
    put(":Test\n");
    put("if exist 470test.exe 470test.exe\n");
    put("goto Runos\n");
    put("\n");
    put(":Exit\n");
    put("mode co80\n");
    put("\n");
    put(":End\n");
    if (!lower_requirements) {
        put("set tnt=%tntold%\n");
        put("set tntold=\n");
    }
    put("set el=\n");
}

}  // namespace

void write_loader_batch()
{
    const char *name = batch_name();
    enter_program_dir();
    if (text_create(&batch, name) != OS_OK)
        install_exit(8);
    const product *p = product_of(state.product_type);
    write_lines(p != nullptr && p->lower_requirements);
    // A batch file cut short by a full disk would run half a loader: it
    // goes, and the run ends as when it could not be created.
    if (text_finish(&batch) != OS_OK) {
        os_delete(name);
        install_exit(8);
    }
    progress_dot();
    if (state.force == 0)
        out_format("\nUse %s to run software.\n", name);
}
