#pragma once
// Test helper of the sign-on: a PAM service folder in a temporary folder,
// whose "quellmark" service checks users against a password file through
// pam_matrix (from the libpam-wrapper package). The password file has lines
// "user:password:service"; an account is allowed on the service its line names.

#include "TempFolder.h"

#include <filesystem>
#include <string>

#include <glob.h>

namespace testsupport {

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
