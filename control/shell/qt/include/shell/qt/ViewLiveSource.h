#pragma once
// What the main view hands the live-data server: the store a viewer follows
// and the run's data file name, and where a viewer's shutdown notice goes.
//
// While a run is active the run's store is served - the store its client
// fills (the client's result store), on which the live-point table's rows
// are positions - even when the document has been given another store
// meanwhile. Between runs the document's current store is served. The data
// file name is the view's: the one the last run was given, or the one the
// view was created with before the first run.
//
// The view sets the state on its own thread (SetDocument, BeginRun,
// EndRun); the server's threads read it through LiveDataSource. A shutdown
// notice is posted to the view as WM_REMOTE_SHUTDOWN: the view shows the
// notice and shuts the connections down on its own thread.

#include "shell/livedata/LiveDataSource.h"
#include "shell/qt/PrivateMessage.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

class DataStore;
class DocumentData;

class ViewLiveSource : public LiveDataSource {
public:
    // view: the window that hears WM_REMOTE_SHUTDOWN.
    explicit ViewLiveSource(MessageHandle view) : m_view(view) {}

    // The document served between runs (null: none). It must stay until it
    // is replaced here or the server has shut its connections down.
    void SetDocument(DocumentData* document);
    // The view's data file name, served while no run has named one.
    void SetFileName(std::string fileName);
    // A run starts: store (null: nothing to serve) with the run's file name.
    void BeginRun(std::shared_ptr<DataStore> store, std::string fileName);
    // The run has ended: the document's store is served again.
    void EndRun();
    bool IsRunServed() const;

    std::optional<LiveDataView> CurrentView() override;
    std::shared_ptr<DataStore> CurrentStore() override;
    void OnShutdownNotice() override;

private:
    std::shared_ptr<DataStore> StoreLocked() const;

    MessageHandle m_view;
    mutable std::mutex m_lock;
    DocumentData* m_document = nullptr;
    bool m_running = false;
    std::shared_ptr<DataStore> m_runStore;
    std::string m_fileName;
};
