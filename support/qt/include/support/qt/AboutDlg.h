#pragma once
// The control program's About box: the product picture, name and version of
// the build, the legal notice, and two links, one that writes an e-mail to
// the maker's support and one to the maker's web site. Both addresses are
// machine-wide settings of the installation ("SupportEmail", "WebAddress").

#include <QDialog>
#include <QString>

class CHyperLink;
class QLabel;

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr char kMailSubject[] = "Request for technical support.";

    explicit CAboutDlg(QWidget* parent = nullptr);
    ~CAboutDlg() override;

    // The addresses the installation names, or the build's defaults.
    static QString SupportAddress();
    static QString WebAddress();

    QString VersionText() const;
    QString LegalText() const;
    CHyperLink* MailLink() const { return m_mailLink; }
    CHyperLink* WebLink() const { return m_webLink; }

private:
    void OnInitDialog();

    QLabel* m_picture = nullptr;
    QLabel* m_version = nullptr;
    QLabel* m_legal = nullptr;
    CHyperLink* m_mailLink = nullptr;
    CHyperLink* m_webLink = nullptr;
    QString m_versionText;
    QString m_legalText;
};
