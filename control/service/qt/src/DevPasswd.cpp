/*
 * Builds the dialogs for entering and for changing the service password. They only collect text:
 * OK accepts whatever was typed, and the device form then reads the fields, clears them and has
 * its password rules judge the result. Both dialogs share the helpers for masked fields, buttons
 * and width.
 */
#include "service/qt/DevPasswd.h"

#include "service/ServicePasswordRules.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QFontMetrics>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The title bar's icon, its three buttons and the margins round the title.
constexpr int kTitleBarRoom = 160;

// With limit set, the field takes no more characters than the longest service password; the
// service code field goes without it.
QLineEdit* PasswordLine(QWidget* parent, bool limit) {
    auto* edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    if (limit)
        edit->setMaxLength(static_cast<int>(service::kServicePasswordMaxLength));
    return edit;
}
QDialogButtonBox* Buttons(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}
// Wide enough for the window manager to show the whole title (in bold, as
// title bars often set it) beside the window's icon and buttons.
void WideEnoughForTitle(QDialog* dialog) {
    // A copy of the font is made bold for measuring, so the dialog's own text keeps its weight.
    QFont bold = dialog->font();
    bold.setBold(true);
    const int title = QFontMetrics(bold).horizontalAdvance(dialog->windowTitle());
    // Call this last, once title and layout are complete, as both are measured. A 300 pixel title
    // needs 460 with the title bar's room, so a layout asking for 400 is widened to 460.
    dialog->setMinimumWidth(std::max(dialog->minimumSizeHint().width(), title + kTitleBarRoom));
}
} // namespace

CDevPasswd::CDevPasswd(bool administrator, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CDevPasswd"));
    setWindowTitle(QStringLiteral("Enter Service Password"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_password = PasswordLine(this, true);
    form->addRow(QStringLiteral("Password:"), m_password);
    layout->addLayout(form);
    m_admin = new QCheckBox(QStringLiteral("&Administrator"), this);
    m_admin->setChecked(administrator);
    // The box only displays the flag passed in; the user cannot change it here.
    m_admin->setEnabled(false);
    layout->addWidget(m_admin);
    layout->addWidget(Buttons(this));
    WideEnoughForTitle(this);
}

CDevChangeServicePasswd::CDevChangeServicePasswd(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CDevChangeServicePasswd"));
    setWindowTitle(QStringLiteral("Change Service Password"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_current = PasswordLine(this, true);
    m_code = PasswordLine(this, false);
    m_new = PasswordLine(this, true);
    m_verify = PasswordLine(this, true);
    // Matches the empty new-password field at the start; the connection below enables it as soon
    // as that field has text.
    m_verify->setEnabled(false);
    form->addRow(QStringLiteral("Enter the current service password:"), m_current);
    form->addRow(QStringLiteral("Enter service code:"), m_code);
    form->addRow(QStringLiteral("Enter new service passwd:"), m_new);
    form->addRow(QStringLiteral("Verify new service passwd:"), m_verify);
    layout->addLayout(form);
    layout->addWidget(Buttons(this));
    WideEnoughForTitle(this);
    // Emptying the new password disables the verification again, also when the caller clears the
    // fields after reading them.
    connect(m_new, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_verify->setEnabled(!text.isEmpty()); });
}
