// Saving and loading a "QelBinaryX" file of 1024 wavelengths x 2000 times x 3
// properties (24 MB of values), each beside writing or reading the same number
// of bytes raw: the save (to a stream, no fsync) next to a raw write, the load
// (DataStore::Load, checksum and range included) next to a raw read. The
// checksummed save and load should stay within 1.2 times the raw figures of
// the same run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

#include "datamodel/DataStore.h"

namespace {

// An unset or empty TMPDIR falls back to /tmp. The process id at the end keeps two runs at the
// same time apart: "bench-save.dsx" in process 4711 becomes "/tmp/bench-save.dsx-4711". Within one
// process the same name gives the same path, so each benchmark passes a name of its own.
std::string TempPath(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/" + name + "-" + std::to_string(getpid());
}

// Built on the first call and never deleted, so the reference stays valid until the process ends.
// The benchmarks share this one store and must leave its contents alone, because FileBytes()
// measures it only once.
DataStore& BigStore() {
    static DataStore* store = [] {
        auto* s = new DataStore(false);
        s->title = "Benchmark";
        s->AddProperty("CircularDichroism -mdeg");
        s->AddProperty("HV -autopm");
        s->AddProperty("Absorbance");
        Dimension wavelength("Wavelength -pda1024", 1024);
        // Runs from 180.0 to 282.3 in steps of 0.1.
        for (int i = 0; i < 1024; ++i) {
            wavelength[i] = 180.0f + 0.1f * static_cast<float>(i);
        }
        Dimension time("Time", 2000);
        for (int i = 0; i < 2000; ++i) {
            time[i] = 0.001f * static_cast<float>(i);
        }
        s->AddDimension(wavelength);
        s->AddDimension(time);
        float* v = s->values.GetData();
        // A sawtooth from -30.0 (i = 0) to 69.72 (i = 9972) that starts again at i = 9973. That
        // period is prime, so the pattern does not line up with the 1024 or 2000 points of the
        // dimensions.
        for (int i = 0; i < s->values.GetCount(); ++i) {
            v[i] = static_cast<float>(i % 9973) * 0.01f - 30.0f;
        }
        return s;
    }();
    return *store;
}

// Finds the size by writing the whole store into memory once; later calls return the stored
// number. The raw benchmarks make that first call while sizing their buffer, before their timed
// loop.
int64_t FileBytes() {
    static const int64_t bytes = [] {
        std::ostringstream out(std::ios::binary);
        BigStore().WriteQelBinaryX(out);
        return static_cast<int64_t>(out.str().size());
    }();
    return bytes;
}

// The store is fetched before the loop, so building it is not timed. Opening, truncating and
// closing the file are part of each pass, as in BM_RawWrite.
void BM_SaveDsx(benchmark::State& state) {
    DataStore& store = BigStore();
    const std::string path = TempPath("bench-save.dsx");
    for (auto _ : state) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        store.WriteQelBinaryX(out);
        out.close();
    }
    state.SetBytesProcessed(state.iterations() * FileBytes());
    std::remove(path.c_str());
}
BENCHMARK(BM_SaveDsx)->Unit(benchmark::kMillisecond);

void BM_RawWrite(benchmark::State& state) {
    // make_unique fills the buffer with zeros, so its memory has been touched before timing
    // starts.
    const auto buffer = std::make_unique<char[]>(static_cast<size_t>(FileBytes()));
    const std::string path = TempPath("bench-raw.bin");
    for (auto _ : state) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(buffer.get(), FileBytes());
        out.close();
    }
    state.SetBytesProcessed(state.iterations() * FileBytes());
    std::remove(path.c_str());
}
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond);

void BM_LoadDsx(benchmark::State& state) {
    const std::string path = TempPath("bench-load.dsx");
    {
        // The inner scope closes the stream, and so flushes it, before the first load opens the
        // same path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        BigStore().WriteQelBinaryX(out);
    }
    for (auto _ : state) {
        // A new store for each pass, so its construction, the memory for its values and its
        // destruction count towards the load time.
        DataStore store(false);
        if (!store.Load(path)) {
            // SkipWithError only marks the run as failed; the break is what leaves the loop.
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(store.values.GetData());
    }
    state.SetBytesProcessed(state.iterations() * FileBytes());
    std::remove(path.c_str());
}
BENCHMARK(BM_LoadDsx)->Unit(benchmark::kMillisecond);

void BM_RawRead(benchmark::State& state) {
    const std::string path = TempPath("bench-rawread.bin");
    {
        const auto buffer = std::make_unique<char[]>(static_cast<size_t>(FileBytes()));
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(buffer.get(), FileBytes());
    }
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        // Allocated anew in each pass and left unfilled: zeroing it would add a second pass over
        // the memory to the raw figure.
        auto buffer = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(FileBytes()));
        in.read(buffer.get(), FileBytes());
        benchmark::DoNotOptimize(buffer.get());
    }
    state.SetBytesProcessed(state.iterations() * FileBytes());
    std::remove(path.c_str());
}
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond);

// The file function: temporary file, flushed to the disk, renamed into place;
// beside it a raw write that is also flushed to the disk.
void BM_SaveDsxFileSafely(benchmark::State& state) {
    DataStore& store = BigStore();
    const std::string path = TempPath("bench-safe.dsx");
    // From the second pass on, the save replaces the file left by the pass before.
    for (auto _ : state) {
        if (!store.WriteQelBinaryXFile(path)) {
            state.SkipWithError("write failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * FileBytes());
    std::remove(path.c_str());
}
BENCHMARK(BM_SaveDsxFileSafely)->Unit(benchmark::kMillisecond);

// Uses a file descriptor because fsync needs one and std::ofstream offers none.
void BM_RawWriteSynced(benchmark::State& state) {
    const auto buffer = std::make_unique<char[]>(static_cast<size_t>(FileBytes()));
    const std::string path = TempPath("bench-rawsync.bin");
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int64_t done = 0;
        // One write may take fewer bytes than asked, so done holds the offset to go on from: after
        // a first call that took 10,000,000 bytes, the next starts there and asks for the rest.
        while (fd >= 0 && done < FileBytes()) {
            const ssize_t n =
                ::write(fd, buffer.get() + done, static_cast<size_t>(FileBytes() - done));
            if (n <= 0) {
                break;
            }
            done += n;
        }
        ::fsync(fd);
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * FileBytes());
    std::remove(path.c_str());
}
BENCHMARK(BM_RawWriteSynced)->Unit(benchmark::kMillisecond);

} // namespace
