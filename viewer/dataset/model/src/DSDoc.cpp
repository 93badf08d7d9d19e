#include "viewer/dataset/DSDoc.h"

#include <algorithm>
#include <utility>

CDSDoc::CDSDoc() = default;
CDSDoc::~CDSDoc() = default;

void CDSDoc::SetDataSet(const CDataSet& dataSet, int hint) { SetDataSet(CDataSet(dataSet), hint); }

void CDSDoc::SetDataSet(CDataSet&& dataSet, int hint) {
    // One copy for the snapshot; the current data set takes the arrays over
    // (the values are shared between the two until one of them changes).
    m_snapshot = std::make_unique<CDataSet>(dataSet);
    m_current = std::make_unique<CDataSet>(std::move(dataSet));
    MarkSaved();
    if (hint != 0) {
        UpdateAllViews(hint);
    }
}

void CDSDoc::UpdateLive(DataStore& store, int x, int trace, int property, int hint) {
    if (!m_current || !m_snapshot || m_views.empty()) {
        return;
    }
    m_current->ConvertUnits(store, x, trace, property);
    m_snapshot->ConvertUnits(store, x, trace, property);
    UpdateAllViews(hint);
}

void CDSDoc::TakeSnapshot() {
    if (!m_current) {
        return;
    }
    m_snapshot = std::make_unique<CDataSet>(*m_current);
    UpdateAllViews(kHintSnapshot);
}

bool CDSDoc::IsModified() const { return m_current && m_current->GetTraceCount() != m_savedTraceCount; }

void CDSDoc::MarkSaved() { m_savedTraceCount = m_current ? m_current->GetTraceCount() : 0; }

void CDSDoc::SetPath(const std::string* path) {
    m_path = path;
    UpdateAllViews(kHintPath);
}

void CDSDoc::SetFrame(CDSFrame* frame) {
    if (m_frame == nullptr) {
        m_frame = frame;
    }
}

void CDSDoc::AddView(CDSDocView* view) {
    if (view && std::find(m_views.begin(), m_views.end(), view) == m_views.end()) {
        m_views.push_back(view);
    }
}

void CDSDoc::RemoveView(CDSDocView* view) {
    m_views.erase(std::remove(m_views.begin(), m_views.end(), view), m_views.end());
}

void CDSDoc::UpdateAllViews(int hint) {
    // A view may go away while it handles the hint: walk a copy.
    const std::vector<CDSDocView*> views = m_views;
    for (CDSDocView* view : views) {
        if (std::find(m_views.begin(), m_views.end(), view) != m_views.end()) {
            view->OnUpdate(hint);
        }
    }
}
