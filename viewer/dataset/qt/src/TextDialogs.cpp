/*
 * Shows lists of text lines as one text in a plain text editor. CTextLinesDlg keeps the lines and
 * owns the editor; each derived constructor turns m_lines into text and passes it to AppendText.
 * CRemarksDlg also goes the other way, rebuilding m_lines from the edited text on OK.
 */
#include "viewer/dataset/qt/TextDialogs.h"

#include "viewer/dataset/TextDialogs.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// Texts are Windows-1252 bytes; Latin-1 shows the letters people type here.
QString Shown(const std::string& text) {
    QString s = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

} // namespace

CTextLinesDlg::CTextLinesDlg(const QString& caption, std::vector<std::string> lines, QWidget* parent)
    : QDialog(parent), m_lines(std::move(lines)), m_edit(new QPlainTextEdit(this)) {
    setWindowTitle(caption);
    m_edit->setObjectName(QStringLiteral("text"));
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_edit);
    layout->addWidget(buttons);
    resize(480, 360);
    m_edit->setFocus();
}

// textCursor returns a copy, so the moved cursor has to be set back on the editor. New text goes
// to the end wherever the cursor stood before.
void CTextLinesDlg::AppendText(const std::string& text) {
    QTextCursor cursor = m_edit->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(Shown(text));
    m_edit->setTextCursor(cursor);
}

CRemarksDlg::CRemarksDlg(std::vector<std::string> remarks, QWidget* parent)
    : CTextLinesDlg(QStringLiteral("Remarks and Comments"), std::move(remarks), parent) {
    // Reads m_lines and not remarks, which the base constructor has already moved from.
    AppendText(textdlg::RemarksText(m_lines));
}

// m_lines is replaced before the dialog closes, so a caller that sees Accepted finds the edited
// remarks; Cancel leaves the lines as they were passed in. Characters that Latin-1 lacks do not
// survive the conversion.
void CRemarksDlg::accept() {
    const QByteArray bytes = m_edit->toPlainText().toLatin1();
    m_lines = textdlg::RemarksFromText(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    QDialog::accept();
}

CHistoryDlg::CHistoryDlg(std::vector<std::string> lines, const std::string& replacement, QWidget* parent)
    : CTextLinesDlg(QStringLiteral("History"), std::move(lines), parent) {
    AppendText(textdlg::HistoryText(m_lines, replacement));
    m_edit->setReadOnly(true);
}

CInfoDlg::CInfoDlg(std::vector<std::string> lines, QWidget* parent)
    : CTextLinesDlg(QStringLiteral("DataStore Information"), std::move(lines), parent) {
    AppendText(textdlg::RemarksText(m_lines));
}
