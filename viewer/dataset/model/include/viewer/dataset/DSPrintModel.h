#pragma once
// What a data-set window prints, without a printer: the page header's
// columns and date, the "Printed :" history entry of a plot page, and the
// lines of the record pages (remarks and history) laid out on pages.
//
// Coordinates are device units of the page: the header's date column
// starts at 40 % and its page number at 90 % of the page width (32-bit float
// factors, truncated); record lines are one line height h apart, the first
// page's first line at h below the header, continued pages at 3h, and a page
// ends once a line reaches five line heights above its bottom. A line wider
// than the page wraps inside it.

#include <ctime>
#include <functional>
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

// The width of a text as the page draws it, in device units.
using TextWidth = std::function<int(const std::string&)>;

// text as lines no wider than width: broken at blanks (a word wider than the
// page at the last character that fits, never inside the bytes of one UTF-8
// character), each continuation indented as text is; every character but
// the blanks broken at is kept, in order.
std::vector<std::string> WrapRecordLine(const std::string& text, int width, const TextWidth& measure);

// One text of the page header: where it starts across, its line (0 at the
// page's top edge) and what it says.
struct HeaderText {
    int x;
    int line;
    std::string text;
};
struct HeaderLayout {
    std::vector<HeaderText> texts;
    int lines = 2; // the rule goes below this many lines
};

// The y of header line `line` for a text height: trunc(1.2 * line * height),
// so line 1 at 1.2 h and the rule of a two-line header at 2.4 h.
int HeaderLineY(int line, int textHeight);

// The page header of a page width across, its texts kept apart by gap and
// inside the page: "File : " and the title from the left edge, wrapped so
// that it ends gap before the date column (its continuations start under
// the title); the date at its column (HeaderColumnsFor), wrapped so that it
// ends gap before the page number; the page number at its column, or ending
// at the page's edge where it would pass it; then "Property : " and the
// property on the line below the longest of them, wrapped within the page.
// With short texts this is the header's plain two lines.
HeaderLayout LayoutPageHeader(const std::string& title, const std::string& property, const std::string& date,
                              int page, int width, int gap, const TextWidth& measure);

// Lays the record lines out for pages of bodyHeight below the header and
// width across, each wrapped (WrapRecordLine); every piece of a wrapped line
// is a line of its own for the page check.
std::vector<RecordLine> LayoutRecordPages(const CDataSet& dataSet, int lineHeight, int bodyHeight, int width,
                                          const TextWidth& measure);

} // namespace dsprint
