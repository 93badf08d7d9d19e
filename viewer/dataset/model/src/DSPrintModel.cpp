/*
 * Works out where the text of a printed page goes, without drawing it. LayoutPageHeader places
 * file name, date, page number and property, and LayoutRecordPages spreads the remarks and history
 * that RecordTexts collects over pages. Both break long text with WrapRecordLine, which asks the
 * caller's measure function for widths, so that function has to use the same units as the widths
 * passed in. Header entries carry a line number that HeaderLineY turns into a height, while record
 * lines carry their page and y directly.
 */
#include "viewer/dataset/DSPrintModel.h"

#include "datamodel/DataSet.h"
#include "datamodel/History.h"
#include "viewer/dataset/DSViewSave.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace dsprint {

HeaderColumns HeaderColumnsFor(int width) {
    const float w = static_cast<float>(width);
    // The factors are floats widened to double and the result is cut, not rounded. For a width of
    // 1000 the date starts at 400, but the page number at 899, because 0.9f is slightly below 0.9.
    const double date = static_cast<double>(w) * static_cast<double>(0.4f);
    const double page = static_cast<double>(w) * static_cast<double>(0.9f);
    return {static_cast<int>(std::trunc(date)), static_cast<int>(std::trunc(page))};
}

std::string HeaderDate(std::time_t time) {
    static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    std::tm tm{};
    // The date is in UTC, so near midnight it can differ from the local one. Time 0 gives
    // "Thursday, January 01, 1970".
    gmtime_r(&time, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %s %02d, %d", kDays[tm.tm_wday % 7], kMonths[tm.tm_mon % 12], tm.tm_mday,
                  tm.tm_year + 1900);
    return text;
}

HistoryEntry PrintedHistoryEntry() { return dssave::ViewerHistoryEntry(kPrintedAction, kPrintedDetail); }

// Cut to whole units: a text height of 13 gives 15.
int RecordLineHeight(int textHeight) { return static_cast<int>(std::trunc(1.2 * textHeight)); }

// Both headings are added even when nothing follows them. If headings is given, it gets one flag
// per line; it is not cleared first, so it has to come in empty to match the result by index.
std::vector<std::string> RecordTexts(const CDataSet& dataSet, std::vector<bool>* headings) {
    std::vector<std::string> lines;
    auto add = [&](std::string text, bool heading) {
        lines.push_back(std::move(text));
        if (headings) {
            headings->push_back(heading);
        }
    };
    add("Remarks : ", true);
    for (const std::string& remark : dataSet.GetRemarks()) {
        add("    " + remark, false);
    }
    add("History : ", true);
    for (const HistoryEntry& entry : dataSet.GetHistory()) {
        const std::string text = entry.Format();
        size_t start = 0;
        // Blank lines inside an entry are kept, but the empty piece after a final line break is
        // dropped: "A\r\n\r\nB\r\n" gives "A", "" and "B".
        while (start <= text.size()) {
            size_t end = text.find("\r\n", start);
            std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            for (size_t at; (at = piece.find(kHistorySourceMarker)) != std::string::npos;) {
                // The 3 has to stay equal to the marker's length.
                piece.erase(at, 3);
            }
            if (end == std::string::npos) {
                if (!piece.empty()) {
                    add(piece, false);
                }
                break;
            }
            add(piece, false);
            start = end + 2;
        }
    }
    return lines;
}

// Breaks text at blanks and repeats its indent on each new line. With one unit per character and a
// width of 10, "    ab cdef" becomes "    ab" and "    cdef". Text is returned whole if it fits,
// if width is not positive or if measure is empty.
std::vector<std::string> WrapRecordLine(const std::string& text, int width, const TextWidth& measure) {
    if (width <= 0 || !measure || measure(text) <= width) {
        return {text};
    }
    // Text made of blanks only has no first word; the minimum then makes all of it the indent.
    const size_t first = std::min(text.find_first_not_of(' '), text.size());
    const std::string indent = text.substr(0, first);
    // The words after the indent, each with the blanks before it.
    struct Word {
        std::string blanks;
        std::string text;
    };
    std::vector<Word> words;
    for (size_t at = first; at < text.size();) {
        const size_t start = std::min(text.find_first_not_of(' ', at), text.size());
        const size_t end = std::min(text.find(' ', start), text.size());
        // Trailing blanks have no word after them and are dropped here.
        if (start < end) {
            words.push_back({text.substr(at, start - at), text.substr(start, end - start)});
        }
        at = end;
    }
    std::vector<std::string> lines;
    std::string line = indent;
    bool empty = true; // the line holds its indent only
    for (const Word& word : words) {
        if (!empty && measure(line + word.blanks + word.text) <= width) {
            line += word.blanks + word.text;
            continue;
        }
        if (!empty) {
            lines.push_back(line); // the blanks broken at go
            line = indent;
        }
        // A word wider than a line of its own goes on as much as fits (at
        // least one character a line).
        std::string rest = word.text;
        // The length of rest's first n bytes grown to the end of a UTF-8
        // character (a byte 10xxxxxx continues one).
        const auto whole = [&rest](size_t n) {
            while (n < rest.size() && (static_cast<unsigned char>(rest[n]) & 0xC0) == 0x80) {
                ++n;
            }
            return n;
        };
        // Stops once a single character is left, even one that is too wide, so the loop always
        // ends.
        while (measure(line + rest) > width && whole(1) < rest.size()) {
            size_t fits = whole(1);
            while (whole(fits + 1) < rest.size() && measure(line + rest.substr(0, whole(fits + 1))) <= width) {
                fits = whole(fits + 1);
            }
            lines.push_back(line + rest.substr(0, fits));
            rest.erase(0, fits);
        }
        // The rest of a split word leaves its line open, so the next word may still join it.
        line += rest;
        empty = false;
    }
    lines.push_back(line);
    return lines;
}

int HeaderLineY(int line, int textHeight) {
    return static_cast<int>(std::trunc(1.2 * line * textHeight));
}

namespace {

// label and text as lines within width: the first starts with label, the
// others start under text's first character.
void AddLabelled(HeaderLayout& header, int line, const std::string& label, const std::string& text, int width,
                 const TextWidth& measure) {
    const int indent = measure(label);
    // At least 1, because WrapRecordLine takes a width of 0 or less as leave to keep the text
    // whole.
    const std::vector<std::string> pieces = WrapRecordLine(text, std::max(1, width - indent), measure);
    for (size_t i = 0; i < pieces.size(); ++i) {
        header.texts.push_back({i == 0 ? 0 : indent, line + static_cast<int>(i), i == 0 ? label + pieces[i] : pieces[i]});
    }
}

} // namespace

HeaderLayout LayoutPageHeader(const std::string& title, const std::string& property, const std::string& date,
                              int page, int width, int gap, const TextWidth& measure) {
    HeaderLayout header;
    const HeaderColumns columns = HeaderColumnsFor(width);
    AddLabelled(header, 0, "File : ", title, columns.date - gap, measure);
    const std::string number = std::to_string(page);
    // A wide number moves left to stay on the page: 120 units wide on a page of 1000, it starts at
    // 880 instead of 899.
    const int numberX = std::max(0, std::min(columns.pageNumber, width - measure(number)));
    const std::vector<std::string> dates = WrapRecordLine(date, std::max(1, numberX - gap - columns.date), measure);
    for (size_t i = 0; i < dates.size(); ++i) {
        header.texts.push_back({columns.date, static_cast<int>(i), dates[i]});
    }
    header.texts.push_back({numberX, 0, number});
    // The property starts under the deepest line so far, so a title or date that wraps is not
    // printed over.
    int below = 0;
    for (const HeaderText& text : header.texts) {
        below = std::max(below, text.line + 1);
    }
    AddLabelled(header, below, "Property : ", property, width, measure);
    header.lines = 0;
    for (const HeaderText& text : header.texts) {
        header.lines = std::max(header.lines, text.line + 1);
    }
    return header;
}

std::vector<RecordLine> LayoutRecordPages(const CDataSet& dataSet, int lineHeight, int bodyHeight, int width,
                                          const TextWidth& measure) {
    std::vector<bool> headings;
    const std::vector<std::string> texts = RecordTexts(dataSet, &headings);
    std::vector<RecordLine> laid;
    const int h = lineHeight > 0 ? lineHeight : 1;
    int page = 0;
    // The first page starts at one line height, later pages at three.
    int y = h;
    for (size_t i = 0; i < texts.size(); ++i) {
        for (std::string& piece : WrapRecordLine(texts[i], width, measure)) {
            laid.push_back({page, y, std::move(piece)});
            y += h;
            // No page ends right after a heading, so a heading stays with the line that follows
            // it. With h 15 and a body of 600 the limit is 525, so the last line of a page lies at
            // 510.
            if (!headings[i] && y >= bodyHeight - 5 * h) {
                ++page;
                y = 3 * h;
            }
        }
    }
    return laid;
}

} // namespace dsprint
