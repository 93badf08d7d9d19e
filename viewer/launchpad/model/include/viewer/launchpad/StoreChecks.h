#pragma once
// The checks the launch pad's store commands make before they open their
// dialogs, and the reading of the selected file.

#include <optional>
#include <string>

class DataStore;

namespace launchpad {

// Reads path into store with the Allow Cary Files option. Answers the
// message to show when it cannot be read (nothing when it was read):
// "Failed to load DataStore.\nThe file may be corrupt." for a file that
// cannot be opened or read, with the reader's text in brackets when it gave
// one. store is left as it was on failure.
std::optional<std::string> LoadStoreFile(DataStore& store, const std::string& path, bool allowCary);

// A "Temperature" and a "Wavelength" dimension.
bool HasTemperatureRampDimensions(const DataStore& store);

// Nothing when the store holds temperature-ramp data (dimensions
// "Temperature" and "Wavelength", exactly two dimensions, a property
// beginning with "Temperature"); otherwise the message naming path.
std::optional<std::string> TemperatureRampProblem(const DataStore& store, const std::string& path);

} // namespace launchpad
