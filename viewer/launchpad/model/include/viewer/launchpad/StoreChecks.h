#pragma once
// The checks the launch pad's store commands make before they open their
// dialogs, and the reading of the selected file.

#include <optional>
#include <string>

class DataStore;

namespace launchpad {

// Why path cannot be opened for reading as a data file, in a message that
// names it and the reason: a folder, something that is no file (a pipe, a
// device), a file that is not there, one the user may not read, or the
// system's own reason. Nothing when it can be opened.
std::optional<std::string> DataFileOpenProblem(const std::string& path);
// The message of a file that could not be opened, for the system's error
// number (errno) of the attempt.
std::string CannotOpenText(const std::string& path, int error);
// The message of a file that was read but holds no data the viewer can
// read, naming it, with the reader's reason when it gave one.
std::string NotADataFileText(const std::string& path, const std::string& readerText);

// Reads path into store with the Allow Cary Files option. Answers the
// message to show when it cannot be read (nothing when it was read): the
// open problem (DataFileOpenProblem), else the reader's (NotADataFileText),
// else that memory ran out. store is left as it was on failure.
std::optional<std::string> LoadStoreFile(DataStore& store, const std::string& path, bool allowCary);

// A "Temperature" and a "Wavelength" dimension.
bool HasTemperatureRampDimensions(const DataStore& store);

// Nothing when the store holds temperature-ramp data (dimensions
// "Temperature" and "Wavelength", exactly two dimensions, a property
// beginning with "Temperature"); otherwise the message naming path.
std::optional<std::string> TemperatureRampProblem(const DataStore& store, const std::string& path);

} // namespace launchpad
