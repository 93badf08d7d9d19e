#pragma once
// The advanced wavelength set-up dialog without its widgets: a single
// wavelength, an evenly stepped range or a free list built piece by piece
// (generated, appended to, pruned), with the bandwidths and the no-fly-back
// option; validation hands back the labelled Wavelength axis.
//
// The edits' numbers are the model's fields (singleWavelength, start, end,
// step and the bandwidth edits); the view copies them in before a command
// and shows them back after it.

#include "datamodel/Dimension.h"

#include <string>
#include <vector>

class AdvMonoSetupModel {
public:
    static constexpr int kMaxValues = 10001;
    static constexpr char kStepNotPositiveText[] = "Step must be positive.";
    static constexpr char kCannotValidateText[] =
        "Cannot validate Wavelength dimension.\n\nScan parameters will not be updated.\n";

    static constexpr char kCannotOpenFormat[] = "Can't open %s.";
    static constexpr char kCannotWriteFormat[] = "Can't open %s for writing.";
    static constexpr char kSaveDefaultAskText[] =
        "This will save the current wavelength information to the Default Wavelength "
        "Dimension file.\n\nAre you sure you want to do this?\n";
    static constexpr char kInvalidDefaultText[] =
        "The requested Dimension parameters appear to generate an invalid Dimension.\n\nPlease "
        "adjust the paramaters and try again.\n";
    static constexpr char kCannotSaveDefaultFormat[] =
        "Cannot save to configuration file %s.\n\nCheck that the file is not write protected.\n";
    // The file dialogs' filters ("description|pattern|" pairs ended by "|").
    static constexpr char kLoadFilter[] =
        "Configuration and Dimension Files (*.conf)|*.conf|"
        "DataStore Files (*.dsa;*.dsb;*.dsx)|*.dsa; *.dsb; *.dsx|"
        "QelBinary DataStore Files (*.dsb;*.dsx)|*.dsb; *.dsx|"
        "QelDataStore (*.dsa)|*.dsa|"
        "Comma Separated Value Files (*.csv)|*.csv|"
        "Text Files (*.txt)|*.txt|"
        "All Files (*.*)|*.*||";
    static constexpr char kSaveFilter[] =
        "Configuration and Dimension Files (*.conf)|*.conf|All Files (*.*)|*.*||";

    // Inputs and outputs, as the pages set and read them.
    int scanMode = 1;
    bool appendToList = false;
    bool noFlyback = false;
    bool showExitBandwidth = false;
    bool separateExit = false;
    double start = 0.0, end = 0.0, step = 0.0;
    double entranceBandwidth = 1.0, exitBandwidth = 1.0;
    double minWavelength = 160.0, maxWavelength = 1750.0;
    Dimension axis;

    // The edits.
    double singleWavelength = 0.0;
    double entranceEdit = 1.0, exitEdit = 1.0;

    std::vector<double> values;
    bool listAppended = false;

    void SetAxis(const Dimension& a, int mode);
    Dimension GetAxis() const { return axis; }
    // Opening: the edits take start, end and step; a range is generated,
    // other modes list the axis' values.
    void Open();
    // Builds (or appends) the list from the edits; false after the
    // step message.
    bool GenerateList();
    // OK: false (after the message) when no axis can be made; the caller's
    // fields stay as they were then.
    bool Validate();
    // The labelled axis from the list and bandwidth edits (Validate's last
    // steps; also the default file's content).
    void BuildAxis();
    // Reads an axis into the mode and edits (after a load); false for an
    // empty axis.
    bool ReadAxis(const Dimension& a);
    // Removes the listed rows; the result is a list.
    void DeleteRows(std::vector<int> rows);
    void ClearList();

    // Load: the axis of a wavelength file becomes the dialog's (and, when it
    // has values, its list and mode); false after a message.
    bool LoadAxis(const std::string& path);
    // Save As (after Validate): false after a message.
    bool SaveAxisAs(const std::string& path) const;
    // Save As Default, after asking: the configuration root's copy (its
    // failure is silent), then the user's copy below userFolder.
    bool SaveDefault(const std::string& userFolder);

    // The generate and append controls are usable outside list mode.
    bool GenerateEnabled() const { return scanMode != 2; }
    std::string CountText() const;
    static std::string IndexText(int row);
    static std::string ValueText(double v);
};
