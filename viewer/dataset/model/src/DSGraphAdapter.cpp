/*
 * Makes plot graphs that own their trace model, so both share one lifetime.
 */
#include "viewer/dataset/DSGraphAdapter.h"

namespace {

class OwnedModelGraph : public DSModelGraph {
public:
    // The base is handed m_own before that member is constructed, so it may only keep the
    // reference.
    explicit OwnedModelGraph(bool overlay) : DSModelGraph(m_own), m_own(overlay) {}

private:
    TraceGraphModel m_own;
};

} // namespace

std::unique_ptr<DSPlotGraph> MakeModelGraph(bool overlay) { return std::make_unique<OwnedModelGraph>(overlay); }
