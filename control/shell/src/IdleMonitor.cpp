/*
 * Fills a template from the panes that are present and reads the idle values back out of it.
 * BuildIdleTemplate stops at the first pane that refuses or throws, so templ may then be partly
 * filled.
 */
#include "shell/IdleMonitor.h"

#include "datamodel/DataStore.h"

#include <exception>

bool BuildIdleTemplate(const IdlePanes& panes, DataStore& templ, int withExtras) {
    try {
        if (panes.signal && !panes.signal->GetChannelSpec(templ, withExtras))
            return false;
        if (panes.mono && !panes.mono->AddToTemplate(templ))
            return false;
        if (panes.sampling && !panes.sampling->ResetSampleCount())
            return false;
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

std::vector<float> IdleReadings(DataStore& templ) {
    std::vector<float> values;
    if (templ.GetPropertyCount() < 1)
        return values;
    // Every dimension is set to its first position so that the values come from a defined point;
    // afterwards only the Time dimension moves, giving one value per time point.
    for (int d = 0; d < templ.GetDimensionCount(); ++d)
        templ.SetDimensionPosition(d, 0);
    templ.SetCurrentProperty(0);
    const int time = templ.GetDimensionIndex("Time");
    if (time < 0) {
        values.push_back(templ.CurrentValue());
        return values;
    }
    const int count = templ.dimensions[time].GetCount();
    values.reserve(count > 0 ? static_cast<size_t>(count) : 0u);
    for (int k = 0; k < count; ++k) {
        templ.SetDimensionPosition(time, k);
        values.push_back(templ.CurrentValue());
    }
    return values;
}
