/*
 * Shows the remark lines in a multi-line edit and takes them back when OK is pressed. The text is
 * put in on the first show, and accept reads the edit line by line into m_lines. Cancel goes
 * through reject, so m_lines keeps what it had.
 */
#include "shell/qt/RemarksDlg.h"

#include "shell/EditLines.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextCursor>
#include <QVBoxLayout>

CRemarksDlg::CRemarksDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Remarks and Comments"));
    auto* layout = new QVBoxLayout(this);
    m_edit = new CEzEdit(this);
    // Enter makes a new line; only Tab leaves the edit.
    layout->addWidget(m_edit, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    for (QAbstractButton* b : buttons->buttons())
        if (auto* push = qobject_cast<QPushButton*>(b))
            push->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &CRemarksDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CRemarksDlg::reject);
    layout->addWidget(buttons);
    // 307 x 210 dialog units of the system font.
    resize(460, 340);
}

void CRemarksDlg::showEvent(QShowEvent* event) {
    // A dialog hidden and shown again keeps what the user has typed, because the fill happens
    // once.
    if (!m_initialised) {
        m_initialised = true;
        ShowLines();
    }
    QDialog::showEvent(event);
}

void CRemarksDlg::ShowLines() {
    m_edit->setFocus();
    m_edit->SetText(RemarksEditText(m_lines));
    // The cursor is moved after the text is set, so typing continues behind the existing remarks.
    m_edit->moveCursor(QTextCursor::End);
}

void CRemarksDlg::accept() {
    std::vector<std::string> editLines;
    const int count = m_edit->GetLineCount();
    editLines.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::string line;
        m_edit->GetLineText(i, line);
        editLines.push_back(std::move(line));
    }
    // The lines as the edit reports them pass through RemarkLines first, so m_lines need not match
    // them one for one.
    m_lines = RemarkLines(editLines);
    QDialog::accept();
}
