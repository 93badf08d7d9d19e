/*
 * Drives the pane and dialog models with no window: fake devices stand in for the hardware, and
 * recording hosts keep what a model sends, so a test reads its effects from lists. The container
 * tests come first, then the stirrer and sample dialogs, then the E-SHU page, which fills each
 * dialog model, takes its values back and writes them to a DataStore. Device readings arrive later
 * than the call that asks for them, so a test wraps that call in ExchangeAndTake or AskAndTake
 * before checking the result. Notifications are only recorded by the fake host, and a test hands
 * them to the model itself.
 */
#include "panes/ESHUModel.h"
#include "panes/SHUContainerModel.h"
#include "panes/SampleModels.h"
#include "panes/StirrerModel.h"
#include "panes/TitrationModel.h"

#include "FakePaneHost.h"
#include "ReadBack.h"
#include "FakeShuDevices.h"
#include "acquisition/LateControllerReadings.h"
#include "datamodel/DataStore.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>
#include <set>

namespace {

// ---- Container ---------------------------------------------------------------------

struct RecordingPages : SHUContainerModel::Pages {
    // The ids Create agrees to. A test changes this set before Init to decide which pages exist,
    // and an id left out makes the container fall back to page 247.
    std::set<unsigned> built = {199, 247};
    std::set<unsigned> made;
    std::vector<unsigned> activated;
    std::vector<std::pair<unsigned, unsigned>> posts, sends;
    std::map<unsigned, intptr_t> modes; // the last mode each page was sent
    bool Create(unsigned id) override {
        // Refusing here leaves the id out of made, so Has goes on answering false for a page that
        // could not be built.
        if (!built.count(id)) return false;
        made.insert(id);
        return true;
    }
    bool Has(unsigned id) const override { return made.count(id) != 0; }
    void Activate(unsigned id) override { activated.push_back(id); }
    void Post(unsigned id, unsigned m, uintptr_t, intptr_t) override { posts.push_back({id, m}); }
    // A call is recorded apart from a post, so a test can tell by which of the two ways a message
    // reached a page. The parameter l is the mode when m is WM_SEQUENCING_MODE.
    intptr_t Send(unsigned id, unsigned m, uintptr_t, intptr_t l) override {
        sends.push_back({id, m});
        if (m == WM_SEQUENCING_MODE) modes[id] = l;
        return 0;
    }
    // Answers by id alone, whether or not the page was made, so the container's result depends on
    // which page it asks.
    bool Exchange(unsigned id, DataStore&, int) override { return id == 199 || id == 247; }
};

// A controller whose connection the test switches at will. It starts disconnected, so a test has
// to set the flag before a change that needs the unit.
struct Unit : NullSSC {
    bool IsConnected() override { return connected; }
    bool connected = false;
};

TEST(ShuContainer, PageByNameAndRequest) {
    // A name that belongs to no type gives -1, not a default type.
    EXPECT_EQ(SHUContainerModel::TypeFromName("NullSHU"), -1);
    EXPECT_EQ(SHUContainerModel::TypeFromName("EUSSC"), 0);
    EXPECT_EQ(SHUContainerModel::TypeFromName("KSHU"), 1);
    EXPECT_EQ(SHUContainerModel::TypeFromName("VR5000 SSC"), 2);

    RecordingPages pages;
    Unit kshu, ssc;
    // The order of the units is not the order of the types: the first entry is the K-SHU, which is
    // type 1, and the second goes with type 0.
    SHUContainerModel model(pages, {&kshu, &ssc, nullptr});
    // Init picks the page by name without a connected unit; both units are still disconnected
    // here.
    model.Init("EUSSC");
    EXPECT_EQ(model.currentPageId, 199u);
    model.Init("KSHU"); // K-SHU page not built: the placeholder
    EXPECT_EQ(model.shuType, 1);
    EXPECT_EQ(model.currentPageId, 247u);
    EXPECT_FALSE(pages.Has(121));

    // Goes back to the E-SHU page first, so that the refused change below shows as page 199
    // staying current instead of 247.
    model.SelectSHU(0);
    model.OnMessage(WM_SHU_CHANGED, 0, 1); // K-SHU absent from the connected units
    EXPECT_EQ(model.currentPageId, 199u);
    // The connection is read when the message comes, not when the model is made: the same request
    // that was refused now goes through.
    kshu.connected = true;
    model.OnMessage(WM_SHU_CHANGED, 0, 1);
    EXPECT_EQ(model.shuType, 1);
    EXPECT_EQ(model.currentPageId, 247u);
    model.OnMessage(WM_SHU_CHANGED, 0, 3); // no device test; not built either
    EXPECT_EQ(model.shuType, 3);
    EXPECT_EQ(model.currentPageId, 247u);
    // Type 7 is accepted and shows the placeholder, while the -1 that follows is ignored, which is
    // why shuType still reads 7 afterwards.
    model.OnMessage(WM_SHU_CHANGED, 0, 7);
    EXPECT_EQ(model.currentPageId, 247u);
    model.OnMessage(WM_SHU_CHANGED, 0, -1);
    EXPECT_EQ(model.shuType, 7);

    // Drops what the page changes above sent, so the lists compared below hold the traffic of the
    // next three messages alone.
    pages.posts.clear();
    pages.sends.clear();
    model.OnMessage(WM_SEQUENCING_MODE, 0, 2);
    // The repeated mode must not reach the page again, so sends holds one entry after two
    // messages.
    model.OnMessage(WM_SEQUENCING_MODE, 0, 2);
    model.OnMessage(WM_SHU_NOTIFY, 1, 2);
    // The mode by a call, once; the notification by a post.
    EXPECT_EQ(pages.sends, (std::vector<std::pair<unsigned, unsigned>>{{247, WM_SEQUENCING_MODE}}));
    EXPECT_EQ(pages.posts, (std::vector<std::pair<unsigned, unsigned>>{{247, WM_SHU_NOTIFY}}));
    DataStore store;
    EXPECT_TRUE(model.ExchangeDataStore(store, 0));
}

// A page shown after the mode was announced learns it when it is shown: a
// page made later, and a page shown again after a change it did not hear.
TEST(ShuContainer, AShownPageLearnsTheCurrentMode) {
    RecordingPages pages;
    // With 121 built, the K-SHU gets a page of its own instead of the placeholder, so two real
    // pages can miss each other's messages.
    pages.built = {121, 199, 247};
    Unit kshu, ssc;
    // Both units must be connected, or the changes between types 0 and 1 below could be refused.
    kshu.connected = ssc.connected = true;
    SHUContainerModel model(pages, {&kshu, &ssc, nullptr});
    model.Init("KSHU");
    EXPECT_TRUE(pages.modes.empty()) << "no mode known yet";
    model.OnMessage(WM_SEQUENCING_MODE, WM_SEQUENCING_MODE, 0);
    EXPECT_EQ(pages.modes[121], 0);

    model.OnMessage(WM_SHU_CHANGED, 0, 0); // the E-SHU page is made now
    ASSERT_TRUE(pages.Has(199));
    // Has to come before the value is read: operator[] on a map inserts 0 for a missing id, and 0
    // is the mode expected here, so a page that was told nothing would pass.
    ASSERT_TRUE(pages.modes.count(199));
    EXPECT_EQ(pages.modes[199], 0);

    model.OnMessage(WM_SEQUENCING_MODE, WM_SEQUENCING_MODE, 1); // heard by the E-SHU page only
    EXPECT_EQ(pages.modes[121], 0);
    // Page 121 was made earlier and still holds mode 0. Showing it again must send mode 1,
    // although the page is not created anew.
    model.OnMessage(WM_SHU_CHANGED, 0, 1);
    EXPECT_EQ(pages.modes[121], 1);
    EXPECT_EQ(pages.modes[199], 1);
}

TEST(ShuContainer, SwitchDialogRadios) {
    Unit kshu, ssc;
    // With no devices at all each of the three radios is disabled and nothing is selected.
    SwitchSHUModel none({nullptr, nullptr, nullptr});
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(none.RadioEnabled(i));
    EXPECT_EQ(none.selection, -1);
    ssc.connected = true;
    // As in the container, the second unit belongs to radio 0 and the first to radio 1: with ssc
    // alone connected, radio 0 is the one enabled.
    SwitchSHUModel some({&kshu, &ssc, nullptr});
    EXPECT_TRUE(some.RadioEnabled(0));
    EXPECT_FALSE(some.RadioEnabled(1));
    EXPECT_FALSE(some.RadioEnabled(2));
}

// ---- Stirrer -----------------------------------------------------------------------

struct StirrerTest : ::testing::Test {
    FakePaneHost host;
    FakeStirrer stirrer;
    support::RecordingPresenter presenter;
    // Declared after presenter because members are destroyed in reverse order: the scope ends
    // while the presenter it points to still exists.
    support::ScopedMessagePresenter scoped{&presenter};
};

TEST_F(StirrerTest, OpeningReadsSpeedAndSettings) {
    StirrerModel empty(host, &stirrer);
    // The speed comes from the stirrer and is there only once the answer has been taken. With no
    // stored settings both times stay 0.
    ASSERT_TRUE(ExchangeAndTake(empty, [&] { empty.Init(); }));
    EXPECT_EQ(empty.speed, 40);
    EXPECT_EQ(empty.stirTime, 0);
    EXPECT_EQ(empty.stirStopTime, 0);

    StirrerModel d(host, &stirrer);
    d.autoStirrer = 1;
    // Stored as "0" against the 1 set just above, so the check further down shows which of the two
    // Init keeps.
    SetPropertyEntry(d.settings, "ShuStirrer_AutoStirrer", "0");
    SetPropertyEntry(d.settings, "ShuStirrer_StirTime", "12");
    SetPropertyEntry(d.settings, "ShuStirrer_StirStopTime", "3");
    ASSERT_TRUE(ExchangeAndTake(d, [&] { d.Init(); }));
    EXPECT_EQ(d.stirTime, 12);
    EXPECT_EQ(d.stirStopTimeText, "3");
    EXPECT_EQ(d.autoStirrer, 1); // the box keeps the pane's value
    EXPECT_TRUE(d.TimesEnabled());
    // The speed is changed on the device, not through the model. The new value comes as a message
    // in the host's list, and its wParam is handed on by hand below.
    stirrer.SetSpeed(99);
    ASSERT_FALSE(host.toSelf.empty());
    EXPECT_EQ(host.toSelf.back().message, WM_STIRRER_SPEED);
    d.OnStirrerSpeed(host.toSelf.back().wParam);
    EXPECT_EQ(d.speed, 99);
}

TEST_F(StirrerTest, SpeedIsRetriedSevenTimes) {
    StirrerModel d(host, &stirrer);
    ASSERT_TRUE(ExchangeAndTake(d, [&] { d.Init(); }));
    // Six failures and then a success make seven attempts, the last one allowed, so the speed is
    // set and no message box appears.
    stirrer.failures = 6;
    // Counts from zero so that the seven attempts are those of ApplySpeed alone.
    stirrer.attempts = 0;
    ASSERT_TRUE(ExchangeAndTake(d, [&] { d.ApplySpeed(120); }));
    EXPECT_EQ(stirrer.attempts, 7);
    EXPECT_EQ(d.speed, 120);
    EXPECT_EQ(presenter.Count(), 0u);
    // One failure more uses up the seven attempts: the model keeps 120, the last speed that was
    // really set, and tells the user.
    stirrer.failures = 7;
    ASSERT_TRUE(ExchangeAndTake(d, [&] { d.ApplySpeed(200); }));
    EXPECT_EQ(d.speed, 120);
    EXPECT_EQ(presenter.Boxes().back().text, "Failed to set stirrer speed.");
}

TEST_F(StirrerTest, AutoClickWritesAllThreeAndOkNeedsAStirrer) {
    StirrerModel d(host, &stirrer);
    ASSERT_TRUE(ExchangeAndTake(d, [&] { d.Init(); }));
    d.autoStirrer = 1;
    d.stirTime = 5;
    // Clicking the box writes the tick and both times at once, without waiting for OK, which is
    // why three settings are expected.
    d.OnAutoClicked();
    EXPECT_EQ(d.settings.GetCount(), 3);
    std::string v;
    ASSERT_TRUE(GetPropertyEntryByName(d.settings, "ShuStirrer_StirTime", v));
    EXPECT_EQ(v, "5");
    EXPECT_TRUE(d.OnOK());
    // Disconnected before the second model is made, so its Init finds no stirrer: the time shows
    // dashes and OK is refused.
    stirrer.connected = false;
    StirrerModel off(host, &stirrer);
    ASSERT_TRUE(ExchangeAndTake(off, [&] { off.Init(); }));
    EXPECT_FALSE(off.connected);
    EXPECT_EQ(off.stirTimeText, "----");
    EXPECT_FALSE(off.OnOK());
}

// ---- Sample dialogs ----------------------------------------------------------------

TEST(SampleDialogs, RangesAndEnables) {
    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scoped{&presenter};
    SingleSampleModel one;
    // 25 is refused and 20 accepted with the other fields unchanged, so 20 still lies within the
    // allowed range.
    one.pathlength = 25;
    EXPECT_FALSE(one.OnOK());
    one.pathlength = 20;
    EXPECT_TRUE(one.OnOK());
    // Changes reported before initialised is set do not count, so filling the controls does not
    // enable Apply.
    one.OnValueChanged(true);
    EXPECT_FALSE(one.applyEnabled); // not initialised yet
    one.initialised = true;
    one.OnValueChanged(false);
    EXPECT_TRUE(one.applyEnabled);
    one.OnApply();
    EXPECT_FALSE(one.applyEnabled);

    MultiSampleModel multi;
    // Positions are counted from 0 here: index 3 is the fourth and last cell until
    // changerPositions is raised to 6, which brings in index 5.
    multi.multiCellEnabled = 1;
    EXPECT_TRUE(multi.PositionControlsEnabled(0));
    EXPECT_TRUE(multi.PositionControlsEnabled(3));
    EXPECT_FALSE(multi.PositionControlsEnabled(4));
    multi.changerPositions = 6;
    EXPECT_TRUE(multi.PositionControlsEnabled(5));
    // Without multi-cell the first position stays usable, as it serves for the single sample.
    multi.multiCellEnabled = 0;
    EXPECT_FALSE(multi.PositionControlsEnabled(1));
    EXPECT_TRUE(multi.PositionControlsEnabled(0));
    multi.pathlength[2] = 150; // positions 1 to 3 are not checked
    EXPECT_TRUE(multi.OnOK());
    // Index 4 is position 5, whose pathlength is checked even though multi-cell is off at this
    // point.
    multi.pathlength[4] = 150;
    EXPECT_FALSE(multi.OnOK());
}

// ---- E-SHU page --------------------------------------------------------------------

// A changer that answers once it is let.
class HeldChanger : public FakeChanger {
public:
    // Blocks the asking thread until the test sets answer. After 20000 sleeps of 1 ms, at least 20
    // seconds, it answers anyway, so a test that fails early does not leave the worker waiting for
    // good.
    bool IsConnected() override {
        for (int i = 0; i < 20000 && !answer; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
    // Atomic because the test's thread sets it while a worker polls it.
    std::atomic<bool> answer{false};
};

struct EshuTest : ::testing::Test {
    FakePaneHost host;
    FakeSsc ssc;
    FakeStirrer stirrer;
    FakeTitrator titrator{2};
    FakeChanger changer;
    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scoped{&presenter};

    // What the pages' workers still asked ends before the devices go.
    void TearDown() override { EXPECT_TRUE(EndLateControllerReadings(std::chrono::seconds(20))); }

    // Without a changer the page gets a null pointer, which it takes as no changer present with
    // four positions. The devices belong to the fixture and must outlive the page.
    ESHUModel Make(bool withChanger) {
        ESHUModel::Devices d;
        d.ssc = &ssc;
        d.titrator = &titrator;
        d.stirrer = &stirrer;
        d.changer = withChanger ? &changer : nullptr;
        return ESHUModel(host, d);
    }
};

TEST(EshuTexts, Temperature) {
    struct Case {
        float t;
        const char* text;
    };
    // -95.0 is still shown while -95.5 and 195.05 are out of range and give dashes. -0.05 must
    // read "0.0" without a minus sign, while -0.1 keeps it. 24.25 lies exactly between two tenths
    // and gives the lower one.
    for (const Case& c : {Case{-95.0f, "-95.0"}, Case{195.05f, "----"}, Case{-0.05f, "0.0"},
                          Case{-0.1f, "-0.1"}, Case{-95.5f, "----"}, Case{24.25f, "24.2"}})
        EXPECT_EQ(ESHUModel::TemperatureText(c.t), c.text) << c.t;
}

TEST_F(EshuTest, OpeningFromTheDevices) {
    ESHUModel page = Make(false);
    ASSERT_TRUE(AskAndTake(page, [&] { page.Init(); }));
    // Opening the page asks for the syringe but not whether titration is available, so there is no
    // positive answer to take.
    EXPECT_FALSE(page.TakeTitrationAnswer());
    EXPECT_EQ(page.selectedInput, 2);
    EXPECT_EQ(page.syringeVolume, 1.0);
    EXPECT_EQ(page.autoStirrer, 1);
    EXPECT_EQ(page.changerPresent, 0);
    EXPECT_EQ(page.changerPositions, 4);
    EXPECT_EQ(page.temperatureText, "24.2");
    EXPECT_EQ(page.description[5], "Sample 6");

    // The second page has one syringe, a null stirrer and no ssc, which covers the other branch of
    // each value checked above.
    FakeTitrator one(1);
    NullStirrer nullStirrer;
    HeldChanger held;
    ESHUModel::Devices d;
    d.titrator = &one;
    d.stirrer = &nullStirrer;
    d.changer = &held;
    ESHUModel other(host, d);
    // The syringe and the changer are asked on workers: unknown until told.
    other.Init();
    EXPECT_FALSE(other.changerKnown);
    EXPECT_EQ(other.changerPresent, 0);
    EXPECT_EQ(other.syringeVolume, 0.0);
    // Lets the waiting worker finish. The empty action that follows asks nothing new and only
    // takes the answers already on their way.
    held.answer = true;
    ASSERT_TRUE(AskAndTake(other, [] {}));
    EXPECT_FALSE(other.TakeTitrationAnswer());
    EXPECT_TRUE(other.changerKnown);
    EXPECT_EQ(other.syringeVolume, 1.0); // one syringe is enough
    EXPECT_FALSE(other.stirrerButtonEnabled);
    EXPECT_EQ(other.autoStirrer, 0);
    EXPECT_EQ(other.changerPresent, 1);
    // With no ssc there is no input to select and no temperature to show, not even dashes.
    EXPECT_EQ(other.selectedInput, -1);
    EXPECT_EQ(other.temperatureText, "");
}

TEST_F(EshuTest, InputAndNotifications) {
    ESHUModel page = Make(false);
    ASSERT_TRUE(AskAndTake(page, [&] { page.Init(); }));
    // The page hears the ssc only while it is active, so this must come before the notifications
    // checked below.
    page.OnPageActivated(true);
    // Selection 9 reaches the ssc as input 5; the index in the list and the input number are not
    // the same thing.
    page.OnInputSelected(9);
    EXPECT_EQ(ssc.input, 5);
    ASSERT_FALSE(host.toSelf.empty());
    EXPECT_EQ(host.toSelf.back().message, WM_SSC_TEMP_INPUT);
    page.OnMessage(WM_SSC_TEMP_INPUT, 3, 0);
    EXPECT_EQ(page.temperatureInput, 3);
    // Input 6 is not accepted, and the page keeps the 3 it was told before.
    page.OnMessage(WM_SSC_TEMP_INPUT, 6, 0);
    EXPECT_EQ(page.temperatureInput, 3);
    // A reading reaches the page as its temperature.
    ssc.temperature = -12.5f;
    float t = 0.0f;
    ssc.GetTemperature(&t);
    ASSERT_FALSE(host.valuesToSelf.empty());
    // Gives null when the recorded value belongs to another message, hence the check before it is
    // read.
    const msg::Degrees* heard = host.valuesToSelf.back().Value<WM_SSC_TEMPERATURE>();
    ASSERT_NE(heard, nullptr);
    EXPECT_EQ(heard->celsius, -12.5f);
    page.OnMessageValue(host.valuesToSelf.back());
    EXPECT_EQ(page.temperatureText, "-12.5");
    ssc.readCode = 1;
    // Takes whatever is still on its way first, so that the text checked below comes from the
    // refresh.
    ASSERT_TRUE(AskAndTake(page, [] {}));
    ASSERT_TRUE(AskAndTake(page, [&] { page.OnMessage(WM_REFRESH, 0, 0); }));
    EXPECT_EQ(page.temperatureText, kNoAnswerText);
    page.OnPageActivated(false);
    host.toSelf.clear();
    // The input is changed on the device after the page was deactivated, and nothing may reach the
    // host any more.
    ssc.SetTemperatureInput(1);
    EXPECT_TRUE(host.toSelf.empty());
}

TEST_F(EshuTest, SingleSampleRemarksRoundTrip) {
    ESHUModel page = Make(false);
    ASSERT_TRUE(AskAndTake(page, [&] { page.Init(); }));
    page.description[0] = "Lysozyme";
    page.concentration[0] = 2.5;
    page.concentrationUnit[0] = 4;
    page.cellType[0] = "Quartz";
    page.pathlength[0] = 1.0;
    DataStore store;
    page.ExchangeDataStore(store, 0);
    // Number and unit share one remark, with a leading space. Unit index 4 is written as mM and
    // must be read back from the same text.
    EXPECT_EQ(store.GetRemarkValue("Concentration"), " 2.5 mM");

    // A new page, so the values checked can only have come through the store.
    ESHUModel fresh = Make(false);
    ASSERT_TRUE(AskAndTake(fresh, [&] { fresh.Init(); }));
    fresh.ExchangeDataStore(store, 1);
    EXPECT_EQ(fresh.description[0], "Lysozyme");
    EXPECT_EQ(fresh.concentration[0], 2.5);
    EXPECT_EQ(fresh.concentrationUnit[0], 4);
    EXPECT_EQ(fresh.cellType[0], "Quartz");
    EXPECT_EQ(fresh.pathlength[0], 1.0);

    struct Case {
        const char* remark;
        int unit;
    };
    // The same page loads each remark in turn, so "7" also shows that a remark without a unit
    // clears the 0 left by "3 mg/ml" to -1.
    for (const Case& c : {Case{"3 mg/ml", 0}, Case{"7", -1}, Case{"1 M", 5}, Case{"4 uM", 3}}) {
        DataStore s;
        s.SetRemarkValue("Concentration", c.remark);
        fresh.ExchangeDataStore(s, 1);
        EXPECT_EQ(fresh.concentrationUnit[0], c.unit) << c.remark;
    }
}

TEST_F(EshuTest, PropertiesFollowTheTicksAndTheMode) {
    ESHUModel page = Make(false);
    ASSERT_TRUE(AskAndTake(page, [&] { page.Init(); }));
    // Stores into an empty DataStore and joins the property names in their order, so one string
    // shows both which signals are recorded and in what order.
    auto props = [&](int mode, int temperature, int ph) {
        page.sequencingMode = mode;
        page.measureTemperature = temperature;
        page.measurePH = ph;
        DataStore s;
        page.ExchangeDataStore(s, 0);
        std::string all;
        for (int i = 0; i < s.GetPropertyCount(); ++i) all += s.GetPropertyName(i) + ";";
        return all;
    };
    EXPECT_EQ(props(0, 1, 1), "Temperature;pH;");
    EXPECT_EQ(props(4, 0, 1), "pH;"); // not ticked: no Temperature
    // Ticks alone do not add a property: with both set, mode -1 still stores none, and in mode 1
    // the temperature tick has no effect.
    EXPECT_EQ(props(-1, 1, 1), "");
    EXPECT_EQ(props(1, 1, 0), "");

    // A spectrum template's signals are the boxes' ticks, both ways; a
    // kinetic one, whose runs record neither, leaves what the user ticked.
    DataStore loaded;
    loaded.AddProperty("Temperature");
    // The ticks are set the opposite way to the template, which has Temperature and no pH, so both
    // boxes must change when it is loaded.
    page.OnMeasureTemperatureClicked(0);
    page.OnMeasurePHClicked(1);
    page.sequencingMode = 0;
    page.ExchangeDataStore(loaded, 1);
    EXPECT_EQ(page.measureTemperature, 1);
    EXPECT_EQ(page.measurePH, 0);
    // The same template in a kinetic mode brings back 0 and 1, the user's own clicks, although the
    // load before had put 1 and 0 in these fields.
    page.sequencingMode = 1;
    page.ExchangeDataStore(loaded, 1);
    EXPECT_EQ(page.measureTemperature, 0);
    EXPECT_EQ(page.measurePH, 1);
}

TEST_F(EshuTest, TitrationCellAndStirrerRoundTrip) {
    ESHUModel page = Make(true);
    ASSERT_TRUE(AskAndTake(page, [&] { page.Init(); }));
    page.TakeTitrationAnswer();
    ASSERT_EQ(page.changerPresent, 1);
    page.sequencingMode = 0;
    MultiSampleModel multi;
    page.FillMulti(multi);
    multi.multiCellEnabled = 1;
    multi.multiplexProbes = 1;
    // Indexes count from 0 but the stored cells from 1: indexes 1 and 4 must come out as cells 2
    // and 5 in the Cell dimension.
    multi.positionEnabled[0] = 0;
    multi.positionEnabled[1] = 1;
    multi.positionEnabled[4] = 1;
    multi.description[1] = "B";
    // Set after the dialog was filled, so the 0 checked below is the work of TakeMulti.
    page.measurePH = 1;
    page.TakeMulti(multi);
    EXPECT_EQ(page.measurePH, 0);
    EXPECT_EQ(page.description[0], "");

    // A single-syringe titration from the dialog.
    TitrationModel dialog(host, &titrator);
    page.FillTitration(dialog);
    dialog.enabled = 1;
    dialog.mode = 0;
    dialog.initialVolume = 1.0;
    // These three volumes become the Volume dimension, and the loaded page further down must find
    // three entries again.
    dialog.volumeList = {1.0, 1.5, 2.0};
    ASSERT_TRUE(dialog.OnOK());
    page.TakeTitration(dialog);
    EXPECT_EQ(page.titrationText, "Titration: Enabled");
    EXPECT_EQ(page.useConcentrationDimension, 0);

    StirrerModel stir(host, &stirrer);
    // Must come before Init, which reads the times from the settings the page hands over.
    page.FillStirrer(stir);
    ASSERT_TRUE(ExchangeAndTake(stir, [&] { stir.Init(); }));
    stir.stirTime = 30;
    ASSERT_TRUE(stir.OnOK());
    page.TakeStirrer(stir);

    DataStore store;
    // Everything the dialogs gave back is written in one go: cells, volumes, the protocol remark
    // and the stirrer settings.
    ASSERT_TRUE(page.ExchangeDataStore(store, 0));
    const int cell = store.GetDimensionIndex("Cell");
    ASSERT_GE(cell, 0);
    EXPECT_EQ(store.GetDimensionName(cell), "Cell -multiprobe");
    ASSERT_EQ(store.dimensions[cell].GetCount(), 2);
    EXPECT_EQ(store.dimensions[cell][0], 2.0f);
    EXPECT_EQ(store.dimensions[cell][1], 5.0f);
    EXPECT_EQ(store.GetDimensionName(store.GetDimensionIndex("Volume")), "Volume -set");
    EXPECT_EQ(store.GetRemarkValue("Titration protocol"), " Single syringe mode.");
    EXPECT_EQ(titrator.GetInitialVolume(), 1.0f);
    std::string v;
    ASSERT_TRUE(GetPropertyEntryByName(store.settings, "ShuStirrer_StirTime", v));
    EXPECT_EQ(v, "30");

    // Loaded before the changer has answered: nothing is stored meanwhile,
    // and the template's cells come with the answer.
    HeldChanger held;
    ESHUModel::Devices devices;
    devices.ssc = &ssc;
    devices.titrator = &titrator;
    devices.stirrer = &stirrer;
    devices.changer = &held;
    ESHUModel fresh(host, devices);
    fresh.Init();
    // The store is loaded while the changer is still silent, so the page has to remember the
    // template's cells until it knows whether a changer exists.
    fresh.ExchangeDataStore(store, 1);
    DataStore early;
    // A refused store returns false, gives its reason in refusal and must not leave a Cell
    // dimension behind.
    EXPECT_FALSE(fresh.ExchangeDataStore(early, 0));
    EXPECT_NE(fresh.refusal.find("cell changer has not yet answered"), std::string::npos);
    EXPECT_EQ(early.GetDimensionIndex("Cell"), -1);
    held.answer = true;
    ASSERT_TRUE(AskAndTake(fresh, [] {}));
    EXPECT_TRUE(fresh.changerKnown);
    EXPECT_EQ(fresh.titrationEnabled, 1);
    EXPECT_EQ(fresh.titrationMode, 0);
    EXPECT_EQ(fresh.useConcentrationDimension, 0);
    EXPECT_EQ(fresh.volumeDimension.GetCount(), 3);
    EXPECT_EQ(fresh.multiplexProbes, 1);
    // The cells measured are the template's, and only those.
    EXPECT_EQ(fresh.multiCellEnabled, 1);
    // Cells 2 and 5 of the store turn back into indexes 1 and 4, and the other positions must be
    // off.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(fresh.positionEnabled[i], i == 1 || i == 4) << i;

    DataStore again;
    fresh.multiCellEnabled = 1;
    fresh.positionEnabled[0] = 0;
    fresh.sequencingMode = 0;
    fresh.stirrerSettings = page.stirrerSettings;
    // What was loaded is stored a second time, which shows that the volumes and the two cells
    // survive a full round trip.
    fresh.ExchangeDataStore(again, 0);
    EXPECT_EQ(again.GetDimensionName(again.GetDimensionIndex("Volume")), "Volume -set");
    EXPECT_EQ(again.dimensions[again.GetDimensionIndex("Cell")].GetCount(), 2);

    DataStore none;
    // Loading a store without a titration switches it off; the one loaded before must not carry
    // over.
    fresh.ExchangeDataStore(none, 1);
    EXPECT_EQ(fresh.titrationEnabled, 0);
}

TEST_F(EshuTest, TitrationNeedsAConnectedTitrator) {
    ESHUModel page = Make(false);
    // The syringe's volume, asked as the page opens, is in first.
    ASSERT_TRUE(AskAndTake(page, [&] { page.Init(); }));
    EXPECT_FALSE(page.TakeTitrationAnswer());
    // Asked on the titrator's worker; the page takes the answer when told.
    std::atomic<int> told{0};
    page.SetTitratorTold([&] { ++told; });
    // Waits for the n-th telling since the test began, not for the next one, so the second
    // question passes 2. After at least 20 seconds it stops waiting and takes whatever answer
    // there is.
    const auto answered = [&](int n) {
        for (int i = 0; i < 20000 && told < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return page.TakeTitrationAnswer();
    };
    page.AskTitrationAvailable();
    EXPECT_TRUE(page.TitrationAsked());
    EXPECT_TRUE(answered(1));
    EXPECT_FALSE(page.TitrationAsked());
    EXPECT_EQ(presenter.Count(), 0u);
    // Changed only after the first answer was taken, so the second question alone meets a
    // disconnected titrator.
    titrator.connected = false;
    page.AskTitrationAvailable();
    EXPECT_FALSE(answered(2));
    // Compares the first 37 characters, the opening sentence and its line break, and leaves the
    // rest of the message open.
    EXPECT_EQ(presenter.Boxes().back().text.substr(0, 37), "The titration unit is not available.\n");
}

} // namespace
