#pragma once
// The process-wide stores of the photometric pages (references and
// backgrounds the acquisition clients fill): copies taken and replacements
// made under the engines' lock, and the binary files the pages keep of them.

#include <functional>
#include <string>

class DataStore;

namespace panes {

using StoreAccessor = DataStore& (*)();

inline constexpr char kStoreBusyText[] =
    "The stored reference or background cannot be replaced while a measurement is running.\n";

// A copy of *store(), taken under the engines' lock.
DataStore CopyStore(StoreAccessor store);
// Writes store to path in the binary format with CRC through the safe
// writer; false when it could not be written (the old file stays whole),
// why (when given) then holding the writer's reason.
bool WriteStoreFile(DataStore store, const std::string& path, std::string* why = nullptr);
// *store() = replacement under the engines' lock, unless runActive says a run
// is on: then busyText as a message and false.
bool ReplaceStore(StoreAccessor store, const DataStore& replacement,
                  const std::function<bool()>& runActive, const char* busyText = kStoreBusyText);
// Reads path into out; false (out unchanged) when it cannot be read.
bool LoadStoreFile(const std::string& path, DataStore& out);

} // namespace panes
