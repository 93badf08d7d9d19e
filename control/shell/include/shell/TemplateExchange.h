#pragma once
// The experiment template between the main form view and its panes.
//
// Before a run the view asks the panes, in a fixed order that depends on
// the sequencing mode and the client mode, to store their settings into a
// fresh data store (BuildTemplate); after a template file was opened or
// dropped it asks them to load their settings from it (SetupFromDataStore).
// A pane the view does not have is skipped in both directions. Each
// procedure answers a code; TemplateMessage gives the box text of a code.
//
// Qt-free: the panes are reached through TemplatePane, so the orders are
// tested with stand-in panes.

#include <string>
#include <vector>

class DataStore;

// Directions of ExchangeDataStore.
enum TemplateDirection : int { TemplateStore = 0, TemplateLoad = 1 };

// Parts of the signal pane's exchange: the measurement type and channel
// settings that lead the template, the settings after the other panes'
// dimensions, and the whole pane used alone.
enum SignalPart : int { SignalLeading = 0, SignalTrailing = 1, SignalWhole = 2 };

class TemplatePane {
public:
    virtual ~TemplatePane() = default;
    // Stores the pane's settings into the template or loads them from it;
    // false when it cannot.
    virtual bool ExchangeDataStore(DataStore& store, int direction) = 0;
    // Why the last exchange answered false, in the user's words; empty when
    // the pane has no reason to give (the exchange's own message is shown).
    virtual std::string Refusal() const { return {}; }
};

// The signal pane's exchange has a part.
class SignalTemplatePane {
public:
    virtual ~SignalTemplatePane() = default;
    virtual bool ExchangeDataStore(DataStore& store, int part, int direction) = 0;
};

// The panes of the view; null where there is none. Not owned.
struct TemplatePanes {
    SignalTemplatePane* signal = nullptr;
    TemplatePane* misc = nullptr;
    TemplatePane* shu = nullptr;
    TemplatePane* tcu = nullptr;
    TemplatePane* mono = nullptr;
    TemplatePane* sampling = nullptr;
    TemplatePane* repeats = nullptr;
    TemplatePane* sequencer = nullptr;
};

// Codes of the two procedures.
enum TemplateCode : int {
    TemplateOk = 0,
    TemplateUnknown = 1,
    TemplateSignalFailed = 2,
    TemplateMiscFailed = 3,
    TemplateShuFailed = 4,
    TemplateTcuFailed = 5,
    TemplateMonoFailed = 6,
    TemplateSamplingFailed = 7,
    TemplateRepeatsFailed = 8,
    TemplateSequencerFailed = 9,
    TemplateProgressFailed = 10,
};

// The box text of a non-zero code; loading adds the signal pane's hint.
std::string TemplateMessage(int code, bool loading);

// The remark that names the account that made a run.
inline constexpr char kUserRemark[] = "User: ";

// Builds the panes' settings into the template: its remarks become
// remarks, but for those naming a run's maker ("User: ..."), then
// "User: " + userName; then the panes in their order. A pane
// answering false ends it with that pane's code, and its reason, when it
// gives one, in refusal; a client mode without a rule gives
// TemplateUnknown.
int BuildTemplate(const TemplatePanes& panes, DataStore& templ, int sequencingMode, int clientMode,
                  const std::vector<std::string>& remarks, const std::string& userName,
                  std::string* refusal = nullptr);

// Replaces remarks by the template's remarks that do not begin with "#",
// then loads the panes in the order sequencer, signal (whole), sample
// handling, temperature, monochromator, sampling, repeats, misc. An
// exception gives TemplateUnknown with its box shown.
int SetupFromDataStore(const TemplatePanes& panes, DataStore& templ,
                       std::vector<std::string>& remarks);

// Whether a built template can be run: it measures at least one property,
// has at least one dimension, and every dimension has values, all of them
// numbers. Empty when it can; otherwise the box text, which names the
// dimension and the pane whose settings make it.
std::string CheckRunTemplate(const DataStore& templ);
// The pane (its title on the form) whose settings make a dimension of the
// given name: "Monochromator" for "Wavelength", "Sampling" for "Time", and
// so on; "Signal" for the rest.
const char* PaneOfDimension(const std::string& name);

// The file of a drop that is loaded: the first name ending (exact case) in
// ".dsb", ".dsa", ".dsx" or ".conf"; empty when none does.
std::string PickDroppedFile(const std::vector<std::string>& names);

// Message texts of the exchange.
inline constexpr char kDropWhileRunningText[] =
    "Please wait for the currently running data acquisition to finish.";
inline constexpr char kIncompatibleFileText[] = "Incompatible file type!";
inline constexpr char kUnableToLoadFormat[] =
    "Sorry. Unable to load DataStore file %s.  Check the file type.";
inline constexpr char kSetupExceptionFormat[] =
    "An exception (%s) was caught in the SetupFromDataStore routine.";
