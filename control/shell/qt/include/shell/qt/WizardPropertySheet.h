#pragma once
// A property sheet in wizard mode that keeps its Back, Next and Finish
// buttons right as the user moves through the pages (shell/WizardButtons.h):
// Back everywhere but on the first page, Finish in place of Next on the
// last one.

#include "shell/qt/PropertySheet.h"

class CWizardPropertySheet : public CPropertySheet {
    Q_OBJECT

public:
    CWizardPropertySheet(const QString& caption, QWidget* parent = nullptr, int selectPage = 0);

protected:
    void OnInitDialog() override;
    bool OnWizardBack() override;
    bool OnWizardNext() override;
};
