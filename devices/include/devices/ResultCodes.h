#pragma once
// Result codes of the device model and the reporter that shows their texts.
//
// Every device, link and engine operation answers a 32-bit unsigned code:
// 0 is success; a failure has 0x10 in its top byte, the subsystem in the
// second byte, the failure number in the third and a variant in the lowest.
// The electronics' own command results are 0x10000001..0x1000000F.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

using ResultCode = uint32_t;

namespace rc {

inline constexpr ResultCode kOk = 0;
// Failure without a code of its own (also the legacy "unknown error" entry).
inline constexpr ResultCode kFailed = 1;

// Electronics command results (the result nibble N becomes 0x10000000 + N).
inline constexpr ResultCode kEUIllegalCommand = 0x10000001;
inline constexpr ResultCode kEUBadParameters = 0x10000002;
inline constexpr ResultCode kEUBusy = 0x10000003;
inline constexpr ResultCode kEUFailed = 0x10000004;
inline constexpr ResultCode kEUTimedOut = 0x10000005;
inline constexpr ResultCode kEUPreTriggerData = 0x1000000E;
inline constexpr ResultCode kEUPostTriggerData = 0x1000000F;
inline constexpr ResultCode kLinkFailed = 0x10000011;

// Serial link and accessories.
inline constexpr ResultCode kRs232WriteCount = 0x10000100;
inline constexpr ResultCode kRs232Read = 0x10000200;
inline constexpr ResultCode kRs232Timeout = 0x10000300;
inline constexpr ResultCode kQnwComms = 0x10000400;
inline constexpr ResultCode kQnwInit = 0x10000500;
inline constexpr ResultCode kNotConnected = 0x10000600;
inline constexpr ResultCode kQnwRead = 0x10000700;
inline constexpr ResultCode kQnwGetData = 0x10000701;
inline constexpr ResultCode kNotPresent = 0x10000800;
inline constexpr ResultCode kSetpointFailed = 0x10000810;

// Syringe pumps and the pH meter: codes without an entry of their own in the
// table, and the serial-link codes under the names the meter uses them by.
inline constexpr ResultCode kSyringeParameter = 0x10200400;      // a value the pump refuses
inline constexpr ResultCode kSyringeNegativeVolume = 0x10200500; // a move by a negative volume
inline constexpr ResultCode kSyringeNoVolume = 0x10200600; // no full-stroke volume or step size
inline constexpr ResultCode kComPortNumber = 0x10000400;   // port number outside 1..255
inline constexpr ResultCode kRs232Error = 0x10000500;      // opening or greeting the port failed

// MODBUS link.
inline constexpr ResultCode kModbusTimeout = 0x10110100;
inline constexpr ResultCode kModbusCrc = 0x10110200;
inline constexpr ResultCode kModbusIllegalFunction = 0x10110300;
inline constexpr ResultCode kModbusIllegalAddress = 0x10110400;
inline constexpr ResultCode kModbusIllegalValue = 0x10110500;
inline constexpr ResultCode kModbusUnknown = 0x10110600;
inline constexpr ResultCode kModbusEcho = 0x10110700;
inline constexpr ResultCode kModbusNullPointer = 0x10110800;
inline constexpr ResultCode kModbusRead = 0x10110900;
inline constexpr ResultCode kModbusRead2 = 0x10110A00;
inline constexpr ResultCode kModbusReceive = 0x10110B00;

// Syringes, titrator, circulator callbacks and probe, motors.
inline constexpr ResultCode kSyringeNotInitialised = 0x10200100;
inline constexpr ResultCode kSyringeBadAddress = 0x10200200;
inline constexpr ResultCode kSyringeBadHalfStep = 0x10200300;
inline constexpr ResultCode kHamchainEcho = 0x10200700;
inline constexpr ResultCode kNoAcknowledge = 0x10200800;
inline constexpr ResultCode kOutOfRange = 0x10200900;
inline constexpr ResultCode kTitratorConcentration = 0x10200A00;
inline constexpr ResultCode kTitratorConcentrationLimit = 0x10200B00;
inline constexpr ResultCode kTitratorVolume = 0x10200C00;
inline constexpr ResultCode kTempCallbacksRegistered = 0x10201000;
inline constexpr ResultCode kTempCallbacksNotRegistered = 0x10201100;
inline constexpr ResultCode kCirculatorProbe = 0x10201200;
inline constexpr ResultCode kMonoCalFileMissing = 0x10202000;
inline constexpr ResultCode kMotorNotInitialised = 0x10203000;
inline constexpr ResultCode kMotorError = 0x10203200;
// Position scales a motor family does not provide (no entry in the table).
inline constexpr ResultCode kMotorScaleUnsupported = 0x10203600;

// Monochromator, filter wheel, slits, attenuator motor.
inline constexpr ResultCode kMonoGetWavelength = 0x10210100;
inline constexpr ResultCode kMonoSetWavelength = 0x10210200;
inline constexpr ResultCode kMonoIllegalWavelength = 0x10210A00;
inline constexpr ResultCode kMonoIllegalBandwidth = 0x10210B00;
inline constexpr ResultCode kMonoBadMotor = 0x10210C00;
inline constexpr ResultCode kMonoDrive1Failed = 0x10210D00;
inline constexpr ResultCode kMonoDrive2Failed = 0x10210D01;
inline constexpr ResultCode kMonoSlitsFailed = 0x10210E00;
inline constexpr ResultCode kMonoTemperatureRange = 0x10210F00;
inline constexpr ResultCode kMonoCalibrationData = 0x10211000;
inline constexpr ResultCode kAttenuatorMotor = 0x10211400;
inline constexpr ResultCode kNoSlitDrive = 0x10212000;

// MTCA Peltier controller and cell changer.
inline constexpr ResultCode kMtcaFahrenheit = 0x10220100;
inline constexpr ResultCode kMtcaProbe = 0x10220200;
inline constexpr ResultCode kMtcaSerialInit = 0x10220300;
inline constexpr ResultCode kMtcaInitString = 0x10220400;
inline constexpr ResultCode kMtcaNotConnected = 0x10220500;
inline constexpr ResultCode kMtcaParameterRange = 0x10220600;
inline constexpr ResultCode kMtcaComms = 0x10220700;
inline constexpr ResultCode kCellchangerPosition = 0x10220900;

// Lamp and shutter.
inline constexpr ResultCode kShutterState = 0x10230100;
inline constexpr ResultCode kLampAlreadyOn = 0x10230700;
inline constexpr ResultCode kLampAlreadyOff = 0x10230800;
inline constexpr ResultCode kShutterClosed = 0x10230900;

// Photodiode array.
inline constexpr ResultCode kPdaNotImplemented = 0x10240100;
inline constexpr ResultCode kPdaSetOffset = 0x10240400;
inline constexpr ResultCode kPdaGetOffset = 0x10240500;
inline constexpr ResultCode kPdaSetGain = 0x10240600;
inline constexpr ResultCode kPdaGetGain = 0x10240700;
inline constexpr ResultCode kPdaNoFastSetting = 0x10241200;
inline constexpr ResultCode kPdaNoNormalSetting = 0x10241300;

// PEM.
inline constexpr ResultCode kPemError = 0x10250000;
inline constexpr ResultCode kPemAmplitudeRange = 0x10250100;
inline constexpr ResultCode kPemSetAmplitude = 0x10250200;
inline constexpr ResultCode kPemGetMode = 0x10250300;
inline constexpr ResultCode kPemSetMode = 0x10250400;
inline constexpr ResultCode kPemGetAmplitude = 0x10250500;
inline constexpr ResultCode kPemGetStatus = 0x10250600;

// Detector channels, APD, SHU status.
inline constexpr ResultCode kPmuStatus = 0x10260100;
inline constexpr ResultCode kPmuNoAgcCdAc = 0x10260200;
inline constexpr ResultCode kPmuNoAgc = 0x10261500;
inline constexpr ResultCode kPmuNoGain = 0x10261510;
inline constexpr ResultCode kPmuNoOffset = 0x10261600;
inline constexpr ResultCode kPmuNoHV = 0x10261700;
inline constexpr ResultCode kPmuAutoPMStart = 0x10261A01;
inline constexpr ResultCode kPmuNoAutoPM = 0x10261F00;
inline constexpr ResultCode kPmuOffsetRange = 0x10262900; // no entry in the table
inline constexpr ResultCode kPmuFilterRange = 0x10262A00; // no entry in the table
inline constexpr ResultCode kPmuNoElectronicFilter = 0x10262D00;
inline constexpr ResultCode kPmuNoDemodulation = 0x10262E00;
inline constexpr ResultCode kPmuSetTrims = 0x10262F00;
inline constexpr ResultCode kPmuGetTrims = 0x10262F10;
inline constexpr ResultCode kPmuHVBelowLinear = 0x10263000;
inline constexpr ResultCode kPmuHVZero = 0x10263100;
inline constexpr ResultCode kSystemConfiguration = 0x10263500;
inline constexpr ResultCode kApdOverload = 0x10264000;
inline constexpr ResultCode kApdBackOffLimit = 0x10264100;
inline constexpr ResultCode kApdTemperature = 0x10264200;
inline constexpr ResultCode kShuStatus = 0x10265000;
inline constexpr ResultCode kShuTooCold = 0x10265100;
inline constexpr ResultCode kShuTooHot = 0x10265200;

// Sample handling units.
inline constexpr ResultCode kShuEmpty = 0x10270100;
inline constexpr ResultCode kShuGetTimers = 0x10270200;
inline constexpr ResultCode kShuTimersAllOffRange = 0x10270300;
inline constexpr ResultCode kShuPostTriggerRange = 0x10270400;
inline constexpr ResultCode kShuGetPostTrigger = 0x10270500;
inline constexpr ResultCode kShuGetTimerEnables = 0x10270600;
inline constexpr ResultCode kShuIllegalDelay = 0x10270700;
inline constexpr ResultCode kShuGetDelay = 0x10270800;
inline constexpr ResultCode kShuDelaysAllOffRange = 0x10270900;
inline constexpr ResultCode kShuGetDelayEnables = 0x10270A00;
inline constexpr ResultCode kShuGetTemperature = 0x10270E00;
inline constexpr ResultCode kShuGetTrigger = 0x10271300;
inline constexpr ResultCode kShuIllegalDrive = 0x10271400;
inline constexpr ResultCode kShuNoDriveProfile = 0x10271600;
inline constexpr ResultCode kShuSamplePeriod = 0x10271700;
inline constexpr ResultCode kShuIllegalTimer = 0x10271A00;
inline constexpr ResultCode kShuGetTimersAllOff = 0x10271B00;
inline constexpr ResultCode kShuGetDelaysAllOff = 0x10271C00;
inline constexpr ResultCode kShuRamStateUnsupported = 0x10271D00;
inline constexpr ResultCode kShuDriveProfileMemory = 0x10271E00;
inline constexpr ResultCode kShuNullPointer = 0x10272000;
inline constexpr ResultCode kShuDivideByZero = 0x10272100;
inline constexpr ResultCode kShuAgingLoopEmptied = 0x10272200;
inline constexpr ResultCode kShuLidOpen = 0x10272300;
inline constexpr ResultCode kShuExternalTrigger = 0x10272400;
inline constexpr ResultCode kKshuStatus = 0x10272500;

// Data acquisition.
inline constexpr ResultCode kAcqTooManyChannels = 0x10280100;
inline constexpr ResultCode kAcqSetup = 0x10280200;
inline constexpr ResultCode kAcqBadSamplePeriod = 0x10280300;
inline constexpr ResultCode kAcqAbort = 0x10280900;
inline constexpr ResultCode kAcqSetSamplePeriod = 0x10280B00;
inline constexpr ResultCode kAcqTooManyFrames = 0x10280C00;
inline constexpr ResultCode kAcqTimebase = 0x10280D00;

// Circulating baths (RTE series, SC150).
inline constexpr ResultCode kBathCelsius = 0x10290300;
inline constexpr ResultCode kBathSetSetpoint = 0x10290500;
inline constexpr ResultCode kBathGetSetpoint = 0x10290600;
inline constexpr ResultCode kBathGetTemperature = 0x10290700;
inline constexpr ResultCode kBathSetHighLimit = 0x10290800;
inline constexpr ResultCode kBathGetHighLimit = 0x10290900;
inline constexpr ResultCode kBathSetLowLimit = 0x10290A00;
inline constexpr ResultCode kBathGetLowLimit = 0x10290B00;
inline constexpr ResultCode kBathIllegalProbe = 0x10290E00;
inline constexpr ResultCode kBathSetProbe = 0x10290F00;
inline constexpr ResultCode kBathGetProbe = 0x10291000;
inline constexpr ResultCode kBathSend = 0x10291300;
inline constexpr ResultCode kBathReceive = 0x10291400;

// Stirrer and SSC inputs, TCM, client/server link, CCD, fibre-optic link.
inline constexpr ResultCode kStirrerSetSpeed = 0x102B0100;
inline constexpr ResultCode kStirrerGetSpeed = 0x102B0200;
inline constexpr ResultCode kTcmProbe = 0x102C0100;
inline constexpr ResultCode kTcmTruncated = 0x102C0200;
inline constexpr ResultCode kTcmCorrupt = 0x102C0300;
inline constexpr ResultCode kTcmUnsupported = 0x102C0400;
inline constexpr ResultCode kClientServerLink = 0x10500000;
inline constexpr ResultCode kCcdConfig = 0x10600000;
inline constexpr ResultCode kKoralInit = 0x10F00100;
inline constexpr ResultCode kKoralShutdown = 0x10F00200;

// Code of the closing entry of the table; never shown.
inline constexpr ResultCode kTableEnd = 0x10FFFF00;

} // namespace rc

// One entry of the result-code table.
struct ResultEntry {
    ResultCode code;
    const char* text;
};

// The whole table in its order, without the closing entry. Codes that stand
// twice keep both entries; look-ups find the first.
std::span<const ResultEntry> ResultTable();

// The table's first text for the code, or null when the code has no entry.
const char* FindResultMessage(ResultCode code);

// The text the reporter shows for the code: the table's text, or for a code
// without an entry the "unknown error" text naming the code and the command.
std::string ResultMessage(ResultCode code, uint8_t command = 255);

// Message-box style the control program's callers pass to the reporter:
// topmost, exclamation icon, task- and system-modal.
inline constexpr unsigned kReportErrorStyle = 0x43030;

// Shows the message of a failure code in a box titled "Quellmark" (style plus
// the topmost bit) through the support library's message presenter.
// Answers 0 for code 0 (nothing shown), -1 while another box of the reporter
// is open on any thread (nothing shown), else the box's answer.
int ReportError(unsigned style, ResultCode code, uint8_t command);
// The same with the control program's style and no command (255).
int ReportError(ResultCode code);

// True while a box of the reporter is open.
bool ReportErrorIsOpen();
