#pragma once
// CDSDoc: the document of one plot window. It holds the data set the window
// shows and a snapshot of it, reaches its frame's working store and path,
// and tells its views what changed with an update hint:
//   0 none, 2 new live points, 3 path changed, 4 final live rebuild,
//   6 new data set, 7 snapshot taken.

#include "datamodel/DataSet.h"
#include "datamodel/DataStore.h"

#include <memory>
#include <string>
#include <vector>

class CDSFrame;

// A view of a document.
class CDSDocView {
public:
    virtual ~CDSDocView() = default;
    virtual void OnUpdate(int hint) = 0;
};

class CDSDoc {
public:
    enum Hint : int {
        kHintNone = 0,
        kHintLivePoints = 2,
        kHintPath = 3,
        kHintLiveFinal = 4,
        kHintNewDataSet = 6,
        kHintSnapshot = 7,
    };

    CDSDoc();
    ~CDSDoc();
    CDSDoc(const CDSDoc&) = delete;
    CDSDoc& operator=(const CDSDoc&) = delete;

    // Both data sets become copies of dataSet; a non-zero hint updates the views.
    void SetDataSet(const CDataSet& dataSet, int hint);
    // The same, taking over the data set's arrays for the current one.
    void SetDataSet(CDataSet&& dataSet, int hint);
    // Refreshes both data sets from the store (when both exist and a view
    // does) and updates the views with the hint.
    void UpdateLive(DataStore& store, int x, int trace, int property, int hint);
    // The snapshot becomes a copy of the current data set (hint 7).
    void TakeSnapshot();

    // Whether the window holds work of the user's that no file holds: the
    // data set gained or lost traces (smoothing, fitting, averages, trace
    // arithmetic append theirs) since it was set or saved as a plot.
    bool IsModified() const;
    void MarkSaved();

    // The frame's working store and path: the document follows them.
    void SetStore(const std::shared_ptr<DataStore>* store) { m_store = store; }
    void SetPath(const std::string* path);
    // Only the first call has an effect.
    void SetFrame(CDSFrame* frame);

    CDataSet* GetDataSet() { return m_current.get(); }
    const CDataSet* GetDataSet() const { return m_current.get(); }
    CDataSet* GetSnapshot() { return m_snapshot.get(); }
    DataStore* GetStore() const { return m_store && *m_store ? m_store->get() : nullptr; }
    const std::string* GetPath() const { return m_path; }
    CDSFrame* GetFrame() const { return m_frame; }

    void AddView(CDSDocView* view);
    void RemoveView(CDSDocView* view);
    // The first view, null when none.
    CDSDocView* GetView() const { return m_views.empty() ? nullptr : m_views.front(); }
    void UpdateAllViews(int hint);

private:
    std::unique_ptr<CDataSet> m_current;
    std::unique_ptr<CDataSet> m_snapshot;
    const std::shared_ptr<DataStore>* m_store = nullptr;
    const std::string* m_path = nullptr;
    CDSFrame* m_frame = nullptr;
    std::vector<CDSDocView*> m_views;
    int m_savedTraceCount = 0; // the traces of the data set as set or saved
};
