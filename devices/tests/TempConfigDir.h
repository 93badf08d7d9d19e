#pragma once
// A configuration root of its own for a test: a fresh temporary folder with
// "Config/Devices" below it, installed as $QuellDir and removed afterwards.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

class TempConfigDir {
public:
    TempConfigDir() {
        const char* previous = std::getenv("QuellDir");
        if (previous)
            m_previous = previous;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qm_devices_XXXXXX";
        char* made = ::mkdtemp(pattern.data());
        if (!made)
            throw std::runtime_error("cannot create a temporary configuration folder");
        m_root = made;
        std::filesystem::create_directories(m_root + "/Config/Devices");
        ::setenv("QuellDir", m_root.c_str(), 1);
    }
    ~TempConfigDir() {
        if (m_previous)
            ::setenv("QuellDir", m_previous->c_str(), 1);
        else
            ::unsetenv("QuellDir");
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    TempConfigDir(const TempConfigDir&) = delete;
    TempConfigDir& operator=(const TempConfigDir&) = delete;

    const std::string& Root() const { return m_root; }
    // Full path of a file named relative to the Config folder.
    std::string PathOf(const std::string& name) const { return m_root + "/Config/" + name; }

    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(PathOf(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool Has(const std::string& name) const { return std::filesystem::exists(PathOf(name)); }
    // Number of entries in a folder below Config.
    int CountEntries(const std::string& folder) const {
        int n = 0;
        for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(PathOf(folder)))
            ++n;
        return n;
    }

private:
    std::string m_root;
    std::optional<std::string> m_previous;
};
