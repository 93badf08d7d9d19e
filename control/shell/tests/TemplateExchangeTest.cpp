// The orders in which the view asks its panes to store and load the
// experiment template, the codes and their texts, and the dropped-file rule.

#include "shell/TemplateExchange.h"

#include "datamodel/DataStore.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>

namespace {

// The pane doubles of a fixture append to one shared log, so the order of calls across different
// panes reads off a single list. An entry is the pane's name when it stores, and the name with "<"
// added when it loads.
struct Log {
    std::vector<std::string> calls;
};

class RecordingPane : public TemplatePane {
public:
    RecordingPane(Log& log, std::string name) : m_log(log), m_name(std::move(name)) {}
    bool ExchangeDataStore(DataStore& store, int direction) override {
        m_log.calls.push_back(m_name + (direction == TemplateStore ? "" : "<"));
        if (throws)
            throw std::runtime_error("bad template");
        // Only the Sampling pane puts an axis into the store, and only when storing. A test can
        // therefore tell from the dimensions whether that pane was asked.
        if (direction == TemplateStore && m_name == "Sampling")
            store.AddDimension(Dimension("Wavelength -iter", 250.0, 230.0, 3));
        return !fails;
    }
    std::string Refusal() const override { return refusal; }
    bool fails = false;
    bool throws = false;
    std::string refusal;

private:
    Log& m_log;
    std::string m_name;
};

// The signal pane is asked by part, and the part number goes into the entry: part 1 stored gives
// "S1", part 2 loaded gives "S2<".
class RecordingSignal : public SignalTemplatePane {
public:
    explicit RecordingSignal(Log& log) : m_log(log) {}
    bool ExchangeDataStore(DataStore&, int part, int direction) override {
        m_log.calls.push_back("S" + std::to_string(part) + (direction == TemplateStore ? "" : "<"));
        return !fails;
    }
    // Applies to every part, so a build that begins with part 0 ends there.
    bool fails = false;

private:
    Log& m_log;
};

class TemplateExchange : public ::testing::Test {
protected:
    // The pointers are matched to the members by position. Seven of them have the same type, so a
    // swapped pair would still compile and only the order tests would show it.
    TemplatePanes Panes() {
        return {&signal, &misc, &shu, &tcu, &mono, &sampling, &repeats, &sequencer};
    }
    // Runs one build into a fresh store and answers the calls joined by single blanks, or "" when
    // no pane was asked. The log is emptied first, so one test can call this repeatedly.
    std::string Build(int sequencingMode, int clientMode, int* code = nullptr) {
        log.calls.clear();
        DataStore store;
        const int c = BuildTemplate(Panes(), store, sequencingMode, clientMode, {}, "anna");
        if (code)
            *code = c;
        std::string order;
        for (const std::string& call : log.calls)
            order += (order.empty() ? "" : " ") + call;
        return order;
    }

    // Declaration order matters here: the presenter takes the address of boxes, and the panes
    // below keep references to log, so both must be constructed earlier and destroyed later than
    // their users.
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter presenter{&boxes};
    Log log;
    RecordingSignal signal{log};
    RecordingPane misc{log, "Misc"}, shu{log, "SHU"}, tcu{log, "TCU"}, mono{log, "Mono"},
        sampling{log, "Sampling"}, repeats{log, "Repeats"}, sequencer{log, "Sequencer"};
};

} // namespace

// Sequencing 0 asks Mono before Sampling, while 1 and -1 give the reverse. Client modes 2 and 4
// shrink the build to signal part 2 and Misc; in the other rows part 0 opens the build and part 1
// comes just before Misc.
TEST_F(TemplateExchange, BuildOrderFollowsSequencingAndClientMode) {
    struct Case {
        int sequencing, client;
        const char* order;
    } cases[] = {
        {0, 0, "S0 Mono Sampling Repeats SHU TCU S1 Misc"},
        {1, 0, "S0 Sampling Mono Repeats SHU TCU S1 Misc"},
        {-1, 0, "S0 Sampling Mono Repeats SHU TCU S1 Misc"},
        {2, 0, "S0 Sampling Mono SHU TCU S1 Misc"}, // no repeats in spectra-kinetics
        {0, 1, "S0 Mono Sampling S1 Misc"},
        {1, 3, "S0 Mono S1 Misc"},
        {0, 2, "S2 Misc"},
        {1, 4, "S2 Misc"},
        {3, 0, "S0 Sampling S1 Misc"},
        {3, 1, "S0 S1 Misc"},
        {4, 0, "S0 Sampling Mono SHU TCU S1 Misc"},
        {4, 1, "S0 Mono SHU TCU S1 Misc"},
    };
    for (const Case& c : cases) {
        int code = -1;
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
        // pair, such as "1/3", names the row.
        EXPECT_EQ(Build(c.sequencing, c.client, &code), c.order) << c.sequencing << "/" << c.client;
        EXPECT_EQ(code, TemplateOk);
    }
}

// The first pane to answer false ends the build and decides the code, so each switch is put back
// before the next one is set.
TEST_F(TemplateExchange, FailingPaneEndsTheBuildWithItsCode) {
    int code = 0;
    mono.fails = true;
    EXPECT_EQ(Build(0, 0, &code), "S0 Mono");
    EXPECT_EQ(code, TemplateMonoFailed);
    mono.fails = false;
    signal.fails = true;
    EXPECT_EQ(Build(0, 0, &code), "S0");
    EXPECT_EQ(code, TemplateSignalFailed);
    signal.fails = false;
    // Client mode 7 is refused before any pane is asked, hence the empty order.
    EXPECT_EQ(Build(0, 7, &code), "");
    EXPECT_EQ(code, TemplateUnknown);
    EXPECT_EQ(TemplateMessage(code, false), "An unknown error occurred setting up the DataStore.\n");
    // A code with no text of its own, here 99, reads the same as code 1.
    EXPECT_EQ(TemplateMessage(99, false), TemplateMessage(1, false));
    EXPECT_EQ(TemplateMessage(TemplateProgressFailed, false), "Error setting up  ProgressWin.\n");
    EXPECT_EQ(TemplateMessage(TemplateSignalFailed, true),
              "Error setting up measurement paramters in \"Signal\" panel.\n\nThe selected template "
              "DataStore file might be for a signal option which is not supported by this "
              "instrument.\n");
}

// A pane that refuses with a reason has it handed back, to be shown in
// place of the code's text; one without a reason leaves none.
TEST_F(TemplateExchange, ARefusingPanesReasonIsHandedBack) {
    shu.fails = true;
    shu.refusal = "The titration would not run.";
    DataStore store;
    // Starts with text, so the checks show that each build overwrites the string instead of
    // leaving an earlier reason in it.
    std::string refusal = "left from before";
    EXPECT_EQ(BuildTemplate(Panes(), store, 0, 0, {}, "anna", &refusal), TemplateShuFailed);
    EXPECT_EQ(refusal, "The titration would not run.");
    shu.fails = false;
    // The SHU reason is still set, but Mono fails first and has none, so the reason handed back by
    // the previous build must give way to "".
    mono.fails = true;
    EXPECT_EQ(BuildTemplate(Panes(), store, 0, 0, {}, "anna", &refusal), TemplateMonoFailed);
    EXPECT_EQ(refusal, "");
    mono.fails = false;
    EXPECT_EQ(BuildTemplate(Panes(), store, 0, 0, {}, "anna", &refusal), TemplateOk);
    EXPECT_EQ(refusal, "");
}

TEST_F(TemplateExchange, MissingPanesAreSkippedAndRemarksLead) {
    // Panes not assigned stay null; the build passes over them and still answers TemplateOk.
    TemplatePanes panes;
    panes.signal = &signal;
    panes.misc = &misc;
    DataStore store;
    // This remark must be gone afterwards: the build replaces the store's remarks, then adds the
    // user's name last.
    store.AddRemark("stale");
    ASSERT_EQ(BuildTemplate(panes, store, 0, 0, {"first", "second"}, "anna"), TemplateOk);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"S0", "S1", "Misc"}));
    ASSERT_EQ(store.remarks.GetCount(), 3u);
    EXPECT_EQ(store.remarks[0], "first");
    EXPECT_EQ(store.remarks[1], "second");
    EXPECT_EQ(store.remarks[2], "User: anna");
}

// The remarks of a run made from a stored run name the account that made
// this run once: whatever "User:" remarks the template brought (its maker's,
// another account's, several from runs made from runs) are replaced, and
// the other remarks keep their order.
TEST_F(TemplateExchange, TheRunNamesItsMakerOnceWhateverTheTemplateNamed) {
    struct Case {
        const char* what;
        std::vector<std::string> remarks;
        std::vector<std::string> stored;
    } cases[] = {
        {"a first run", {"buffer A"}, {"buffer A", "User: anna"}},
        {"made from its own run", {"buffer A", "User: anna"}, {"buffer A", "User: anna"}},
        {"a run from a run from a run",
         {"buffer A", "User: anna", "User: anna", "User: anna"},
         {"buffer A", "User: anna"}},
        {"from another account's run", {"User: bert", "buffer A"}, {"buffer A", "User: anna"}},
        {"both accounts", {"User: bert", "pH 7", "User: anna"}, {"pH 7", "User: anna"}},
        {"a remark that only mentions a user", {"User manual p. 4"},
         {"User manual p. 4", "User: anna"}},
    };
    for (const Case& c : cases) {
        DataStore store;
        ASSERT_EQ(BuildTemplate(Panes(), store, 0, 0, c.remarks, "anna"), TemplateOk) << c.what;
        std::vector<std::string> stored;
        // Copied into a vector so that one comparison covers number, texts and order.
        for (uint32_t i = 0; i < store.remarks.GetCount(); ++i) stored.push_back(store.remarks[i]);
        EXPECT_EQ(stored, c.stored) << c.what;
    }
}

// Sequencing 3 with client mode 1 asks neither Mono nor Sampling, so the only dimension in the
// store comes from BuildTemplate itself.
TEST_F(TemplateExchange, PhotodiodeArrayBaselineGetsASingleTimeValue) {
    DataStore store;
    ASSERT_EQ(BuildTemplate(Panes(), store, 3, 1, {}, "anna"), TemplateOk);
    ASSERT_EQ(store.GetDimensionCount(), 1);
    EXPECT_EQ(store.dimensions[0].GetName(), "Time -ovs");
    ASSERT_EQ(store.dimensions[0].GetCount(), 1);
    EXPECT_EQ(store.dimensions[0][0], 1.0f);
}

// Loading begins with the Sequencer, which the build orders above never name, and takes the signal
// as part 2. The "#settings" remark is held back, the empty one is kept, and the caller's old list
// is replaced.
TEST_F(TemplateExchange, LoadOrderRemarksAndFailures) {
    DataStore store;
    store.AddRemark("#settings: 1");
    store.AddRemark("sample A");
    store.AddRemark("");
    std::vector<std::string> remarks{"old"};
    ASSERT_EQ(SetupFromDataStore(Panes(), store, remarks), TemplateOk);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"Sequencer<", "S2<", "SHU<", "TCU<", "Mono<",
                                                   "Sampling<", "Repeats<", "Misc<"}));
    EXPECT_EQ(remarks, (std::vector<std::string>{"sample A", ""}));

    log.calls.clear();
    tcu.fails = true;
    EXPECT_EQ(SetupFromDataStore(Panes(), store, remarks), TemplateTcuFailed);
    EXPECT_EQ(log.calls.back(), "TCU<");
    tcu.fails = false;

    // The exception does not reach the caller: it becomes TemplateUnknown and one message box. The
    // count of one also shows that the TCU failure before it raised no box.
    shu.throws = true;
    EXPECT_EQ(SetupFromDataStore(Panes(), store, remarks), TemplateUnknown);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text,
              "An exception (bad template) was caught in the SetupFromDataStore routine.");
}

// Position in the list decides, so run.dsa wins over the later run.dsx. The ending is matched with
// its case and its dot, and must close the name: "RUN.DSX", "x.dsx.bak" and a bare "dsx" are all
// passed over.
TEST(DroppedFiles, FirstDataStoreOrConfigurationNameWins) {
    EXPECT_EQ(PickDroppedFile({"/a/notes.txt", "/a/run.dsa", "/a/run.dsx"}), "/a/run.dsa");
    EXPECT_EQ(PickDroppedFile({"/a/x.conf"}), "/a/x.conf");
    EXPECT_EQ(PickDroppedFile({"/a/RUN.DSX", "/a/x.dsx.bak", "dsx"}), "");
    EXPECT_EQ(PickDroppedFile({}), "");
}

TEST(RunTemplateCheck, AnUnusableTemplateNamesThePaneToCorrect) {
    struct Case {
        const char* what;
        std::function<void(DataStore&)> make;
        const char* pane; // "" when the template can run
    };
    // Gives the store a measured property, so that a row using it gets past the Signal complaint
    // and tests its axes instead.
    const auto measured = [](DataStore& s) { s.AddProperty("CircularDichroism -mdeg"); };
    // Each failing row lacks or spoils one thing. The empty time axis, for instance, comes with a
    // valid single wavelength of 250, so only Sampling can be blamed.
    const Case cases[] = {
        {"a spectrum", [&](DataStore& s) {
             measured(s);
             s.AddDimension(Dimension("Wavelength -iter", 260.0, 200.0, 61));
         }, ""},
        {"nothing measured", [](DataStore& s) { s.AddDimension(Dimension("Time", 3)); }, "Signal"},
        {"no dimension", measured, "Monochromator or the Sampling"},
        {"an empty wavelength axis", [&](DataStore& s) {
             measured(s);
             s.AddDimension(Dimension("Wavelength -iter", 0));
         }, "Monochromator"},
        {"an empty time axis", [&](DataStore& s) {
             measured(s);
             s.AddDimension(Dimension("Wavelength", 250.0f));
             s.AddDimension(Dimension("Time -ovs", 0));
         }, "Sampling"},
        {"a temperature that is not a number", [&](DataStore& s) {
             measured(s);
             Dimension t("Temperature", 2);
             t[1] = std::nanf("");
             s.AddDimension(t);
         }, "Temperature"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataStore store;
        c.make(store);
        const std::string text = CheckRunTemplate(store);
        if (*c.pane == '\0') {
            EXPECT_EQ(text, "");
        } else {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            EXPECT_EQ(text.rfind("Error! The experiment cannot start", 0), 0u) << text;
            // The words around the name keep rows apart: "the Monochromator pane" does not occur
            // in "the Monochromator or the Sampling pane".
            EXPECT_NE(text.find(std::string("the ") + c.pane + " pane"), std::string::npos) << text;
        }
    }
}
