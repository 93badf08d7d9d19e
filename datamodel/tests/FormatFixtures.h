#pragma once
// Stores, files and streams shared by the tests of the file formats.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "datamodel/DataStore.h"

namespace format_fixtures {

inline std::string DataDir() {
    return QM_TEST_DATA_DIR;
}

inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A folder of its own below the temporary folder, removed at the end.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qm-formats-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) != nullptr) {
            m_path = buffer.data();
        }
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Kibibytes of resident memory the process held at most while f ran, above
// what it held before; -1 where the peak cannot be reset.
template <class F> inline long PeakGrowthKiB(F&& f) {
    const auto field = [](const char* name) {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind(name, 0) == 0) {
                return std::atol(line.c_str() + std::strlen(name));
            }
        }
        return -1L;
    };
    const long before = field("VmRSS:");
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5" << std::flush; // the peak starts again from what is resident now
    const bool resetWorked = static_cast<bool>(reset);
    f();
    const long peak = field("VmHWM:");
    return resetWorked && before >= 0 && peak >= 0 ? peak - before : -1;
}

// A file of head, then `length` bytes of fill, then tail; a run of zero
// bytes is written sparsely, any other run a block at a time.
inline std::string WithLongRun(const ScratchDir& dir, const std::string& name,
                               const std::string& head, off_t length, const std::string& tail,
                               char fill = '\0') {
    const std::string path = dir.File(name);
    WriteFileBytes(path, head);
    const int fd = ::open(path.c_str(), O_WRONLY);
    const off_t end = static_cast<off_t>(head.size()) + length;
    bool written = fd >= 0 && ::ftruncate(fd, end) == 0;
    if (written && fill != '\0') {
        const std::string block(std::size_t{1} << 16, fill);
        for (off_t at = static_cast<off_t>(head.size()); written && at < end;) {
            const std::size_t part =
                static_cast<std::size_t>(std::min<off_t>(end - at, static_cast<off_t>(block.size())));
            written = ::pwrite(fd, block.data(), part, at) == static_cast<ssize_t>(part);
            at += static_cast<off_t>(part);
        }
    }
    written = written &&
              ::pwrite(fd, tail.data(), tail.size(), end) == static_cast<ssize_t>(tail.size());
    if (!written) {
        ADD_FAILURE() << "cannot write " << path;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return path;
}

// One property along one dimension of the given values, data v(i).
inline DataStore MakeTrace(const std::string& property, const std::string& dimension,
                           const std::vector<float>& x, const std::vector<float>& y) {
    DataStore store(true);
    store.title = "Trace";
    Dimension d(dimension, static_cast<int>(x.size()));
    for (size_t i = 0; i < x.size(); ++i) {
        d[static_cast<int>(i)] = x[i];
    }
    store.AddDimension(d);
    store.AddProperty(property);
    for (size_t i = 0; i < y.size(); ++i) {
        store.values[static_cast<int64_t>(i)] = y[i];
    }
    return store;
}

// Dimensions of the given names and values, the given properties, and the
// value at flat index i equal to base + i.
inline DataStore MakeGrid(const std::vector<std::pair<std::string, std::vector<float>>>& dims,
                          const std::vector<std::string>& properties, float base = 0) {
    DataStore store(true);
    store.title = "Grid";
    for (const std::string& p : properties) {
        store.properties.Resize(store.properties.GetCount() + 1);
        store.properties[store.properties.GetCount() - 1] = p;
    }
    for (const auto& [name, values] : dims) {
        Dimension d(name, static_cast<int>(values.size()));
        for (size_t i = 0; i < values.size(); ++i) {
            d[static_cast<int>(i)] = values[i];
        }
        store.AddDimension(d);
    }
    if (dims.empty()) {
        store.InitialiseStorage();
    }
    for (int64_t i = 0; i < store.values.GetCount(); ++i) {
        store.values[i] = base + static_cast<float>(i);
    }
    return store;
}

inline std::vector<float> Range(float first, float step, int count) {
    std::vector<float> values;
    for (int i = 0; i < count; ++i) {
        values.push_back(first + step * static_cast<float>(i));
    }
    return values;
}

// The lines of a text, CR LF or LF ended, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace format_fixtures
