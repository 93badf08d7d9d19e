#pragma once
// Where the control program's run panes (its progress and its sequencer,
// with the run button) are on the screen, for the viewer, which opens the
// windows of runs clear of them. The control program writes the rectangle
// into a small file in its link folder whenever its window moves or changes
// size, and removes the file when the panes are gone; the viewer reads it
// when it places a run's window.
//
// The file holds one line of four whole numbers in the C locale: left, top,
// width and height in screen coordinates, CR LF ended.

#include <optional>
#include <string>

namespace livelink {

struct ScreenArea {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const ScreenArea&, const ScreenArea&) = default;
};

// The file in a link folder.
std::string RunPanesPath(const std::string& folder);
// Writes area to path with the safe writer; false with why.
bool WriteRunPanes(const std::string& path, const ScreenArea& area, std::string* why = nullptr);
// The area in path; none when the file is missing, is not a plain file of
// this user, or holds no such line (a width or height of 0, or one above
// 100000, is none).
std::optional<ScreenArea> ReadRunPanes(const std::string& path);

} // namespace livelink
