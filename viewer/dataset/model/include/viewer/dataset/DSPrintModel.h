#pragma once
// What a data-set window prints, without a printer: the page header's
// columns and date, the "Printed :" history entry of a plot page, and the
// lines of the record pages (remarks and history) laid out on pages.
//
// Coordinates are device units of the page: the header's date column
// starts at 40 % and its page number at 90 % of the page width (32-bit float
// factors, truncated); record lines are one line height h apart, the first
// page's first line at h below the header, continued pages at 3h, and a page
// ends once a line reaches five line heights above its bottom.

#include <ctime>
#include <string>
#include <vector>

class CDataSet;
class HistoryEntry;

namespace dsprint {

inline constexpr char kPrintedAction[] = "Printed :";
inline constexpr char kPrintedDetail[] = "Data was printed.\r\n";

struct HeaderColumns {
    int date;
    int pageNumber;
};
HeaderColumns HeaderColumnsFor(int width);

// "%A, %B %d, %Y" of the time in UTC with English names
// ("Monday, December 14, 2026"), whatever the process's locale.
std::string HeaderDate(std::time_t time);

// The history entry a printed or previewed plot page adds.
HistoryEntry PrintedHistoryEntry();

// The line height of the record pages: trunc(1.2 * textHeight).
int RecordLineHeight(int textHeight);

struct RecordLine {
    int page; // 0 = the first record page
    int y;    // below the header
    std::string text;
};

// The record lines of dataSet: "Remarks : ", each remark indented by four
// blanks, "History : ", then each history entry as HistoryEntry::Format
// renders it, split at CR LF, with every "\.." removed.
std::vector<std::string> RecordTexts(const CDataSet& dataSet, std::vector<bool>* headings = nullptr);

// Lays the record lines out for pages of bodyHeight below the header.
std::vector<RecordLine> LayoutRecordPages(const CDataSet& dataSet, int lineHeight, int bodyHeight);

} // namespace dsprint
