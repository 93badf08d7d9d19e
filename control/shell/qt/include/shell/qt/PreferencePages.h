#pragma once
// Six pages of the preferences sheet (the seventh, "File Names", is
// CSeedPrefsPage in SeedNamesDlg.h). Each page keeps one value per control
// in `values` (shell/PreferenceSheetValues.h); the owner fills them before
// the sheet is shown and reads them after. Controls the program does not
// offer are made but hidden, or shown greyed; their values are carried
// through unchanged. Every click of a check box or radio button and every
// text typed marks the page modified.

#include "shell/PreferenceSheetValues.h"
#include "shell/qt/PropertySheet.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

// "Viewer"
class CAppPrefsPage : public CPropertyPage {
    Q_OBJECT

public:
    CAppPrefsPage();
    AppPrefsValues values;

    QCheckBox* autoScale = nullptr;
    QCheckBox* suppressBlank = nullptr;

protected:
    void BuildControls() override;
    void DoDataExchange(DataExchange& dx) override;
};

// "CD"
class CCDPrefsPage : public CPropertyPage {
    Q_OBJECT

public:
    CCDPrefsPage();
    CDPrefsValues values;

    QRadioButton* modeDeltaA = nullptr;
    QRadioButton* modeMillidegrees = nullptr;
    QRadioButton* modeMolar = nullptr; // hidden, disabled
    QCheckBox* auxHT = nullptr;        // disabled
    QCheckBox* auxFlu = nullptr;       // hidden
    QCheckBox* auxCount = nullptr;     // hidden
    QGroupBox* optionsGroup = nullptr; // hidden
    QCheckBox* autoPM = nullptr;       // hidden
    QCheckBox* autoAbsorbance = nullptr;

protected:
    void BuildControls() override;
    void DoDataExchange(DataExchange& dx) override;
};

// "Absorbance"
class CAbsPrefsPage : public CPropertyPage {
    Q_OBJECT

public:
    CAbsPrefsPage();
    AbsPrefsValues values;

    QRadioButton* modeAbsorbance = nullptr;
    QRadioButton* modeTransmission = nullptr;
    QCheckBox* auxTemperature = nullptr; // disabled
    QCheckBox* auxHT = nullptr;          // disabled
    QCheckBox* auxCount = nullptr;       // hidden
    QCheckBox* autoPM = nullptr;

protected:
    void BuildControls() override;
    void DoDataExchange(DataExchange& dx) override;
};

// "Fluorescence"
class CFluPrefsPage : public CPropertyPage {
    Q_OBJECT

public:
    CFluPrefsPage();
    FluPrefsValues values;

    QCheckBox* auxTemperature = nullptr; // disabled
    QCheckBox* auxHV = nullptr;          // disabled

protected:
    void BuildControls() override;
    void DoDataExchange(DataExchange& dx) override;
};

// "Data Acquisition": the three delays are checked against 0..65535 when
// the page is left and on OK and Apply.
class CDAQPrefsPage : public CPropertyPage {
    Q_OBJECT

public:
    CDAQPrefsPage();
    DAQPrefsValues values;

    QLineEdit* preAcquisitionDelay = nullptr;
    QLineEdit* preScanAcquisitionDelay = nullptr;
    QLineEdit* postEndAcquisitionDelay = nullptr;
    QLineEdit* samplePeriod = nullptr; // hidden
    QCheckBox* oversampled = nullptr;  // hidden
    QCheckBox* pmuProtection = nullptr;
    QCheckBox* zeroHTAtStart = nullptr;
    QCheckBox* zeroHTOnFlyBack = nullptr;
    QCheckBox* calibrateZeroOffsets = nullptr;

protected:
    void BuildControls() override;
    void DoDataExchange(DataExchange& dx) override;
};

// "Startup Preferences"
class CMiscPrefsPage : public CPropertyPage {
    Q_OBJECT

public:
    CMiscPrefsPage();
    MiscPrefsValues values;

    QCheckBox* startInEmulator = nullptr;
    QRadioButton* modeSpectrum = nullptr;
    QRadioButton* modeKinetics = nullptr;
    QRadioButton* modeSpectraKinetics = nullptr;
    QLineEdit* defaultShu = nullptr; // hidden, read-only

protected:
    void BuildControls() override;
    void DoDataExchange(DataExchange& dx) override;

private:
    bool m_installationStartsInEmulator = false;
};
