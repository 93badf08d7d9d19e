/*
 * Gives a test its own uniquely named directory, which Folder and File fill, both returning full
 * paths to hand to the code under test. ReadText brings a file's bytes back for comparison.
 */
#pragma once
// A temporary folder for one test, removed with everything in it, and small
// file helpers.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class TestFolder {
public:
    TestFolder() {
        const char* base = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset and leads to /tmp.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/qm-launchpad-XXXXXX";
        if (char* made = ::mkdtemp(pattern.data())) {
            m_path = made;
        }
    }
    ~TestFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    // A copy would delete the same tree a second time, perhaps while the other is in use.
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

    std::string Folder(const std::string& name) const {
        std::filesystem::create_directories(*this / name);
        return *this / name;
    }
    // The parent folder must exist already: Folder creates missing parents, this does not.
    std::string File(const std::string& name, const std::string& text = "x") const {
        std::ofstream(*this / name, std::ios::binary) << text;
        return *this / name;
    }

private:
    std::string m_path;
};

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
