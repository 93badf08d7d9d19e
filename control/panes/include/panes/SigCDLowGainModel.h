#pragma once
// The low-gain circular dichroism page (page 352): the CD page with the
// token "-lowgain" in its measurement property and without auto
// subtraction, NCO, no-scan or calibration. It shares the CD page's
// configuration files, process-wide values, PEM set-up, HV remarks and
// background handling (CDBaselineStore, "CDCal.dsx").

#include "panes/SigCDModel.h"

class SigCDLowGainModel : public SigCDModel {
public:
    static constexpr int kPageId = 352;

    SigCDLowGainModel(PaneHost& host, Environment env, Devices devices = Devices::Current());

    int AddToTemplate(DataStore& templ) override;
    int BuildDisplaySpec(DataStore& templ, int flag) override;
    int LoadChannelSpec(DataStore& templ) override;
    int AddDimensions(DataStore& templ, int flag) override;
};
