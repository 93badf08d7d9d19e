#pragma once
// What the control program's document holds, without its windows: the
// current data store, the copy of the last run saved, and the folder of
// the last file opened or saved through a dialog.
//
// The store is shared (std::shared_ptr): the live-data server's sessions
// keep the store they opened alive after the document has moved on to the
// next run's store. The pointer itself is guarded, so server threads may
// take it (Store) while the window thread replaces it; the store's content
// belongs to the run that fills it.

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

class DataStore;

// Reads a data store file of any native form into store; a template file
// (settings without values, as Save Template writes it) is read as such.
// False, and store unchanged, when the file cannot be read.
bool LoadDataStoreFile(DataStore& store, const std::string& path);

class DocumentData {
public:
    DocumentData();
    ~DocumentData();
    DocumentData(const DocumentData&) = delete;
    DocumentData& operator=(const DocumentData&) = delete;

    // The current store; null when there is none. Any thread.
    std::shared_ptr<DataStore> Store() const;
    // The store becomes the current one (null: none).
    void SetStore(std::shared_ptr<DataStore> store);
    // A copy of the given store becomes the current one.
    void SetDataStore(const DataStore& store);

    // The copy of the store taken when the last run was saved; null before.
    const DataStore* LastRun() const { return m_lastRun.get(); }
    // lastRun = a copy of the store (nothing without a store); answers it.
    DataStore* TakeLastRun();
    // lastRun = a copy of the given run's store (the store its client
    // filled, even when the document has moved on); answers it.
    DataStore* TakeLastRun(const DataStore& run);

    // Outcome of OpenDataStore.
    enum class OpenResult { NotReadable, Corrupt, Opened };
    // Nothing when the file cannot be opened for reading; otherwise the
    // file is read into the current store (a new one when there is none).
    // A file that cannot be read leaves the document without a store.
    // Opened: lastFolder becomes the path's folder when remember is set.
    OpenResult OpenDataStore(const std::string& path, bool remember);

    // Writes the current store as a QelBinaryX file through the safe
    // writer (a failed write leaves a file there whole); templateOnly
    // leaves the values out. False without a store or when it fails; why
    // (when given) then receives the reason (the writer's, naming the file
    // or folder).
    bool WriteDataStore(const std::string& path, bool templateOnly, std::string* why = nullptr);

    const std::string& LastFolder() const { return m_lastFolder; }
    void SetLastFolder(std::string folder) { m_lastFolder = std::move(folder); }
    // Remembers the folder of a path (its text before the last "/") when
    // that is not empty.
    void RememberFolderOf(const std::string& path);

private:
    mutable std::mutex m_lock; // guards m_store (the pointer)
    std::shared_ptr<DataStore> m_store;
    std::unique_ptr<DataStore> m_lastRun;
    std::string m_lastFolder;
};

// Texts of the document.
inline constexpr char kOpenFailedFormat[] =
    "Sorry!  The file\n\"%s\"\ncould not be opened.\nThe file is either the wrong file type, or "
    "it is corrupt.\n";
inline constexpr char kNoNewDataText[] =
    "No new data needs saving.\nDo you wish to save the current settings as a template?";
inline constexpr char kCannotSaveText[] = "Error! Cannot save DataStore file.\n";
inline constexpr char kCannotSaveTemplateText[] = "Error! Cannot save template file!\n";
inline constexpr char kCannotWriteFormat[] = "Can't open %s for writing.\n\nPlease check file permissions.";
// The same where the writer said why: the path, then the reason.
inline constexpr char kCannotWriteReasonFormat[] = "Can't open %s for writing.\n\n%s";
inline constexpr char kOpenFilter[] =
    "DataStore Files (*.dsx, *.dsa, *.dsb)|*.dsx;*.dsa; *.dsb|QelBinary DataStore Files "
    "(*.dsb)|*.dsb |QelDataStore (*.dsa)|*.dsa|Text Files (*.txt)|*.txt|All Files (*.*)|*.*||";
inline constexpr char kSaveFilter[] = "DataStore Files (*.dsx ) |*.dsx||";
