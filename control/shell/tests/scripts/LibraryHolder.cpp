// Stands in for a program that runs with the emulator library loaded while
// its folder is set up again:
//   qm_library_holder <library> <ready file> <go file>
// Loads the library and calls into it, creates the ready file, waits (at most
// two minutes) for the go file, then calls into the library again and checks
// that the code it runs is still the code it loaded.
// Exit status: 0 the library stayed whole, 1 it could not be loaded,
// 2 its code changed under the program, 3 no go file came.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

using DataBuffers = int32_t (*)(int32_t**, int32_t**);

constexpr size_t kCodeBytes = 64;

bool Exists(const char* path) {
    return ::access(path, F_OK) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <library> <ready file> <go file>\n", argv[0]);
        return 1;
    }
    void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], ::dlerror());
        return 1;
    }
    void* entry = ::dlsym(library, "Zirvan_get_data_buffers");
    if (!entry) {
        std::fprintf(stderr, "no Zirvan_get_data_buffers in %s\n", argv[1]);
        return 1;
    }
    const auto call = reinterpret_cast<DataBuffers>(entry);
    const int32_t first = call(nullptr, nullptr);
    unsigned char code[kCodeBytes];
    std::memcpy(code, entry, sizeof code);

    const int ready = ::open(argv[2], O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (ready < 0) {
        std::perror(argv[2]);
        return 1;
    }
    ::close(ready);

    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!Exists(argv[3])) {
        if (std::chrono::steady_clock::now() > giveUp) {
            std::fprintf(stderr, "no go file %s came\n", argv[3]);
            return 3;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    if (std::memcmp(code, entry, sizeof code) != 0) {
        std::fprintf(stderr, "the loaded library's code changed under the program\n");
        return 2;
    }
    if (call(nullptr, nullptr) != first) {
        std::fprintf(stderr, "the library answers otherwise than before\n");
        return 2;
    }
    ::dlclose(library);
    return 0;
}
