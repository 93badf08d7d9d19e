/*
 * Runs the linear-dichroism page on top of BackgroundPageModel, using a traits table that points
 * the base at this page's baseline store, background file and factor. OnInitDialog sets the page
 * flags and then calls Configure, which loads the optical constants into the shared LD globals.
 * ExchangeChannelSpec moves state between page and template, and OnRecall swaps a saved background
 * into LDBaselineStore. The subtraction and absorbance switches follow backgroundAvailable, so
 * they are set again after OnRecall tries a replacement.
 */
#include "panes/SigLDModel.h"

#include "acquisition/ProcessValues.h"
#include "datamodel/DataStore.h"
#include "devices/Config.h"
#include "devices/Pmu.h"
#include "panes/PageStoreFiles.h"
#include "support/MessageBox.h"

#include <fstream>

namespace {

const BackgroundPageModel::Traits kTraits{
    .pageId = SigLDModel::kPageId,
    .keyword = "LinearDichroism",
    .store = &LDBaselineStore,
    .backgroundFile = SigLDModel::kBackgroundFile,
    .archiveFolder = nullptr,
    .notSavedFormat = SigLDModel::kBackgroundNotSavedFormat,
    .busyText = nullptr,
    .autoAbsFactor = &LDAutoAbsFactor,
    .remarkUnit = false,
    .waitCursor = false,
    .notAdministratorText = nullptr,
    .calibrationRunMessage = 0,
    .calibrationValue = nullptr,
    .calibrationFactor = nullptr,
    .calibrationEndsOnAbort = false,
    .calibrationAutoAbs = false,
};

} // namespace

SigLDModel::SigLDModel(PaneHost& host, Environment env, Devices devices)
    : BackgroundPageModel(host, kTraits, std::move(env), devices) {}

SigLDModel::~SigLDModel() = default;

void SigLDModel::OnInitDialog() {
    fluorescence = false;
    inactive = true;
    autoPM = true;
    absorbance = true;
    Configure();
}

void SigLDModel::Configure() {
    // The flag is set at the very end, so a repeat call does not read the file again.
    if (configured) return;
    Config conf(kConfigFile);
    // Without the file these four globals keep the values they had, and no message appears.
    if (conf.Exists()) {
        LDCalibrationFactor = devices::AtoF(conf.Get("CalFac:1.235"));
        LDChannelGain = devices::AtoF(conf.Get("Gchan:1.0"));
        LDBesselJ0 = devices::AtoF(conf.Get("J0:0.0"));
        LDBesselJ2 = devices::AtoF(conf.Get("J2:0.4318"));
    }
    LoadAutoAbsorbance();
    PMU* flu = m_devices.channels[3];
    // A missing channel 3 gives type 0, which leaves fluorescence disabled.
    const int type = flu ? flu->GetModuleWord2() : 0;
    fluorescenceEnabled = type == 1 || type == 6;
    autoSubtractEnabled = backgroundAvailable;
    absorbanceEnabled = backgroundAvailable;
    TakeAutoScale();
    configured = true;
}

// ---- Template ----------------------------------------------------------------------

int SigLDModel::AddToTemplate(DataStore& templ) {
    std::string p = "LinearDichroism";
    // An HV marked as changed suppresses the token: the result is "LinearDichroism -autopm
    // -deltaa" or "LinearDichroism -deltaa".
    if (autoPM && !hvChanged) p += " -autopm";
    p += " -deltaa";
    templ.properties = QLIB::Array<std::string>();
    templ.AddProperty(p);
    return 1;
}

int SigLDModel::ExchangeChannelSpec(DataStore& templ, int what, int direction) {
    // Direction 0 stores and any other value loads. When storing, what 1 stops after the title;
    // other values rebuild the display properties too.
    if (direction == 0) {
        templateTitle = templ.UpdateLastModified();
        templ.title = templateTitle;
        if (what == 1) return 1;
        BuildDisplaySpec(templ, 0);
        return 1;
    }
    templateTitle = templ.title;
    if (templ.GetPropertyCount() < 1) return 1;
    const std::string s = templ.GetPropertyName(0);
    if (s.rfind("LinearDichroism", 0) != 0) return 1;
    // AutoPM is on unless -noautopm appears. That token does not contain "-autopm", because its
    // dash stands before "no", so it cannot satisfy both searches.
    autoPM = true;
    if (s.find("-autopm") != std::string::npos) autoPM = true;
    if (s.find("-noautopm") != std::string::npos) autoPM = false;
    autoSubtract = false;
    if (templ.GetPropertyIndex("Absorbance") >= 0) absorbance = true;
    if (templ.GetPropertyIndex("Fluorescence") >= 0) fluorescence = true;
    return 1;
}

int SigLDModel::StoreProperties(DataStore&) { return 1; }

int SigLDModel::BuildDisplaySpec(DataStore& templ, int flag) {
    // This page takes the preference even for a flag it does not write.
    TakeAutoScale();
    return BackgroundPageModel::BuildDisplaySpec(templ, flag);
}

void SigLDModel::OnPageActivated(bool shown) {
    if (shown) {
        SetUnitsCode(1);
        PMU* ac = m_devices.channels[5];
        const int type = ac ? ac->GetModuleWord2() : 0;
        // Without channel 5 the type is 0, so the test fails before ac is used. A nonzero result
        // is reported, and the page is shown all the same.
        if ((type == 2 || type == 4) && ac->SetDemodulationFrequency(1, 1) != 0)
            AppMessageBox(MB_OK, "%s", kDemodulationText);
    }
    SetShown(shown);
}

// ---- Background --------------------------------------------------------------------

bool SigLDModel::OnRecall() {
    const std::string path = m_env.tempFolder + "/" + kBackgroundFile;
    // An empty temp folder would turn the path into one at the root, so it is refused like a file
    // that cannot be opened.
    if (m_env.tempFolder.empty() || !std::ifstream(path, std::ios::binary)) {
        AppMessageBox(MB_ICONINFORMATION, kRecallOpenFormat, path.c_str());
        return false;
    }
    // Loaded into a local store first, so a file that cannot be read leaves the current background
    // as it is.
    DataStore loaded;
    if (!panes::LoadStoreFile(path, loaded)) {
        AppMessageBox(MB_ICONINFORMATION, kRecallReadFormat, path.c_str());
        return false;
    }
    const bool ok = panes::ReplaceStore(&LDBaselineStore, loaded, m_env.runActive);
    if (ok) {
        backgroundAvailable = true;
        AppMessageBox(MB_ICONINFORMATION | MB_SYSTEMMODAL | MB_TASKMODAL, "%s", kRecalledText);
    }
    // A store that could not be replaced keeps the state it had.
    autoSubtractEnabled = backgroundAvailable;
    absorbanceEnabled = backgroundAvailable;
    return ok;
}
