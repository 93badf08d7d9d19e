/*
 * Copies, replaces, writes and loads data stores for the pages, holding the acquisition lock while
 * a shared store is read or overwritten. File work is done on separate stores outside that lock,
 * and exceptions from it become a false result.
 */
#include "panes/PageStoreFiles.h"

#include "acquisition/AcquireEvents.h"
#include "datamodel/DataStore.h"
#include "support/MessageBox.h"

#include <exception>
#include <fstream>

namespace panes {

DataStore CopyStore(StoreAccessor store) {
    AcquireLock hold(AcquireCriticalSection());
    return store();
}

bool WriteStoreFile(DataStore store, const std::string& path, std::string* why) {
    if (path.empty()) return false;
    try {
        return store.WriteQelBinaryXFile(path, false, why);
    } catch (const std::exception& e) {
        if (why) *why = e.what();
        return false;
    }
}

bool ReplaceStore(StoreAccessor store, const DataStore& replacement,
                  const std::function<bool()>& runActive, const char* busyText) {
    // Tested before the lock is taken, so the lock is not held while the message box waits for the
    // user.
    if (runActive && runActive()) {
        AppMessageBox(MB_ICONEXCLAMATION, "%s", busyText);
        return false;
    }
    AcquireLock hold(AcquireCriticalSection());
    store() = replacement;
    return true;
}

bool LoadStoreFile(const std::string& path, DataStore& out) {
    if (!std::ifstream(path, std::ios::binary)) return false;
    try {
        // Loaded into a local first, so a failed or throwing load leaves out unchanged.
        DataStore loaded;
        if (!loaded.Load(path)) return false;
        out = std::move(loaded);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace panes
