#include <stdexcept>

#include "datamodel/DataStore.h"
#include "support/SafeFile.h"

namespace {

bool WriteStoreFile(DataStore& store, const std::string& path,
                    const std::function<void(std::ostream&)>& write) {
    const bool wasSaved = store.saved;
    const bool written = support::WriteFileSafely(path, write);
    if (!written) {
        store.saved = wasSaved;
    }
    return written;
}

} // namespace

bool DataStore::WriteQelBinaryXFile(const std::string& path, bool headerOnly) {
    if (!ValidateForQelBinaryX(headerOnly).empty()) {
        throw std::runtime_error(kDataStoreNotValidText);
    }
    return WriteStoreFile(*this, path,
                          [&](std::ostream& out) { WriteQelBinaryX(out, headerOnly); });
}

bool DataStore::WriteQelDataStoreFile(const std::string& path, bool headerOnly) {
    if (!ValidateForQelDataStore(headerOnly).empty()) {
        throw std::runtime_error(kDataStoreNotValidText);
    }
    return WriteStoreFile(*this, path,
                          [&](std::ostream& out) { WriteQelDataStore(out, headerOnly); });
}
