#include "viewer/dataset/DSPrintModel.h"

#include "datamodel/DataSet.h"
#include "datamodel/History.h"
#include "viewer/dataset/DSViewSave.h"

#include <cmath>
#include <cstdio>

namespace dsprint {

HeaderColumns HeaderColumnsFor(int width) {
    const float w = static_cast<float>(width);
    const double date = static_cast<double>(w) * static_cast<double>(0.4f);
    const double page = static_cast<double>(w) * static_cast<double>(0.9f);
    return {static_cast<int>(std::trunc(date)), static_cast<int>(std::trunc(page))};
}

std::string HeaderDate(std::time_t time) {
    static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    std::tm tm{};
    gmtime_r(&time, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %s %02d, %d", kDays[tm.tm_wday % 7], kMonths[tm.tm_mon % 12], tm.tm_mday,
                  tm.tm_year + 1900);
    return text;
}

HistoryEntry PrintedHistoryEntry() { return dssave::ViewerHistoryEntry(kPrintedAction, kPrintedDetail); }

int RecordLineHeight(int textHeight) { return static_cast<int>(std::trunc(1.2 * textHeight)); }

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
        while (start <= text.size()) {
            size_t end = text.find("\r\n", start);
            std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            for (size_t at; (at = piece.find(kHistorySourceMarker)) != std::string::npos;) {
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

std::vector<RecordLine> LayoutRecordPages(const CDataSet& dataSet, int lineHeight, int bodyHeight) {
    std::vector<bool> headings;
    const std::vector<std::string> texts = RecordTexts(dataSet, &headings);
    std::vector<RecordLine> laid;
    const int h = lineHeight > 0 ? lineHeight : 1;
    int page = 0;
    int y = h;
    for (size_t i = 0; i < texts.size(); ++i) {
        laid.push_back({page, y, texts[i]});
        y += h;
        if (!headings[i] && y >= bodyHeight - 5 * h) {
            ++page;
            y = 3 * h;
        }
    }
    return laid;
}

} // namespace dsprint
