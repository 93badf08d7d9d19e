#pragma once
// A folder of the test's own below the test temporary folder (named after
// a prefix, the process and the test), made empty, holding the
// configuration root "root" with its "Config" and whatever subfolders the
// test asks for. $QuellDir points at the root until the end; then the old
// value is put back and the folder removed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <unistd.h>

class ScratchRoot {
public:
    explicit ScratchRoot(const std::string& prefix,
                         std::initializer_list<const char*> subfolders = {}) {
        folder = std::filesystem::path(::testing::TempDir()) /
                 (prefix + "-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder / "root/Config");
        for (const char* sub : subfolders) std::filesystem::create_directories(folder / sub);
        if (const char* q = std::getenv("QuellDir")) m_saved = q, m_had = true;
        ::setenv("QuellDir", (folder / "root").c_str(), 1);
    }
    ~ScratchRoot() {
        if (m_had) ::setenv("QuellDir", m_saved.c_str(), 1);
        else ::unsetenv("QuellDir");
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    ScratchRoot(const ScratchRoot&) = delete;
    ScratchRoot& operator=(const ScratchRoot&) = delete;

    std::filesystem::path folder;

private:
    std::string m_saved;
    bool m_had = false;
};
