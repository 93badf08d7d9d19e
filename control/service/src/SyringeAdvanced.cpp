/*
 * Holds the advanced settings of one syringe as page state and moves them between that state and
 * the device. Read fills the state from the syringe's S, N, B and M parameters, Take stores what
 * the user entered within limits, and Write sends the state back. The page counts speed upwards
 * while S counts seconds per stroke, so both directions convert with 11 minus the value.
 */
#include "service/SyringeAdvanced.h"
#include "service/CommandLife.h"

#include "service/TitratorPage.h"

#include "devices/Syringe.h"
#include "support/Format.h"
#include "support/MessageBox.h"

#include <algorithm>
#include <cstring>

namespace service {

SyringeAdvModel::SyringeAdvModel(Syringe* syringe) : m_syringe(syringe) {}

// Speed 4 gives "7 seconds per full stroke."; speed 0 has no stroke time and gives an empty text.
std::string SyringeAdvModel::StrokeText(int speed) {
    if (speed < 1)
        return {};
    return support::Format("%d seconds per full stroke.", 11 - speed);
}

void SyringeAdvModel::Take(int speed, int returnSteps, int backoffSteps, int resolution) {
    m_state.Edit([&](SyringeAdvState& s) {
        s.speed = std::clamp(speed, 0, 10);
        s.returnSteps = std::clamp(returnSteps, 0, 9);
        s.backoffSteps = std::clamp(backoffSteps, 0, 99);
        s.resolution = resolution;
        s.strokeText = StrokeText(s.speed);
    });
}

void SyringeAdvModel::Initialise() {
    Read();
    const bool hidden = m_syringe && std::strcmp(m_syringe->GetName(), "ML600") > 0;
    m_state.Edit([&](SyringeAdvState& s) { s.halfStepHidden = hidden; });
}

bool SyringeAdvModel::Read() {
    if (!m_syringe)
        return false;
    int errors = 0;
    // Starting from a snapshot means a parameter that cannot be read keeps its present value on
    // the page.
    SyringeAdvState s = m_state.Snapshot();
    uint32_t value = 0;
    // The limits keep S within 1 to 10 before the conversion: S = 25 becomes 10 and shows speed 1,
    // S = 0 becomes 1 and shows speed 10.
    if (m_syringe->GetParameterS(&value) == 0)
        s.speed = 11 - std::clamp<int>(static_cast<int>(std::min<uint32_t>(value, 10)), 1, 10);
    else
        ++errors;
    if (m_syringe->GetParameterN(&value) == 0)
        s.returnSteps = static_cast<int>(std::min<uint32_t>(value, 9));
    else
        ++errors;
    if (m_syringe->GetParameterB(&value) == 0)
        s.backoffSteps = static_cast<int>(std::min<uint32_t>(value, 99));
    else
        ++errors;
    if (m_syringe->GetParameterM(&value) == 0)
        s.resolution = value == 1 ? 0 : 1;
    else
        ++errors;
    s.strokeText = StrokeText(s.speed);
    m_state.Edit([&](SyringeAdvState& st) { st = s; });
    if (errors)
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kSyringeAdvErrorText);
    return errors == 0;
}

bool SyringeAdvModel::Write() {
    if (!m_syringe)
        return false;
    const SyringeAdvState s = m_state.Snapshot();
    int errors = 0;
    const int speed = std::clamp(s.speed, 1, 10);
    if (m_syringe->SetParameterS(static_cast<uint32_t>(11 - speed)) != 0)
        ++errors;
    if (m_syringe->SetParameterN(static_cast<uint32_t>(s.returnSteps)) != 0)
        ++errors;
    if (m_syringe->SetParameterB(static_cast<uint32_t>(s.backoffSteps)) != 0)
        ++errors;
    // Resolution runs opposite to M, as in Read: item 0 is sent as 1, item 1 as 0.
    if (m_syringe->SetParameterM(s.resolution == 0 ? 1u : 0u) != 0)
        ++errors;
    if (errors)
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kSyringeAdvErrorText);
    return errors == 0;
}

bool SyringeAdvModel::Apply() {
    // Speed 0 is raised to 1 in the state too, so the page shows the speed that Write sends.
    m_state.Edit([](SyringeAdvState& s) {
        if (s.speed == 0) {
            s.speed = 1;
            s.strokeText = StrokeText(1);
        }
    });
    return Write();
}

void SyringeAdvModel::Save() {
    if (!m_syringe) {
        CommandBox(MB_OK | MB_ICONEXCLAMATION, "%s", kTitratorSaveOfflineText);
        return;
    }
    Apply();
    Write();
    if (m_syringe->WriteConfig() != 0)
        CommandBox(MB_OK | MB_ICONEXCLAMATION, kSyringeAdvSaveFailedText, m_syringe->GetName());
}

} // namespace service
