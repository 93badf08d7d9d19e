#pragma once
// For a test that sends a program to the system's own /tmp (no temporary
// folder set, or one it cannot use, so that it falls back to /tmp): notes
// the entries of /tmp whose names begin with one of the given stems, and
// when it goes, removes each such folder made since, where it is empty. A
// folder that holds something is left: another run may be using it.

#include <dirent.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class SystemTmpFolders {
public:
    explicit SystemTmpFolders(std::vector<std::string> stems) : m_stems(std::move(stems)), m_before(Names()) {}
    ~SystemTmpFolders() {
        for (const std::string& name : Names())
            if (m_before.count(name) == 0)
                rmdir(("/tmp/" + name).c_str());
    }
    SystemTmpFolders(const SystemTmpFolders&) = delete;
    SystemTmpFolders& operator=(const SystemTmpFolders&) = delete;

private:
    std::set<std::string> Names() const {
        std::set<std::string> names;
        std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir("/tmp"), closedir);
        if (!dir)
            return names;
        while (const dirent* entry = readdir(dir.get())) {
            const std::string name = entry->d_name;
            for (const std::string& stem : m_stems)
                if (name.compare(0, stem.size(), stem) == 0)
                    names.insert(name);
        }
        return names;
    }

    std::vector<std::string> m_stems;
    std::set<std::string> m_before;
};

} // namespace testsupport
