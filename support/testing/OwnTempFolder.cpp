// Linked into every test program: while its tests run, TMPDIR names a fresh
// folder of the program's own below the temporary folder it was given (or
// /tmp), and when they end that folder goes with all it holds. What the code
// under test keeps in its temporary folder (a monochromator's temperature
// log, a link's socket, a child program's files) stays with the program that
// made it, and a run of the whole suite leaves nothing behind it, however
// many programs run at once and whoever owns the usual names in /tmp.
//
// A test that wants the system's own /tmp unsets TMPDIR itself and cleans
// up after itself (SystemTmpFolders.h).

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

class QmOwnTestTempFolder : public ::testing::Environment {
public:
    void SetUp() override {
        const char* given = std::getenv("TMPDIR");
        m_hadGiven = given != nullptr;
        m_given = given ? given : "";
        const std::string base = m_given.empty() ? std::string("/tmp") : m_given;
        std::string pattern = base + "/qm-test-XXXXXX";
        // A folder that cannot be made leaves the tests with the one given.
        if (!mkdtemp(pattern.data()))
            return;
        m_folder = pattern;
        // Open to others as the folder it lies in: a test that acts as
        // another account must reach its own folders below it as before.
        struct stat baseStatus {};
        if (stat(base.c_str(), &baseStatus) == 0)
            chmod(m_folder.c_str(), baseStatus.st_mode & 07777);
        setenv("TMPDIR", m_folder.c_str(), 1);
    }

    void TearDown() override {
        if (m_folder.empty())
            return;
        if (m_hadGiven)
            setenv("TMPDIR", m_given.c_str(), 1);
        else
            unsetenv("TMPDIR");
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
        m_folder.clear();
    }

private:
    bool m_hadGiven = false;
    std::string m_given;
    std::string m_folder;
};

[[maybe_unused]] const ::testing::Environment* const qmOwnTestTempFolderRegistered =
    ::testing::AddGlobalTestEnvironment(new QmOwnTestTempFolder);

} // namespace
