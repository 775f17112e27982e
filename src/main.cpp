// Zelto's entry point: the start-up runs in app/startup; the process then ends at once with its
// code, without waiting for threads that may still run.
#include "app/startup.h"
#include "platform/library.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    // Before anything loads a library by name: from System32, never from the program's folder.
    (void)zelto::platform::restrict_dll_search();
    int code = zelto::run(argc, argv);
    std::fflush(nullptr);
    std::_Exit(code);
}
