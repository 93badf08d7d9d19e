/*
 * Tells the live-data side which data store and file name to serve. During a run that is the run's
 * store, otherwise the document's. One mutex guards the shared fields, so they can be set and read
 * from different threads.
 */
#include "shell/qt/ViewLiveSource.h"

#include "shell/DocumentData.h"
#include "shell/PrivateMessages.h"

void ViewLiveSource::SetDocument(DocumentData* document) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_document = document;
}

void ViewLiveSource::SetFileName(std::string fileName) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_fileName = std::move(fileName);
}

void ViewLiveSource::BeginRun(std::shared_ptr<DataStore> store, std::string fileName) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_running = true;
    m_runStore = std::move(store);
    m_fileName = std::move(fileName);
}

void ViewLiveSource::EndRun() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_running = false;
    // Drops this object's share of the store; the file name of the run stays.
    m_runStore.reset();
}

bool ViewLiveSource::IsRunServed() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_running;
}

std::shared_ptr<DataStore> ViewLiveSource::StoreLocked() const {
    // The caller must already hold m_lock, which cannot be locked twice by one thread. A run
    // without a store yields null, not the document's store.
    if (m_running)
        return m_runStore;
    return m_document ? m_document->Store() : nullptr;
}

std::optional<LiveDataView> ViewLiveSource::CurrentView() {
    std::lock_guard<std::mutex> hold(m_lock);
    // Store and name are read under one lock, so a run beginning meanwhile cannot mix the two.
    return LiveDataView{StoreLocked(), m_fileName};
}

std::shared_ptr<DataStore> ViewLiveSource::CurrentStore() {
    std::lock_guard<std::mutex> hold(m_lock);
    return StoreLocked();
}

void ViewLiveSource::OnShutdownNotice() {
    // Skipped once the view has gone.
    PostToHandle(m_view, WM_REMOTE_SHUTDOWN, 0, 0);
}
