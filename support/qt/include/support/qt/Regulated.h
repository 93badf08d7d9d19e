#pragma once
// The installation's machine-wide values of the regulated mode, shared by
// both programs:
//  - the maker's values (organisation "Orvane Ltd" without a program):
//    "GXPCompliant", "CFRCompliant" and "CFRLocalAuthOnly" (each on when
//    above 0), "UserGroup" (the group of the users who may operate the
//    programs, default "qeldata-users"; the texts call it "Qel-Data Users")
//    and "AdministratorGroup" (default "sudo");
//  - the access list "ACL.txt" in the machine-wide settings folder;
//  - the control program's group "Service": "Password" and
//    "DefaultPassword", crypt(3) hashes (support/ServicePassword.h).

#include "support/UserAccess.h"

#include <QSettings>
#include <QString>

#include <memory>
#include <string>

namespace support::qt {

inline constexpr char kDefaultUserGroup[] = "qeldata-users";
inline constexpr char kDefaultAdministratorGroup[] = "sudo";

// The maker's machine-wide values (no program).
std::unique_ptr<QSettings> MakerSettings();

// Has the machine-wide settings read from folder (the one QM_MACHINE_SETTINGS
// names for a trial installation, such as script/run's run folder) in place
// of the installation's own settings folder; answers whether it is taken.
// An installation whose own maker's file switches the regulated mode on
// (CFRCompliant or GXPCompliant above 0) keeps its folder, and the refusal
// is said through the diagnostics sink: whoever starts a program chooses its
// environment, and could otherwise name settings that switch the mode off,
// or an access list of their own. Call it before any settings are read.
bool UseMachineSettingsFolder(const QString& folder);

// The folder of the machine-wide settings, and the access list in it.
QString MachineSettingsFolder();
QString AccessListPath();

QString UserGroupName();
QString AdministratorGroupName();

// Fills the first four flags of ComplianceFlags: the administrator check and
// the three regulated-mode values.
void LoadComplianceFlags(const support::GroupDirectory& directory = support::GroupDirectory());

// CheckUserAccess for the installation's access list and user group, local
// only when ComplianceFlags says so.
bool CheckInstallationUserAccess(
    const support::GroupDirectory& directory = support::GroupDirectory());

// Whether typed is the service password the installation keeps (or its
// default). The device service window asks through this too.
bool ServicePasswordMatches(const std::string& typed);

// The two stored hashes ("Service": "Password", "DefaultPassword").
void ReadServicePasswordHashes(std::string& password, std::string& defaultPassword);

} // namespace support::qt
