// Every box and setting of the panes that add a property, a dimension, a
// remark or a setting to the experiment template, through the program's
// template exchange: a template that holds the value hands it to its pane,
// a template without it leaves the pane's own value (its default, or what
// the user set) - never an earlier template's - and a template written by
// another sample-handling unit gives this unit nothing of that unit's own.
// The signals of a template are the run's signals, both ways.

#include "acquisition/LateControllerReadings.h"
#include "panes/ESHUModel.h"
#include "panes/KshuModel.h"
#include "panes/MethodSettings.h"
#include "panes/MiscModel.h"
#include "panes/SampleModels.h"
#include "panes/ShuUnitRemark.h"
#include "panes/StirrerModel.h"
#include "panes/TemperatureModel.h"
#include "panes/TitrationModel.h"
#include "panes/VRShuModel.h"

#include "FakeKshu.h"
#include "FakePaneHost.h"
#include "FakeShuDevices.h"
#include "ReadBack.h"
#include "datamodel/DataStore.h"
#include "datamodel/PropertyEntries.h"
#include "shell/PrivateMessages.h"
#include "shell/TemplateExchange.h"
#include "support/MessageBox.h"

#include <chrono>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace keepers {

enum ShownUnit { Eshu = 0, Kshu = 1, VR5000 = 2 };

// One program's panes: the sample-handling pane with the page of the unit
// shown, the temperature pane and the misc pane, exchanged in the view's
// orders.
struct Session {
    FakePaneHost host;
    FakeSsc ssc;
    FakeStirrer stirrer;
    FakeTitrator titrator{2};
    FakeKshu kshu{&host.clock};
    FakeCirculator circulator;
    ESHUModel eshu{host, EshuDevices()};
    KshuPaneModel kshuPage{host, &kshu, nullptr, ""};
    VRShuModel vr{nullptr};
    TemperaturePaneModel tcu{host, &circulator};
    MiscModel misc{host, MiscModel::Devices{}};
    int shown = Eshu;

    // The panes' device readings still out end before the devices go.
    ~Session() {
        tcu.Shutdown();
        EXPECT_TRUE(EndLateControllerReadings(std::chrono::seconds(20)));
    }
    std::vector<std::string> remarks;

    struct Shu : TemplatePane {
        Session& s;
        explicit Shu(Session& session) : s(session) {}
        bool ExchangeDataStore(DataStore& t, int d) override {
            switch (s.shown) {
            case Eshu: return s.eshu.ExchangeDataStore(t, d);
            case Kshu: return s.kshuPage.ExchangeDataStore(t, d);
            default: return s.vr.ExchangeDataStore(t, d);
            }
        }
        std::string Refusal() const override { return s.shown == Eshu ? s.eshu.refusal : ""; }
    } shu{*this};
    struct Tcu : TemplatePane {
        TemperaturePaneModel& m;
        explicit Tcu(TemperaturePaneModel& model) : m(model) {}
        bool ExchangeDataStore(DataStore& t, int d) override { return m.ExchangeDataStore(t, d); }
    } tcuPane{tcu};
    struct Misc : TemplatePane {
        MiscModel& m;
        explicit Misc(MiscModel& model) : m(model) {}
        bool ExchangeDataStore(DataStore& t, int d) override { return m.ExchangeDataStore(t, d); }
    } miscPane{misc};

    ESHUModel::Devices EshuDevices() {
        ESHUModel::Devices d;
        d.ssc = &ssc;
        d.titrator = &titrator;
        d.stirrer = &stirrer;
        return d;
    }

    Session() {
        host.viewMode = 0;
        eshu.Init();
        kshu.connected = true;
        kshuPage.Init();
        // A spectrum, as the sequencer hands its mode to every page.
        eshu.OnMessage(WM_SEQUENCING_MODE, WM_SEQUENCING_MODE, 0);
        kshuPage.OnSequencingMode(0);
    }
    TemplatePanes Panes() {
        TemplatePanes p;
        p.misc = &miscPane;
        p.shu = &shu;
        p.tcu = &tcuPane;
        return p;
    }
    DataStore Build() {
        DataStore t;
        EXPECT_EQ(BuildTemplate(Panes(), t, 0, 0, remarks, "tester"), TemplateOk);
        return t;
    }
    void Load(DataStore t) { EXPECT_EQ(SetupFromDataStore(Panes(), t, remarks), TemplateOk); }

    // ---- What the user sets, the user's way ----
    void Sample(const std::function<void(SingleSampleModel&)>& edit) {
        SingleSampleModel d;
        eshu.FillSingle(d);
        edit(d);
        eshu.TakeSingle(d);
    }
    // A single-syringe titration from v0 ml to 2.0 ml in a cell of capacity
    // ml; off when v0 is 0.
    void Titration(double v0, double capacity, const std::string& description = "") {
        TitrationModel d(host, &titrator);
        eshu.FillTitration(d);
        d.enabled = v0 > 0.0;
        d.mode = 0;
        d.initialVolume = v0;
        d.cuvetteCapacity = capacity;
        d.solutionDescription = description;
        d.volumeList = {v0, (v0 + 2.0) / 2, 2.0};
        ASSERT_TRUE(d.OnOK());
        eshu.TakeTitration(d);
    }
    void StirTime(int seconds) {
        StirrerModel d(host, &stirrer);
        eshu.FillStirrer(d);
        ASSERT_TRUE(ExchangeAndTake(d, [&] { d.Init(); }));
        d.stirTime = seconds;
        ASSERT_TRUE(d.OnOK());
        eshu.TakeStirrer(d);
    }
    void KshuCell(const std::string& type, double path) {
        KshuSetupRecord r = kshuPage.record;
        r.cellType = type;
        r.pathLength = path;
        kshuPage.OnSetupApply(r);
        host.RunTimers();
    }
    // The temperature pane's Settings...: a ramp from start, or none.
    void Ramp(double start, double settling, bool record = false) {
        TemperatureMethodModel d(host, &tcu.Controller());
        tcu.FillMethod(d);
        d.rampEnabled = start > 0.0;
        d.recordTcuTemp = record;
        d.Init();
        d.edits.start = start;
        d.edits.stop = start + 10.0;
        d.edits.step = 5.0;
        d.edits.settling = settling;
        ASSERT_TRUE(d.OnOK());
        tcu.TakeMethod(d);
    }
};

// The five method settings' names, as the dialog writes them.
std::string AllTemperatureSettings() {
    std::string names;
    for (const char* n : kTemperatureSettingKeys) names += (names.empty() ? "" : " ") + std::string(n);
    return names;
}

std::string Trimmed(std::string s) {
    const auto at = s.find_first_not_of(' ');
    return at == std::string::npos ? std::string() : s.substr(at);
}
std::string Remark(const DataStore& t, const char* key) { return Trimmed(t.GetRemarkValue(key)); }
std::string Setting(const DataStore& t, const char* name) {
    std::string v;
    return GetPropertyEntryByName(t.settings, name, v) ? v : std::string();
}
std::string PropertyOf(const DataStore& t, const char* name) {
    return t.GetPropertyIndex(name) >= 0 ? name : "";
}
std::string DimensionOf(const DataStore& t, const char* name) {
    const int i = t.GetDimensionIndex(name);
    return i < 0 ? std::string()
                 : t.dimensions[i].GetName() + " x" + std::to_string(t.dimensions[i].GetCount());
}
QLIB::Array<std::string> Without(const QLIB::Array<std::string>& lines, const std::string& head) {
    std::vector<std::string> kept;
    for (uint32_t i = 0; i < lines.GetCount(); ++i)
        if (lines[i].rfind(head, 0) != 0) kept.push_back(lines[i]);
    QLIB::Array<std::string> out(static_cast<uint32_t>(kept.size()));
    for (size_t i = 0; i < kept.size(); ++i) out[static_cast<int64_t>(i)] = kept[i];
    return out;
}
void DropRemark(DataStore& t, const char* key) { t.remarks = Without(t.remarks, std::string("#") + key + ":"); }
void DropSetting(DataStore& t, const char* name) { t.settings = Without(t.settings, std::string(name) + ":"); }

// One box or setting. set(s, v) sets value v in session s the user's way
// (v empty: the box cleared, or the value left out where the pane always
// writes it; drop then takes it out of the template as an older or
// hand-made file lacks it). other(s, v) gives the other unit's page the
// value where it has one of its own. read gives what a built template holds
// ("" when nothing).
struct Row {
    const char* name;
    ShownUnit unit;
    bool unitBound; // the value is the unit's own (its page keeps it)
    std::function<void(Session&, const std::string&)> set;
    std::function<void(Session&, const std::string&)> other;
    std::function<void(DataStore&)> drop;
    std::function<std::string(const DataStore&)> read;
    std::string own, earlier, now;
    // What the run's template holds after an earlier template and then one
    // with the value, one without it, one from the other unit.
    std::string withIt, withoutIt, fromOther;
};

std::vector<Row> Rows() {
    const auto none = [](Session&, const std::string&) {};
    const auto noDrop = [](DataStore&) {};
    return {
        {"E-SHU Measure Temperature", Eshu, false,
         [](Session& s, const std::string& v) { s.eshu.OnMeasureTemperatureClicked(!v.empty()); },
         none, noDrop, [](const DataStore& t) { return PropertyOf(t, "Temperature"); },
         "1", "1", "1", "Temperature", "", "Temperature"}, // the K-SHU records it in a spectrum
        {"E-SHU Measure pH", Eshu, false,
         [](Session& s, const std::string& v) { s.eshu.OnMeasurePHClicked(!v.empty()); }, none,
         noDrop, [](const DataStore& t) { return PropertyOf(t, "pH"); }, "1", "1", "1", "pH", "",
         ""},
        {"E-SHU sample description", Eshu, true,
         [](Session& s, const std::string& v) { s.Sample([&](SingleSampleModel& d) { d.description = v; }); },
         none, noDrop, [](const DataStore& t) { return Remark(t, "Description"); }, "Own sample",
         "Earlier sample", "This sample", "This sample", "Own sample", "Own sample"},
        {"E-SHU concentration", Eshu, true,
         [](Session& s, const std::string& v) {
             if (!v.empty())
                 s.Sample([&](SingleSampleModel& d) {
                     d.concentration = std::atof(v.c_str());
                     d.unitIndex = 4;
                 });
         },
         none, [](DataStore& t) { DropRemark(t, "Concentration"); },
         [](const DataStore& t) { return Remark(t, "Concentration"); }, "2", "5", "3", "3 mM",
         "2 mM", "2 mM"},
        {"E-SHU cell type", Eshu, true,
         [](Session& s, const std::string& v) { s.Sample([&](SingleSampleModel& d) { d.cellType = v; }); },
         [](Session& s, const std::string& v) { s.KshuCell(v, 2.0); }, noDrop,
         [](const DataStore& t) { return Remark(t, "Cell type"); }, "Quartz 10mm", "Glass 5mm",
         "SF quartz 2mm", "SF quartz 2mm", "Quartz 10mm", "Quartz 10mm"},
        {"E-SHU pathlength", Eshu, true,
         [](Session& s, const std::string& v) {
             s.Sample([&](SingleSampleModel& d) { d.pathlength = v.empty() ? 0.0 : std::atof(v.c_str()); });
         },
         [](Session& s, const std::string& v) { s.KshuCell("SF", std::atof(v.c_str())); }, noDrop,
         [](const DataStore& t) { return Remark(t, "Pathlength"); }, "5", "1", "2", "2 mm", "5 mm",
         "5 mm"},
        {"E-SHU titration", Eshu, true,
         [](Session& s, const std::string& v) { s.Titration(v.empty() ? 0.0 : std::atof(v.c_str()), 4.0); },
         none, noDrop, [](const DataStore& t) { return DimensionOf(t, "Volume"); }, "", "1.5",
         "1", "Volume -set x3", "", ""},
        {"E-SHU titration's initial volume", Eshu, true,
         [](Session& s, const std::string& v) { s.Titration(v.empty() ? 1.2 : std::atof(v.c_str()), 4.0); },
         none, [](DataStore& t) { DropRemark(t, "Initial volume"); },
         [](const DataStore& t) { return Remark(t, "Initial volume"); }, "1.1", "1.5", "1",
         "1 ml", "1.1 ml", ""},
        {"E-SHU titration's cuvette capacity", Eshu, true,
         [](Session& s, const std::string& v) { s.Titration(1.0, v.empty() ? 3.0 : std::atof(v.c_str())); },
         none, [](DataStore& t) { DropRemark(t, "Cuvette capacity"); },
         [](const DataStore& t) { return Remark(t, "Cuvette capacity"); }, "3.5", "2.5", "4",
         "4 ml", "3.5 ml", ""},
        {"E-SHU titrant description", Eshu, true,
         [](Session& s, const std::string& v) { s.Titration(1.0, 4.0, v); }, none, noDrop,
         [](const DataStore& t) { return Remark(t, "Titrant Description"); }, "Own buffer",
         "Earlier buffer", "This buffer", "This buffer", "Own buffer", ""},
        {"E-SHU stirrer", Eshu, true,
         [](Session& s, const std::string& v) {
             if (!v.empty()) s.StirTime(std::atoi(v.c_str()));
         },
         none, [](DataStore& t) { DropSetting(t, "ShuStirrer_StirTime"); },
         [](const DataStore& t) { return Setting(t, "ShuStirrer_StirTime"); }, "12", "30", "20",
         "20", "12", "12"},
        {"K-SHU cell type", Kshu, true, [](Session& s, const std::string& v) { s.KshuCell(v, 2.0); },
         [](Session& s, const std::string& v) { s.Sample([&](SingleSampleModel& d) { d.cellType = v; }); },
         noDrop, [](const DataStore& t) { return Remark(t, "Cell type"); }, "SF own", "SF earlier",
         "Quartz 10mm", "Quartz 10mm", "SF own", "SF own"},
        {"K-SHU pathlength", Kshu, true,
         [](Session& s, const std::string& v) { s.KshuCell("SF", v.empty() ? 0.0 : std::atof(v.c_str())); },
         [](Session& s, const std::string& v) { s.Sample([&](SingleSampleModel& d) { d.pathlength = std::atof(v.c_str()); }); },
         noDrop, [](const DataStore& t) { return Trimmed(Remark(t, "Pathlength")); }, "1.5", "2",
         "10", "10", "1.5", "1.5"},
        {"Record TCU Temperature", Eshu, false,
         [](Session& s, const std::string& v) { s.Ramp(0.0, 30.0, !v.empty()); }, none, noDrop,
         [](const DataStore& t) { return PropertyOf(t, "TCUTemp"); }, "1", "1", "1", "TCUTemp", "",
         "TCUTemp"},
        {"Temperature ramp and its settings", Eshu, false,
         [](Session& s, const std::string& v) { s.Ramp(v.empty() ? 0.0 : std::atof(v.c_str()), 60.0); },
         none, noDrop,
         [](const DataStore& t) {
             std::string held = DimensionOf(t, "Temperature");
             for (const char* n : kTemperatureSettingKeys)
                 if (!Setting(t, n).empty()) held += std::string(" ") + n;
             return held;
         },
         "", "20", "15", "Temperature -noovw -ramp 1.00 -set x3 " + AllTemperatureSettings(), "",
         "Temperature -noovw -ramp 1.00 -set x3 " + AllTemperatureSettings()},
        {"Temperature settling time", Eshu, false,
         [](Session& s, const std::string& v) { s.Ramp(20.0, v.empty() ? 30.0 : std::atof(v.c_str())); },
         none, [](DataStore& t) { DropSetting(t, "ShuTemp_SettlingTime"); },
         [](const DataStore& t) { return Setting(t, "ShuTemp_SettlingTime"); }, "5", "60", "7",
         "7.000000", "5.000000", "7.000000"},
        {"Misc AutoShutter", Eshu, false,
         [](Session& s, const std::string& v) { s.misc.OnAutoShutterClicked(v == "1"); }, none,
         [](DataStore& t) { DropSetting(t, "Misc_AutoShutter"); },
         [](const DataStore& t) { return Setting(t, "Misc_AutoShutter"); }, "0", "1", "1", "1", "0",
         "1"},
    };
}

enum class Case { With, Without, FromOther };

// The run's template after the user set the row's own value, then opened an
// earlier template that held another, then the template of the case.
std::string RunAfter(const Row& r, Case c) {
    Session s;
    s.shown = r.unit;
    r.set(s, r.own);
    Session maker; // another session's runs
    maker.shown = r.unit;
    r.set(maker, r.earlier);
    const DataStore earlier = maker.Build();
    DataStore next;
    switch (c) {
    case Case::With:
        r.set(maker, r.now);
        next = maker.Build();
        break;
    case Case::Without:
        r.set(maker, "");
        next = maker.Build();
        r.drop(next);
        break;
    case Case::FromOther:
        maker.shown = r.unit == Kshu ? Eshu : Kshu;
        if (r.unitBound) r.other(maker, r.now);
        else r.set(maker, r.now);
        next = maker.Build();
        break;
    }
    s.Load(earlier);
    s.Load(next);
    return r.read(s.Build());
}

} // namespace keepers
} // namespace

using namespace keepers;

TEST(TemplateKeepers, EachBoxAndSettingFollowsTheTemplateItIsOpenedFrom) {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped{&boxes};
    for (const Row& r : Rows()) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(RunAfter(r, Case::With), r.withIt) << "a template with it";
        EXPECT_EQ(RunAfter(r, Case::Without), r.withoutIt) << "a template without it";
        EXPECT_EQ(RunAfter(r, Case::FromOther), r.fromOther) << "a template of the other unit";
    }
    EXPECT_EQ(boxes.Count(), 0u) << (boxes.Count() ? boxes.Boxes().front().text : "");
}

// A titration template opened after a new start runs from the cell it was
// made for; one the Titration dialog would refuse is refused at Acquire
// with the dialog's reason, and nothing reaches the titrator.
TEST(TemplateKeepers, ATitrationRunsAsTheDialogWouldLetIt) {
    support::RecordingPresenter boxes;
    support::ScopedMessagePresenter scoped{&boxes};
    Session maker;
    maker.Titration(1.5, 4.0);
    const DataStore made = maker.Build();

    Session fresh; // a new start: the pane's own initial volume is 0
    ASSERT_EQ(fresh.eshu.initialVolume, 0.0);
    fresh.Load(made);
    EXPECT_EQ(fresh.eshu.initialVolume, 1.5);
    EXPECT_EQ(fresh.eshu.cuvetteCapacity, 4.0);
    std::string refusal;
    DataStore run;
    EXPECT_EQ(BuildTemplate(fresh.Panes(), run, 0, 0, {}, "tester", &refusal), TemplateOk) << refusal;
    EXPECT_EQ(fresh.titrator.GetInitialVolume(), 1.5f);

    struct Case {
        const char* what;
        std::function<void(DataStore&)> edit; // the opened template, as an older or edited file
        const char* reason;                   // the start of the dialog's warning
    } cases[] = {
        {"no initial volume", [](DataStore& t) { DropRemark(t, "Initial volume"); },
         "The entered initial volume of solution in the cuvette is zero!"},
        {"a falling list",
         [](DataStore& t) {
             t.dimensions[t.GetDimensionIndex("Volume")] = Dimension("Volume -set", 3.0, 2.0, 3);
         },
         "The targetted volumes in the cell are not monotonically increasing."},
        {"a list past the cuvette",
         [](DataStore& t) { t.SetRemarkFloatWithText("Cuvette capacity", 1.8f, "ml"); },
         "The targetted volumes in the cell finish with a value which"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session next;
        DataStore opened = made;
        c.edit(opened);
        next.Load(opened);
        EXPECT_EQ(BuildTemplate(next.Panes(), run, 0, 0, {}, "tester", &refusal), TemplateShuFailed);
        EXPECT_NE(refusal.find(c.reason), std::string::npos) << refusal;
        EXPECT_EQ(refusal.rfind("Error! The experiment cannot start", 0), 0u) << refusal;
        EXPECT_EQ(next.titrator.GetInitialVolume(), 0.0f) << "nothing handed to the titrator";
    }
    EXPECT_EQ(boxes.Count(), 0u) << "the view shows the reason";
}

// The prompt in the titrant's description edit is not a description: a
// titration the user described nothing of stores none, and an older run
// that stored the prompt gives none.
TEST(TemplateKeepers, TheTitrantPromptIsNeverStored) {
    Session s;
    s.Titration(1.0, 4.0);
    EXPECT_EQ(Remark(s.Build(), "Titrant Description"), "");
    DataStore older = s.Build();
    older.SetRemarkValue("Titrant Description", ESHUModel::kTitrantPrompt);
    Session next;
    next.Load(older);
    EXPECT_EQ(next.eshu.titrantDescription, "");
    EXPECT_EQ(Remark(next.Build(), "Titrant Description"), "");
}

// Files written before the unit was named in a remark are told by what
// only one unit writes; a file that tells nothing stays readable, its cell
// taken by the unit shown.
TEST(TemplateKeepers, OlderFilesAreToldByTheirUnitsOwnRemarks) {
    struct Case {
        const char* what;
        std::vector<std::string> remarks;
        ShuUnit unit;
    } cases[] = {
        {"K-SHU with its temperature", {"#Temperature: 21.50 C", "#Cell type: Stopped Flow"}, ShuUnit::Kshu},
        {"a K-SHU kinetic run", {"#DeadTime: 1.2 ms", "#Cell type: Stopped Flow"}, ShuUnit::Kshu},
        {"E-SHU", {"#Concentration: 0 M", "#Cell type: Quartz"}, ShuUnit::Eshu},
        {"S-SHU", {"#Solution 1 (LHS): buffer"}, ShuUnit::Sshu},
        {"named", {"#Sample handling unit: VR5000", "#Concentration: 0 M"}, ShuUnit::VR5000},
        {"nothing told", {"#Cell type: Quartz"}, ShuUnit::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataStore t;
        for (const std::string& r : c.remarks) t.AddRemark(r);
        EXPECT_EQ(ShuUnitOf(t), c.unit);
        Session s;
        s.Sample([](SingleSampleModel& d) { d.cellType = "Own"; });
        s.Load(t);
        const bool taken = c.unit == ShuUnit::Eshu || c.unit == ShuUnit::Unknown;
        EXPECT_EQ(s.eshu.cellType[0], taken ? Trimmed(t.GetRemarkValue("Cell type")) : "Own");
    }
}
