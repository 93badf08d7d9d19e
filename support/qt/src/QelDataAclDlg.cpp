/*
 * Shows the members of a user group in two lists, one for the local computer and one for the
 * domain. The constructor builds empty lists, and the first showEvent has OnInitDialog fill them
 * from m_directory. Where no member list can be had, the list box shows lines that say why
 * instead.
 */
#include "support/qt/QelDataAclDlg.h"

#include "support/qt/Regulated.h"

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

namespace {

QListWidget* MakeList(QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return list;
}

// Keeps two cases apart: no value returns false and leaves the list alone, so the caller can
// explain, while an empty group is a success and shows kNoEntries.
bool Fill(QListWidget* list, const std::optional<std::vector<std::string>>& members) {
    if (!members)
        return false;
    list->setUpdatesEnabled(false);
    list->clear();
    QStringList names;
    for (const std::string& member : *members)
        names << QString::fromStdString(support::MemberAccountName(member));
    // Sorted as a sorted list box sorts: letter case aside.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        // Names that differ only in case compare equal and keep their order: "bob", "Anna", "Bob"
        // becomes "Anna", "bob", "Bob". The shortened account names are sorted, not the raw
        // members.
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    list->addItems(names);
    if (members->empty())
        list->addItem(QString::fromLatin1(CQelDataAclDlg::kNoEntries));
    list->clearSelection();
    list->setUpdatesEnabled(true);
    return true;
}

void Single(QListWidget* list, const char* text) {
    list->clear();
    list->addItem(QString::fromLatin1(text));
}

// The lines that say a group is not there and how it is made.
void Missing(QListWidget* list, const QString& group, std::initializer_list<const char*> formats) {
    // Each format becomes a line of its own, with the group name put in at its place marker, such
    // as %1.
    list->clear();
    for (const char* format : formats)
        list->addItem(QString::fromLatin1(format).arg(group));
}

} // namespace

// Asks the directory nothing yet: m_group and m_localOnly are read at the first show, so they must
// be set before it.
CQelDataAclDlg::CQelDataAclDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Access Control"));
    setWindowFlags(windowFlags() | Qt::WindowContextHelpButtonHint);
    m_localList = MakeList(this);
    m_domainList = MakeList(this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        QStringLiteral("Members of LOCAL COMPUTER \"Qel-Data Users\" Secirity Group"), this));
    // Both lists have the stretch factor 1 and so share the extra height equally.
    layout->addWidget(m_localList, 1);
    layout->addWidget(
        new QLabel(QStringLiteral("Members of DOMAIN \"Qel-Data Users\" Security Group"), this));
    layout->addWidget(m_domainList, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    resize(390, 512);
}

CQelDataAclDlg::~CQelDataAclDlg() = default;

// Fills the lists before the base class handles the event, and only the first time: a dialog
// hidden and shown again keeps its old contents.
void CQelDataAclDlg::showEvent(QShowEvent* event) {
    if (!m_initialised)
        OnInitDialog();
    QDialog::showEvent(event);
}

void CQelDataAclDlg::OnInitDialog() {
    m_initialised = true;
    // A group set beforehand wins; only an empty one is replaced by the default name.
    if (m_group.isEmpty())
        m_group = support::qt::UserGroupName();
    // False alone does not say why there is no list. If local groups can be read at all, the group
    // itself is missing and the lines tell how to make it; otherwise access was denied.
    if (!FillLocalList()) {
        if (m_directory.CanReadLocalGroups())
            Missing(m_localList, m_group,
                    {kNoLocalGroupFormat, kMakeLocalGroupFormat, kAddMemberFormat});
        else
            Single(m_localList, kAccessDenied);
    }
    // In this mode the directory is not asked about the domain at all. Otherwise a failed query
    // counts as a missing group only if there is a domain, and shows kAccessDenied if there is
    // none.
    if (m_localOnly)
        Single(m_domainList, kLocalOnly);
    else if (!FillDomainList()) {
        if (m_directory.HasDomain())
            Missing(m_domainList, m_group, {kNoDomainGroupFormat, kMakeDomainGroupFormat});
        else
            Single(m_domainList, kAccessDenied);
    }
}

// The group name is handed over as UTF-8, which is what toStdString produces.
bool CQelDataAclDlg::FillLocalList() {
    return Fill(m_localList, m_directory.LocalGroupMembers(m_group.toStdString()));
}

bool CQelDataAclDlg::FillDomainList() {
    return Fill(m_domainList, m_directory.DomainGroupMembers(m_group.toStdString()));
}
