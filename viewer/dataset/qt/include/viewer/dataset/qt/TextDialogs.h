#pragma once
// The three text dialogs of a data-set window on a plain-text edit:
// CRemarksDlg ("Remarks and Comments") edits the remarks, CHistoryDlg
// ("History") shows the processing history read-only, CInfoDlg ("DataStore
// Information") shows the store's information lines.

#include <QDialog>

#include <string>
#include <vector>

class QPlainTextEdit;

class CTextLinesDlg : public QDialog {
    Q_OBJECT
public:
    QPlainTextEdit* Edit() const { return m_edit; }
    const std::vector<std::string>& Lines() const { return m_lines; }

protected:
    CTextLinesDlg(const QString& caption, std::vector<std::string> lines, QWidget* parent);
    // Puts text at the end of the edit (CR LF shown as line ends).
    void AppendText(const std::string& text);

    std::vector<std::string> m_lines;
    QPlainTextEdit* m_edit;
};

class CRemarksDlg : public CTextLinesDlg {
    Q_OBJECT
public:
    explicit CRemarksDlg(std::vector<std::string> remarks, QWidget* parent = nullptr);
public slots:
    // The edited lines become the list, one entry per non-empty line.
    void accept() override;
};

class CHistoryDlg : public CTextLinesDlg {
    Q_OBJECT
public:
    CHistoryDlg(std::vector<std::string> lines, const std::string& replacement, QWidget* parent = nullptr);
};

class CInfoDlg : public CTextLinesDlg {
    Q_OBJECT
public:
    explicit CInfoDlg(std::vector<std::string> lines, QWidget* parent = nullptr);
};
