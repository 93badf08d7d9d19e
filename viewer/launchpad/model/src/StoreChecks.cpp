/*
 * Checks and loads data files and words what went wrong. The functions returning an optional
 * answer with a message when there is a problem and with nothing when all is well. LoadStoreFile
 * tries to open the file before the store reads it, so that a missing or forbidden file is not
 * reported as a damaged one. TemperatureRampProblem examines a store that is already loaded.
 */
#include "viewer/launchpad/StoreChecks.h"

#include "datamodel/DataStore.h"
#include "support/Format.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace launchpad {

std::string CannotOpenText(const std::string& path, int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return support::Format("Sorry!\n\nCan't open the file\n\n%s\n\nbecause it does not exist "
                               "(it may have been moved, renamed or deleted).",
                               path.c_str());
    case EACCES:
    case EPERM:
        return support::Format("Sorry!\n\nCan't open the file\n\n%s\n\nfor reading: you have no permission "
                               "to read it.  Please check file permissions.",
                               path.c_str());
    default:
        return support::Format("Sorry!\n\nCan't open the file\n\n%s\n\nfor reading: %s.", path.c_str(),
                               std::strerror(error));
    }
}

std::string NotADataFileText(const std::string& path, const std::string& readerText) {
    std::string reason = readerText;
    // Trailing line ends and blanks are dropped so the text ends cleanly; a reason made of nothing
    // else counts as none and gets the general wording.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.pop_back();
    if (reason.empty())
        return support::Format("Sorry!\n\nThe file\n\n%s\n\nis not a data file the viewer can read "
                               "(it may be damaged or of another kind).",
                               path.c_str());
    return support::Format("Sorry!\n\nThe file\n\n%s\n\nis not a data file the viewer can read:\n%s",
                           path.c_str(), reason.c_str());
}

std::optional<std::string> DataFileOpenProblem(const std::string& path) {
    struct stat info {};
    // A failing stat is not reported here: the open below is tried anyway, and its errno chooses
    // the message.
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return support::Format("Sorry!\n\n%s\n\nis a folder, not a data file.  Please choose a file in it.",
                                   path.c_str());
        // A pipe or a device is no data file (and opening a pipe would wait
        // for a writer).
        if (!S_ISREG(info.st_mode))
            return support::Format("Sorry!\n\n%s\n\nis not a data file.", path.c_str());
    }
    // Only a trial, closed again at once. O_NONBLOCK keeps the call from waiting should the path
    // have become a pipe since the check.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return CannotOpenText(path, errno);
    ::close(fd);
    return std::nullopt;
}

std::optional<std::string> LoadStoreFile(DataStore& store, const std::string& path, bool allowCary) {
    // Set before Load so that it holds while the file is read; it stays set in the store even when
    // loading fails.
    store.SetAllowCaryFiles(allowCary);
    if (std::optional<std::string> problem = DataFileOpenProblem(path))
        return problem;
    try {
        // Load can fail in two ways: false carries no reason and gets the general text, an
        // exception brings its own.
        if (!store.Load(path, false)) {
            return NotADataFileText(path, {});
        }
    } catch (const std::bad_alloc&) {
        // bad_alloc is itself a std::exception, so its handler has to come first or a lack of
        // memory would be blamed on the file.
        return std::string("Too low on memory. Please close some applications and try again.\n");
    } catch (const std::exception& error) {
        return NotADataFileText(path, error.what());
    }
    return std::nullopt;
}

// A negative index means the dimension is absent. Neither the setpoint nor the number of
// dimensions is checked, so TemperatureRampProblem may still object to a store that passes here.
bool HasTemperatureRampDimensions(const DataStore& store) {
    return store.GetDimensionIndex("Temperature") >= 0 && store.GetDimensionIndex("Wavelength") >= 0;
}

std::optional<std::string> TemperatureRampProblem(const DataStore& store, const std::string& path) {
    const bool temperature = store.GetDimensionIndex("Temperature") >= 0;
    const bool wavelength = store.GetDimensionIndex("Wavelength") >= 0;
    // The same name is looked up as a property here and as a dimension above; a ramp needs both.
    const bool setpoint = store.GetPropertyIndex("Temperature") >= 0;
    const bool twoDimensions = store.GetDimensionCount() == 2;
    if (temperature && wavelength && setpoint && twoDimensions) {
        return std::nullopt;
    }
    if (!setpoint) {
        return support::Format("File %s does not contain the setpoint temperature property.",
                               path.c_str());
    }
    if (!twoDimensions) {
        return support::Format("File %s has too many/too few dimensions", path.c_str());
    }
    // Reached only with a setpoint and exactly two dimensions, so at least one of the names is
    // missing. When both are, Temperature is the one named.
    return support::Format("File %s is missing the %s dimension", path.c_str(),
                           temperature ? "Wavelength" : "Temperature");
}

} // namespace launchpad
