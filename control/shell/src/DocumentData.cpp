/*
 * Keeps a document's current DataStore behind a shared pointer and loads, replaces and writes it.
 * m_lock guards only the pointer: users take their own share through Store(), and a change swaps
 * in a whole new store instead of altering the one in use. The last run is a separate copy owned
 * by the document.
 */
#include "shell/DocumentData.h"

#include "datamodel/DataStore.h"

#include <exception>
#include <fstream>

bool LoadDataStoreFile(DataStore& store, const std::string& path) {
    try {
        if (store.Load(path))
            return true;
    } catch (const std::exception&) {
    }
    try {
        return store.Load(path, true);
    } catch (const std::exception&) {
        return false;
    }
}

DocumentData::DocumentData() = default;
DocumentData::~DocumentData() = default;

std::shared_ptr<DataStore> DocumentData::Store() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_store;
}

void DocumentData::SetStore(std::shared_ptr<DataStore> store) {
    std::shared_ptr<DataStore> old;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        old = std::exchange(m_store, std::move(store));
    }
    // The old store goes (unless a session holds it) outside the lock.
}

void DocumentData::SetDataStore(const DataStore& store) {
    SetStore(std::make_shared<DataStore>(store));
}

// The returned pointer stays owned by the document and is valid only until the next TakeLastRun,
// which replaces the copy.
DataStore* DocumentData::TakeLastRun() {
    const std::shared_ptr<DataStore> store = Store();
    if (!store)
        return nullptr;
    m_lastRun = std::make_unique<DataStore>(*store);
    return m_lastRun.get();
}

DataStore* DocumentData::TakeLastRun(const DataStore& run) {
    m_lastRun = std::make_unique<DataStore>(run);
    return m_lastRun.get();
}

DocumentData::OpenResult DocumentData::OpenDataStore(const std::string& path, bool remember) {
    {
        // Probing first tells an unreadable file from a corrupt one: the former leaves the current
        // store in place, while the latter clears it.
        std::ifstream probe(path, std::ios::binary);
        if (!probe)
            return OpenResult::NotReadable;
    }
    auto fresh = std::make_shared<DataStore>();
    if (!LoadDataStoreFile(*fresh, path)) {
        SetStore(nullptr);
        return OpenResult::Corrupt;
    }
    // A store of its own, not the one a live session may be reading.
    SetStore(std::move(fresh));
    if (remember)
        RememberFolderOf(path);
    return OpenResult::Opened;
}

bool DocumentData::WriteDataStore(const std::string& path, bool templateOnly, std::string* why) {
    const std::shared_ptr<DataStore> store = Store();
    if (!store)
        return false;
    try {
        // A copy is written: the writer marks what it writes, and the
        // current store may be read by live sessions meanwhile.
        DataStore copy(*store);
        return copy.WriteQelBinaryXFile(path, templateOnly, why);
    } catch (const std::exception& e) {
        if (why)
            *why = e.what();
        return false;
    }
}

void DocumentData::RememberFolderOf(const std::string& path) {
    // "/data/run1/a.dat" gives "/data/run1"; a bare name or a file directly under "/" leaves the
    // remembered folder unchanged.
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0)
        m_lastFolder = path.substr(0, slash);
}
