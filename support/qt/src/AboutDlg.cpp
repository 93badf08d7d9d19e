/*
 * Builds an about box from a Product record, either the control program's own or one the caller
 * passes. The constructor lays out the widgets without their main texts and calls OnInitDialog as
 * its last step, which fills them from that record and from the support and web addresses. Each
 * address is looked up in the machine-wide settings first and falls back to the one compiled in.
 */
#include "support/qt/AboutDlg.h"

#include "support/qt/HyperLink.h"
#include "support/qt/Settings.h"
#include "support/qt/UserFolders.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <cmath>

#ifndef QM_SUPPORT_EMAIL
// A build can define its own address. Either way it is only the fallback, since a SupportEmail
// value in the machine settings goes before it.
#define QM_SUPPORT_EMAIL "support@orvane.example"
#endif
#ifndef QM_WEB_ADDRESS
#define QM_WEB_ADDRESS "https://www.orvane.example"
#endif

namespace {

// The texts the control program's box shows when the build names no
// version.
const char kTemplateVersion[] = "Quellmark";
const char kTemplateLegal[] = "Copyright (C) Orvane Ltd";

// The product picture: a circular-dichroism band over a dark blue tile.
QPixmap ProductPicture(int size) {
    QPixmap pixmap(size, size);
    // A new pixmap's content is undefined, and the corners outside the rounded tile are never
    // painted, so they have to be cleared here.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient tile(0, 0, 0, size);
    tile.setColorAt(0, QColor(0x1F, 0x4E, 0x8C));
    tile.setColorAt(1, QColor(0x0B, 0x24, 0x4A));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(0, 0, size, size), size / 8.0, size / 8.0);
    p.setPen(QPen(QColor(255, 255, 255, 90), 1));
    p.drawLine(QPointF(size * 0.12, size * 0.5), QPointF(size * 0.88, size * 0.5));
    QPainterPath band;
    for (int i = 0; i <= 60; ++i) {
        const double t = i / 60.0;
        // The curve spans the same 0.12 to 0.88 of the width as the base line. y grows downwards,
        // so the subtracted term is the upward band: at size 64 it peaks near t = 0.32 at y = 0.22
        // * 64, about 14, and the other dips near t = 0.68 to 0.7 * 64, about 45, either side of
        // the base line at 32.
        const double x = size * (0.12 + 0.76 * t);
        // Two bands of opposite sign, as a CD spectrum shows them.
        const double y = size * (0.5 - 0.28 * std::exp(-std::pow((t - 0.32) / 0.12, 2)) +
                                 0.2 * std::exp(-std::pow((t - 0.68) / 0.1, 2)));
        if (i == 0)
            band.moveTo(x, y);
        else
            band.lineTo(x, y);
    }
    // The tile's gradient is still the current brush, and drawPath would fill the open curve with
    // it.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xFF, 0xC8, 0x3C), size / 20.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(band);
    return pixmap;
}

} // namespace

// The template texts stand unless the build defines a version that is not empty; then both are
// replaced together. With "2.1" the version line reads "Quellmark Version 2.1".
CAboutDlg::Product CAboutDlg::ControlProgram() {
    Product product;
    product.title = QStringLiteral("About Qel-Data Quellmark");
    product.versionText = QString::fromLatin1(kTemplateVersion);
    product.legalText = QString::fromLatin1(kTemplateLegal);
#ifdef QM_VERSION
    // QStringLiteral takes only a string literal, so the build must define QM_VERSION with its
    // quotes.
    const QString version = QStringLiteral(QM_VERSION);
    if (!version.isEmpty()) {
        product.versionText = QStringLiteral("Quellmark Version %1").arg(version);
        product.legalText = QStringLiteral("Copyright (C) Orvane Ltd. All rights reserved.");
    }
#endif
    product.showsDefaultsFolder = true;
    return product;
}

CAboutDlg::CAboutDlg(QWidget* parent) : CAboutDlg(ControlProgram(), parent) {}

CAboutDlg::CAboutDlg(const Product& product, QWidget* parent) : QDialog(parent), m_product(product) {
    setWindowFlag(Qt::WindowContextHelpButtonHint, true);
    setObjectName(QStringLiteral("AboutDlg"));

    m_picture = new QLabel(this);
    m_picture->setPixmap(ProductPicture(64));
    m_picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    m_version = new QLabel(this);
    // A label guesses the format by default and would render text that looks like markup; the
    // Product's texts are to appear exactly as given.
    m_version->setTextFormat(Qt::PlainText);
    QFont bold = m_version->font();
    bold.setBold(true);
    m_version->setFont(bold);
    m_description = new QLabel(this);
    m_description->setTextFormat(Qt::PlainText);
    m_description->setWordWrap(true);
    m_legal = new QLabel(this);
    m_legal->setTextFormat(Qt::PlainText);

    auto* mailLabel = new QLabel(tr("Email:"), this);
    m_mailLink = new CHyperLink(this);
    m_webLink = new CHyperLink(this);

    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // Makes Enter close the box.
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* links = new QGridLayout;
    links->setHorizontalSpacing(8);
    links->addWidget(mailLabel, 0, 0);
    links->addWidget(m_mailLink, 0, 1, Qt::AlignLeft);
    links->addWidget(m_webLink, 1, 1, Qt::AlignLeft);
    links->setColumnStretch(1, 1);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(6);
    texts->addWidget(m_version);
    texts->addWidget(m_description);
    texts->addWidget(m_legal);
    texts->addSpacing(10);
    texts->addLayout(links);
    // The caption and path exist only for a product that asks for them; otherwise no widget is
    // made and the layout has no gap.
    if (m_product.showsDefaultsFolder) {
        // Where "Save as default" keeps the user's own defaults.
        auto* defaultsLabel = new QLabel(tr("Your saved defaults:"), this);
        auto* defaultsFolder =
            new QLabel(QDir::toNativeSeparators(support::qt::UserDimensionsFolder()), this);
        defaultsFolder->setObjectName(QStringLiteral("DefaultsFolder"));
        defaultsFolder->setTextFormat(Qt::PlainText);
        // Lets the user mark the path and copy it.
        defaultsFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);
        defaultsFolder->setWordWrap(true);
        texts->addSpacing(10);
        texts->addWidget(defaultsLabel);
        texts->addWidget(defaultsFolder);
    }
    texts->addStretch(1);

    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(m_picture, 0, Qt::AlignTop);
    top->addLayout(texts, 1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 12);
    outer->addLayout(top, 1);
    outer->addSpacing(8);
    outer->addWidget(separator);
    outer->addWidget(buttons);

    // Has to stay last, because it writes to labels and links created above.
    OnInitDialog();
}

CAboutDlg::~CAboutDlg() = default;

// The value is trimmed before the test, so a setting of blanks alone counts as unset and gives the
// built-in address. It is read anew at each call.
QString CAboutDlg::SupportAddress() {
    const QString value = support::qt::MachineSettings()->value(QStringLiteral("SupportEmail")).toString().trimmed();
    return value.isEmpty() ? QStringLiteral(QM_SUPPORT_EMAIL) : value;
}

QString CAboutDlg::WebAddress() {
    const QString value = support::qt::MachineSettings()->value(QStringLiteral("WebAddress")).toString().trimmed();
    return value.isEmpty() ? QStringLiteral(QM_WEB_ADDRESS) : value;
}

void CAboutDlg::OnInitDialog() {
    setWindowTitle(m_product.title);
    m_version->setText(m_product.versionText);
    m_legal->setText(m_product.legalText);
    m_description->setText(m_product.description);
    m_description->setVisible(!m_product.description.isEmpty());

    const QString address = SupportAddress();
    QUrl mail;
    mail.setScheme(QStringLiteral("mailto"));
    // DecodedMode takes the address literally: a percent sign in it is encoded rather than read as
    // the start of an escape.
    mail.setPath(address, QUrl::DecodedMode);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QString::fromLatin1(kMailSubject));
    mail.setQuery(query);
    m_mailLink->setText(address);
    // The link gets the encoded form, in which a space in the subject becomes %20, while the label
    // above shows the plain address.
    m_mailLink->SetUrl(mail.toString(QUrl::FullyEncoded));

    const QString web = WebAddress();
    // Shown text and target are the same string here, so whatever the setting holds is passed on
    // unchanged, with no scheme added.
    m_webLink->setText(web);
    m_webLink->SetUrl(web);
}

// This and the two getters below read the labels, not m_product, so they answer what the box
// really shows.
QString CAboutDlg::VersionText() const { return m_version->text(); }

QString CAboutDlg::LegalText() const { return m_legal->text(); }

QString CAboutDlg::DescriptionText() const { return m_description->text(); }
