/*
 * Checks that a store fits its format, then writes it through support::WriteFileSafely, with the
 * store's saved mark kept in step with the outcome.
 */
#include <stdexcept>

#include "datamodel/DataStore.h"
#include "support/SafeFile.h"

namespace {

bool WriteStoreFile(DataStore& store, const std::string& path,
                    const std::function<void(std::ostream&)>& write, std::string* why, bool replace = true) {
    // WriteQelDataStore sets saved once a full store is streamed, before the file's outcome is
    // known; a failure must put the old value back.
    const bool wasSaved = store.saved;
    const bool written = support::WriteFileSafely(
        path, write, replace ? support::IfExists::Replace : support::IfExists::Refuse, why);
    if (!written) {
        store.saved = wasSaved;
    }
    return written;
}

} // namespace

bool DataStore::WriteQelBinaryXFile(const std::string& path, bool headerOnly, std::string* why, bool replace) {
    // An invalid store throws before writing starts; a failed write returns false.
    if (!ValidateForQelBinaryX(headerOnly).empty()) {
        throw std::runtime_error(kDataStoreNotValidText);
    }
    return WriteStoreFile(*this, path,
                          [&](std::ostream& out) { WriteQelBinaryX(out, headerOnly); }, why, replace);
}

bool DataStore::WriteQelDataStoreFile(const std::string& path, bool headerOnly, std::string* why) {
    if (!ValidateForQelDataStore(headerOnly).empty()) {
        throw std::runtime_error(kDataStoreNotValidText);
    }
    // Without a replace argument the default holds: IfExists::Replace.
    return WriteStoreFile(*this, path,
                          [&](std::ostream& out) { WriteQelDataStore(out, headerOnly); }, why);
}
