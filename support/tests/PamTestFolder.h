#pragma once
// Test helpers of the sign-on: a temporary folder, and a PAM service folder
// whose "quellmark" service checks users against a password file through
// pam_matrix (from the libpam-wrapper package). The password file has lines
// "user:password:service"; an account is allowed on the service its line names.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <glob.h>
#include <stdlib.h>

namespace testsupport {

class TempFolder {
public:
    explicit TempFolder(const char* stem = "qmtest") {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string PathOf(const std::string& name) const { return m_path + "/" + name; }
    // Writes text into the file name of the folder and answers its path.
    std::string Put(const std::string& name, const std::string& text) const {
        const std::string path = PathOf(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

private:
    std::string m_path;
};

// The pam_matrix module, or "" when the package is not installed.
inline std::string PamMatrixModule() {
    const char* patterns[] = {"/usr/lib/*/pam_wrapper/pam_matrix.so",
                              "/usr/lib*/pam_wrapper/pam_matrix.so"};
    for (const char* pattern : patterns) {
        glob_t found{};
        std::string path;
        if (glob(pattern, 0, nullptr, &found) == 0 && found.gl_pathc > 0)
            path = found.gl_pathv[0];
        globfree(&found);
        if (!path.empty())
            return path;
    }
    return {};
}

// A PAM service folder with the service "quellmark" on pam_matrix.
class PamTestFolder {
public:
    explicit PamTestFolder(const std::string& passwords) : m_folder("qmpam") {
        m_module = PamMatrixModule();
        const std::string passdb = m_folder.Put("passdb", passwords);
        std::filesystem::create_directory(m_folder.PathOf("pam.d"));
        const std::string options = m_module + " passdb=" + passdb + "\n";
        m_folder.Put("pam.d/quellmark", "auth required " + options + "account required " + options);
    }
    bool Usable() const { return !m_module.empty(); }
    std::string ServiceFolder() const { return m_folder.PathOf("pam.d"); }

private:
    TempFolder m_folder;
    std::string m_module;
};

} // namespace testsupport
