#include "viewer/launchpad/StoreChecks.h"

#include "datamodel/DataStore.h"
#include "support/Format.h"

#include <exception>
#include <fstream>
#include <new>

namespace launchpad {

namespace {
constexpr char kLoadFailed[] = "Failed to load DataStore.\nThe file may be corrupt.";
}

std::optional<std::string> LoadStoreFile(DataStore& store, const std::string& path, bool allowCary) {
    store.SetAllowCaryFiles(allowCary);
    {
        std::ifstream probe(path, std::ios::binary);
        if (!probe) {
            return std::string(kLoadFailed);
        }
    }
    try {
        if (!store.Load(path, false)) {
            return std::string(kLoadFailed);
        }
    } catch (const std::bad_alloc&) {
        return std::string("Too low on memory. Please close some applications and try again.\n");
    } catch (const std::exception& error) {
        return support::Format("%s\n(%s)", kLoadFailed, error.what());
    }
    return std::nullopt;
}

bool HasTemperatureRampDimensions(const DataStore& store) {
    return store.GetDimensionIndex("Temperature") >= 0 && store.GetDimensionIndex("Wavelength") >= 0;
}

std::optional<std::string> TemperatureRampProblem(const DataStore& store, const std::string& path) {
    const bool temperature = store.GetDimensionIndex("Temperature") >= 0;
    const bool wavelength = store.GetDimensionIndex("Wavelength") >= 0;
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
    return support::Format("File %s is missing the %s dimension", path.c_str(),
                           temperature ? "Wavelength" : "Temperature");
}

} // namespace launchpad
