#pragma once
// The texts of the remarks, history and information dialogs: how a list of
// lines is shown in the dialogs' edit and how edited remarks come back.

#include <string>
#include <vector>

namespace textdlg {

// The remarks and information dialogs: empty lines are skipped; each line
// loses its trailing blanks and commas and is split at every comma; every
// piece ends with CR LF.
std::string RemarksText(const std::vector<std::string>& lines);
// Every non-empty line of the edited text (LF or CR LF ends), in order, of
// any length.
std::vector<std::string> RemarksFromText(const std::string& text);
// The history dialog: every "\.." of each line becomes replacement; the
// results that are not empty, one after another.
std::string HistoryText(const std::vector<std::string>& lines, const std::string& replacement);

} // namespace textdlg
