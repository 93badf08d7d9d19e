// Makes the example runs installed with the programs (doc/examples):
//
//   qm_make_examples <folder>
//
// Writes "CD spectrum.dsx", "Thermal melt.dsx" and "Kinetic trace.dsx" into
// folder (ExampleRuns.h says what they hold); ends non-zero when a file is
// not written.

#include "ExampleRuns.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    try {
        std::string why;
        if (!examples::WriteExamples(argv[1], why)) {
            std::fprintf(stderr, "%s\n", why.c_str());
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    for (const examples::ExampleRun& run : examples::kExampleRuns)
        std::printf("%s/%s\n", argv[1], run.fileName);
    return 0;
}
