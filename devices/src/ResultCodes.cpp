/*
 * Turns result codes into texts and shows them to the user, one message box at a time. ReportError
 * asks ResultMessage for the text, which looks in the fixed table through FindResultMessage and
 * builds a general message when the code has no row there. The finished text then goes to the
 * current message presenter. The state shared between calls is one atomic flag, held from before
 * the text is built until the presenter returns. Looking up a text leaves that flag alone, so the
 * look-up functions can be called while a box is up.
 */
#include "devices/ResultCodes.h"

#include "support/Format.h"
#include "support/MessageBox.h"

#include <atomic>

#ifndef QM_SUPPORT_EMAIL
// A build can supply its own contact text by defining this macro first. It has to be a plain
// string literal, because the table and ResultMessage join it to neighbouring literals at compile
// time. Keep percent signs out of it: in ResultMessage it becomes part of the format string, where
// a percent sign would be read as the start of a conversion and shift the arguments that follow.
#define QM_SUPPORT_EMAIL "support@orvane.example"
#endif

namespace {

// The messages of the result codes, in their fixed order. Eight codes stand
// twice; a look-up finds the first. The texts are shown exactly as written.
constexpr ResultEntry kResultTable[] = {
    {0x10000001, "An illegal command was sent to the electronics.\n"},
    {0x10000002, "A command was sent to the electronics with inappropriate parameters.\n"},
    {0x10000003, "The electronics are busy performing a previous command.\n"},
    {0x10000004, "The electronics failed to execute the command.\n"},
    {0x10000005, "The electronics timed out while executing a command.\n"},
    {0x10000006, "The electronics reported a COMMS error of type 1.\n"},
    {0x10000007, "The electronics reported a COMMS error of type 2.\n"},
    {0x10000008, "The electronics reported a COMMS error of type 3.\n"},
    {0x10000009, "The program download to the electronics failed.\n"},
    {0x1000000A, "The electronics has reported an error in the FLASH BOOT sector.\n"},
    {0x1000000B, "The electronics has reported an error in the FLASH MAIN sector.\n"},
    {0x1000000C, "The electronics has reported a FLASH protection error.\n"},
    {0x1000000D, "The electronics reported a RX communications error.)\n"},
    {0x1000000E, "This is pre-trigger data.\n"},
    {0x1000000F, "This is post-trigger data.\n"},
    {0x10272200, "Warning!  The aging loop has been emptied by the flush during the drive."},
    {0x00000001,
     "An unknown error occurred.\n\nPlease report the error code to ORV at " QM_SUPPORT_EMAIL "."},
    {0x10F00100, "Error initialising the KORAL link."},
    {0x10F00200, "Error shutting down the KORAL link."},
    {0x10000400, "The serial comminications to the QNW device reported an error."},
    {0x10000500, "There was an error initialising the serial link to the QNW device."},
    {0x10000600, "There was an error closing the serial link to the QNW device."},
    {0x10000700, "There was an error reading data from the QNW device."},
    {0x10000701, "There was an error getting data from the QNW device."},
    {0x10000100, "RS232 write incorrect number of bytes"},
    {0x10000200, "RS232 reading error"},
    {0x10000300, "RS232 wait for replay and time out"},
    {0x10000400, "Invalid COM port address given."},
    {0x10000500, "RS232 error."},
    {0x10000600, "Error! The associated device is not connected.\n"},
    {0x10110100, "MODBUS timed out"},
    {0x10110200, "MODBUS crc error (the data were corrupted somewhere) }"},
    {0x10110300, "An illegal command was sent to the MODBUS device"},
    {0x10110400, "An illegal data address was supplied to the MODBUS device"},
    {0x10110500, "An illegal data value was supplied to the MODBUS device"},
    {0x10110600,
     "An unknown or undocumented error occurred during communications with the MODBUS device"},
    {0x10110700, "The MODBUS device failed acknowledge the command (echo failed) }"},
    {0x10110800, "A NULL pointer was passed to ModBus::read() }. Contact technical support at "
                 "<" QM_SUPPORT_EMAIL ">"},
    {0x10110900, "An error occurred while reading data from the MODBUS device"},
    {0x10110A00, "An error occurred while reading data from the MODBUS device"},
    {0x10110B00, "An error occurred while receiving data from the MODBUS device"},
    {0x10200100, "Syringe not initialised"},
    {0x10200200, "Syringe has a wrong address"},
    {0x10200300, "Syringe has a invalid half-step size"},
    {0x10200700, "Hamchain incorrect echo"},
    {0x10200800, "Device hasn't acknowledged the command sent"},
    {0x10200900, "Out of range"},
    {0x10200A00, "Titrator tried to set an invalid concentration"},
    {0x10200B00,
     "Error! Attempt to go to a concentration grater than that which the titrant allows."},
    {0x10200C00, "Titrator tried to set an invalid volume"},
    {0x10201000, "Temperature callbacks already registered"},
    {0x10201100, "Temperature callbacks not registered"},
    {0x10201200, "Circulator: Illegal probe selction"},
    {0x10203000, "Motor is not initialiased, or initialisation failed."},
    {0x10203200, "A Motor has reported an error."},
    {0x10202000, "Mono: The monochromator calibration file doesn't appear to exist."},
    {0x10211000,
     "There is an error in the Monochromator calibration data or the calibration file is missing."},
    {0x10210100, "Mono: Not getting wavelength"},
    {0x10210200, "Mono: Not setting wavelength"},
    {0x10210300, "Mono: Not setting calibration"},
    {0x10210400, "Mono: Not getting calibration"},
    {0x10210500, "Mono: Not calibrating wavelength"},
    {0x10210600, "Mono: Not calibrating zero"},
    {0x10210A00, "Mono: Illegal wavelength"},
    {0x10210B00, "Mono: Illegal bandwidth"},
    {0x10210C00, "Mono: Bad motor"},
    {0x10210D00, "The Monochromator reported that motor drive 1 has failed."},
    {0x10210D01, "The Monochromator reported that motor drive 2 has failed."},
    {0x10210E00, "The Monochromator reported that slits drive motor has failed."},
    {0x10211400, "The Attenuator/Shutter motor has reported an error."},
    {0x10210E00, "OCMono: Initialisation failed after reset."},
    {0x10210F00, "Mono: The temperature is outside the calibrated range.  The Monochromator may be "
                 "incorrectly calibrated."},
    {0x10211100, "Please select a filter position from 1 to 8."},
    {0x10211200, "FilterWheel not online.  Please re-initialise."},
    {0x10211300, "The configuration file is missing."},
    {0x10211400,
     "The filter-wheel unit reported a motor error.  Try performing a full-system reset."},
    {0x10212000, "There is no slit drive present."},
    {0x10220100, "MTCA: Fahrenheit temperature mode not supported."},
    {0x10220200, "MTCA: Illegal probe specified (probe should be internal or external"},
    {0x10220300, "MTCA: There was an error initialising the serial communications link to the MTCA "
                 "Peltier temperature controller (ModBus failed to initalise) }"},
    {0x10220400, "MTCA: There was an error initalising the MTCA Peltier temperature control unit. "
                 "(Failed to read initialisation string from configuration file) }"},
    {0x10220500, "MTCA: There was an error initialsing the MTCA Peltier temperature control unit. "
                 "(The unit doesn't appear to be connected or switched on) }"},
    {0x10220600, "The parameter sent to the MTCA is out of range."},
    {0x10220700, "MTCA Error: There was a communications error."},
    {0x10220900, "An invalid position was selected for the Auto-Cellchanger."},
    {0x10230900, "The Lamp Shutter or Attenuator is currently closed."},
    {0x10230100, "Sorry, the shutter state must be either Open or Closed."},
    {0x10230700, "The lamp is already ON."},
    {0x10230800, "The lamp is already OFF."},
    {0x10240100, "Sorry, PDA data acqusition is not currently implemented."},
    {0x10240200, "You cannot set the offset for the internal PDA unit."},
    {0x10240300, "You cannot set the gain for the internal PDA unit."},
    {0x10240400, "There was an error setting the PDA offset value."},
    {0x10240500, "There was an error getting the PDA offset value."},
    {0x10240600, "There was an error setting the PDA gain value."},
    {0x10240700, "There was an error getting the PDA gain value."},
    {0x10240800, "An error occurred setting the scan period for fast PDA scanning."},
    {0x10240900, "An error occurred setting the integration period for fast scanning."},
    {0x10240A00, "An error occurred setting the scan period for noraml PDA scanning."},
    {0x10240B00, "An error  occurred setting the integration period for noraml PDA scanning."},
    {0x10240C00, "The PDA integration period callbacks have already been set."},
    {0x10240D00, "The PDA scan period callbacks have already been set."},
    {0x10240E00, "The PDA integration period callbacks have NOT been set."},
    {0x10240F00, "The PDA scan period callbacks have NOT been set."},
    {0x10241000, "There is no offset setting for this PDA device."},
    {0x10241100, "There is no gain setting for this PDA device."},
    {0x10241200, "There is no fast setting for this PDA device."},
    {0x10241300, "There is no normal setting for this PDA device."},
    {0x10250000, "There is an error with the PEM device."},
    {0x10250100, "Illegal PEM amplitude.\nPEM amplitude should be in the range 0 to 4.999V"},
    {0x10250200, "An error occurred seting the PEM amplitude."},
    {0x10250200, "Illegal PEM mode.\nPEM mode should 0 (CD) } or 1 (FP/ORD) }."},
    {0x10250300, "An erro occurred getting the PEM mode."},
    {0x10250400, "An error occurred setting the PEM mode."},
    {0x10250500, "An error occurred getting the PEM amplitude."},
    {0x10250600, "There was an error getting the PEM status."},
    {0x10250900, "PEM: Callbacks are already set for PEM device"},
    {0x10250900, "PEM: The callbacks are not set for the PEM device"},
    {0x10260100, "There was an error getting the status for the PMU device"},
    {0x10260200, "There is no automatic gain control (AGC) } on the CD-AC channel."},
    {0x10260400, "PMU: Not getting Offset."},
    {0x10260500, "PMU: Not setting Filter."},
    {0x10260600, "PMU: Not getting Filter."},
    {0x10260700, "PMU: Not filter up."},
    {0x10260800, "PMU: Not filter down."},
    {0x10260900, "PMU: Not setting gain."},
    {0x10260A00, "PMU: Not resetting gain."},
    {0x10260B00, "PMU: Not getting gain."},
    {0x10260C00, "PMU: Not gain up."},
    {0x10260D00, "PMU: Not gain down."},
    {0x10260E00, "PMU: Not unit gain."},
    {0x10260F00, "PMU: Not resetore gain."},
    {0x10261000, "PMU: Not getting gain."},
    {0x10261100, "PMU: Not setting PM."},
    {0x10261200, "PMU: Not getting PM."},
    {0x10261300, "PMU: Not AutoPM."},
    {0x10261400, "PMU: Not average."},
    {0x10261500, "There is no Automatic Gain Control (AGC) on this channel."},
    {0x10261510, "There is no user settable gain on this channel."},
    {0x10262D00, "There are no software selectable electronic filters."},
    {0x10261600, "There is no offset on this channel."},
    {0x10261700, "There is no HV on this channel."},
    {0x10261800, "The requested offset value is out of range."},
    {0x10261900, "The requested gain value is invalid."},
    {0x10261A00, "The requested HV value is out of range."},
    {0x10261A01, "There was an error sending the AutoPM command to the PMU device."},
    {0x10261B00, "There was an error setting the HV for the PMU device"},
    {0x10261C00, "There was an error getting the HV for the PMU device"},
    {0x10261D00, "There is no filter on this channel."},
    {0x10261E00, "The requesed filter value in invalid."},
    {0x10261F00, "There is no AutoPM on this channel."},
    {0x10262000, "There was an error setting the offset for the PMU device."},
    {0x10262100, "There was an error getting the offset for the PMU device."},
    {0x10262200, "The PMU HV callback is already set."},
    {0x10262300, "The PMU offset callback is already set."},
    {0x10262400, "The PMU target callback is already set."},
    {0x10262500, "The PMU HV callback is not set."},
    {0x10262600, "The PMU offset callback is not set."},
    {0x10262700, "The PMU target callback sis not set."},
    {0x10262F00, "There was an error setting the ADC gain and offset trims.\n"},
    {0x10262F10, "There was an error getting the ADC gain and offset trims.\n"},
    {0x10263000,
     "Warning!\n\nThe HV on the active PMT detector has dropped below the linear threshold.\nThe "
     "quality of the data will be compromised.  Please reduce the\nbandwidth setting or adjust the "
     "shutter/attenuator controls to achieve a\nhigher HV at the detector.\n"},
    {0x10263100, "Warning!\n\nThe HV on the active PMT detector appears to be zero. Check system "
                 "electronics,detector and/or cable.\n"},
    {0x10263500, "Error!\n\nThere appears to be an error in the system configuration.\nContact ORV "
                 "Technical Support at <" QM_SUPPORT_EMAIL ">.\n"},
    {0x10264000, "Warning!\n\nThe Avalanche-photodiode device has reported that the sensor has "
                 "been\noverloaded.  This situation can occur if too much light is falling on\nthe "
                 "detector.\n\nTo protect the avalanche-photodiode device, the bias voltage has "
                 "been\nswitched off.\n"},
    {0x10264200, "Warning!\n\nThe LAAPD sensor temperature reading is outside it safe operating "
                 "conditions.\nContact ORV technical support at <" QM_SUPPORT_EMAIL ">.\n"},
    {0x10264100,
     "Warning!\n\nThe APD sensor back-off current limit has been reached.\nPlease contact ORV "
     "Technical Support at <" QM_SUPPORT_EMAIL "> for help with this issue.\n"},
    {0x10262C00, "You cannot set the demodulation mode for the PEM.\nSelect an A/C Channel and "
                 "change the PEM demodulation channel for that channel."},
    {0x10262E00, "No PEM demodulation frequency on DC channels."},
    {0x10265000, "There was an error getting the status from the\nSample Handling Unit (SHU). "
                 "Check the cables and\nconnections to the sample handling unit.\n"},
    {0x10265100, "Warning! The SHU temperature is too low."},
    {0x10265200, "Warning! The SHU temperature is too high."},
    {0x10000800, "The selected device is not present, or is inoperable."},
    {0x10000810, "There was an error setting the temperature controller set-point temperature."},
    {0x10271900, "The K-SHU is not configured to return transducer data."},
    {0x10270100, "The SHU is empty, please refill."},
    {0x10270200, "There was an error getting the SHU timers."},
    {0x10270300, "The value for the timer all off time was invalid."},
    {0x10270400, "The post trigger delay value was out of range."},
    {0x10270500, "There was an error getting the post trigger delay value."},
    {0x10270600, "There was an error getting the timer enables value."},
    {0x10270700, "An illegal delay number was specified."},
    {0x10270800, "There was an error getting the delay value."},
    {0x10270900, "The delay-all-off time value was out of range."},
    {0x10270A00, "There was an error getting the delay enables value for the SHU."},
    {0x10270B00, "Illegal SHU temperature mode."},
    {0x10270C00, "There was an error getting the SHU temperature mode."},
    {0x10270D00, "The SHU Temperature Sensor failed the self test."},
    {0x10270E00, "There was an error getting the SHU temperature."},
    {0x10270F00, "Illegal RAM drive number."},
    {0x10271000, "Illegal RAM mode number."},
    {0x10271100, "There was an error getting the RAM transducer state."},
    {0x10271300, "There was an error getting the SHU trigger status."},
    {0x10271400, "Illegal drive requested for drive profile data."},
    {0x10271500, "There was an error getting the drive profiles data from the electronics."},
    {0x10271600, "There is no drive profile data to return."},
    {0x10271700, "There was a problem reading the sample period data from the electronics."},
    {0x10271A00, "Illegal timer value."},
    {0x10271B00, "There was an error getting the timer all off value."},
    {0x10271C00, "There was an error getting the delay all off value."},
    {0x10271D00, "Sorry, ramState() } is not implemented."},
    {0x10271E00, "Sorry, there was an error allocating memory for the RAM drive profiles."},
    {0x10271F00, "Sorry, drive profile information is not implemented."},
    {0x10272000, "Error!\nA null pointer was passed to a routine in SHU.cpp."},
    {0x10272100, "Error!\nA divide-by-zero error occurred."},
    {0x10272400, "Error!\nExternal Trigger is not supported when the ESHU (SSC) is selected.\n"},
    {0x10271900, "There was a problem reading the SSC switch status."},
    {0x10272300, "The sample housing lid is open.\n\nPlease close the sample housing lid and press "
                 "Resume to continue."},
    {0x10272500, "There was an error while getting the status from the K-SHU.\n"},
    {0x10280100, "There appear to be too many data acquisition channels installed or enabled.\n"},
    {0x10280B00, "There was a problem setting the sample period."},
    {0x10280200, "There was an error setting up the data acqusition parameters."},
    {0x10280300, "Sorry.\nThe requested sample period is invalid."},
    {0x10280400, "There was an error updating the data acqusition buffers."},
    {0x10280500, "There was a problem starting the data acqisition."},
    {0x10280600, "There was a problem getting or applying the zero offsets correction."},
    {0x10280700, "There was a problem initiating a triggered acqusition."},
    {0x10280800, "There was a problem setting the appropriate number of \"junkFrames\"."},
    {0x10280900, "There was a problem aborting the current data acqusition.\n\nPlease try again."},
    {0x10280A00, "There was a problem reading the sample period from the electronics.\n\nPlease "
                 "perform a self-test.\n"},
    {0x10280C00, "The number of frames requested exceeds the maximum.\n"},
    {0x10280D00, "The requested timebase cannot be acquired using the current settings."},
    {0x10290100, "The RTE111 doesn't support changing temperature scales."},
    {0x10290200, "The RTE111 doesn't support changing temperature scales."},
    {0x10290300, "There was an error setting the RTE200 to Celsius."},
    {0x10290400, "There was an error setting the RTE device to Fahrenheit."},
    {0x10290500, "There was an error setting the set point."},
    {0x10290600, "There was an error reading the set point."},
    {0x10290700, "There was an error reading the current temperature."},
    {0x10290800, "There was an error setting the high temperature."},
    {0x10290900, "There was an error reading the high temperature."},
    {0x10290A00, "There was an error setting the low temperature."},
    {0x10290B00, "There was an error reading the low temperature."},
    {0x10290C00, "There was an error setting the refridgeration temperature."},
    {0x10290D00, "There was an error reading the refridgeration temperature."},
    {0x10290E00, "An illegal setting was chosen for the probe."},
    {0x10290F00, "There was an error setting the selected probe setting."},
    {0x10291000, "There was an error reading the current probe setting."},
    {0x10291100, "There was an error getting the maximum differential temperature setting."},
    {0x10291200, "There was an error getting the maximum differential temperature setting."},
    {0x10291300,
     "There was an error sending data to the RTE device.\nCheck cables and RS232 settings."},
    {0x10291400,
     "There was an error reading data from the RTE device.\nCheck cables and RS232 settings."},
    {0x102B0100, "There was an error setting the stirrer speed."},
    {0x102B0200, "There was an error getting the stirrer speed."},
    {0x102B0300, "There was an error setting the temperature sensor type."},
    {0x102B0400, "There was an error getting the temperature sensor type."},
    {0x102B0500, "There was an error getting the status of the SSC inputs."},
    {0x102C0100, "An illegal setting was chosen for the TCM probe."},
    {0x102C0200, "Truncated data encountered whilst reading from the TCM device.\nCheck cables and "
                 "RS232 settings."},
    {0x102C0300, "Corrupt data encountered whilst reading from the TCM device.\nCheck cables and "
                 "RS232 settings."},
    {0x102C0400, "The requested functionality is not supported by the TCM."},
    {0x10500000, "The Qel-Data Client/Server link has failed. Check Windows Firewall settings."},
    {0x10500100, "The Qel-Data Client/Server link has failed. Check Windows Firewall settings."},
    {0x10600000, "Failed to load the CCD fonfiguration file."},
    {rc::kTableEnd,
     "An unknown error occurred.  Contact Technical Support at <" QM_SUPPORT_EMAIL ">"},
};

// Number of real rows, leaving out the end marker: a table of three rows of which the last is the
// marker gives 2. The subtraction holds only while the kTableEnd row stands last. If a row were
// added after it, the count would take in the marker and drop the new row, and the look-up would
// stop before reaching it. New messages therefore go above the marker, and the count then follows
// by itself.
constexpr size_t kResultCount = sizeof(kResultTable) / sizeof(kResultTable[0]) - 1;

// Gives access to the one flag that says whether a message box is up. ReportError sets and clears
// it and ReportErrorIsOpen reads it, so they must go through this function to see the same object.
// The unnamed namespace keeps it out of reach of other source files, which leaves ReportError as
// the one place that changes it.
std::atomic<bool>& ReporterOpen() {
    // Being static, the flag outlives each call and starts as false, meaning that no box is open.
    // A plain bool would not do, since two threads reporting at once could both read false and
    // both show a box.
    static std::atomic<bool> open{false};
    return open;
}

} // namespace

// Exposes the rows in table order without copying them. The span points at static constant data,
// so it stays valid for the whole run and the caller has nothing to free. A code that has two rows
// appears twice in it, so a caller that builds a map from the span must keep the first row of such
// a code if it is to agree with FindResultMessage.
std::span<const ResultEntry> ResultTable() {
    return {kResultTable, kResultCount};
}

// Walks the table from the top and returns the text of the first row with this code, or nullptr
// when there is none. The walk is linear because the rows are not sorted: 0x00000001, for one,
// stands after 0x10272200, so a binary search would miss entries. The pointer refers to a string
// literal, so it stays valid and must not be freed. Callers have to test for nullptr before using
// it, as ResultMessage does.
const char* FindResultMessage(ResultCode code) {
    for (const ResultEntry& entry : kResultTable) {
        // The end marker is tested before the code is compared. A caller that passes kTableEnd
        // itself therefore gets nullptr, like for any other code without a row, and not the
        // marker's own text.
        if (entry.code == rc::kTableEnd)
            break;
        // Row order decides which text wins for a repeated code. For 0x10000400 the message about
        // serial communications with the QNW device is returned, because it stands above the one
        // about an invalid COM port address. Moving or sorting rows can therefore change what the
        // user reads, even when no text is edited.
        if (entry.code == code)
            return entry.text;
    }
    // Code 0 ends here too, as the table has no row for it; ReportError filters it out before it
    // asks for a text.
    return nullptr;
}

// Gives a text for every code, so the caller needs no null check. A code found in the table yields
// its text unchanged, including any line breaks at the end, and the command number plays no part.
// Only the general message for an unlisted code shows the command. The result is a string of its
// own, which the caller may alter without touching the table.
std::string ResultMessage(ResultCode code, uint8_t command) {
    // The pointer is tested, not the text, so a row with an empty text would still count as found.
    if (const char* text = FindResultMessage(code))
        return text;
    // The code is printed twice: first its low 16 bits in decimal, then the whole value in
    // hexadecimal. With code 0x10280E00 and command 7, the mask leaves 0x0E00, so the message
    // reads "Error code: 3584 (0x10280E00)." and "Command code: 7". The decimal part alone is not
    // unique, since codes that differ only in their upper half share it; the hexadecimal form
    // tells them apart. The casts make each argument an unsigned int, which is what %u and %X
    // expect, and the uint8_t command is shown as a number and not as a character.
    return support::Format("Sorry.  An unknown error occurred. Contact Technical Support at "
                           "<" QM_SUPPORT_EMAIL ">\nError code: %u (0x%X).\nCommand code: %u",
                           static_cast<unsigned>(code & 0xFFFF), static_cast<unsigned>(code),
                           static_cast<unsigned>(command));
}

// Tells whether a report is in progress, from the moment ReportError takes the flag until it lets
// go. The answer is a snapshot: another thread may open or close a box before the caller acts on
// it. Use it to adapt behaviour, not to guard a call to ReportError, which tests and sets the flag
// in a single step of its own.
bool ReportErrorIsOpen() {
    return ReporterOpen().load();
}

// Shows the message for a code and waits for the presenter to return. The result has three
// sources: 0 when the code is 0 and there is nothing to report, -1 when another report holds the
// flag and this one is dropped, and otherwise whatever the presenter's Show returns. A dropped
// report is not queued or repeated later, so a caller that must get its message across has to
// check for -1 and try again.
int ReportError(unsigned style, ResultCode code, uint8_t command) {
    // Success leaves before the flag is touched. A caller can thus pass on each result it gets
    // without testing it first, and a zero code gives 0 even while a box is open.
    if (code == 0)
        return 0;
    // Taken atomically: a failure reported on another thread while a box is
    // up is dropped as well, so a burst of failures shows one box.
    bool expected = false;
    // The exchange sets the flag only if it still equals expected, which is false, so of several
    // callers arriving together exactly one goes on. The strong form matters: the weak one may
    // fail without cause, and here that would drop a message with no box on screen. Nothing waits,
    // so a report made on the same thread from inside Show also returns -1, where an ordinary lock
    // could hang.
    if (!ReporterOpen().compare_exchange_strong(expected, true))
        return -1;
    // Clears the flag when the function is left, by the return below or by an exception from
    // building or showing the text. Without this, one failed report would leave the flag set and
    // each later one would be dropped. The object must come after the exchange: if it were created
    // earlier, a caller that lost the exchange would clear the flag of the report still on screen,
    // and a second box could open.
    struct Release {
        ~Release() { ReporterOpen().store(false); }
    } release;
    // Built only after the flag is won, so dropped reports cost no look-up or formatting. The
    // string is a named local, which keeps it alive for as long as Show is running.
    std::string text = ResultMessage(code, command);
    // MB_TOPMOST is added to whatever the caller asks for, so the box stays above ordinary windows
    // and is not hidden behind them while the program waits. The other style bits pass through
    // unchanged. The return value is worked out before the release object is destroyed, so the
    // flag stays set for the whole time Show runs.
    return support::CurrentMessagePresenter().Show(style | MB_TOPMOST, support::kMessageBoxTitle,
                                                   text);
}

// Short form for callers with no command to name and no wish for a special style. It shares the
// flag with the full form, so a box opened through either one blocks the other, and the return
// values mean the same.
int ReportError(ResultCode code) {
    // The 255 reaches the user only for a code that is not in the table, as "Command code: 255".
    return ReportError(kReportErrorStyle, code, 255);
}
