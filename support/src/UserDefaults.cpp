/*
 * Keeps a user's own defaults files in one folder below the user's data folder and decides when
 * they may be written or read. A write first gets the folder as a HeldFolder, then asks
 * ForeignFileReason about the file relative to that descriptor, and then writes through the same
 * descriptor. A read is decided from the path alone. Refusals come back as text, which callers of
 * the writing functions may decline by passing a null pointer.
 */
#include "support/UserDefaults.h"

#include "support/PrivateFolder.h"
#include "support/SafeFile.h"

#include <fcntl.h>
#include <unistd.h>

namespace support {

std::string UserDimensionsFolder(const std::string& userDataFolder) {
    // Without this return an empty data folder would give "/Orvane/Quellmark/Dimensions", a path
    // at the root.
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
    // An empty string means success. The HeldFolder is a temporary that ends with this statement,
    // so a later write holds the folder anew.
    return HoldDimensionsFolder(userDataFolder, &why).IsOpen() ? std::string() : why;
}

bool WriteUserDefaultsFile(const std::string& userDataFolder, const std::string& file,
                           const std::function<void(std::ostream&)>& write, std::string* why) {
    // Must stay in scope until the write is done, since both the check and the write use its Fd().
    const HeldFolder folder = HoldDimensionsFolder(userDataFolder, why);
    if (!folder.IsOpen())
        return false;
    // A file that another account holds there is not written through.
    const std::string foreign = ForeignFileReason(folder.Fd(), file, folder.path + "/" + file, geteuid());
    if (!foreign.empty()) {
        if (why)
            *why = foreign;
        return false;
    }
    return WriteFileSafelyIn(folder.Fd(), folder.path, file, write, IfExists::Replace, why);
}

bool MayReadUserDefaultsFile(const std::string& path) {
    const std::string why = ForeignFileReason(AT_FDCWD, path, path, geteuid());
    if (why.empty())
        return true;
    ReportFolderNoticeOnce("the defaults file " + path + " is not read (" + why +
                           "): the installation's defaults are used");
    return false;
}

std::string CannotSaveUserDefaultsText(const std::string& file) {
    const size_t slash = file.find_last_of('/');
    // "/home/u/a.def" gives "/home/u"; a bare "a.def" gives ".", the current folder.
    const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash);
    if (WayOthersCanChange(folder, geteuid()))
        return "Cannot save to configuration file " + file +
               ".\n\nA folder or link on its way is one that another account can change, so "
               "nothing is written there; the installation's defaults stay in use.\n";
    return "Cannot save to configuration file " + file +
           ".\n\nCheck that the file is not write protected.\n";
}

} // namespace support
