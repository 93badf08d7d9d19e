#include "Fakes.h"
#include "MonoFakeMotor.h"
#include "TempConfigDir.h"

#include "devices/EUMono.h"

#include "support/Clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>

namespace {

// Eleven rows, 500.0 .. 501.0 nm: drive 1 = 100000 + 100 i, drive 2 =
// 200000 + 100 i, slit 100 + i steps per nm, coefficient 2.0. The slit may
// open to 2 x 100 = 200 steps.
std::string Table(bool descending = false) {
    std::ostringstream out;
    out << "CalTemp:25.0\r\nDrive1CalFactor:1.5\r\nDrive2CalFactor:-0.5\r\nBEGIN\r\n";
    for (int row = 0; row <= 10; ++row) {
        int i = descending ? 10 - row : row;
        out << 5000 + i << "," << 100000 + 100 * i << "," << 200000 + 100 * i << "," << 100 + i
            << "\t2.0\r\n";
    }
    out << "END\r\n";
    return out.str();
}

std::vector<double> HeardValues(const Listener& listener) {
    std::vector<double> values;
    for (const auto& h : listener.heard)
        values.push_back(devices::UnpackDouble(h.a, h.b));
    return values;
}

class EUMonoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDevicePointers();
        g_EUCommsServices = &comms;
        dir.Write("Devices/MonoCal.conf", Table());
        comms.temperature = 30.0f; // 5 degrees above the calibration
        drive1.position = 100300;  // 500.3 nm
        slit.position = 103;       // 1.0 nm at 103 steps per nm
        drive2.position = 200300;
    }
    void TearDown() override { ResetDevicePointers(); }

    void InstallMotors(bool dual) {
        g_MotorByNumber[1] = &drive1;
        if (dual) {
            g_MotorByNumber[2] = &drive2;
            g_MotorByNumber[7] = &slit;
        } else {
            g_MotorByNumber[2] = &slit;
        }
    }
    std::string LogPath() const { return dir.Root() + "/CalTempr.LOG"; }

    // Initialised single-drive monochromator with listeners on both channels.
    std::unique_ptr<EUMono2> MakeMono2() {
        InstallMotors(false);
        auto mono = std::make_unique<EUMono2>(LogPath());
        EXPECT_TRUE(mono->Initialise());
        mono->RegisterCallback(0, Listener::Callback, wavelengths.Context());
        mono->RegisterCallback(1, Listener::Callback, bandwidths.Context());
        drive1.moves.clear();
        slit.moves.clear();
        return mono;
    }

    TempConfigDir dir;
    support::FakeClock clock;
    support::ScopedClock scopedClock{&clock};
    FakeCommsServices comms;
    ScriptedMotor drive1{1};
    ScriptedMotor drive2{2};
    ScriptedMotor slit{2};
    Listener wavelengths;
    Listener bandwidths;
};

TEST_F(EUMonoTest, InitialiseTakesLimitsFromTheTableAndReadsThePositionBack) {
    InstallMotors(false);
    EUMono2 mono(LogPath());
    int32_t value = 0;
    mono.GetMaxWavelength(&value);
    EXPECT_EQ(value, 17500); // before the table
    EXPECT_EQ(mono.SetWavelength(1599), rc::kMonoIllegalWavelength);

    ASSERT_TRUE(mono.Initialise());
    mono.GetMinWavelength(&value);
    EXPECT_EQ(value, 5000);
    mono.GetMaxWavelength(&value);
    EXPECT_EQ(value, 5010);
    EXPECT_EQ(mono.SlitStepLimit(), 200);
    EXPECT_DOUBLE_EQ(mono.GetWavelengthNm(), 500.3);
    EXPECT_DOUBLE_EQ(mono.GetBandwidthNm(), 1.0);
    EXPECT_FLOAT_EQ(mono.Temperature(), 30.0f);
    EXPECT_EQ(comms.temperatureReads, 8);
    EXPECT_EQ(mono.GetMonoType(), 5);
    EXPECT_TRUE(mono.IsConnected());
    EXPECT_FALSE(mono.HasFault());
    EXPECT_EQ(mono.GetSlitMotor(), &slit);
    EXPECT_EQ(mono.GetDrive2Motor(), nullptr);
    EXPECT_EQ(dir.Read("Devices/EUMono2.conf"),
              "Motor1:1\r\nMotor2:2\r\ncalibrationFile: MonoCal.conf\r\n");
    EXPECT_EQ(mono.GetCalibrationPath(), dir.PathOf("Devices/MonoCal.conf"));
    EXPECT_TRUE(mono.Initialise()); // once
    EXPECT_EQ(comms.temperatureReads, 8);

    std::ifstream log(LogPath());
    std::string line;
    ASSERT_TRUE(std::getline(log, line));
    EXPECT_NE(line.find(" CalibTemperature: 30"), std::string::npos);
}

TEST_F(EUMonoTest, ADescendingTableGivesTheSameLimitsAndMoves) {
    dir.Write("Devices/MonoCal.conf", Table(true));
    auto mono = MakeMono2();
    int32_t value = 0;
    mono->GetMinWavelength(&value);
    EXPECT_EQ(value, 5000);
    mono->GetMaxWavelength(&value);
    EXPECT_EQ(value, 5010);
    EXPECT_DOUBLE_EQ(mono->GetWavelengthNm(), 500.3);
    ASSERT_EQ(mono->SetWavelength(5006), 0u);
    EXPECT_EQ(drive1.moves, std::vector<int32_t>({100585}));
    EXPECT_EQ(slit.moves, std::vector<int32_t>({106}));
}

TEST_F(EUMonoTest, MovesAreCorrectedForTemperatureAndNotified) {
    auto mono = MakeMono2();
    ASSERT_EQ(mono->SetWavelength(5006), 0u);
    // dT = 25 - 30, c = 2.0 x -5 = -10: drive 1 + round(1.5 x -10).
    EXPECT_EQ(drive1.moves, std::vector<int32_t>({100585}));
    EXPECT_EQ(slit.moves, std::vector<int32_t>({106})); // 1.0 nm at 106 steps per nm
    EXPECT_EQ(HeardValues(wavelengths), std::vector<double>({500.6}));
    EXPECT_TRUE(bandwidths.heard.empty());
    int32_t w = 0;
    EXPECT_EQ(mono->GetWavelength(&w), 0u);
    EXPECT_EQ(w, 5006);

    // Outside the table nothing moves.
    EXPECT_EQ(mono->SetWavelength(4999), rc::kMonoIllegalWavelength);
    EXPECT_EQ(mono->SetWavelength(5011), rc::kMonoIllegalWavelength);
    EXPECT_EQ(drive1.moves.size(), 1u);

    // While the drive has not arrived, the wavelength is read back from it.
    drive1.atTarget = false;
    drive1.position = 100350; // between two rows
    EXPECT_EQ(mono->GetWavelength(&w), 0u);
    EXPECT_EQ(w, 5003);
}

TEST_F(EUMonoTest, BandwidthLimitsAndTheirNotifications) {
    auto mono = MakeMono2();
    EXPECT_EQ(mono->SetBandwidth(161), rc::kMonoIllegalBandwidth);
    EXPECT_EQ(mono->SetBandwidth(-1), rc::kMonoIllegalBandwidth);
    EXPECT_TRUE(slit.moves.empty());
    EXPECT_EQ(mono->SetBandwidth(0), 0u);
    EXPECT_EQ(slit.moves.back(), 0);

    // 3.0 nm at 103 steps per nm needs 309 steps; the slit opens 200:
    // round(200 / 103 x 10) = 19 tenths, round(103 x 1.9) = 196 steps.
    EXPECT_EQ(mono->SetBandwidth(30), 0u);
    EXPECT_EQ(slit.moves.back(), 196);
    EXPECT_EQ(HeardValues(bandwidths), std::vector<double>({0.0, 1.9}));
    int32_t b = 0;
    EXPECT_EQ(mono->GetBandwidth(&b), 0u);
    EXPECT_EQ(b, 19);

    // At 501.0 nm (110 steps per nm) 1.9 nm would need 209 steps: the move
    // reduces the bandwidth to what the slit allows and says so.
    EXPECT_EQ(mono->SetWavelength(5010), 0u);
    EXPECT_EQ(slit.moves.back(), 200);
    EXPECT_EQ(HeardValues(wavelengths), std::vector<double>({501.0}));
    EXPECT_EQ(HeardValues(bandwidths), std::vector<double>({0.0, 1.9, 1.8}));
    EXPECT_DOUBLE_EQ(mono->GetBandwidthNm(), 1.8);

    // The slit position is read back while it moves.
    slit.atTarget = false;
    slit.position = 165; // 1.5 nm at 110 steps per nm
    EXPECT_EQ(mono->GetBandwidth(&b), 0u);
    EXPECT_EQ(b, 15);

    // Without a known position nothing is set.
    mono->MarkPositionUnknown();
    EXPECT_EQ(mono->SetBandwidth(10), rc::kFailed);
    EXPECT_EQ(mono->GetBandwidth(&b), rc::kFailed);
}

TEST_F(EUMonoTest, MoveToChecksBothValuesBeforeMoving) {
    auto mono = MakeMono2();
    EXPECT_EQ(mono->MoveTo(5011, 10), rc::kMonoIllegalWavelength);
    EXPECT_EQ(mono->MoveTo(5005, 161), rc::kMonoIllegalBandwidth);
    EXPECT_TRUE(drive1.moves.empty());
    EXPECT_TRUE(slit.moves.empty());
    // The slit is set for the target wavelength (105 steps per nm), then the
    // wavelength moves with the new bandwidth.
    EXPECT_EQ(mono->MoveTo(5005, 15), 0u);
    EXPECT_EQ(slit.moves, std::vector<int32_t>({158, 158})); // round(1.5 x 105)
    EXPECT_EQ(drive1.moves, std::vector<int32_t>({100485}));
    EXPECT_EQ(HeardValues(bandwidths), std::vector<double>({1.5}));
    EXPECT_EQ(HeardValues(wavelengths), std::vector<double>({500.5}));
}

TEST_F(EUMonoTest, MotorFailuresAreRetriedThenReported) {
    auto mono = MakeMono2();
    struct Case {
        const char* name;
        std::deque<ResultCode> drive;
        std::deque<ResultCode> slitResults;
        ResultCode expected;
        size_t driveMoves;
        size_t slitMoves;
    };
    const ResultCode busy = rc::kEUBusy, failed = rc::kEUFailed;
    const Case cases[] = {
        {"busy then failing then moving", {busy, failed}, {}, 0, 3, 1},
        {"failing twice", {failed, failed}, {}, rc::kMonoDrive1Failed, 2, 0},
        {"busy three times", {busy, busy, busy}, {}, rc::kMonoDrive1Failed, 3, 0},
        {"slit busy then failing", {}, {busy, failed}, 0, 1, 3},
        {"slit failing twice", {}, {failed, failed}, rc::kMonoSlitsFailed, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drive1.moves.clear();
        slit.moves.clear();
        drive1.moveResults = c.drive;
        slit.moveResults = c.slitResults;
        EXPECT_EQ(mono->SetWavelength(5004), c.expected);
        EXPECT_EQ(drive1.moves.size(), c.driveMoves);
        EXPECT_EQ(slit.moves.size(), c.slitMoves);
    }
    // After a failed move the wavelength is read from the drive.
    drive1.moveResults = {failed, failed};
    drive1.position = 100800;
    EXPECT_EQ(mono->SetWavelength(5002), rc::kMonoDrive1Failed);
    int32_t w = 0;
    EXPECT_EQ(mono->GetWavelength(&w), 0u);
    EXPECT_EQ(w, 5008);
}

TEST_F(EUMonoTest, TemperatureOutsideTheCalibratedRangeIsRefused) {
    auto mono = MakeMono2();
    EXPECT_EQ(mono->SetTemperature(85.0f), rc::kMonoTemperatureRange);
    EXPECT_EQ(mono->SetTemperature(-20.5f), rc::kMonoTemperatureRange);
    EXPECT_EQ(mono->SetTemperature(std::numeric_limits<float>::quiet_NaN()),
              rc::kMonoTemperatureRange);
    EXPECT_FLOAT_EQ(mono->Temperature(), 30.0f);
    EXPECT_EQ(mono->SetTemperature(80.0f), 0u);
    float t = 0;
    EXPECT_EQ(mono->GetTemperature(&t), 0u);
    EXPECT_FLOAT_EQ(t, 80.0f);
}

TEST_F(EUMonoTest, MeasureTemperatureAveragesTheReadingsThatSucceed) {
    InstallMotors(false);
    EUMono2 mono(LogPath());
    {
        ScopedCommsServices none(nullptr);
        EXPECT_EQ(mono.MeasureTemperature(), rc::kFailed);
    }
    // Busy is read once more; a failed reading is left out.
    comms.temperatureResults = {rc::kEUBusy, rc::kEUFailed};
    comms.temperature = 40.0f;
    EXPECT_EQ(mono.MeasureTemperature(), 0u);
    EXPECT_EQ(comms.temperatureReads, 9);
    EXPECT_FLOAT_EQ(mono.Temperature(), 40.0f);

    comms.temperatureResults.assign(8, rc::kEUFailed);
    EXPECT_EQ(mono.MeasureTemperature(), rc::kEUFailed);
    comms.temperature = 95.0f;
    EXPECT_EQ(mono.MeasureTemperature(), rc::kMonoTemperatureRange);
    EXPECT_FLOAT_EQ(mono.Temperature(), 40.0f);
}

TEST_F(EUMonoTest, MissingMotorsLeaveTheMonochromatorUnusable) {
    g_MotorByNumber[1] = &drive1; // no motor 2
    EUMono2 mono(LogPath());
    EXPECT_FALSE(mono.Initialise());
    EXPECT_FALSE(mono.IsConnected());
    EXPECT_TRUE(mono.HasFault());
    EXPECT_FALSE(mono.IsReady());
    EXPECT_FALSE(dir.Has("Devices/EUMono2.conf"));
    EUMono2 noMotors(LogPath());
    g_MotorByNumber[1] = nullptr;
    EXPECT_FALSE(noMotors.Initialise());
    int32_t w = 0;
    EXPECT_EQ(noMotors.GetWavelength(&w), rc::kMotorError);
    EXPECT_EQ(noMotors.SetWavelength(17501), rc::kMonoIllegalWavelength); // default limits
    EXPECT_EQ(noMotors.SetWavelength(5000), rc::kMonoCalibrationData);    // no table

    // A missing calibration file leaves it uninitialised as well.
    InstallMotors(false);
    std::filesystem::remove(dir.PathOf("Devices/MonoCal.conf"));
    EUMono2 uncalibrated(LogPath());
    EXPECT_FALSE(uncalibrated.Initialise());
}

TEST_F(EUMonoTest, TheDualDriveMovesBothDrives) {
    InstallMotors(true);
    drive1.number = 1;
    slit.number = 7;
    EUMono1 mono(LogPath());
    ASSERT_TRUE(mono.Initialise());
    EXPECT_EQ(dir.Read("Devices/EUMono1.conf"),
              "euMono1:1\r\neuMono2:2\r\neuSlits:7\r\ncalibrationFile: MonoCal.conf\r\n");
    EXPECT_EQ(mono.GetDrive2Motor(), &drive2);
    EXPECT_EQ(mono.SetWavelength(5006), 0u);
    EXPECT_EQ(drive1.moves.back(), 100585);
    EXPECT_EQ(drive2.moves.back(), 200605); // + round(-0.5 x -10)

    drive2.moveResults = {rc::kEUFailed};
    EXPECT_EQ(mono.SetWavelength(5004), rc::kMonoDrive2Failed);
    drive1.moveResults = {rc::kEUBusy, rc::kEUBusy};
    EXPECT_EQ(mono.SetWavelength(5004), rc::kMonoDrive1Failed);

    // Its missing slit drive is a slit failure.
    g_MotorByNumber[7] = nullptr;
    EUMono1 noSlit(LogPath());
    EXPECT_FALSE(noSlit.Initialise());
    EXPECT_EQ(noSlit.SetBandwidth(10), rc::kFailed); // position unknown
}

TEST_F(EUMonoTest, HomingEndsAtTheUpperLimitAndGivesUpOnAStuckMotor) {
    auto mono = MakeMono2();
    EXPECT_EQ(mono->HomeDrives(), 0u);
    EXPECT_EQ(drive1.calSwitchMoves, 1);
    EXPECT_EQ(slit.calSwitchMoves, 1);
    EXPECT_EQ(drive1.moves.back(), 100985); // 501.0 nm
    EXPECT_EQ(slit.moves.back(), 0);
    EXPECT_EQ(HeardValues(wavelengths).back(), 501.0);

    drive1.stuckBusy = true;
    auto start = clock.Now();
    EXPECT_EQ(mono->HomeDrives(), rc::kMonoDrive1Failed);
    EXPECT_GE(clock.Now() - start, std::chrono::seconds(120));
    EXPECT_LT(clock.Now() - start, std::chrono::seconds(130));
    EXPECT_FALSE(mono->IsPositionKnown());

    drive1.stuckBusy = false;
    slit.stuckBusy = true;
    EXPECT_EQ(mono->HomeDrives(), rc::kMonoSlitsFailed);
}

TEST_F(EUMonoTest, ParkingMovesEveryDriveAndReportsTrouble) {
    auto mono = MakeMono2();
    EXPECT_FALSE(mono->Park());
    EXPECT_EQ(drive1.moves, std::vector<int32_t>({116000}));
    EXPECT_EQ(slit.moves, std::vector<int32_t>({10000}));
    EXPECT_DOUBLE_EQ(mono->GetWavelengthNm(), 0.0);

    // A failed first attempt is retried once and reported.
    drive1.moves.clear();
    drive1.moveResults = {rc::kEUFailed};
    EXPECT_TRUE(mono->Park());
    EXPECT_EQ(drive1.moves, std::vector<int32_t>({116000, 116000}));

    // A drive that never stops does not hang the caller.
    slit.stuckBusy = true;
    auto start = clock.Now();
    EXPECT_TRUE(mono->Park());
    EXPECT_LT(clock.Now() - start, std::chrono::seconds(130));
}

// After a park the drives stand at their parking positions, at their targets:
// the wavelength and bandwidth of the move before are no longer where the
// monochromator is, for either variant.
TEST_F(EUMonoTest, AParkedMonochromatorAnswersItsPositionNotTheMoveBefore) {
    for (bool dual : {false, true}) {
        SCOPED_TRACE(dual ? "EUMono1" : "EUMono2");
        drive1.position = 100300;
        drive2.position = 200300;
        slit.position = 103;
        InstallMotors(dual);
        std::unique_ptr<EUMono> mono;
        if (dual)
            mono = std::make_unique<EUMono1>(LogPath());
        else
            mono = std::make_unique<EUMono2>(LogPath());
        ASSERT_TRUE(mono->Initialise());
        ASSERT_EQ(mono->MoveTo(5006, 10), 0u);
        int32_t value = 0;
        ASSERT_EQ(mono->GetWavelength(&value), 0u);
        ASSERT_EQ(value, 5006);
        EXPECT_FALSE(mono->IsParked());

        ASSERT_FALSE(mono->Park());
        EXPECT_TRUE(mono->IsParked());
        EXPECT_FALSE(mono->IsPositionKnown());
        // The parking position lies outside the table: no wavelength, and no
        // bandwidth from the slit's old setting.
        value = -1;
        EXPECT_EQ(mono->GetWavelength(&value), rc::kMonoCalibrationData);
        EXPECT_NE(value, 5006);
        EXPECT_NE(mono->GetBandwidth(&value), 0u);
        EXPECT_DOUBLE_EQ(mono->GetWavelengthNm(), 0.0);

        // A drive moved on its own (from its motor's page) ends the park too,
        // whichever drive it is.
        for (ScriptedMotor* moved : dual ? std::vector<ScriptedMotor*>{&drive1, &drive2, &slit}
                                         : std::vector<ScriptedMotor*>{&drive1, &slit}) {
            ASSERT_FALSE(mono->Park());
            ASSERT_TRUE(mono->IsParked());
            uint32_t at = 0;
            ASSERT_EQ(moved->GetTargetPosition(&at), 0u);
            ASSERT_EQ(moved->MoveTo(at - 500), 0u);
            EXPECT_FALSE(mono->IsParked());
        }
        ASSERT_FALSE(mono->Park());

        // A move ends the park and is read back as before.
        ASSERT_EQ(mono->SetWavelength(5002), 0u);
        EXPECT_FALSE(mono->IsParked());
        ASSERT_EQ(mono->GetWavelength(&value), 0u);
        EXPECT_EQ(value, 5002);

        // A park that went wrong is no park, and still forgets the move.
        drive1.moveResults = {rc::kEUFailed};
        EXPECT_TRUE(mono->Park());
        EXPECT_FALSE(mono->IsParked());
        EXPECT_NE(mono->GetWavelength(&value), 0u);
    }
}

TEST_F(EUMonoTest, AWavelengthMoveWaitsForABusyMonochromatorAtMostTenSeconds) {
    auto mono = MakeMono2();
    slit.busyFor = 3;
    auto start = clock.Now();
    EXPECT_EQ(mono->SetWavelength(5001), 0u);
    EXPECT_EQ(clock.Now() - start, std::chrono::milliseconds(150));

    slit.stuckBusy = true;
    start = clock.Now();
    EXPECT_EQ(mono->SetWavelength(5002), 0u);
    EXPECT_GE(clock.Now() - start, std::chrono::seconds(10));
    EXPECT_LT(clock.Now() - start, std::chrono::milliseconds(10100));
}

} // namespace
