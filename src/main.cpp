// Zelto's entry point: the start-up runs in app/startup; the process then ends at once with its
// code, without waiting for threads that may still run.
#include "app/startup.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    int code = zelto::run(argc, argv);
    std::fflush(nullptr);
    std::_Exit(code);
}
