// The fluorescence pages offscreen on fakes: the emission and excitation
// monochromator pages inside the monochromator pane, and the fluorescence
// page of the signal-mode pane asking the view for them.

#include "panes/qt/EmMonoWin.h"
#include "panes/qt/ExMonoWin.h"
#include "panes/qt/MonoWnd.h"
#include "panes/qt/RuleCtrl.h"
#include "panes/qt/SigFluWin.h"

#include "../../tests/FakeDevices.h"
#include "../../tests/FakeMono.h"
#include "datamodel/DataStore.h"
#include "shell/PrivateMessages.h"
#include "shell/qt/AppServices.h"
#include "shell/qt/PrivateMessage.h"
#include "shell/qt/SmartEdit.h"
#include "support/MessageBox.h"
#include "support/qt/Settings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A view that keeps each private message in order of arrival and answers 0. It turns no pane, so a
// test can compare what the fluorescence page asked for without a page change following from it.
class FluoRecordingView : public MessageWindow<QWidget> {
public:
    std::vector<std::tuple<unsigned, uintptr_t, intptr_t>> messages;
    int LastMonoPage() const {
        // Searches from the newest message back, so other messages that came after the page
        // request do not hide it. The result is -1 when no page was asked for.
        for (auto it = messages.rbegin(); it != messages.rend(); ++it)
            if (std::get<0>(*it) == WM_SELECT_MONO_PAGE) return static_cast<int>(std::get<2>(*it));
        return -1;
    }

protected:
    intptr_t OnPrivateMessage(unsigned m, uintptr_t w, intptr_t l) override {
        messages.emplace_back(m, w, l);
        return 0;
    }
};

// Both tests work on this pair of fake monochromators, one for excitation and one for emission,
// whose command lists show which of them was moved.
struct FluorescencePagesViewTest : ::testing::Test {
    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scoped{&presenter};
    AppServices services;
    FluoRecordingView view;
    FakeMono exMono{5};
    FakeMono emMono{4};
    // Declared last, so it is destroyed first, while the view and the fake monochromators it
    // points to still exist.
    std::unique_ptr<CMonoWnd> pane;

    void SetUp() override {
        // A range kept by an earlier test would replace the 600 to 400 that the emission page is
        // expected to show.
        support::qt::UserSettings()->remove(QStringLiteral("Preferences/EmissionScanning"));
        emMono.busyAfterMove = exMono.busyAfterMove = false;
        // Device wavelengths are in tenths of a nanometre: 6000 appears on the page as 600.0.
        emMono.wavelength = 6000;
    }
    void Make() {
        MonoPageModel::Devices d;
        // The one fake serves as both the active monochromator and the electronics.
        d.active = d.electronics = &exMono;
        pane = std::make_unique<CMonoWnd>(d);
        // The emission monochromator is handed over before Init, so it is known when the pages are
        // set up.
        pane->SetEmissionMono(&emMono);
        pane->Init(0);
        pane->show();
        QCoreApplication::processEvents();
        exMono.commands.clear(); // the standard page's first move
    }
};

TEST_F(FluorescencePagesViewTest, EmissionPageShowsTheKeptRangeAndStoresIt) {
    Make();
    // Page kind 2 is the emission page and 3 the excitation page.
    pane->SelectMonoPage(2);
    QCoreApplication::processEvents();
    auto* page = dynamic_cast<CEmMonoWin*>(pane->ActivePage());
    ASSERT_NE(page, nullptr);
    page->Host().SetView(&view);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->HighEdit()->text(), QStringLiteral("600.0"));
    EXPECT_EQ(page->LowEdit()->text(), QStringLiteral("400.0"));
    EXPECT_EQ(page->EmissionEdit()->text(), QStringLiteral("600.0"));
    // Opening the emission page must leave the excitation monochromator where it stands.
    EXPECT_TRUE(exMono.commands.empty());

    // A range typed and entered is kept in the user's settings.
    page->HighEdit()->setText(QStringLiteral("550"));
    page->LowEdit()->setText(QStringLiteral("500"));
    page->StepEdit()->setText(QStringLiteral("2"));
    page->StepEdit()->setFocus();
    QTest::keyClick(page->StepEdit(), Qt::Key_Return);
    // The settings hold tenths too, so 550 is kept as 5500 and a step of 2 as 20.
    EXPECT_EQ(support::qt::UserSettings()->value("Preferences/EmissionScanning/From").toInt(), 5500);
    EXPECT_EQ(support::qt::UserSettings()->value("Preferences/EmissionScanning/Step").toInt(), 20);

    // Puts the excitation at 350.0 nm, the position that goes into the template as a remark.
    exMono.wavelength = 3500;
    DataStore t;
    t.AddProperty("Fluorescence -flu -emmono");
    // Direction 0 stores the pane's settings into the template; direction 1, used in the next
    // test, loads them from it. The "-emmono" property is already there, as the signal page would
    // have written it.
    EXPECT_TRUE(pane->ExchangeDataStore(t, 0));
    const int w = t.GetDimensionIndex("Wavelength");
    ASSERT_GE(w, 0);
    EXPECT_EQ(t.dimensions[w].GetName(), "Wavelength -emmono -iter");
    // From 550 to 500 in steps of 2 is 25 steps, thus 26 points.
    EXPECT_EQ(t.dimensions[w].GetCount(), 26);
    EXPECT_FALSE(t.GetRemarkValue("Excitation wavelength").empty());

    // The emission "Set" drives the emission monochromator.
    page->EmissionEdit()->setText(QStringLiteral("520"));
    page->SetEmissionButton()->click();
    // The move may be sent after the click has returned, so the test waits up to 3 s for the
    // command; 520 nm arrives as 5200.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !emMono.commands.empty(); }, 3000));
    EXPECT_EQ(emMono.commands.back(), "SetWavelength 5200");
}

TEST_F(FluorescencePagesViewTest, ExcitationPageAndTheFluorescencePageChoosingIt) {
    Make();
    pane->SelectMonoPage(3);
    QCoreApplication::processEvents();
    auto* page = dynamic_cast<CExMonoWin*>(pane->ActivePage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Group()->title(), QStringLiteral("Excitation mono (Mono 1)"));
    EXPECT_FALSE(page->SetRangeButton()->isVisible());
    EXPECT_TRUE(exMono.commands.empty()); // no move at start
    // The fixed emission wavelength has no dimension of its own; it is carried in the name of the
    // excitation dimension.
    page->EmissionEdit()->setText(QStringLiteral("450"));
    DataStore t;
    EXPECT_TRUE(pane->ExchangeDataStore(t, 0));
    const int w = t.GetDimensionIndex("Wavelength");
    ASSERT_GE(w, 0);
    const std::string name = t.dimensions[w].GetName();
    EXPECT_NE(name.find(" -exmono -emission 450.000000"), std::string::npos) << "[" << name << "]";

    // A loaded "-emmono" fluorescence template turns the pane to page 2.
    DataStore em;
    em.AddProperty("Fluorescence -flu -emmono");
    // 51 points from 500 to 450 are 1 nm apart.
    em.AddDimension(Dimension("Wavelength -emmono -iter", 500.0, 450.0, 51));
    EXPECT_TRUE(pane->ExchangeDataStore(em, 1));
    EXPECT_EQ(pane->PageKind(), 2);

    // The fluorescence page asks the view for the pages.
    FakePmu three(3), four(4);
    // The index in the array is the detector's channel, so the fakes with numbers 3 and 4 sit at 3
    // and 4. The dual box is expected to be enabled with both present.
    PMU* channels[6] = {nullptr, nullptr, nullptr, &three, &four, nullptr};
    CSigFluWin flu(channels, &emMono);
    flu.Host().SetView(&view);
    flu.FluModel().OnMessage(WM_SEQUENCING_MODE, 0, 0);
    flu.UpdateControls();
    EXPECT_TRUE(flu.EmissionMonoBox()->isEnabled());
    EXPECT_TRUE(flu.DualBox()->isEnabled());
    // Still disabled, because the emission monochromator has not been switched on; the click below
    // changes that and also asks for page 2.
    EXPECT_FALSE(flu.EmissionScanRadio()->isEnabled());
    flu.EmissionMonoBox()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.LastMonoPage(), 2);
    EXPECT_TRUE(flu.EmissionScanRadio()->isEnabled());
    flu.ExcitationScanRadio()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(view.LastMonoPage(), 3);
    EXPECT_TRUE(flu.ExcitationScanRadio()->isChecked());
    DataStore spec;
    // The choice of scan must reach the specification as well as the view, so its first property
    // is searched for the excitation option.
    flu.FluModel().BuildDisplaySpec(spec, 0);
    EXPECT_NE(spec.properties[0].find("-exmono"), std::string::npos);

    // "PMU" runs the HV set-up for the fluorescence detector.
    std::vector<int> setUp;
    // The runner is static and shared by all fluorescence pages. The lambda refers to the local
    // list, so an empty runner is put back right after the click.
    CSigFluWin::SetHvSetupRunner([&](QWidget*, PMU& d) { setUp.push_back(d.GetModuleWord1()); });
    flu.PmuButton()->click();
    CSigFluWin::SetHvSetupRunner({});
    // Exactly one set-up, for detector 3, although detector 4 is present too.
    EXPECT_EQ(setUp, std::vector<int>{3});
}

} // namespace
