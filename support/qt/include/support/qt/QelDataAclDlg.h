#pragma once
// "Access Control": who may operate the software in the regulated mode - the
// members of the user group (the installation's "UserGroup", called
// "Qel-Data Users" in the texts) on this computer and in the domain, the two
// groups the access check consults. Names are shown without a domain or
// computer prefix, in their own letter case, sorted.

#include "support/UserAccess.h"

#include <QDialog>
#include <QString>

class QListWidget;

class CQelDataAclDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr char kNoEntries[] = "<No Entries>";
    static constexpr char kAccessDenied[] = "<Access Denied>";
    static constexpr char kLocalOnly[] = "<Only Local Authentication Enabled>";
    // A group that is not there (its name filled in), and how it is made.
    static constexpr char kNoLocalGroupFormat[] = "<The group \"%1\" does not exist on this computer>";
    static constexpr char kMakeLocalGroupFormat[] = "An administrator makes it with: groupadd %1";
    static constexpr char kAddMemberFormat[] = "and adds each user with: usermod -a -G %1 <user>";
    static constexpr char kNoDomainGroupFormat[] = "<The group \"%1\" does not exist in the domain>";
    static constexpr char kMakeDomainGroupFormat[] =
        "The domain's administrator makes %1 there (or an administrator names the users in ACL.txt)";

    explicit CQelDataAclDlg(QWidget* parent = nullptr);
    ~CQelDataAclDlg() override;

    // Set by the opener from ComplianceFlags' cfrLocalAuthOnly.
    void SetLocalOnly(bool localOnly) { m_localOnly = localOnly; }
    // Where the groups come from, and the group (tests; by default the
    // system's and the installation's).
    void SetGroupDirectory(const support::GroupDirectory& directory) { m_directory = directory; }
    void SetGroupName(const QString& group) { m_group = group; }

    // Fills both lists (done when the dialog is first shown). A group that
    // does not exist is said so, with how it is made; "<Access Denied>"
    // stays for groups that cannot be read (and for a computer without a
    // domain).
    void OnInitDialog();
    bool FillLocalList();
    bool FillDomainList();

    QListWidget* LocalList() const { return m_localList; }
    QListWidget* DomainList() const { return m_domainList; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QListWidget* m_localList = nullptr;
    QListWidget* m_domainList = nullptr;
    bool m_localOnly = false;
    bool m_initialised = false;
    support::GroupDirectory m_directory;
    QString m_group;
};
