#pragma once
// The state of one trace of a data set, as the data set holds it and as the
// plot engine draws it.

enum TraceState : int {
    kTraceRemoved = 0,  // not drawn, not listed
    kTracePresent = 1,  // drawn solid
    kTraceBaseline = 2, // drawn dotted, not selectable
};
