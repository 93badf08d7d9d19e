#pragma once
// The commands of a data-set view that write data out: Save All (the
// window's whole store, QelBinaryX only), Save Current Plot and Save
// Selected Traces (the traces shown or selected, inside the view's full x
// range, in any of the ten formats through one save dialog), and Copy to
// Clipboard (the picture as an image). The commands live beside the view as
// a child object and add their actions to it.

#include <QObject>

#include <string>

class CDSView;
class DataStore;
class QAction;

class CDSViewSaveCommands : public QObject {
    Q_OBJECT
public:
    // Adds the actions "saveAll", "saveCurrentPlot", "saveSelectedTraces" and
    // "copyToClipboard" to the view.
    explicit CDSViewSaveCommands(CDSView* view);

    void OnSaveAll();
    void OnSaveCurrentPlot();
    void OnSaveSelectedTraces();
    void OnCopyToClipboard();

    // The QelBinaryX-only save dialog and writing; throws with the text to
    // show on refusal or failure; a cancelled dialog does nothing.
    void SaveCompleteDataStore(DataStore& store, const std::string& sourceName, const std::string& proposedName);
    // The save dialog over every format and the format dispatch; the
    // dispatch's exceptions pass on. True when the file was written. The
    // save is recorded in the window's data set (the store holds its
    // traces).
    bool SaveDataStore(DataStore& store, const std::string& proposedName);
    // The same for a store of its own that the window does not show (a
    // conversion's result): the save is recorded in that store only.
    bool SaveOwnDataStore(DataStore& store, const std::string& proposedName);

    // The viewer's working directory.
    static QString WorkingDirectory();
    // The folder the save dialogs start in: the working directory, or the
    // data folder for a window whose file lies where the user may not save
    // (the examples, a folder of others), or when the working directory is
    // such a folder (support::qt::ProposedSaveFolder).
    QString SaveFolder() const;

private:
    // Whether store may be written to path: true unless it would replace a
    // measured run with anything else (dssave::ReplacesMeasuredRun) and the
    // user, asked question (%s: the file's name), does not say Yes.
    bool MayReplaceRun(const DataStore& store, const std::string& path, const char* question);
    // The store of the traces shown (mask null) or selected, with the
    // frame's attributes as its parent; then the save dialog.
    void SavePlotStore(const std::vector<int>* mask, bool stampModified);
    // The save dialog; the chosen path and filter position, or nothing when
    // it was not answered with OK.
    bool AskSavePath(const std::string& proposedName, std::string& path, int& format);

    CDSView* m_view;
};
