#pragma once
// Debug text of the data model: what a reader found on its way ("reading 6
// comments") and the end of the fit-model catalogue. Such lines go to the
// diagnostics sink only while debug text is switched on; it is off unless the
// environment variable QM_DEBUG_TEXT holds a value other than "" or "0", or a
// program (or a test) switches it on.

namespace datamodel {

bool DebugTextOn();
void SetDebugText(bool on);

} // namespace datamodel
