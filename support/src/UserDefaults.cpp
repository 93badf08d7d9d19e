#include "support/UserDefaults.h"

#include "support/PrivateFolder.h"
#include "support/SafeFile.h"

#include <unistd.h>

namespace support {

std::string UserDimensionsFolder(const std::string& userDataFolder) {
    if (userDataFolder.empty())
        return {};
    return userDataFolder + "/Orvane/Quellmark/Dimensions";
}

namespace {

HeldFolder HoldDimensionsFolder(const std::string& userDataFolder, std::string* why) {
    const std::string folder = UserDimensionsFolder(userDataFolder);
    if (folder.empty()) {
        if (why)
            *why = "the user has no data folder";
        return {};
    }
    return HoldOwnFolder(folder, geteuid(), /*make=*/true, why);
}

} // namespace

std::string MakeUserDimensionsFolder(const std::string& userDataFolder) {
    std::string why;
    return HoldDimensionsFolder(userDataFolder, &why).IsOpen() ? std::string() : why;
}

bool WriteUserDefaultsFile(const std::string& userDataFolder, const std::string& file,
                           const std::function<void(std::ostream&)>& write, std::string* why) {
    const HeldFolder folder = HoldDimensionsFolder(userDataFolder, why);
    if (!folder.IsOpen())
        return false;
    return WriteFileSafelyIn(folder.Fd(), folder.path, file, write, IfExists::Replace, why);
}

} // namespace support
