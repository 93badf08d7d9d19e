/*
 * Loads and saves a wavelength axis as a text file, either the defaults kept for a user or in the
 * configuration, or any path given. Reading fills a Dimension and tells a file that cannot be
 * opened from one that cannot be parsed. Both writers build the same text first and leave the
 * replacing of the file to the support helpers.
 */
#include "panes/WavelengthFiles.h"

#include "devices/Config.h"
#include "support/SafeFile.h"
#include "support/UserDefaults.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <locale>
#include <sstream>

std::string UserWavelengthDefaultsPath(const std::string& userFolder) {
    // The empty path is reported as CannotOpen by ReadWavelengthFile.
    if (userFolder.empty()) return {};
    return support::UserDimensionsFolder(userFolder) + "/" + kWavelengthDefaultsFile;
}

std::string ConfigWavelengthDefaultsPath() {
    return ConfigPath(std::string("Dimensions/") + kWavelengthDefaultsFile);
}

WavelengthFileRead ReadWavelengthFile(const std::string& path, Dimension& out, std::string* error) {
    if (path.empty()) return WavelengthFileRead::CannotOpen;
    std::error_code ec;
    // On some platforms a directory opens as a stream and fails only on reading, which would come
    // out as Unreadable.
    if (std::filesystem::is_directory(path, ec)) return WavelengthFileRead::CannotOpen;
    std::ifstream in(path, std::ios::binary);
    if (!in) return WavelengthFileRead::CannotOpen;
    // Numbers are parsed with a decimal point whatever the global locale; WavelengthFileText
    // writes them the same way.
    in.imbue(std::locale::classic());
    // Read into a local, so out keeps its old axis on every failure.
    Dimension d;
    try {
        d.ReadText(in);
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return WavelengthFileRead::Unreadable;
    } catch (...) {
        if (error) error->clear();
        return WavelengthFileRead::Unreadable;
    }
    if (in.fail()) {
        if (error) error->clear();
        return WavelengthFileRead::Unreadable;
    }
    out = d;
    return WavelengthFileRead::Ok;
}

namespace {

// The axis as a wavelength file holds it, with CR LF line ends.
std::string WavelengthFileText(const Dimension& axis) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.precision(7);
    axis.WriteText(text);
    std::string crlf;
    for (char c : text.str()) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    return crlf;
}

} // namespace

bool WriteUserWavelengthDefaults(const std::string& userFolder, const Dimension& axis,
                                 std::string* why) {
    if (userFolder.empty()) return false;
    // The text is complete before any file is touched, so an exception from WriteText leaves the
    // existing file as it was.
    const std::string crlf = WavelengthFileText(axis);
    return support::WriteUserDefaultsFile(
        userFolder, kWavelengthDefaultsFile, [&](std::ostream& out) { out << crlf; }, why);
}

bool WriteWavelengthFile(const std::string& path, const Dimension& axis, std::string* why) {
    if (path.empty()) return false;
    const std::string crlf = WavelengthFileText(axis);
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // The error code only keeps this from throwing; a missing folder then shows up as a failed
    // write. A bare file name has no parent and skips the step.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    return support::WriteFileSafely(
        path, [&](std::ostream& out) { out << crlf; }, support::IfExists::Replace, why);
}
