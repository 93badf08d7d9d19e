#pragma once
// Wire codec of the TCM-series temperature controller: the parameter blocks,
// the framed ASCII messages that carry them, and the decoding of the
// controller's replies. Plain functions; no port.
//
// Frame, both directions:
//   0x01, letter, payload length as two decimal digits, payload,
//   checksum = sum of all preceding bytes mod 256 as two upper-case hex digits.
// Payload: every field followed by ';' (integers in decimal, floats with six
// significant digits and no trailing zeros, booleans 0 or 1).

#include <cstdint>
#include <string>
#include <string_view>

namespace tcm {

struct ControlBlock { // send 'a', reply 'b'
    int mode = 4;
    float gain = 50.0f;
    float integral = 2.5f;
    float derivative = 0.625f;
    float derivativeTimeConstant = 1.0f;
    float deadBand = 0.0f;
    int controlWord = 0;
};

struct SetpointBlock { // send 'i'
    int mode = 1;
    float setpoint = 20.0f;
    float value2 = 100.0f;
    float value3 = 0.0f;
};

struct AlarmBlock { // send 'c', reply 'd'
    int mode = 3;
    float alarmMin = -6.0f;
    float alarmMax = 109.0f;
    float inBandMin = -1.0f;
    float inBandMax = 1.0f;
    float absoluteMin = -10.0f;
    float absoluteMax = 110.0f;
};

struct SensorBlock { // send 'e', reply 'f'
    int type = 1;
    float x2 = 0.0f;
    float x = 1.0f;
    float constant = 0.0f;
    char unit = 'C';
    bool averaging = false;
};

struct OutputBlock { // send 'g', reply 'h'
    int polarity = 1;
    float minimum = -99.9f;
    float maximum = 99.9f;
    float frequency = 100.0f;
};

struct HoldBlock { // send 'm'
    bool hold = true;
    float outputRate = 100.0f;
};

struct ProfileBlock { // send 'k', reply 'l'
    int kind = 1;
    int count = 10;
    float p[8] = {20.0f, 25.0f, 50.0f, 50.0f, 20.0f, 20.0f, 0.0f, 0.0f};
    bool flagA = false;
    float p8 = 0.0f;
    bool flagB = false;
    bool flagC = false;
    int intD = 0;
    bool flagE = false;
    int reportInt = 0;
    bool reportFlag = true;
};

struct StatusBlock { // reply 'j'
    float setpointReading = 0.0f;
    float temperatureReading = 0.0f;
    bool flag1 = false;
    float value1 = 0.0f;
    int int1 = 0;
    int int2 = 0;
    bool flag2 = false;
    float value2 = 0.0f;
    std::string text;
    int reportInt = 0;
    bool reportFlag = false;
};

// The host's mirror of every block of the controller.
struct Parameters {
    ControlBlock control;
    SetpointBlock setpoint;
    AlarmBlock alarms;
    SensorBlock sensor;
    OutputBlock output;
    HoldBlock hold;
    ProfileBlock profile;
    bool acknowledge = true; // send 'x', reply 'y'
    StatusBlock status;
};

// Largest payload that the two length digits can announce.
constexpr size_t kMaxPayload = 99;

// Sum of the bytes modulo 256.
uint8_t Checksum(std::string_view bytes);
// The whole frame; the payload must not exceed kMaxPayload.
std::string BuildFrame(char letter, std::string_view payload);
// A float as the default stream writes it: six significant digits.
std::string FormatNumber(float value);

std::string ControlPayload(const ControlBlock& block);
std::string SetpointPayload(const SetpointBlock& block);
std::string AlarmPayload(const AlarmBlock& block);
std::string SensorPayload(const SensorBlock& block);
std::string OutputPayload(const OutputBlock& block);
std::string HoldPayload(const HoldBlock& block);
std::string ProfilePayload(const ProfileBlock& block);
std::string AcknowledgePayload(bool acknowledge);

// Stores the fields of one reply payload into the mirror, by letter; other
// letters are ignored. Decoding stops at the first field that does not read.
void DecodePayload(char letter, std::string_view payload, Parameters& mirror);

struct DecodeResult {
    int frames = 0;         // frames decoded
    uint32_t error = 0;     // 0, rc::kTcmTruncated or rc::kTcmCorrupt
    bool sawStatus = false; // a status ('j') frame was among them
};

// Scans received bytes for frames and decodes every valid one into the
// mirror. Frames with a bad checksum or a byte above 0x7F are skipped; a
// truncated frame or bad length digits end the scan with an error. Bytes
// without any decodable frame give rc::kTcmCorrupt (devices/ResultCodes.h).
DecodeResult DecodeReply(std::string_view bytes, Parameters& mirror);

} // namespace tcm
