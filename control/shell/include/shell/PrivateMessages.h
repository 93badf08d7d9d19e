#pragma once
// The control program's private window messages: the numbers the view, the
// panes, the main frame and the worker-side callbacks exchange, from the
// first user message (0x400) up, and the typed value a message carries when
// its value is a measured quantity. Qt-free: the messages themselves travel
// as queued events (shell/qt/PrivateMessage.h).
//
// Conventions of every message:
// - A message whose value is an integer, a flag, an id or a count carries
//   it in its two words, wParam and lParam.
// - A message whose value is a number with a fraction (a wavelength, a
//   voltage, a temperature, a reading, a period) carries it as a typed value,
//   never in the words: MessageValue<M> below names the value's type, and
//   both the sender (PrivateMessage::Make<M>) and the receiver
//   (PrivateMessage::Value<M>) are checked against it by the compiler. A
//   callback that hears a device's two words converts them there, at the
//   window's callback.
// - "relay": sent to the main form view as WM_RELAY_TO_PANES (wParam the
//   message number, lParam the value), which posts the number to every
//   placed pane with wParam the number itself and lParam the value.
// - The same number may serve unrelated receivers; each use is listed.

#include <any>
#include <cstdint>
#include <utility>

// The first message number of the program's own.
inline constexpr unsigned WM_USER = 0x400;

// ---- Messages of the shell and the set-up panes -----------------------------
// main frame -> device service thread (thread message): close the device service window
inline constexpr unsigned WM_DEVICE_THREAD_CLOSE = 0x401;
// panes -> main frame: wParam description text or 0, lParam device id or -1: start or show the
// device service window and open that device's page
inline constexpr unsigned WM_SHOW_DEVICE_WINDOW = 0x402;
// main frame -> device service thread, then its window: wParam, lParam as above; (0, 0) brings the
// window to the front
inline constexpr unsigned WM_OPEN_DEVICE_PAGE = 0x403;
// view -> view: lParam runs remaining: wait 2000 ms, then WM_START_ACQUISITION (wParam, lParam)
inline constexpr unsigned WM_START_AFTER_DELAY = 0x405;
// sequencer pane -> view; relay; panes to their pages: lParam sequencing mode 0..4
inline constexpr unsigned WM_SEQUENCING_MODE = 0x406;
// sequencer pane, signal pages, calibration pages -> view: wParam client mode, lParam number of
// runs
inline constexpr unsigned WM_ACQUIRE_REQUEST = 0x408;
// sequencer pane, pages -> view: stop the run
inline constexpr unsigned WM_STOP_REQUEST = 0x409;
// engine finished or idle-finished callback -> view: engine event id, value
inline constexpr unsigned WM_ENGINE_FINISHED = 0x40A;
// sequencer pane, main frame -> view: pause the run
inline constexpr unsigned WM_PAUSE_REQUEST = 0x40B;
// sequencer pane -> view: resume the run
inline constexpr unsigned WM_RESUME_REQUEST = 0x40C;
// relay: the sequencer pane returns to its idle state
inline constexpr unsigned WM_SEQUENCER_RESET = 0x40D;
// view -> view: wParam client mode: one synchronous reading
inline constexpr unsigned WM_READ_SIGNAL_ONCE = 0x40E;
// engine and device event callbacks -> panes, pages, progress pane, calibration dialogs: wParam
// event id, lParam value
inline constexpr unsigned WM_ACQUIRE_EVENT = 0x40F;
// client new-point callback -> view: signal the live-data server's "new data" event
inline constexpr unsigned WM_REMOTE_DATA_EVENT = 0x410;
// client live-signal callback -> view or calibration dialog: the readings of both channels
inline constexpr unsigned WM_SIGNAL_VALUE = 0x411;
// view -> view: wParam message number, lParam value
inline constexpr unsigned WM_RELAY_TO_PANES = 0x412;
// view -> view (after a drop): load the dropped file
inline constexpr unsigned WM_LOAD_DATASTORE_FILE = 0x414;
// document -> view (sent): build the panes' template into the document
inline constexpr unsigned WM_BUILD_TEMPLATE = 0x415;
// document -> view: set the panes up from the document's data store
inline constexpr unsigned WM_SETUP_FROM_DOCUMENT = 0x416;
// view -> view: wParam client mode, lParam runs remaining
inline constexpr unsigned WM_START_ACQUISITION = 0x417;
// fluorescence-polarisation wizard -> its sheet -> the page: wParam 1 start, 2 stop a G-factor run
inline constexpr unsigned WM_GFACTOR_RUN = 0x418;
// -> view: post WM_READ_SIGNAL_ONCE (4)
inline constexpr unsigned WM_REQUEST_SIGNAL_READ = 0x419;
// view -> view: start one idle run
inline constexpr unsigned WM_START_IDLE_MONITOR = 0x41B;
// live-signal scope -> signal pane -> view: restart idle updating
inline constexpr unsigned WM_SCOPE_CLOSED = 0x41E;
// start-up -> splash thread and dialog; please-wait thread: show 100 % and close
inline constexpr unsigned WM_PROGRESS_DONE = 0x41F;
// acquisition sample-count callback -> adaptive sampling page: wParam sample count
inline constexpr unsigned WM_SAMPLE_COUNT_CHANGED = 0x420;
// -> main frame -> device service thread and window: wParam detector channel 1..5
inline constexpr unsigned WM_SHOW_CHANNEL_PAGE = 0x423;
// -> signal pane, device pages: wParam detector channel: start AutoPM
inline constexpr unsigned WM_AUTOPM_START = 0x424;
// AutoPM start handler to itself, HV set-up dialog: wParam channel: wait for AutoPM
inline constexpr unsigned WM_AUTOPM_WAIT = 0x425;
// HV set-up dialog -> its active page: re-read the high voltage
inline constexpr unsigned WM_HV_AUTOPM_DONE = 0x426;
// refresh lists, device service lists: periodic refresh, (0, 0)
inline constexpr unsigned WM_REFRESH = 0x429;
// detector HV callback -> misc pane, HV and device pages: the high voltage
inline constexpr unsigned WM_DETECTOR_HV = 0x42E;
// HV set-up pages and dialog -> relay: lParam device whose set-up finished
inline constexpr unsigned WM_HV_SETUP_RESULT = 0x430;
// signal pane -> relay: signal pages mark themselves changed
inline constexpr unsigned WM_HV_SETUP_MODIFIED = 0x431;
// HV set-up pages closing -> relay: pages clear their pending state and refresh
inline constexpr unsigned WM_HV_SETUP_CLOSED = 0x432;
// acquisition sample-period callback -> time-base page: the sample period
inline constexpr unsigned WM_SAMPLE_PERIOD_CHANGED = 0x434;
// time-base page, sample-handling pane -> relay: lParam value for the sample-handling pages
inline constexpr unsigned WM_SHU_NOTIFY = 0x435;
// SSC input callback -> E-SHU pane: wParam temperature input 0..5
inline constexpr unsigned WM_SSC_TEMP_INPUT = 0x438;
// SSC or K-SHU temperature callback -> E-SHU or K-SHU pane: the temperature
inline constexpr unsigned WM_SSC_TEMPERATURE = 0x439;
inline constexpr unsigned WM_KSHU_TEMPERATURE = 0x439;
// stirrer callback -> stirrer dialog and device pages: wParam speed
inline constexpr unsigned WM_STIRRER_SPEED = 0x43A;
// K-SHU pane -> itself: lParam 0 or 1: drive
inline constexpr unsigned WM_KSHU_DRIVE = 0x43B;
// K-SHU pane -> itself: empty
inline constexpr unsigned WM_KSHU_EMPTY = 0x43C;
// K-SHU set-up sheet -> pane (sent): lParam the set-up record
inline constexpr unsigned WM_KSHU_SETUP_APPLY = 0x43E;
// K-SHU set-up page -> sheet -> pane: save the configuration
inline constexpr unsigned WM_KSHU_SAVE_CONFIG = 0x43F;
// K-SHU set-up page -> sheet -> pane: reload the configuration
inline constexpr unsigned WM_KSHU_RELOAD_CONFIG = 0x440;
// S-SHU pages -> set-up -> pane: wParam syringe, 0 all: fill
inline constexpr unsigned WM_SSHU_FILL = 0x441;
// S-SHU pages -> set-up -> pane: wParam syringe, 0 all: empty
inline constexpr unsigned WM_SSHU_EMPTY = 0x442;
// K-SHU set-up pages -> sheet -> pane / S-SHU waste page -> set-up: empty request / discharge waste
inline constexpr unsigned WM_KSHU_EMPTY_REQUEST = 0x443;
inline constexpr unsigned WM_SSHU_WASTE = 0x443;
// K-SHU set-up pages -> sheet -> pane: drive request
inline constexpr unsigned WM_KSHU_DRIVE_REQUEST = 0x444;
// K-SHU pane -> itself: lParam 1: show the drive profiles
inline constexpr unsigned WM_KSHU_SHOW_PROFILES = 0x446;
// S-SHU device callbacks -> S-SHU pane: refresh the shots left
inline constexpr unsigned WM_SSHU_NOTIFY_447 = 0x447;
inline constexpr unsigned WM_SSHU_NOTIFY_448 = 0x448;
// K-SHU shot-count callback -> K-SHU and S-SHU panes: shot count changed
inline constexpr unsigned WM_KSHU_NOTIFY = 0x44A;
// PDA set-up dialog -> photodiode-array page: run a dark-count measurement
inline constexpr unsigned WM_PDA_MEASURE_DARK = 0x450;
// PDA set-up dialog -> photodiode-array page: clear the dark counts
inline constexpr unsigned WM_PDA_CLEAR_DARK = 0x451;
// PDA device callbacks, channels 0..4 -> time-base page, PDA set-up dialog: wParam value of that
// channel
// Channel c (0..4) posts WM_PDA_NOTIFY + c, that is 0x452..0x456.
inline constexpr unsigned WM_PDA_NOTIFY = 0x452;
inline constexpr int kPdaNotifyChannels = 5;
// channel 2: the array's offset voltage
inline constexpr unsigned WM_PDA_OFFSET = WM_PDA_NOTIFY + 2;
// temperature callback -> temperature pane, QNW device page: the temperature
inline constexpr unsigned WM_TCU_TEMPERATURE = 0x45A;
// time-base page -> itself: recalculate
inline constexpr unsigned WM_TIMEBASE_RECALC = 0x45C;
// relay after the circulator device page's OK: the temperature pane re-reads the circulator
inline constexpr unsigned WM_CIRCULATOR_CHANGED = 0x45D;
// live-data server -> view: shut the server's connections down
inline constexpr unsigned WM_REMOTE_SHUTDOWN = 0x49A;
// signal pane -> view: lParam 1 live display opened, 0 closed
inline constexpr unsigned WM_LIVE_DISPLAY_STATE = 0x4A0;
// live display -> signal pane: the display window has gone
inline constexpr unsigned WM_LIVE_DISPLAY_CLOSED = 0x4A1;
// preferences sheet -> main frame -> view (sent): lParam preference record
inline constexpr unsigned WM_APPLY_PREFERENCES = 0x4A2;
// view -> sample-handling and sampling panes: lParam sample-handling unit type
inline constexpr unsigned WM_SHU_CHANGED = 0x4A5;
// -> view: start the viewer
inline constexpr unsigned WM_LAUNCH_VIEWER = 0x4B4;
// main frame -> view -> application thread (thread message): wParam timer id 17, 18 or 19
inline constexpr unsigned WM_IDLE_TIMER = 0x4BE;
// view -> signal pane: wParam idle speed 0..2
inline constexpr unsigned WM_VIEW_TO_SIGNALWIN = 0x4C3;
// monochromator pages -> view -> relay (the monochromator moved); a monochromator page to itself
// (move request, wParam 1: set the bandwidth too); signal pane -> its active page: (wParam,
// lParam) as stated
inline constexpr unsigned WM_MONO_NOTIFY_4C9 = 0x4C9;
// signal pages -> view: lParam monochromator page 1..3
inline constexpr unsigned WM_SELECT_MONO_PAGE = 0x4CD;
// emission monochromator pages -> view -> relay (the emission monochromator moved); a page to
// itself (emission move request): (0, 0)
inline constexpr unsigned WM_MONO_NOTIFY_4CE = 0x4CE;
// main frame to all descendants; monochromator pages -> device service thread (thread message);
// emission device callbacks -> monochromator pages: the emission wavelength
inline constexpr unsigned WM_EMMONO_WAVELENGTH = 0x4CF;
// monochromator and CCD panes <-> view: CCD scan flag; the view forwards it to the monochromator
// pane
inline constexpr unsigned WM_MONO_NOTIFY_4D0 = 0x4D0;
// attenuator callback -> misc pane, device page: wParam position 0..10
inline constexpr unsigned WM_ATTENUATOR_POSITION = 0x522;
// monochromator device page, the monochromator's bandwidth callback -> monochromator pages: the
// bandwidth
inline constexpr unsigned WM_MONO_BANDWIDTH = 0x52A;
// device pages, main frame (to all descendants), the monochromator's wavelength callback ->
// monochromator pages; monochromator pages -> device service thread (thread message): the
// wavelength
inline constexpr unsigned WM_MONO_WAVELENGTH = 0x52C;
// sampling panes -> relay: relayed with lParam = wParam x lParam, rounded
inline constexpr unsigned WM_SAMPLING_NOTIFY_52E = 0x52E;
// lamp and shutter device page -> misc pane: shutter closed
inline constexpr unsigned WM_SHUTTER_CLOSED = 0x52F;
// lamp and shutter device page -> misc pane: shutter opened
inline constexpr unsigned WM_SHUTTER_OPENED = 0x530;
// monochromator and time-base pages -> relay: lParam point count for the sampling pages
inline constexpr unsigned WM_SAMPLING_NOTIFY_531 = 0x531;
// start-up -> splash thread; client progress callback -> progress pane: splash: wParam percent,
// lParam text index or -1; progress pane: wParam overall %, lParam inner %
inline constexpr unsigned WM_PROGRESS_STEP = 0x532;
// client event 4 (a notice) -> progress pane: wParam AcquireNotice, lParam seconds
inline constexpr unsigned WM_PROGRESS_NOTICE = 0x533;
// view, client finished callback -> progress pane: bars to 0, "Ready."
inline constexpr unsigned WM_PROGRESS_RESET = 0x534;
// engine error callback -> view: wParam result code, lParam command: device error message
inline constexpr unsigned WM_VIEW_MESSAGE_BOX = 0x535;
// FP calibration dialog -> FP page: wParam 1 start, 2 stop
inline constexpr unsigned WM_FP_CALIBRATION_RUN = 0x57D;
// FP calibration dialog -> FP page: the value
inline constexpr unsigned WM_FP_CALIBRATION_VALUE = 0x57E;
// FP HV dialog -> FP page: wParam 1 start, 2 stop
inline constexpr unsigned WM_FP_AUTOSET_RUN = 0x57F;
// FP HV dialog -> FP page: wParam 1 when an HV record was produced
inline constexpr unsigned WM_FP_HV_APPLIED = 0x580;
// CD calibration dialog -> CD page: wParam 1 start, 2 stop
inline constexpr unsigned WM_CD_CALIBRATION_RUN = 0x586;
// CD calibration dialog -> CD pages: the value
inline constexpr unsigned WM_CD_CALIBRATION_VALUE = 0x587;
// ORD calibration dialog -> ORD page: wParam 1 start, 2 stop
inline constexpr unsigned WM_ORD_CALIBRATION_RUN = 0x588;
// ORD calibration dialog -> ORD page: the value
inline constexpr unsigned WM_ORD_CALIBRATION_VALUE = 0x589;
// HV pages -> HV set-up dialog: switch between its two pages
inline constexpr unsigned WM_HV_TOGGLE_PAGE = 0x5C2;
// scope control -> scope dialog: auto-scale
inline constexpr unsigned WM_SCOPE_AUTOSCALE = 0x5F4;
// scope control -> scope dialog: widen the axis
inline constexpr unsigned WM_SCOPE_ZOOM_OUT = 0x5F5;
// signal pane -> scope dialog: the reading
inline constexpr unsigned WM_LIVE_SIGNAL_VALUE = 0x5F6;
// signal pane -> relay; monochromator pane -> its page: lParam id of the selected signal page
inline constexpr unsigned WM_SIGNAL_PAGE_CHANGED = 0x658;
// page units callback -> signal pane; signal pane -> relay, live display: lParam units code
inline constexpr unsigned WM_SIGNAL_UNITS = 0x659;
// main frame -> itself: power event: show the standby warning
inline constexpr unsigned WM_QUERY_SUSPEND_WARNING = 0x71F;
// CCD callback -> CCD page, CCD device page: acquisition stopped
inline constexpr unsigned WM_CCD_STOPPED = 0x754;
// CCD callback -> CCD page, CCD device page: online state
inline constexpr unsigned WM_CCD_INITIALISED = 0x755;
// CCD callback -> CCD page, CCD device page: integration time
inline constexpr unsigned WM_CCD_INTEGRATION_TIME = 0x757;
// CCD callback -> CCD page, CCD device page: scans to average
inline constexpr unsigned WM_CCD_SCANS_TO_AVERAGE = 0x758;
// CCD callback -> CCD page, CCD device page: boxcar width
inline constexpr unsigned WM_CCD_BOXCAR_WIDTH = 0x759;
// CCD page -> itself: send the three CCD settings to the device
inline constexpr unsigned WM_CCD_APPLY_ALL = 0x75E;

// Numbers used only inside the device service window and its pages, which no
// shell or pane window handles: 0x421, 0x422, 0x427, 0x428, 0x42C, 0x42F,
// 0x433, 0x436, 0x45B, 0x45E, 0x45F, 0x464, 0x46F, 0x470, 0x478, 0x479, 0x4CB,
// 0x4CC, 0x523, 0x527, 0x528, 0x52B, 0x53A..0x53E, 0x55E, 0x55F, 0x590, 0x752,
// 0x753. The line plot control uses 0x511 and 0x512 internally.

// ---- Typed values ----------------------------------------------------------
// The quantities messages carry; one type per quantity, in the precision the
// device reports it.
namespace msg {
struct Reading { float value; };          // a signal reading in its units
struct LiveSignal { float first, second; }; // a run's live readings, two channels
struct Volts { float volts; };            // a detector's high voltage
struct Degrees { float celsius; };        // a temperature
struct Nanometres { double nm; };         // a wavelength or a bandwidth
struct Microseconds { double us; };       // a sample period
struct OffsetVolts { double volts; };     // a photodiode array's offset
struct CalibrationValue { double value; };
} // namespace msg

// The type of message M's value; messages without one have no `type`, so a
// typed post or read of them does not compile.
template <unsigned M> struct MessageValue {};
template <unsigned M> using MessageValueT = typename MessageValue<M>::type;

#define QM_MESSAGE_VALUE(message, valueType)                                    \
    template <> struct MessageValue<message> { using type = valueType; }

QM_MESSAGE_VALUE(WM_SIGNAL_VALUE, msg::LiveSignal);
QM_MESSAGE_VALUE(WM_LIVE_SIGNAL_VALUE, msg::Reading);
QM_MESSAGE_VALUE(WM_DETECTOR_HV, msg::Volts);
QM_MESSAGE_VALUE(WM_SAMPLE_PERIOD_CHANGED, msg::Microseconds);
QM_MESSAGE_VALUE(WM_SSC_TEMPERATURE, msg::Degrees); // also WM_KSHU_TEMPERATURE
QM_MESSAGE_VALUE(WM_TCU_TEMPERATURE, msg::Degrees);
QM_MESSAGE_VALUE(WM_MONO_WAVELENGTH, msg::Nanometres);
QM_MESSAGE_VALUE(WM_MONO_BANDWIDTH, msg::Nanometres);
QM_MESSAGE_VALUE(WM_EMMONO_WAVELENGTH, msg::Nanometres);
QM_MESSAGE_VALUE(WM_PDA_OFFSET, msg::OffsetVolts);
QM_MESSAGE_VALUE(WM_FP_CALIBRATION_VALUE, msg::CalibrationValue);
QM_MESSAGE_VALUE(WM_CD_CALIBRATION_VALUE, msg::CalibrationValue);
QM_MESSAGE_VALUE(WM_ORD_CALIBRATION_VALUE, msg::CalibrationValue);

// One message: its number, its words and, for the messages that have one, its
// typed value.
struct PrivateMessage {
    unsigned message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    std::any value; // empty for a message of words

    // A message of words.
    static PrivateMessage Words(unsigned message, uintptr_t wParam = 0, intptr_t lParam = 0) {
        PrivateMessage m;
        m.message = message;
        m.wParam = wParam;
        m.lParam = lParam;
        return m;
    }
    // Message M with its value.
    template <unsigned M> static PrivateMessage Make(MessageValueT<M> v) {
        PrivateMessage m;
        m.message = M;
        m.value = std::move(v);
        return m;
    }
    // Message M's value; null when this is another message or it came
    // without its value.
    template <unsigned M> const MessageValueT<M>* Value() const {
        return message == M ? std::any_cast<MessageValueT<M>>(&value) : nullptr;
    }
    bool HasValue() const { return value.has_value(); }
};

// What a device page tells the main window of the monochromator (its
// wavelength, not a number where it is not known, and its bandwidth): the
// frame hands it to the view, the view to the monochromator pane, the pane to
// its page shown.
inline bool IsMonochromatorNews(const PrivateMessage& m) {
    return m.Value<WM_MONO_WAVELENGTH>() || m.Value<WM_MONO_BANDWIDTH>() || m.Value<WM_EMMONO_WAVELENGTH>();
}
