#pragma once
// The model of the titrator page: one syringe of the titration unit at a
// time, its volume, valve and busy state, the pick-up, dispense, add and
// remove commands (each a background job on a thread of its own), reset,
// initialisation, saving the syringe's file and changing the unit's port.
//
// While a job runs only the job touches the syringes: it reads position,
// valve and status between its polls and reports them through the hooks,
// and the page's refresh and commands leave the syringes alone. Every wait
// of a job is bounded by the move's longest time at the syringe's speed
// plus a margin; a syringe in its error state or one that stops answering
// ends the job with a message.

#include "service/DialogQelModel.h"
#include "service/PageHooks.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

class Syringe;
class Titrator;
namespace support {
class Clock;
}

namespace service {

inline constexpr char kTitratorInitFailedText[] =
    "An error occurred.\n\nThe titrator system failed initialisation.\n";
inline constexpr char kTitratorSaveOfflineText[] =
    "An error occurred.\n\nThe titrator system failed initialisation.\nCannot save config.\n";
inline constexpr char kSyringeSaveFailedText[] = "Error!\n\nUnable to save Syringe Configuration File (%s.conf).";
inline constexpr char kSyringeInitFailedText[] =
    "Syringe has failed to initialise properly.  Check the advanced settings.\n";
inline constexpr char kTitratorRs232Text[] = "Please check titrator RS232 connection.";
inline constexpr char kTitratorCannotInitText[] = "Warning!\n\nCannot initialise Hamilton titrator system.\n";
inline constexpr char kTitratorConnectionText[] = "Please check titrator connection";
inline constexpr char kJobStartFailedText[] = "Windows system error;\n Try again";
inline constexpr char kChangePortQuestion[] =
    "Are you sure you want to change the COM port?\n\nPlease wait for a short time while the titration "
    "unit initialises.\n\nThis dialog will close automatically.";

// The syringe volume list, ml.
inline constexpr const char* kSyringeVolumes[] = {"0.025", "0.05", "0.1", "0.25", "0.5",
                                                  "1.0",   "2.5",  "5.0", "10.0", "25.0"};
// The list item showing volume (within 1e-6), or -1: shown as "%f" text.
int SyringeVolumeItem(double volume);

// The titrator's type name ("ML600Titrator", "ML500Titrator",
// "EmuTitrator"): its own name when it has one, else its class.
std::string TitratorTypeName(Titrator* titrator);

enum class TitratorCommand { Pickup, Dispense, Add, Remove };
enum class ValveChoice { Auto = 0, In = 1, Out = 2 };

// What the page says while a job of command runs.
const char* TitratorJobText(TitratorCommand command);
inline constexpr char kTitratorResetRunning[] = "Resetting the syringe...";
inline constexpr char kTitratorInitialiseRunning[] = "Initialising the titrator...";
inline constexpr char kTitratorPortRunning[] = "Changing the port...";

// The Input and Output LEDs for the unit's model text, syringe number
// (1-based) and valve position.
struct ValveLeds {
    bool input = false;
    bool output = false;
};
ValveLeds TitratorValveLeds(const std::string& model, int syringeNumber, int valvePosition);

// The longest a command may take: strokes (one for a pick-up or dispense;
// for add and remove two per fill of the syringe, plus one cycle more) at
// the syringe's speed (S seconds per full stroke, at least 1), plus margin.
inline constexpr std::chrono::milliseconds kJobMargin{10000};
std::chrono::milliseconds CommandBound(TitratorCommand command, double volume, double syringeVolume,
                                       uint32_t speedS);

// The settings record of the page's syringe.
struct SyringeSettings {
    int number = 0;      // 1-based
    double volume = 0.0; // syringe volume, ml
    uint32_t s = 0, n = 0, b = 0, m = 0;
    double entry = 0.0; // the "Volume (ml)" field
    int valve = 0;      // valve position
    double current = 0.0;
};

struct TitratorPageState {
    bool hasTitrator = false;
    bool ready = false;
    int syringeCount = -1;
    int current = -1;
    std::string syringeName;
    std::string connection;
    std::string model;       // the titrator's name ("ML600Titrator" ...)
    bool setPortHidden = false;
    SyringeSettings record;
    ValveChoice valve = ValveChoice::Auto;
    ValveLeds leds;
    bool jobRunning = false; // the command group is enabled when ready and no job
    TitratorCommand jobCommand = TitratorCommand::Pickup; // the job's, while it runs
    // Each increment lights that busy LED for 1000 ms.
    unsigned valvePings = 0;
    unsigned syringePings = 0;
};

class TitratorPageModel : public DialogQelModel {
public:
    TitratorPageModel(std::string title, Titrator* titrator, support::Clock& clock, PageHooks hooks = {});
    ~TitratorPageModel() override;

    TitratorPageState State() const { return m_state.Snapshot(); }
    void SetHooks(PageHooks hooks) { m_hooks = std::move(hooks); }
    // The page's "job finished" message (posted from the job's thread).
    void SetJobDoneHook(std::function<void(unsigned id)> done) { m_jobDone = std::move(done); }
    // The syringe listeners: registered on every syringe while the page is
    // ready, removed by ReleaseListeners (and before the syringes go).
    using ListenerHook = std::function<void(Syringe*, bool add)>;
    void SetListenerHook(ListenerHook hook) { m_listenerHook = std::move(hook); }

    Titrator* Device() const { return m_titrator; }
    // The current syringe, or null (for the advanced dialog).
    Syringe* CurrentSyringe() const;

    // Construction and initialisation.
    void InitialiseDevices() override;
    // WM_REFRESH.
    void OnRefresh() override;
    // The fields typed: the syringe volume list's value, the Volume field
    // and the valve list.
    void TakeData(double syringeVolume, double entry, ValveChoice valve);

    // Starts the command as a background job.
    void StartCommand(TitratorCommand command);
    // The job's finished message: collects it; when no job is left the
    // page leaves the poll list, shows an error the job met and refreshes.
    void JobFinished(unsigned id);
    bool JobActive() const { return m_jobActive.load(); }

    // WM_SYRINGE_POSITION: the volume a syringe told (any thread).
    void HeardPosition(float volume);

    void SelectSyringe(int index);
    void ChangeValve(ValveChoice valve);
    void ChangeSyringeVolume(double volume);
    void Reset();
    void InitialiseUnit();
    void Save();
    // After the advanced dialog: the fields again.
    void Reload() { LoadSyringe(); }
    // "Set Port...": releases the syringes, stores the port (index + 1) and
    // initialises the unit again.
    void ChangePort(int index);
    // "&Close": saves the syringe fields.
    void Close();
    // Destroy: the listeners off every syringe.
    void ReleaseListeners();

private:
    struct JobResult {
        bool failed = false;
    };
    void LoadSyringe();
    void SaveSyringe();
    void ApplyValve(ValveChoice valve);
    void ReadStatus(Syringe* syringe);
    void RegisterListeners();
    // The job's body (on its own thread): false when it failed or timed out.
    bool RunJob(const std::stop_token& stop, Syringe* syringe, TitratorCommand command, double volume,
                std::chrono::milliseconds bound);
    template <class Fn> void Edit(Fn fn) {
        m_state.Edit(fn);
        m_hooks.Changed();
    }

    Titrator* m_titrator;
    support::Clock& m_clock;
    PageHooks m_hooks;
    std::function<void(unsigned)> m_jobDone;
    ListenerHook m_listenerHook;
    GuardedState<TitratorPageState> m_state;
    std::atomic<bool> m_jobActive{false};
    std::atomic<bool> m_jobFailed{false};
    std::set<Syringe*> m_listening;
};

} // namespace service
