#pragma once
// Stores, files and streams shared by the tests of the file formats.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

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
