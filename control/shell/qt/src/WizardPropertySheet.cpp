/*
 * Runs a property sheet as a wizard and sets its buttons on opening and after each successful
 * step.
 */
#include "shell/qt/WizardPropertySheet.h"

#include "shell/WizardButtons.h"

CWizardPropertySheet::CWizardPropertySheet(const QString& caption, QWidget* parent, int selectPage)
    : CPropertySheet(caption, parent, selectPage) {
    SetWizardMode();
}

void CWizardPropertySheet::OnInitDialog() {
    CPropertySheet::OnInitDialog();
    SetWizardButtons(WizardButtonsOnOpen(GetPageCount()));
}

bool CWizardPropertySheet::OnWizardBack() {
    // Read before the base class moves, so WizardButtonsOnBack gets the page being left. If the
    // base refuses, the buttons stay as they are.
    const int index = GetActiveIndex();
    if (!CPropertySheet::OnWizardBack())
        return false;
    SetWizardButtons(WizardButtonsOnBack(index));
    return true;
}

bool CWizardPropertySheet::OnWizardNext() {
    const int index = GetActiveIndex();
    if (!CPropertySheet::OnWizardNext())
        return false;
    SetWizardButtons(WizardButtonsOnNext(index, GetPageCount()));
    return true;
}
