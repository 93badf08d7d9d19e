/*
 * Loads and saves default dimension files, which live in two places: the user's own dimensions
 * folder and the installation's Dimensions folder. Loading prefers the user's copy and falls back
 * to the installation's; saving writes the user's copy, and the installation's as well when the
 * host says the user is an administrator. Reading and writing both use the classic locale, so the
 * decimal point does not change with the system's settings.
 */
#include "panes/DimensionDefaults.h"

#include "devices/Config.h"
#include "panes/PaneHost.h"
#include "support/Format.h"
#include "support/SafeFile.h"
#include "support/UserDefaults.h"

#include <filesystem>
#include <fstream>
#include <locale>
#include <system_error>

std::string UserDimensionPath(const PaneHost& host, const std::string& file) {
    const std::string folder = support::UserDimensionsFolder(host.UserDataFolder());
    if (folder.empty()) return {};
    return folder + "/" + file;
}

std::string RootDimensionPath(const std::string& file) {
    return ConfigPath("Dimensions/" + file);
}

DimensionDefaultFile LoadDefaultDimension(const PaneHost& host, const std::string& file,
                                          Dimension& out) {
    DimensionDefaultFile answer;
    const std::string user = UserDimensionPath(host, file);
    // A path that is empty, refused or cannot be opened moves on to the next. A file that opens
    // but does not parse, or has no points, ends the search as Corrupt, so the installation's copy
    // does not hide a broken user file.
    for (const std::string& path : {user, RootDimensionPath(file)}) {
        if (path.empty()) continue;
        if (path == user && !support::MayReadUserDefaultsFile(path)) continue;
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        in.imbue(std::locale::classic());
        answer.path = path;
        // Read into a local first, so out changes only when the load succeeds.
        Dimension d;
        bool read = false;
        try {
            d.ReadText(in);
            read = !in.fail();
        } catch (...) {
            read = false;
        }
        if (!read || d.GetCount() < 1) {
            answer.result = DefaultLoad::Corrupt;
            return answer;
        }
        out = d;
        answer.result = DefaultLoad::Loaded;
        return answer;
    }
    return answer;
}

namespace {

bool WriteDimension(const std::string& path, const Dimension& dimension,
                    std::string* why = nullptr) {
    return support::WriteFileSafely(
        path,
        [&](std::ostream& out) {
            out.imbue(std::locale::classic());
            dimension.WriteText(out);
        },
        support::IfExists::Replace, why);
}

} // namespace

std::string SaveDefaultDimension(const PaneHost& host, const std::string& file,
                                 const Dimension& dimension, std::string* why) {
    if (host.IsAdministrator()) {
        const std::string root = RootDimensionPath(file);
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(root).parent_path(), ec);
        WriteDimension(root, dimension); // an installation file that cannot be written is skipped
    }
    const std::string user = UserDimensionPath(host, file);
    // The returned text names the file that was not saved; empty means success.
    if (user.empty()) return "Dimensions/" + file;
    const bool written = support::WriteUserDefaultsFile(
        host.UserDataFolder(), file,
        [&](std::ostream& out) {
            out.imbue(std::locale::classic());
            dimension.WriteText(out);
        },
        why);
    if (!written) return user;
    return {};
}

std::string CannotSaveDefaultDimensionText(const std::string& file, const std::string& why) {
    return support::WithWriteReason(support::CannotSaveUserDefaultsText(file), why);
}
