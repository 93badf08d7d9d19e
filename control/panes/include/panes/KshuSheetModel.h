#pragma once
// The stopped-flow unit's set-up sheet "SHU Setup" (CSHUSetupPropSheet) and
// its eight pages: cell, sequential mixing and ram timings, solutions,
// syringe volumes, shot counter, empty cycle, transducers and a general page
// of shortcuts. The pane fills the pages from its record; Apply builds a
// whole record from the pages.

#include "panes/KshuModel.h"

#include <string>
#include <vector>

class KshuSheetModel {
public:
    static constexpr char kCaption[] = "SHU Setup";
    static constexpr int32_t kMaxDelayMs = 999200;
    static constexpr char kWasteNotice[] =
        "The empty-timer settings are pre-set and can not be changed by the user.\n\nIf the "
        "empty-cycle timings appear to be incorrect, please contact ORV Technical Support who "
        "will be\nable to help you configure your instrument.\n\nChanging empty-timer values can "
        "adversely affect\nthe performance of the stopped-flow unit.\n";

    // The syringe volume lists (ml).
    static const std::vector<std::string>& SyringeVolumeTexts();
    // The list entry within 1e-6 of volume, or -1.
    static int SyringeVolumeIndex(double volume);

    struct CellPage {
        double pathLength = 2.0, cellVolume = 20.0, deadVolume = 9.0;
        std::string cellType = "Stopped Flow";
        bool modified = false;
    } cell;

    struct SeqPage {
        double delaySeconds = 0.0, agingVolume = 0.0;
        int32_t sequentialEnabled = 0, allOffTime = 0, driveTime = 0;
        int32_t ram1End = 0, ram2End = 0, ram1Start = 0, ram2Start = 0;
        int32_t timersUnavailable = 0, sequentialAllowed = 1;
        bool enableCheckEnabled = true, delayEnabled = true, agingEnabled = true;
        bool created = false; // the page has been shown
        bool modified = false;
    } seq;

    struct SolPage {
        std::string name[4];
        double concentration[4] = {0.0, 0.0, 0.0, 0.0};
        int32_t unitsIndex[4] = {0, 0, 0, 0};
        bool modified = false;
    } sol;

    // Syringes a, b, c, f and the stop syringe: the volumes as loaded and the
    // combo boxes' texts ("" when no entry matched the loaded volume).
    struct SyrPage {
        double volume[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
        std::string text[5];
        bool modified = false;
    } syr;

    struct ShotsPage {
        int32_t maxShots = 25;
        bool modified = false;
    } shots;

    struct WastePage {
        int32_t enable[3] = {1, 1, 1};
        double duration[3] = {0.0, 0.0, 0.0}, onTime[3] = {0.0, 0.0, 0.0};
        double finalOffTime = 0.0;
        bool rowEnabled[3] = {true, true, true};
        bool emptyEnabled = true;
        bool noticeShown = false;
        bool modified = false;
    } waste;

    struct TxPage {
        double calibration = 0.0;
        int32_t enable = 0, tx1 = 0, tx2 = 0, mode = 0; // mode 0 "Ram TX", 1 "Stop TX"
        bool controlsEnabled = false; // radios, calibration
        bool tx1Enabled = false, tx2Enabled = false;
        bool modified = false;
    } tx;

    struct GenPage {
        std::string status = "Online";
        bool modified = false;
    } gen;

    // Page initialisation as each page is first shown.
    void InitSeqPage();
    void InitTxPage();
    // True (once per sheet) when the empty-cycle notice is to be shown.
    bool InitWastePage();
    void InitSyrPage();

    // Page actions (the view has put the controls' values in first).
    void OnSeqEnableClicked();
    void UpdateTimings();
    void OnWasteEnableClicked(int row);
    void OnTxEnableClicked();
    void OnRamTxClicked();
    void OnStopTxClicked();

    // The syringe page's values as saved: a text's number, or the loaded
    // value when the box holds no text.
    double SyringeVolume(int box) const;

    // Apply: the record built from the pages; the modified marks are cleared
    // on every page but the shot counter's.
    KshuSetupRecord Apply();
    bool AnyModified() const;
};
