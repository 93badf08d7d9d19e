/*
 * Moves the settings of the measurement panes into a DataStore template and back, and checks a
 * template before a run. BuildTemplate chooses which panes write, and in what order, from the
 * sequencing and client modes; SetupFromDataStore has them read in one fixed order. Both go
 * through an Exchange, which stops at the first failing pane and keeps its code, and
 * TemplateMessage turns such a code into text. CheckRunTemplate looks only at the finished store
 * and sends the user to a pane by way of PaneOfDimension.
 */
#include "shell/TemplateExchange.h"

#include "datamodel/DataStore.h"
#include "support/MessageBox.h"

#include <cmath>
#include <exception>

namespace {

// Indexed by the failure code, so the order must follow the numbering of the codes. Entry 0 is
// never read; entry 1 also serves codes outside the range.
constexpr const char* kCodeTexts[] = {
    "",
    "An unknown error occurred setting up the DataStore.\n",
    "Error setting up measurement paramters in \"Signal\" panel.\n\n",
    "Error setting up MiscWin.\n",
    "Error setting up SHUWin.\n",
    "Error setting up TCUWin.\n",
    "Error setting up MonoWnd.\n",
    "Error setting up SamplingWin.\n",
    "Error setting up SeqRepWin.\n",
    "Error setting up SequencerWin.\n",
    "Error setting up  ProgressWin.\n",
};

// One step of an exchange: a missing pane is skipped, a failing one gives
// its code.
struct Exchange {
    DataStore& store;
    int direction;
    int code = TemplateOk;
    // Stays null when the caller wants no reason, as in a load.
    std::string* refusal = nullptr;

    // Once code holds a failure, later calls in a chain do nothing, so the first failing pane
    // decides both the code and the refusal text.
    Exchange& Pane(TemplatePane* pane, int failCode) {
        if (code == TemplateOk && pane && !pane->ExchangeDataStore(store, direction)) {
            code = failCode;
            if (refusal)
                *refusal = pane->Refusal();
        }
        return *this;
    }
    // The signal pane is given a part as well, since other panes may have to write between its
    // leading and trailing parts. Its failure sets no refusal text.
    Exchange& Signal(SignalTemplatePane* pane, int part) {
        if (code == TemplateOk && pane && !pane->ExchangeDataStore(store, part, direction))
            code = TemplateSignalFailed;
        return *this;
    }
};

bool EndsWith(const std::string& text, const char* end) {
    const std::string e(end);
    // The size test comes first because the unsigned subtraction would wrap for a text shorter
    // than the ending, and compare would then throw.
    return text.size() >= e.size() && text.compare(text.size() - e.size(), e.size(), e) == 0;
}

} // namespace

std::string TemplateMessage(int code, bool loading) {
    if (code == TemplateOk)
        return {};
    std::string text = code > 0 && code <= TemplateProgressFailed ? kCodeTexts[code] : kCodeTexts[1];
    if (code == TemplateSignalFailed && loading)
        text += "The selected template DataStore file might be for a signal option which is not "
                "supported by this instrument.\n";
    return text;
}

int BuildTemplate(const TemplatePanes& p, DataStore& templ, int sequencingMode, int clientMode,
                  const std::vector<std::string>& remarks, const std::string& userName,
                  std::string* refusal) {
    if (refusal)
        refusal->clear();
    templ.remarks = QLIB::Array<std::string>();
    // A template's "User:" remarks named who made the runs it came from;
    // this run names its own maker, once.
    for (const std::string& remark : remarks) {
        // rfind with position 0 matches only at the start, so a remark that mentions the marker
        // further on is kept.
        if (remark.rfind(kUserRemark, 0) != 0)
            templ.AddRemark(remark);
    }
    templ.AddRemark(kUserRemark + userName);

    Exchange x{templ, TemplateStore, TemplateOk, refusal};
    // Modes 3 and 4 return before the switch, so they accept client modes that the switch would
    // answer with TemplateUnknown.
    if (sequencingMode == 3) {
        x.Signal(p.signal, SignalLeading);
        if (clientMode == 0) {
            // This step bypasses Exchange, so it has to test for an earlier failure itself.
            x.Pane(p.sampling, TemplateSamplingFailed);
        } else if (x.code == TemplateOk) {
            templ.AddDimension(Dimension("Time -ovs", 1.0f));
        }
        x.Signal(p.signal, SignalTrailing).Pane(p.misc, TemplateMiscFailed);
        return x.code;
    }
    if (sequencingMode == 4) {
        x.Signal(p.signal, SignalLeading);
        if (clientMode == 0)
            x.Pane(p.sampling, TemplateSamplingFailed);
        x.Pane(p.mono, TemplateMonoFailed)
            .Pane(p.shu, TemplateShuFailed)
            .Pane(p.tcu, TemplateTcuFailed)
            .Signal(p.signal, SignalTrailing)
            .Pane(p.misc, TemplateMiscFailed);
        return x.code;
    }
    switch (clientMode) {
    case 0:
        x.Signal(p.signal, SignalLeading);
        // Mode 0 has the monochromator write before the sampling; the other modes reaching this
        // point reverse the two. Mode 2 also leaves out the repeats.
        if (sequencingMode == 0)
            x.Pane(p.mono, TemplateMonoFailed).Pane(p.sampling, TemplateSamplingFailed);
        else
            x.Pane(p.sampling, TemplateSamplingFailed).Pane(p.mono, TemplateMonoFailed);
        if (sequencingMode != 2)
            x.Pane(p.repeats, TemplateRepeatsFailed);
        x.Pane(p.shu, TemplateShuFailed)
            .Pane(p.tcu, TemplateTcuFailed)
            .Signal(p.signal, SignalTrailing)
            .Pane(p.misc, TemplateMiscFailed);
        return x.code;
    case 1:
    case 3:
        x.Signal(p.signal, SignalLeading).Pane(p.mono, TemplateMonoFailed);
        if (sequencingMode == 0)
            x.Pane(p.sampling, TemplateSamplingFailed);
        x.Signal(p.signal, SignalTrailing).Pane(p.misc, TemplateMiscFailed);
        return x.code;
    case 2:
    case 4:
        x.Signal(p.signal, SignalWhole).Pane(p.misc, TemplateMiscFailed);
        return x.code;
    default:
        return TemplateUnknown;
    }
}

int SetupFromDataStore(const TemplatePanes& p, DataStore& templ,
                       std::vector<std::string>& remarks) {
    try {
        remarks.clear();
        for (uint32_t i = 0; i < templ.remarks.GetCount(); ++i) {
            const std::string& remark = templ.remarks[i];
            // Drops remarks that begin with '#' and keeps empty ones. The list is filled before
            // any pane loads, so the caller has it even when a pane then fails.
            if (remark.empty() || remark[0] != '#')
                remarks.push_back(remark);
        }
        Exchange x{templ, TemplateLoad};
        x.Pane(p.sequencer, TemplateSequencerFailed)
            .Signal(p.signal, SignalWhole)
            .Pane(p.shu, TemplateShuFailed)
            .Pane(p.tcu, TemplateTcuFailed)
            .Pane(p.mono, TemplateMonoFailed)
            .Pane(p.sampling, TemplateSamplingFailed)
            .Pane(p.repeats, TemplateRepeatsFailed)
            .Pane(p.misc, TemplateMiscFailed);
        return x.code;
    } catch (const std::exception& e) {
        // An exception ends the load midway: panes that have already loaded keep their new
        // settings.
        AppMessageBox(MB_ICONEXCLAMATION | MB_SYSTEMMODAL, kSetupExceptionFormat, e.what());
        return TemplateUnknown;
    }
}

const char* PaneOfDimension(const std::string& name) {
    struct Maker {
        const char* dimension;
        const char* pane;
    };
    static constexpr Maker kMakers[] = {
        {"Wavelength", "Monochromator"}, {"Time", "Sampling"},
        {"Temperature", "Temperature"},  {"Concentration", "Sample Handling"},
        {"Titration", "Sample Handling"}, {"Cell", "Sample Handling"},
        {"Repeat", "Repeats"},
    };
    // Only the word before the first space counts: "Time -ovs" gives "Time", hence Sampling.
    // Without a space find returns npos and the whole name is taken.
    const std::string word = name.substr(0, name.find(' '));
    for (const Maker& m : kMakers) {
        if (word == m.dimension)
            return m.pane;
    }
    return "Signal";
}

// Returns an empty string when the run may start, otherwise a message about the first problem met.
std::string CheckRunTemplate(const DataStore& templ) {
    constexpr char kStart[] = "Error! The experiment cannot start: ";
    constexpr char kAgain[] = " pane and try again.\n";
    if (templ.GetPropertyCount() == 0)
        return std::string(kStart) + "it measures nothing.\n\nPlease choose a measurement in the "
               "Signal" + kAgain;
    if (templ.GetDimensionCount() == 0)
        return std::string(kStart) + "it has no axis to measure along.\n\nPlease correct the "
               "settings of the Monochromator or the Sampling" + kAgain;
    for (int d = 0; d < templ.GetDimensionCount(); ++d) {
        const Dimension& dim = templ.dimensions[d];
        const std::string name = dim.GetShortName();
        // Each text begins with the quote that closes the axis name, so an axis named Cell without
        // points reads: the "Cell" axis has no points.
        const char* why = nullptr;
        if (dim.GetCount() < 1) {
            why = "\" axis has no points.";
        } else {
            for (int k = 0; k < dim.GetCount() && !why; ++k) {
                // Infinities are refused here as well as NaN.
                if (!std::isfinite(dim[k]))
                    why = "\" axis holds a value that is not a number.";
            }
        }
        if (why)
            return std::string(kStart) + "the \"" + name + why + "\n\nPlease correct the settings "
                   "of the " + PaneOfDimension(name) + kAgain;
    }
    return {};
}

// Takes the first name in the given order with a known ending and ignores the rest. The comparison
// is case-sensitive, so "a.DSB" is passed over; no match gives an empty string.
std::string PickDroppedFile(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (EndsWith(name, ".dsb") || EndsWith(name, ".dsa") || EndsWith(name, ".dsx") ||
            EndsWith(name, ".conf"))
            return name;
    }
    return {};
}
