#pragma once
// The photoelastic modulator page (the module's identity, test word and
// status; the drive amplitude) and its advanced dialog, which edits the
// seven modulator control parameters and saves them to
// "Devices/PEMControl.conf". The parameters are read and written as one
// record under the modulator's lock.

#include "service/DialogQelModel.h"
#include "service/PageHooks.h"

#include "devices/Pem.h"
#include "support/CBRegister.h"

#include <memory>
#include <string>

namespace service {

class ServicePem {
public:
    virtual ~ServicePem() = default;
    virtual bool IsConnected() = 0;
    virtual int GetParameters() = 0; // the module version number
    virtual bool HasError() = 0;
    virtual int GetMode() = 0;       // the module test word
    virtual int GetModuleSlot() = 0;
    virtual int GetModuleWord() = 0; // the module type code
    virtual std::string GetModeName() = 0;
    virtual ResultCode SetAmplitude(float volts) = 0;
    virtual ResultCode GetAmplitude(float* volts) = 0;
    virtual PEM::ControlParameters GetControlParameters() = 0;
    virtual void SetControlParameters(const PEM::ControlParameters& values) = 0;
    virtual ResultCode WriteControlConfig() = 0;
    // Listener 0: the amplitude.
    virtual int RegisterCallback(int channel, CBRegister::Callback callback, uintptr_t context) = 0;
    virtual int UnregisterCallback(int channel, CBRegister::Callback callback,
                                   uintptr_t context) = 0;
};

// The modulator; null for null.
std::unique_ptr<ServicePem> WrapPem(PEM* pem);

inline constexpr char kPemPasswordText[] =
    "Can't open PEM Device Window dialog...  Service password required.\n";
inline constexpr char kPemAmplitudeNotANumberText[] =
    "The amplitude value is not a number. Please enter an amplitude from 0 to 5 volts.";
inline constexpr char kPemAmplitudeFailedText[] = "Error! Failed to set PEM amplitude.\n";
inline constexpr char kPemSaveFailedText[] =
    "Could not save PEM Control Parameter to configuration file.\nCheck file access "
    "permissions.\n";

struct PemPageState {
    std::string attached;
    std::string test;
    std::string status;
    std::string version;
    std::string moduleId;
    std::string moduleType;
    float amplitude = 0.0f; // the edit
    float amplitudeCache = 0.0f;
    bool amplitudeEnabled = false;
};

class PemPageModel : public DialogQelModel {
public:
    // pem may be null (the page opens and shows the state).
    PemPageModel(std::string title, std::unique_ptr<ServicePem> pem, bool authorised,
                 PageHooks hooks = {});

    PemPageState State() const { return m_state.Snapshot(); }
    ServicePem* Pem() { return m_pem.get(); }
    bool Authorised() const { return m_authorised; }
    void SetHooks(PageHooks hooks) { m_hooks = std::move(hooks); }

    // OnInitDialog's device work. True when the amplitude listener should
    // be registered (a connected modulator).
    void InitialiseDevices() override;
    bool Listens() const { return m_listens; }
    // &Apply (and &OK) with the edit's value: nothing without a modulator or
    // the authorised flag.
    void Apply(float volts);
    // The amplitude listener's value.
    void HeardAmplitude(float volts);

private:
    template <class Fn> void Edit(Fn fn) {
        m_state.Edit(fn);
        m_hooks.Changed();
    }

    std::unique_ptr<ServicePem> m_pem;
    bool m_authorised;
    bool m_listens = false;
    PageHooks m_hooks;
    GuardedState<PemPageState> m_state;
};

// The advanced dialog: the seven values in the order of its edits.
class PemAdvModel {
public:
    explicit PemAdvModel(ServicePem* pem);

    // The values as the dialog shows them.
    PEM::ControlParameters& Values() { return m_values; }
    bool Changed() const { return m_changed; }
    void MarkChanged() { m_changed = true; }
    // Stores the values into the modulator; clears the changed mark.
    void Apply();
    // Apply, then writes the file; false (with the warning) when that fails.
    bool Save();

private:
    ServicePem* m_pem;
    PEM::ControlParameters m_values;
    bool m_changed = false;
};

} // namespace service
