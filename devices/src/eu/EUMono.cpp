/*
 * Runs a monochromator with one or two drive motors and a slit motor, turning wavelengths and
 * bandwidths, both in tenths of a nanometre, into motor steps through a calibration table.
 * Initialise has to come first: it binds the motors, opens the table, derives the limits and reads
 * the present position. A wavelength move starts the drives and then the slit, because the slit
 * steps for a given bandwidth depend on the wavelength. The moves do not wait for arrival; state
 * flags decide whether later reads answer from memory or from the motors. Two subclasses fix the
 * single-drive and dual-drive layouts.
 */
#include "devices/EUMono.h"

#include "devices/Config.h"
#include "devices/DevicePointers.h"
#include "devices/Motor.h"
#include "support/Clock.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Moves to a step position from wavelength, bandwidth and parking code all pass through here, so
// they share one scale. Homing is the exception and uses the calibration switch.
ResultCode MoveSteps(Motor* motor, int32_t steps) {
    MotorPosition target;
    target.scale = 3;
    target.value = steps;
    return motor->MovePosition3(target);
}

} // namespace

EUMono::EUMono(bool dualDrive, const std::string& temperatureLogPath)
    : m_dual(dualDrive), m_calib(temperatureLogPath) {}

EUMono::~EUMono() = default;

bool EUMono::IsConnected() {
    if (!HasAllMotors())
        return false;
    // The null test matters for the single-drive layout, where the second drive may be null
    // without being an error.
    for (Motor* motor : {m_drive1, m_drive2, m_slit}) {
        if (motor && !motor->IsConnected())
            return false;
    }
    return true;
}

bool EUMono::Initialise() {
    // A failed attempt leaves the flag clear, so the next call goes through the whole sequence
    // again.
    if (m_initialised)
        return true;
    // The result is dropped on purpose of the flow: without a temperature reading, initialisation
    // still goes on.
    MeasureTemperature();
    // The motor assignment file is opened as the other devices do; the
    // assignment itself is fixed and nothing is read from it.
    Config config(std::string("Devices/") + GetName() + ".conf");

    m_drive1 = g_MotorByNumber[Drive1Number()];
    // A motor number of zero or less means that there is no second drive, and the table is not
    // indexed with it.
    m_drive2 = Drive2Number() > 0 ? g_MotorByNumber[Drive2Number()] : nullptr;
    m_slit = g_MotorByNumber[SlitNumber()];
    if (!m_drive1 || !m_drive1->Initialise())
        return false;
    if (m_dual && (!m_drive2 || !m_drive2->Initialise()))
        return false;
    if (!m_slit || !m_slit->Initialise())
        return false;

    m_calFileName = MonoCalib::kDefaultFileName;
    if (!m_calib.Open(m_calFileName))
        return false;

    // The table may run either way; the limits are its ends.
    int32_t first = RoundTenths(m_calib.FirstWavelengthNm() * 10.0);
    int32_t last = RoundTenths(m_calib.LastWavelengthNm() * 10.0);
    // A table running from 900 nm down to 180 nm gives 9000 and 1800, so the limits become 1800
    // and 9000.
    m_lower = std::min(first, last);
    m_upper = std::max(first, last);
    // The limit is twice the slit reference, so a reference of 6000 allows 12000 steps. The
    // doubling is done in 64 bits and clamped, which keeps it from overflowing.
    m_slitStepLimit = static_cast<int32_t>(
        std::clamp<int64_t>(2 * int64_t(m_calib.SlitReference()), INT32_MIN, INT32_MAX));

    // The wavelength has to be read before the bandwidth: it marks the position as known, without
    // which GetBandwidth refuses, and it supplies the wavelength at which slit steps are
    // converted.
    if (GetWavelength(&m_current) != rc::kOk)
        return false;
    if (GetBandwidth(&m_bandwidth) != rc::kOk)
        return false;
    // The result of SaveConfig is not checked, so a configuration file that cannot be written does
    // not undo a good initialisation.
    m_initialised = true;
    SaveConfig();
    return true;
}

bool EUMono::HasFault() {
    if (!HasAllMotors())
        return true;
    for (Motor* motor : {m_drive1, m_drive2, m_slit}) {
        if (motor && motor->HasError())
            return true;
    }
    return false;
}

// Missing motors are passed over here, while HasFault and IsReady treat an incomplete set as a
// fault and as not ready.
bool EUMono::IsBusy() {
    for (Motor* motor : {m_slit, m_drive1, m_drive2}) {
        if (motor && motor->IsBusy())
            return true;
    }
    return false;
}

bool EUMono::IsReady() {
    if (!HasAllMotors())
        return false;
    for (Motor* motor : {m_drive1, m_drive2, m_slit}) {
        if (motor && !motor->IsAtTarget())
            return false;
    }
    return true;
}

int EUMono::GetMonoType() {
    return 5;
}

// Leaves the slit out, since the wavelength depends on the drives alone. The caller must have
// checked the drive pointers, as GetWavelength does.
bool EUMono::DrivesAtTarget() {
    if (!m_drive1->IsAtTarget())
        return false;
    return !m_dual || m_drive2->IsAtTarget();
}

// Returns true once the motor is idle, at once if it already is, and false when the time runs out
// first. A pause of 0 polls through Yield instead of sleeping for a chosen time. The motor must
// not be null.
bool EUMono::WaitWhileBusy(Motor* motor, float seconds, int pauseMs) {
    Timeout limit(seconds);
    while (motor->IsBusy()) {
        if (!limit.IsPending())
            return false;
        if (pauseMs > 0)
            SleepMs(pauseMs);
        else
            Yield();
    }
    return true;
}

// Commands the drives without waiting for them to arrive. A single drive gets up to three
// attempts: one more after a busy answer, and one more after whatever error is then left. With two
// drives just a busy answer is retried, and an error on the second drive is returned after the
// first has already been commanded.
ResultCode EUMono::MoveDrives(const MonoCalRecord& row) {
    if (!m_drive1 || (m_dual && !m_drive2))
        return rc::kFailed;
    if (!m_dual) {
        ResultCode result = MoveSteps(m_drive1, row.drive1.steps);
        if (result == rc::kEUBusy) {
            SleepMs(2);
            result = MoveSteps(m_drive1, row.drive1.steps);
        }
        if (result != rc::kOk) {
            SleepMs(2);
            result = MoveSteps(m_drive1, row.drive1.steps);
        }
        return result == rc::kOk ? rc::kOk : rc::kMonoDrive1Failed;
    }
    struct Drive {
        Motor* motor;
        int32_t steps;
        ResultCode failure;
    } drives[] = {{m_drive1, row.drive1.steps, rc::kMonoDrive1Failed},
                  {m_drive2, row.drive2.steps, rc::kMonoDrive2Failed}};
    for (const Drive& drive : drives) {
        ResultCode result = MoveSteps(drive.motor, drive.steps);
        if (result == rc::kEUBusy) {
            SleepMs(2);
            result = MoveSteps(drive.motor, drive.steps);
        }
        if (result != rc::kOk)
            return drive.failure;
    }
    return rc::kOk;
}

// Makes up to three attempts, with 20 ms after a busy answer and 100 ms after a remaining error.
// Whatever the motor's last error was, the caller sees the slit failure code.
ResultCode EUMono::MoveSlit(int32_t steps) {
    if (!m_slit)
        return rc::kMonoSlitsFailed;
    ResultCode result = MoveSteps(m_slit, steps);
    if (result == rc::kEUBusy) {
        SleepMs(20);
        result = MoveSteps(m_slit, steps);
    }
    if (result != rc::kOk) {
        SleepMs(100);
        result = MoveSteps(m_slit, steps);
    }
    return result == rc::kOk ? rc::kOk : rc::kMonoSlitsFailed;
}

// Records the target before touching a motor but sets m_moved last. If a step in between fails,
// GetWavelength therefore reads the drive instead of reporting a target that was not reached.
ResultCode EUMono::SetWavelength(int32_t wavelength) {
    if (wavelength > m_upper || wavelength < m_lower)
        return rc::kMonoIllegalWavelength;

    // Let a running move finish before the next one starts.
    Timeout busy(kBusyWaitSeconds);
    // The wait is bounded and its outcome is not tested. After a timeout the move is tried anyway,
    // and MoveDrives deals with a busy answer.
    while (IsBusy() && busy.IsPending())
        SleepMs(50);

    m_target = wavelength;
    m_targetPending = true;
    m_moved = false;
    m_parked = false;

    MonoCalRecord row = m_calib.StepsAt(wavelength);
    if (row.Failed())
        return rc::kMonoCalibrationData;

    ResultCode result = MoveDrives(row);
    if (result != rc::kOk)
        return result;
    m_positionUnknown = false;

    // The slit entry of a calibration row is a factor, in steps per nanometre of bandwidth. At 500
    // steps per nanometre, a bandwidth of 20 tenths needs 20 / 10 * 500 = 1000 steps.
    double stepsPerNm = row.slit.steps;
    int32_t slitSteps = RoundTenths(m_bandwidth / 10.0 * stepsPerNm);
    bool bandwidthChanged = false;
    // With a limit of 12000 and 1500 steps per nanometre, 100 tenths would need 15000 steps, so
    // the bandwidth drops to 80 tenths and the slit goes to 12000. The zero test below avoids a
    // division by zero.
    if (slitSteps > m_slitStepLimit) {
        // The slit cannot open that far at this wavelength: the widest
        // bandwidth it can give instead.
        double nm = stepsPerNm != 0.0 ? m_slitStepLimit / stepsPerNm : 2.0;
        m_bandwidth = RoundTenths(nm * 10.0);
        // The request has to follow the reduced value, because GetBandwidth answers from it once
        // the bandwidth is settled.
        m_requestedBandwidth = m_bandwidth;
        slitSteps = RoundTenths(nm * stepsPerNm);
        bandwidthChanged = true;
    }
    result = MoveSlit(slitSteps);
    if (result != rc::kOk)
        return result;

    // From here on GetWavelength may answer with the target as soon as the drives have arrived.
    m_moved = true;
    // The base class is told after the motors have accepted their commands, and hears of the
    // bandwidth just when the limit changed it.
    Mono::SetWavelength(wavelength);
    if (bandwidthChanged)
        Mono::SetBandwidth(m_bandwidth);
    return rc::kOk;
}

// After a completed move this returns the exact target, with no trip back through the table.
// Otherwise it converts the steps of drive 1, also in the dual layout, so a call during a move
// gives the wavelength being passed. A null pointer still refreshes m_current.
ResultCode EUMono::GetWavelength(int32_t* wavelength) {
    if (!m_drive1 || (m_dual && !m_drive2))
        return rc::kMotorError;
    if (m_moved && DrivesAtTarget()) {
        m_current = m_target;
        m_positionUnknown = false;
        if (wavelength)
            *wavelength = m_current;
        return rc::kOk;
    }
    MotorPosition position;
    ResultCode result = m_drive1->ReadPosition3(&position);
    if (result == rc::kEUBusy) {
        SleepMs(20);
        result = m_drive1->ReadPosition3(&position);
    }
    if (result != rc::kOk)
        return result;
    MonoCalRecord row = m_calib.WavelengthFor(position.value);
    if (row.Failed())
        return rc::kMonoCalibrationData;
    m_positionUnknown = false;
    m_current = row.wavelength;
    if (wavelength)
        *wavelength = m_current;
    return rc::kOk;
}

// Needs a known position, because the steps for a bandwidth depend on the wavelength. Unlike
// MoveSlit, it sends the command once, with no retry.
ResultCode EUMono::SetBandwidth(int32_t bandwidth) {
    if (!IsPositionKnown())
        return rc::kFailed;
    if (bandwidth / 10.0 > kMaxBandwidthNm || bandwidth < 0)
        return rc::kMonoIllegalBandwidth;
    m_requestedBandwidth = bandwidth;
    // Cleared until the motor accepts the command, so that after a failure GetBandwidth measures
    // the slit instead of repeating the request.
    m_bandwidthSettled = false;

    // A pending target wins over the present wavelength, so the slit is scaled for where the
    // drives are going. MoveTo relies on this.
    MonoCalRecord row = m_calib.StepsFor(m_targetPending ? m_target : m_current);
    // Besides rejecting a useless row, this keeps the division in the limit branch away from zero.
    if (row.slit.steps < 1)
        return rc::kMonoCalibrationData;
    double stepsPerNm = row.slit.steps;
    int32_t steps = RoundTenths(bandwidth / 10.0 * stepsPerNm);
    if (steps > m_slitStepLimit) {
        // The bandwidth is cut to whole tenths first and the steps follow from it, so both agree.
        // With a limit of 10000 and 3000 steps per nanometre, 33 tenths remain, which gives 9900
        // steps.
        m_requestedBandwidth = RoundTenths(m_slitStepLimit / stepsPerNm * 10.0);
        steps = RoundTenths(stepsPerNm * m_requestedBandwidth / 10.0);
    }

    if (!m_slit)
        return m_dual ? rc::kMonoSlitsFailed : rc::kFailed;
    m_parked = false;
    ResultCode result = MoveSteps(m_slit, steps);
    // The dual layout reports a slit failure, while the single layout passes on the motor's own
    // code.
    if (result != rc::kOk)
        return m_dual ? rc::kMonoSlitsFailed : result;

    m_bandwidth = m_requestedBandwidth;
    m_bandwidthSettled = true;
    Mono::SetBandwidth(m_requestedBandwidth);
    return rc::kOk;
}

ResultCode EUMono::GetBandwidth(int32_t* bandwidth) {
    if (!IsPositionKnown())
        return rc::kFailed;
    // IsReady covers the drives as well as the slit, so during a wavelength move the slit position
    // is read instead.
    if (m_bandwidthSettled && IsReady()) {
        if (bandwidth)
            *bandwidth = m_requestedBandwidth;
        return rc::kOk;
    }
    if (!m_slit)
        return rc::kFailed;
    MotorPosition position;
    ResultCode result = m_slit->ReadPosition3(&position);
    if (result != rc::kOk)
        return result;
    // Uses the wavelength of the last started move if there is one. At 1500 steps per nanometre, a
    // slit at 3000 steps reads as 2.0 nm, or 20 tenths.
    MonoCalRecord row = m_calib.StepsAt(m_moved ? m_target : m_current);
    if (row.slit.steps < 1)
        return rc::kMonoCalibrationData;
    double nm = static_cast<double>(position.value) / row.slit.steps;
    int32_t tenths = RoundTenths(nm * 10.0);
    // A value read while the slit travels is returned but not kept, because SetWavelength computes
    // its slit steps from m_bandwidth.
    if (m_slit->IsAtTarget())
        m_bandwidth = tenths;
    if (bandwidth)
        *bandwidth = tenths;
    return rc::kOk;
}

// Checks both values before changing anything. The target is set first so that SetBandwidth scales
// the slit for the new wavelength; SetWavelength then waits for the slit and commands it again
// together with the drives.
ResultCode EUMono::MoveTo(int32_t wavelength, int32_t bandwidth) {
    if (wavelength < m_lower || wavelength > m_upper)
        return rc::kMonoIllegalWavelength;
    if (bandwidth / 10.0 > kMaxBandwidthNm || bandwidth < 0)
        return rc::kMonoIllegalBandwidth;
    ResultCode result = SetTargetWavelength(wavelength);
    if (result != rc::kOk)
        return result;
    m_positionUnknown = false;
    result = SetBandwidth(bandwidth);
    if (result != rc::kOk)
        return result;
    return SetWavelength(wavelength);
}

// Gives the last stored value without asking a motor; call GetWavelength first to refresh it.
double EUMono::GetWavelengthNm() {
    return m_current / 10.0;
}

double EUMono::GetBandwidthNm() {
    return m_bandwidth / 10.0;
}

// Both slit numbers lead to the same slit motor, so setting one changes the reading of the other.
ResultCode EUMono::GetSlit1(int32_t* bandwidth) {
    return GetBandwidth(bandwidth);
}

ResultCode EUMono::SetSlit1(int32_t bandwidth) {
    return SetBandwidth(bandwidth);
}

ResultCode EUMono::GetSlit2(int32_t* bandwidth) {
    return GetBandwidth(bandwidth);
}

ResultCode EUMono::SetSlit2(int32_t bandwidth) {
    return SetBandwidth(bandwidth);
}

// The limits come from the ends of the calibration table, so requests to change them have no
// effect.
void EUMono::SetMinWavelength(int) {}

void EUMono::SetMaxWavelength(int) {}

void EUMono::GetMinWavelength(int32_t* wavelength) {
    if (wavelength)
        *wavelength = m_lower;
}

void EUMono::GetMaxWavelength(int32_t* wavelength) {
    if (wavelength)
        *wavelength = m_upper;
}

// Averages up to eight samples, each retried once when busy, and leaves failed ones out of both
// sum and count. Six good samples adding up to 150 give 25 degrees.
ResultCode EUMono::MeasureTemperature() {
    EUCommsServices* comms = g_EUCommsServices;
    if (!comms)
        return rc::kFailed;
    double sum = 0.0;
    int count = 0;
    ResultCode result = rc::kOk;
    for (int i = 0; i < 8; ++i) {
        float degrees = 0.0f;
        result = comms->GetSystemTemperature1(&degrees);
        if (result == rc::kEUBusy) {
            SleepMs(20);
            result = comms->GetSystemTemperature1(&degrees);
        }
        if (result == rc::kOk) {
            sum += degrees;
            ++count;
        }
        SleepMs(20);
    }
    // With no good sample, this is the error of the last attempt.
    if (count == 0)
        return result;
    return SetTemperature(static_cast<float>(sum / count));
}

ResultCode EUMono::GetTemperature(float* degrees) {
    if (degrees)
        *degrees = Temperature();
    return rc::kOk;
}

ResultCode EUMono::ReturnToZero() {
    return rc::kOk;
}

// Returns true when something went wrong, the opposite of Initialise. The motors go to fixed step
// positions one after another, with the slit last, and a problem with one does not keep the others
// from being tried.
bool EUMono::Park() {
    m_current = 0;
    // The drives leave the last move's target: what is known of it goes,
    // and the position is read from the drives again.
    m_moved = false;
    m_targetPending = false;
    m_bandwidthSettled = false;
    m_parked = false;
    // Bandwidth calls fail from here until a wavelength is read or set again.
    MarkPositionUnknown();
    bool trouble = false;
    if (m_drive1 && !WaitWhileBusy(m_drive1, kParkTimeoutSeconds, 100))
        trouble = true;
    struct Parking {
        Motor* motor;
        int32_t steps;
    };
    std::vector<Parking> moves;
    moves.push_back({m_drive1, m_dual ? 118000 : 116000});
    if (m_dual)
        moves.push_back({m_drive2, 118000});
    moves.push_back({m_slit, 10000});
    for (const Parking& move : moves) {
        if (!move.motor) {
            trouble = true;
            continue;
        }
        // The second attempt does not clear the trouble flag, so a first refusal is still
        // reported.
        if (MoveSteps(move.motor, move.steps) != rc::kOk) {
            trouble = true;
            SleepMs(100);
            MoveSteps(move.motor, move.steps);
        }
        // An idle motor ends WaitWhileBusy at once, so the pause gives the move time to begin.
        SleepMs(1000);
        if (!WaitWhileBusy(move.motor, kParkTimeoutSeconds, 100))
            trouble = true;
    }
    // The targets are read back from the motors so that IsParked can compare like with like.
    std::vector<ParkedDrive> parkedAt;
    for (const Parking& move : moves) {
        uint32_t target = 0;
        if (move.motor && move.motor->GetTargetPosition(&target) == rc::kOk)
            parkedAt.push_back({move.motor, target});
        else
            trouble = true;
    }
    {
        std::lock_guard<std::mutex> hold(m_parkedLock);
        m_parkedAt = std::move(parkedAt);
    }
    // Set after the list is in place, so a thread that sees the flag also finds the targets
    // belonging to it.
    m_parked = !trouble;
    return trouble;
}

// The flag alone does not show that a motor was later sent elsewhere by other code, so the targets
// are compared too. A target that cannot be read counts as not parked.
bool EUMono::IsParked() const {
    if (!m_parked.load())
        return false;
    std::lock_guard<std::mutex> hold(m_parkedLock);
    for (const ParkedDrive& drive : m_parkedAt) {
        uint32_t target = 0;
        if (drive.motor->GetTargetPosition(&target) != rc::kOk || target != drive.target)
            return false;
    }
    return true;
}

ResultCode EUMono::SetTemperature(float degrees) {
    // Written as a negated range so that NaN, which fails every comparison, is refused as well.
    if (!(degrees >= kMinTemperature && degrees <= kMaxTemperature))
        return rc::kMonoTemperatureRange;
    std::lock_guard<std::mutex> hold(m_temperatureLock);
    m_temperature = degrees;
    m_calib.LogTemperature(degrees);
    return rc::kOk;
}

// Sends the motors to their calibration switches one at a time and stops at the first error, then
// moves to the upper wavelength limit with the slit at zero bandwidth. A null motor is skipped.
ResultCode EUMono::HomeDrives() {
    m_targetPending = false;
    m_moved = false;
    m_parked = false;
    MarkPositionUnknown();
    struct Drive {
        Motor* motor;
        ResultCode failure;
    };
    std::vector<Drive> drives;
    drives.push_back({m_drive1, rc::kMonoDrive1Failed});
    if (m_dual)
        drives.push_back({m_drive2, rc::kMonoDrive2Failed});
    drives.push_back({m_slit, rc::kMonoSlitsFailed});
    int pause = m_dual ? 2 : 0;
    bool first = true;
    for (const Drive& drive : drives) {
        bool isDrive1 = first;
        first = false;
        if (!drive.motor)
            continue;
        // The first drive may still be finishing an earlier move, so it must be idle before it is
        // homed.
        if (isDrive1 && !WaitWhileBusy(drive.motor, kHomeTimeoutSeconds, pause))
            return drive.failure;
        ResultCode result = drive.motor->MoveToCalSwitch();
        if (result != rc::kOk)
            return result;
        SleepMs(100);
        if (!WaitWhileBusy(drive.motor, kHomeTimeoutSeconds, pause))
            return drive.failure;
        SleepMs(100);
    }
    return MoveTo(m_upper, 0);
}

// Records a target without moving a motor. Clearing m_moved keeps GetWavelength from taking drives
// at rest for drives at this target.
ResultCode EUMono::SetTargetWavelength(int32_t wavelength) {
    if (wavelength < m_lower || wavelength > m_upper)
        return rc::kMonoIllegalWavelength;
    m_target = wavelength;
    m_targetPending = true;
    m_positionUnknown = false;
    m_moved = false;
    return rc::kOk;
}

float EUMono::GetCalTemp() {
    return m_calib.GetCalTemp();
}

void EUMono::MarkPositionUnknown() {
    m_positionUnknown = true;
}

bool EUMono::IsPositionKnown() {
    return !m_positionUnknown;
}

std::string EUMono::GetCalibrationPath() {
    return m_calib.GetFullPath();
}

ResultCode EUMono::ReloadCalibration() {
    return m_calib.Load();
}

void EUMono::Reserved42() {}

void EUMono::Yield() {
    SleepMs(1);
}

// ---------------------------------------------------------------- EUMono2

EUMono2::EUMono2(const std::string& temperatureLogPath) : EUMono(false, temperatureLogPath) {}

const char* EUMono2::GetName() {
    return "EUMono2";
}

// The slit is written as the second motor, as this layout has one drive. A motor that is not bound
// is saved under its default number.
ResultCode EUMono2::SaveConfig() {
    Config config(std::string("Devices/") + GetName() + ".conf");
    std::vector<std::string> lines = {
        "Motor1:" + std::to_string(m_drive1 ? m_drive1->GetMotorNumber() : Drive1Number()),
        "Motor2:" + std::to_string(m_slit ? m_slit->GetMotorNumber() : SlitNumber()),
        "calibrationFile: " + m_calFileName,
    };
    return devices::WriteConfigFile(config.Path(), lines) ? rc::kOk : rc::kFailed;
}

Motor* EUMono2::GetSlitMotor() {
    return m_slit;
}

Motor* EUMono2::GetDrive1Motor() {
    return m_drive1;
}

Motor* EUMono2::GetDrive2Motor() {
    return nullptr;
}

// ---------------------------------------------------------------- EUMono1

EUMono1::EUMono1(const std::string& temperatureLogPath) : EUMono(true, temperatureLogPath) {}

const char* EUMono1::GetName() {
    return "EUMono1";
}

// Writes three motor entries under other keys than the single-drive layout uses.
ResultCode EUMono1::SaveConfig() {
    Config config(std::string("Devices/") + GetName() + ".conf");
    std::vector<std::string> lines = {
        "euMono1:" + std::to_string(m_drive1 ? m_drive1->GetMotorNumber() : Drive1Number()),
        "euMono2:" + std::to_string(m_drive2 ? m_drive2->GetMotorNumber() : Drive2Number()),
        "euSlits:" + std::to_string(m_slit ? m_slit->GetMotorNumber() : SlitNumber()),
        "calibrationFile: " + m_calFileName,
    };
    return devices::WriteConfigFile(config.Path(), lines) ? rc::kOk : rc::kFailed;
}

Motor* EUMono1::GetSlitMotor() {
    return m_slit;
}

Motor* EUMono1::GetDrive1Motor() {
    return m_drive1;
}

Motor* EUMono1::GetDrive2Motor() {
    return m_drive2;
}
