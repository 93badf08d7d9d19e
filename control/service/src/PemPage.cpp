/*
 * Shows the state of a PEM on a service page and lets an authorised user set its amplitude. A thin
 * adapter forwards the calls to the device; InitialiseDevices fills the page state, Apply sends a
 * new amplitude and HeardAmplitude takes in a reported one. A second model edits a copy of the
 * control parameters, which reaches the device on Apply and its configuration on Save.
 */
#include "service/PemPage.h"
#include "service/CommandLife.h"

#include "support/Format.h"
#include "support/MessageBox.h"

namespace service {

namespace {

// Does not own the PEM, which must outlive the adapter.
class PemAdapter : public ServicePem {
public:
    explicit PemAdapter(PEM* pem) : m_pem(pem) {}
    bool IsConnected() override { return m_pem->IsConnected(); }
    // Turns the output argument into a return value; the version is 0 if the device writes
    // nothing.
    int GetParameters() override {
        int version = 0;
        m_pem->GetParameters(&version);
        return version;
    }
    bool HasError() override { return m_pem->HasError(); }
    int GetMode() override { return m_pem->GetMode(); }
    int GetModuleSlot() override { return m_pem->GetModuleSlot(); }
    int GetModuleWord() override { return m_pem->GetModuleWord(); }
    std::string GetModeName() override { return m_pem->GetModeName(); }
    ResultCode SetAmplitude(float v) override { return m_pem->SetAmplitude(v); }
    ResultCode GetAmplitude(float* v) override { return m_pem->GetAmplitude(v); }
    PEM::ControlParameters GetControlParameters() override {
        return m_pem->GetControlParameters();
    }
    void SetControlParameters(const PEM::ControlParameters& v) override {
        m_pem->SetControlParameters(v);
    }
    ResultCode WriteControlConfig() override { return m_pem->WriteControlConfig(); }
    int RegisterCallback(int c, CBRegister::Callback f, uintptr_t x) override {
        return m_pem->RegisterCallback(c, f, x);
    }
    int UnregisterCallback(int c, CBRegister::Callback f, uintptr_t x) override {
        return m_pem->UnregisterCallback(c, f, x);
    }

private:
    PEM* m_pem;
};

} // namespace

std::unique_ptr<ServicePem> WrapPem(PEM* pem) {
    if (!pem)
        return nullptr;
    return std::make_unique<PemAdapter>(pem);
}

PemPageModel::PemPageModel(std::string title, std::unique_ptr<ServicePem> pem, bool authorised,
                           PageHooks hooks)
    : DialogQelModel(std::move(title)), m_pem(std::move(pem)), m_authorised(authorised),
      m_hooks(std::move(hooks)) {}

// Fills the page in stages. Without a PEM it shows N/A; with one that is not connected the module
// data and test result still appear, but the amplitude stays disabled. Only a connected PEM gets
// as far as setting m_listens.
void PemPageModel::InitialiseDevices() {
    if (!m_pem) {
        Edit([](PemPageState& s) {
            s.attached = "N/A";
            s.test = "N/A";
            s.status = "Error.";
            s.amplitudeEnabled = false;
        });
        return;
    }
    const int slot = m_pem->GetModuleSlot();
    const std::string type =
        support::Format("%s (%d)", m_pem->GetModeName().c_str(), m_pem->GetModuleWord());
    const int test = m_pem->GetMode();
    Edit([&](PemPageState& s) {
        s.moduleId = std::to_string(slot);
        s.moduleType = type;
        // 65535 is the one value that counts as passed; another, such as 3, shows "Fail at 3."
        s.test = test == 65535 ? "Passed." : support::Format("Fail at %d.", test);
    });
    if (!m_pem->IsConnected()) {
        Edit([](PemPageState& s) {
            s.amplitudeEnabled = false;
            s.attached = "No.";
            s.status = "Error.";
        });
        return;
    }
    const bool error = m_pem->HasError();
    const int version = m_pem->GetParameters();
    float amplitude = 0.0f;
    // A failed read shows 0 and does not use whatever the call may have left in the variable.
    if (m_pem->GetAmplitude(&amplitude) != rc::kOk)
        amplitude = 0.0f;
    Edit([&](PemPageState& s) {
        s.attached = "Yes.";
        s.status = error ? "Error." : "O.K.";
        s.version = std::to_string(version);
        s.amplitude = s.amplitudeCache = amplitude;
        s.amplitudeEnabled = true;
    });
    m_listens = true;
}

void PemPageModel::Apply(float volts) {
    if (!m_pem || !m_authorised)
        return;
    BeginBusy();
    Edit([&](PemPageState& s) { s.amplitude = s.amplitudeCache = volts; });
    if (m_pem->SetAmplitude(volts) != rc::kOk)
        CommandBox(MB_OK | MB_ICONERROR, "%s", kPemAmplitudeFailedText);
    EndBusy();
}

// Updates the shown amplitude only; amplitudeCache keeps the value last read at initialisation or
// set through Apply.
void PemPageModel::HeardAmplitude(float volts) {
    Edit([&](PemPageState& s) { s.amplitude = volts; });
}

// Edits work on a copy of the parameters, so the device sees no change before Apply. A null PEM
// leaves both Apply and Save without effect.
PemAdvModel::PemAdvModel(ServicePem* pem) : m_pem(pem) {
    if (m_pem)
        m_values = m_pem->GetControlParameters();
}

void PemAdvModel::Apply() {
    if (!m_pem)
        return;
    m_pem->SetControlParameters(m_values);
    m_changed = false;
}

bool PemAdvModel::Save() {
    if (!m_pem)
        return false;
    // The device must have the edited values before its configuration is written. If the write
    // fails, they stay in effect on the device and m_changed is already cleared.
    Apply();
    if (m_pem->WriteControlConfig() != rc::kOk) {
        CommandBox(MB_OK | MB_ICONWARNING, "%s", kPemSaveFailedText);
        return false;
    }
    return true;
}

} // namespace service
