/*
 * Tests the CCD detector page against the real device class, with no driver behind it and its
 * configuration in a temporary folder. Values come from the configuration file through the device
 * to the page; edits and loaded properties go the other way, as messages the page posts to itself.
 * Since no window delivers those messages, the tests pass them on by hand. The page also writes
 * its settings and a wavelength axis into a measurement template and tells the view how long a
 * spectrum takes.
 */
#include "panes/CcdPageModel.h"

#include "FakePaneHost.h"

#include "../../../devices/tests/TempConfigDir.h"
#include "datamodel/DataStore.h"
#include "datamodel/Dimension.h"
#include "devices/OceanOpticsCCD.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

struct CcdPageTest : ::testing::Test {
    // The folder for axis files is made but left empty, so the page falls back to the standard
    // axis until a test writes a file there.
    void SetUp() override {
        std::filesystem::create_directories(config.PathOf("Dimensions"));
        config.Write("Devices/CCD.conf",
                     "integrationPeriod:250\r\nscanstoaverage:4\r\nboxcarWidth:3\r\n");
    }
    // Delivers what the page posted to itself, as its window would.
    void Deliver(SigCCDWinModel& page) {
        // Each message is copied and removed before it is handled, because the handler may post
        // more and move the vector's contents. The loop goes on until those are delivered as well.
        while (!host.toSelf.empty()) {
            const Posted p = host.toSelf.front();
            host.toSelf.erase(host.toSelf.begin());
            page.OnMessage(p.message, p.wParam, p.lParam);
        }
    }

    TempConfigDir config;
    support::RecordingPresenter presenter;
    support::ScopedMessagePresenter scoped{&presenter};
    FakePaneHost host;
    OceanOpticsCCD ccd;
};

TEST_F(CcdPageTest, TakesTheDevicesValuesAndFollowsItsNotifications) {
    SigCCDWinModel page(host, &ccd);
    EXPECT_EQ(page.GetUnitsCode(), 7);
    EXPECT_EQ(page.statusText, "Options-offline");
    page.InitDialog();
    EXPECT_EQ(presenter.Count(), 0u);
    EXPECT_EQ(page.integrationTime, 250);
    EXPECT_EQ(page.scansToAverage, 4);
    EXPECT_EQ(page.boxcarWidth, 3);
    Deliver(page);
    EXPECT_EQ(page.statusText, "Options-Offline") << "no driver: offline";
    // Even without a driver the attempt is announced, which shows that the page registered with
    // the device.
    ccd.InitialiseScope(); // the device's initialise notification
    ASSERT_EQ(host.toSelf.size(), 1u);
    EXPECT_EQ(host.toSelf[0].message, WM_CCD_INITIALISED);

    // Device-side changes of the integration time or scans give the view
    // the time one spectrum takes.
    page.integrationTime = 9;
    page.OnMessage(WM_CCD_SCANS_TO_AVERAGE, 0, 0);
    EXPECT_EQ(page.integrationTime, 9);
    EXPECT_EQ(host.toView.back(), (Posted{WM_SAMPLING_NOTIFY_52E, 9, 4}));
    page.OnMessage(WM_CCD_INTEGRATION_TIME, 0, 0);
    EXPECT_EQ(host.toView.back(), (Posted{WM_SAMPLING_NOTIFY_52E, 250, 4}));
    // Wrong values again, so that the 3 and the 4 below can only have come from the device.
    page.boxcarWidth = 50;
    page.OnMessage(WM_CCD_BOXCAR_WIDTH, 0, 0);
    EXPECT_EQ(page.boxcarWidth, 3);
    page.scansToAverage = 1;
    page.OnMessage(WM_CCD_STOPPED, 0, 0);
    EXPECT_EQ(page.scansToAverage, 4);

    // Destroy must end the registration, or the device would go on notifying a page that is gone.
    page.Destroy();
    host.toSelf.clear();
    ccd.InitialiseScope();
    EXPECT_TRUE(host.toSelf.empty());
}

TEST_F(CcdPageTest, AMissingConfigurationIsReportedOnce) {
    std::filesystem::remove(config.PathOf("Devices/CCD.conf"));
    SigCCDWinModel page(host, &ccd);
    page.InitDialog();
    EXPECT_EQ(presenter.Count(), 1u);
    // The device falls back to 2 when there is no file to read.
    EXPECT_EQ(page.integrationTime, 2);
}

TEST_F(CcdPageTest, PropertyTextAndLoadBack) {
    SigCCDWinModel page(host, &ccd);
    page.integrationTime = 250;
    page.scansToAverage = 4;
    page.boxcarWidth = 3;
    DataStore templ;
    // The page replaces what the template held, so the count stays at 1.
    templ.AddProperty("Old");
    ASSERT_EQ(page.ExchangeChannelSpec(templ, 0, 0), 1);
    ASSERT_EQ(templ.GetPropertyCount(), 1);
    // The blank after the last number is needed for loading, which takes a number only up to the
    // next blank.
    EXPECT_EQ(templ.GetPropertyName(0),
              "CCD -volt -integrationtime 250  -average 4  -boxcarwidth 3 ");
    page.excitationScanning = true;
    page.ExchangeChannelSpec(templ, 0, 0);
    EXPECT_EQ(templ.GetPropertyName(0),
              "CCD -volt -integrationtime 250  -average 4  -boxcarwidth 3  -excitation");

    // Loading: each number up to the next blank; one at the very end is not read.
    SigCCDWinModel other(host, &ccd);
    DataStore loaded;
    loaded.AddProperty("CCD -volt -integrationtime 120  -average 7  -boxcarwidth 5  -excitation");
    EXPECT_EQ(other.ExchangeChannelSpec(loaded, 0, 1), 1);
    EXPECT_EQ(other.integrationTime, 120);
    EXPECT_EQ(other.scansToAverage, 7);
    EXPECT_EQ(other.boxcarWidth, 5);
    EXPECT_TRUE(other.excitationScanning);
    // The device gets the loaded values, and the monochromator panes the choice.
    Deliver(other);
    EXPECT_EQ(host.toView.back(), (Posted{WM_MONO_NOTIFY_4D0, 1, 0}));
    // With no driver the device refuses the values, and that error is the proof that they got
    // there.
    EXPECT_EQ(ccd.GetLastError(), OceanOpticsCCD::kInvalidScope) << "sent to the device";

    DataStore tail;
    // The 9 stands at the very end and is not read, so the 5 loaded before stays. The missing
    // -excitation switches the choice off.
    tail.AddProperty("CCD -integrationtime 80  -boxcarwidth 9");
    other.ExchangeChannelSpec(tail, 2, 1);
    EXPECT_EQ(other.integrationTime, 80);
    EXPECT_EQ(other.boxcarWidth, 5);
    EXPECT_FALSE(other.excitationScanning);
    DataStore cd;
    // A property that does not start with CCD is left alone, though it contains a token the page
    // knows.
    cd.AddProperty("CircularDichroism -integrationtime 3 ");
    other.ExchangeChannelSpec(cd, 0, 1);
    EXPECT_EQ(other.integrationTime, 80);
}

TEST_F(CcdPageTest, WavelengthAxisFromTheFileElseTheStandardRange) {
    SigCCDWinModel page(host, &ccd);
    DataStore templ;
    // The second argument picks the part: 0 gave the property in the test above, 1 gives the axis.
    ASSERT_EQ(page.ExchangeChannelSpec(templ, 1, 0), 1);
    ASSERT_EQ(templ.GetDimensionCount(), 1);
    const Dimension& axis = templ.dimensions[0];
    EXPECT_EQ(axis.GetName(), "Ccdwlrange");
    ASSERT_EQ(axis.GetCount(), 1044);
    EXPECT_FLOAT_EQ(axis[0], 199.546f);
    EXPECT_NEAR(axis[1043], 993.626, 1e-3);

    // The file holds a name, the number of values and then the values, separated by commas.
    config.Write("Dimensions/CCDWavelength.conf", "Wavelength\r\n3\r\n400,500.5,600\r\n");
    DataStore fromFile;
    ASSERT_EQ(page.AddDimensions(fromFile, 0), 1);
    EXPECT_EQ(fromFile.dimensions[0].GetName(), "Wavelength");
    ASSERT_EQ(fromFile.dimensions[0].GetCount(), 3);
    EXPECT_FLOAT_EQ(fromFile.dimensions[0][1], 500.5f);

    // A file that cannot be read gives the standard axis.
    config.Write("Dimensions/CCDWavelength.conf", "Wavelength\r\n99999\r\n1,2\r\n");
    DataStore broken;
    ASSERT_EQ(page.AddDimensions(broken, 0), 1);
    EXPECT_EQ(broken.dimensions[0].GetCount(), 1044);

    // No device: the template cannot be completed.
    SigCCDWinModel none(host, nullptr);
    DataStore t;
    EXPECT_EQ(none.ExchangeChannelSpec(t, 2, 0), 0);
    // The axis needs no device, only the file or the standard range.
    EXPECT_EQ(none.AddDimensions(t, 1), 1);
}

TEST_F(CcdPageTest, EditsAreKeptInRangeAndSentOnRequest) {
    // The callback stands for opening another page; the id is stored in lParam, where it can be
    // compared like a message.
    SigCCDWinModel page(host, &ccd, [this](int id) { host.toView.push_back({0, 0, id}); });
    // A value out of range is moved to the nearer limit and reported: 70000 becomes 65000, and 0
    // scans become 1.
    page.OnEdit(SigCCDWinModel::kIntegrationTime, 70000);
    EXPECT_EQ(page.integrationTime, 65000);
    ASSERT_EQ(presenter.Count(), 1u);
    EXPECT_EQ(presenter.Boxes()[0].text, "Please enter an integer between 1 and 65000.");
    page.OnEdit(SigCCDWinModel::kScansToAverage, 0);
    EXPECT_EQ(page.scansToAverage, 1);
    page.OnEdit(SigCCDWinModel::kBoxcarWidth, 20);
    EXPECT_EQ(page.boxcarWidth, 20);
    // Two boxes for the two corrected values; the width of 20 was accepted in silence.
    EXPECT_EQ(presenter.Count(), 2u);

    page.OnApplyAll();
    EXPECT_EQ(host.toSelf.back(), (Posted{WM_CCD_APPLY_ALL, 0, 0}));
    // The choice goes to the page itself first and is passed to the view on delivery.
    page.OnExcitation(true);
    EXPECT_EQ(host.toSelf.back(), (Posted{WM_MONO_NOTIFY_4D0, 1, 0}));
    page.OnAdv();
    EXPECT_EQ(host.toView.back(), (Posted{0, 0, SigCCDWinModel::kDeviceWindowPage}));
    SigCCDWinModel none(host, nullptr);
    none.OnSet(SigCCDWinModel::kIntegrationTime); // nothing to send to
    none.InitDialog();
    // The page posts this even without a device, so its status text is still brought up to date.
    EXPECT_EQ(host.toSelf.back(), (Posted{WM_CCD_INITIALISED, 0, 0}));
}

} // namespace
