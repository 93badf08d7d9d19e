#pragma once
// What the live-data server needs of the main view: the current data store
// with the run's data file name, and the shutdown notice a viewer may send.
// The view implements it; the server calls it from its own threads.

#include <memory>
#include <optional>
#include <string>

class DataStore;

// The view's current store and data file name at one moment.
struct LiveDataView {
    // Shared with the view: a session keeps its store alive after the view
    // has moved on to the next run's store. Null while the document has none.
    std::shared_ptr<DataStore> store;
    std::string fileName;
};

class LiveDataSource {
public:
    virtual ~LiveDataSource() = default;

    // The current store and file name; nullopt while there is no view to
    // serve. Called on server threads: the implementation guards what it
    // hands out and returns at once.
    virtual std::optional<LiveDataView> CurrentView() = 0;

    // Only the current store (null without one or without a view); asked
    // before every point read, so it must be cheap.
    virtual std::shared_ptr<DataStore> CurrentStore() = 0;

    // A viewer asked the control program to shut the server's connections
    // down. Called on a server thread: the implementation queues the notice
    // box (kShutdownNoticeText) and LiveDataServer::ShutdownConnections to
    // the GUI thread and returns; it never shuts the server down from here.
    virtual void OnShutdownNotice() = 0;
};

// The box the view shows for a shutdown notice.
inline constexpr const char* kShutdownNoticeText =
    "Server is to shut down the connections; do set up if you want to reconnect\n";
