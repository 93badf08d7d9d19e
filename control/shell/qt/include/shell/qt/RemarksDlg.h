#pragma once
// "Remarks and Comments": the user edits the free-text remark lines the view
// keeps for its measurements. The owner puts its lines into Lines() before
// the dialog runs and takes them back after OK: every line that is not
// empty, each at most 1024 characters. Cancel leaves the lines as given.

#include "shell/qt/EzEdit.h"

#include <QDialog>

#include <string>
#include <vector>

class CRemarksDlg : public QDialog {
    Q_OBJECT

public:
    explicit CRemarksDlg(QWidget* parent = nullptr);

    std::vector<std::string>& Lines() { return m_lines; }
    const std::vector<std::string>& Lines() const { return m_lines; }
    CEzEdit* Edit() const { return m_edit; }

    // The lines into the edit, each followed by a line end, the caret at the
    // end and the focus in the edit.
    void ShowLines();

    void accept() override; // OK

protected:
    void showEvent(QShowEvent* event) override;

private:
    CEzEdit* m_edit;
    std::vector<std::string> m_lines;
    bool m_initialised = false;
};
