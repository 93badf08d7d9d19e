#pragma once
// A program's About box: the product picture, name and version, the legal
// notice, and two links, one that writes an e-mail to the maker's support
// and one to the maker's web site. Both addresses are machine-wide settings
// of the installation ("SupportEmail", "WebAddress"). The control program's
// box also says where the user's saved defaults are kept.

#include <QDialog>
#include <QString>

class CHyperLink;
class QLabel;

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr char kMailSubject[] = "Request for technical support.";

    // What the box names.
    struct Product {
        QString title;
        QString versionText;
        QString legalText;
        // One line under the version; none when empty.
        QString description;
        bool showsDefaultsFolder = false;
    };
    // The control program, in the version the build names.
    static Product ControlProgram();

    explicit CAboutDlg(QWidget* parent = nullptr);
    CAboutDlg(const Product& product, QWidget* parent);
    ~CAboutDlg() override;

    // The addresses the installation names, or the build's defaults.
    static QString SupportAddress();
    static QString WebAddress();

    QString VersionText() const;
    QString LegalText() const;
    QString DescriptionText() const;
    CHyperLink* MailLink() const { return m_mailLink; }
    CHyperLink* WebLink() const { return m_webLink; }

private:
    void OnInitDialog();

    const Product m_product;
    QLabel* m_picture = nullptr;
    QLabel* m_version = nullptr;
    QLabel* m_legal = nullptr;
    QLabel* m_description = nullptr;
    CHyperLink* m_mailLink = nullptr;
    CHyperLink* m_webLink = nullptr;
};
