#include "support/UserDefaults.h"

namespace support {

std::string UserDimensionsFolder(const std::string& userDataFolder) {
    if (userDataFolder.empty())
        return {};
    return userDataFolder + "/Orvane/Quellmark/Dimensions";
}

} // namespace support
