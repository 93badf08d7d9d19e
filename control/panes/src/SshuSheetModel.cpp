/*
 * Backs the settings sheet of the syringe unit. The Init methods copy device values into groups of
 * fields and the set methods write edited fields back, so a refresh discards edits that were not
 * applied. Filling and emptying are posted to the host as messages, while initialising drives and
 * the drive cycle use m_sequence. Device numbering starts at 1 and the field arrays at 0, hence
 * the i + 1. Shot volumes on the sheet are a thousand times the device's, 200 here being 0.2
 * there.
 */
#include "panes/SshuSheetModel.h"

#include "panes/ConcentrationUnits.h"
#include "panes/SshuModel.h"

#include "devices/ResultCodes.h"
#include "devices/Sshu.h"
#include "shell/PrivateMessages.h"
#include "support/MessageBox.h"

#include <algorithm>
#include <memory>

const std::vector<std::string>& SshuSheetModel::PageCaptions() {
    static const std::vector<std::string> captions{
        "Cell",          "Solutions",  "Initialise Drives", "Empty Cycle", "Fill Cycle",
        "Waste Cycle / AutoStop Control", "Drive Cycle", "Drive Profiles"};
    return captions;
}

const std::vector<std::string>& SshuSheetModel::RatioTexts() {
    static const std::vector<std::string> texts{"1:1",  "2:1",  "5:1",   "10:1",
                                                "20:1", "50:1", "100:1", "200:1"};
    return texts;
}

// Row for row the numbers behind RatioTexts; the two lists must keep the same length and order, as
// ratioRow indexes this one.
const std::vector<int>& SshuSheetModel::Ratios() {
    static const std::vector<int> ratios{1, 2, 5, 10, 20, 50, 100, 200};
    return ratios;
}

SshuSheetModel::SshuSheetModel(PaneHost& paneHost, SSHUDevice* device)
    : m_host(paneHost), m_device(device), m_sequence(paneHost) {}

void SshuSheetModel::Changed() {
    if (onChanged) onChanged();
}

// A failed read counts as no flags at all, so ApplyShotVolumes then writes nothing and
// DriveRefresh sets partner mode -1.
uint32_t SshuSheetModel::DriveFlags() const {
    uint32_t flags = 0;
    if (m_device && m_device->GetDriveFlags(&flags) != rc::kOk) flags = 0;
    return flags;
}

void SshuSheetModel::InitPages() {
    InitSolutions();
    InitDrives();
    InitEmpty();
    InitFill();
    InitDrive();
    OnProfilesUpdate();
}

// ---- Solutions ------------------------------------------------------------------

void SshuSheetModel::InitSolutions() {
    if (!m_device) return;
    for (int i = 0; i < 4; ++i) {
        solutions.name[i] = m_device->GetSyringeName(i + 1);
        solutions.concentration[i] = m_device->GetConcentration(i + 1);
        solutions.unit[i] = ConcentrationUnitIndex(m_device->GetSolution(i + 1));
    }
}

void SshuSheetModel::OnSolutionsSet() {
    if (!m_device) return;
    for (int i = 0; i < 4; ++i) m_device->SetSyringeName(i + 1, solutions.name[i]);
    for (int i = 0; i < 4; ++i) m_device->SetConcentration(i + 1, solutions.concentration[i]);
    for (int i = 0; i < 4; ++i) {
        // A unit text the table does not know stays as the unit has it.
        if (solutions.unit[i] < 0) continue;
        m_device->SetSolution(i + 1, ConcentrationUnitText(solutions.unit[i]));
    }
}

// ---- Drive initialisation ----------------------------------------------------------

void SshuSheetModel::InitDrives() {
    if (!m_device) return;
    const uint32_t flags = DriveFlags();
    // Bit i belongs to enable[i]: flags of 0x13 tick entries 0, 1 and 4. OnEnableClicked builds
    // the mask the same way.
    for (int i = 0; i < 5; ++i) drives.enable[i] = (flags >> i) & 1u;
}

void SshuSheetModel::OnEnableClicked() {
    if (!m_device) return;
    uint32_t mask = 0;
    for (int i = 0; i < 5; ++i) {
        if (drives.enable[i]) mask |= 1u << i;
    }
    m_device->SetDriveEnables(mask, 1);
}

// Starts one drive, or the auto stop for 5, and returns without waiting. False means nothing was
// started and done will not be called. The wait gives up after kInitBoundMs but still moves on, so
// done runs even when the unit stays busy.
bool SshuSheetModel::InitialiseOne(int drive, std::function<void()> done) {
    if (!m_device) return false;
    ResultCode r;
    if (drive == 5) r = m_device->InitialiseAutoStop();
    else if (drive >= 1 && drive <= 4) r = m_device->InitialiseDrive(drive);
    else return false;
    if (r != rc::kOk) return false;
    m_host.SetWaitCursor(true);
    m_sequence.Start({StepSequence::WaitWhileAtMost(
                         m_host, [this] { return m_device->IsBusy(); }, 10, kInitBoundMs)},
                     [this, done = std::move(done)] {
                         m_host.SetWaitCursor(false);
                         Changed();
                         if (done) done();
                     });
    return true;
}

void SshuSheetModel::OnInitialise(int drive) {
    if (drive != 0) {
        if (drive != 4) InitialiseOne(drive);
        return;
    }
    // One drive after the other: each starts once the one before is idle.
    auto order = std::make_shared<std::vector<int>>(std::vector<int>{1, 2, 3, 5});
    // The function must reach itself for the next drive. It holds a weak pointer, as a strong one
    // would keep it alive for good; the strong copy given to InitialiseOne keeps it alive while a
    // drive is running.
    auto next = std::make_shared<std::function<void()>>();
    *next = [this, order, weak = std::weak_ptr<std::function<void()>>(next)] {
        // A drive that cannot start is passed over: if 2 is refused, 3 is tried at once. When one
        // does start, the loop is left and resumes from its done callback.
        while (!order->empty()) {
            const int d = order->front();
            order->erase(order->begin());
            auto self = weak.lock();
            if (InitialiseOne(d, [self] { (*self)(); })) return;
        }
    };
    (*next)();
}

// ---- Empty, fill, waste --------------------------------------------------------------

void SshuSheetModel::InitEmpty() {
    if (m_device) emptying.speed = m_device->emptySpeed;
}

bool SshuSheetModel::StoreEmpty() {
    if (!m_device) return false;
    m_device->emptySpeed = emptying.speed;
    return true;
}

void SshuSheetModel::OnEmptySyringe(int syringe) {
    if (StoreEmpty()) m_host.PostToSelf(WM_SSHU_EMPTY, uintptr_t(syringe), 0);
}

void SshuSheetModel::InitFill() {
    if (!m_device) return;
    filling.speed = m_device->fillSpeed;
    for (int i = 0; i < 4; ++i) filling.volume[i] = m_device->GetSyringeVolume(i + 1);
}

void SshuSheetModel::OnFillSet() {
    if (m_device && filling.speed > 0.0) m_device->fillSpeed = filling.speed;
}

// Cancelling the first question leaves before anything is posted or stored. Cancelling the second
// holds back the fill alone: the speed and volumes above zero are on the device by then, and any
// emptying has been posted.
void SshuSheetModel::FillOne(int syringe) {
    if (filling.emptyFirst) {
        if (AppMessageBox(MB_OKCANCEL | MB_ICONEXCLAMATION, "%s", kEmptyValvesText) != IDOK) return;
        m_host.PostToSelf(WM_SSHU_EMPTY, uintptr_t(syringe), 0);
    }
    OnFillSet();
    if (m_device) {
        for (int i = 0; i < 4; ++i) {
            if (filling.volume[i] > 0.0) m_device->SetSyringeVolume(i + 1, filling.volume[i]);
        }
    }
    if (AppMessageBox(MB_OKCANCEL | MB_ICONEXCLAMATION, "%s", kFillValvesText) == IDOK)
        m_host.PostToSelf(WM_SSHU_FILL, uintptr_t(syringe), 0);
}

void SshuSheetModel::OnFillEmptyAll() {
    if (AppMessageBox(MB_OKCANCEL | MB_ICONEXCLAMATION, "%s", kEmptyValvesText) == IDOK)
        m_host.PostToSelf(WM_SSHU_EMPTY, 0, 0);
}

void SshuSheetModel::OnWasteUpdate() {
    if (m_device) wasting.volumeUl = m_device->wasteVolume * 1000.0;
}

void SshuSheetModel::OnWaste() {
    if (!m_device) return;
    m_device->Waste();
    m_host.PostToSelf(WM_SSHU_WASTE, 0, 0);
}

// ---- Drive ------------------------------------------------------------------------------

void SshuSheetModel::InitDrive() {
    if (!m_device) return;
    const auto& ratios = Ratios();
    const auto it = std::find(ratios.begin(), ratios.end(), m_device->GetMixingRatio());
    driving.ratioRow = it == ratios.end() ? 0 : int(it - ratios.begin());
    DriveRefresh();
}

void SshuSheetModel::OnRatioChanged(int row) {
    driving.ratioRow = row;
    if (!m_device) return;
    const auto& ratios = Ratios();
    const int ratio = row >= 0 && row < int(ratios.size()) ? ratios[size_t(row)] : 1;
    m_device->SetMixingRatio(ratio);
    // With 200 in drive 1 and a 5:1 ratio the partner gets 40, stored as 0.04. A row outside the
    // list counts as 1:1.
    const double v = driving.volume[0] / ratio;
    if (driving.partnerMode == 1) {
        driving.volume[2] = v;
        driving.volume[1] = 0.0;
        m_device->SetShotVolume(3, v / 1000.0);
    } else {
        driving.volume[1] = v;
        driving.volume[2] = 0.0;
        m_device->SetShotVolume(2, v / 1000.0);
    }
    DriveRefresh();
}

void SshuSheetModel::OnPartnerClicked() {
    if (!m_device) return;
    // Bits 0 and 4 are set in all three masks; bit 1 adds drive 2 and bit 2 adds drive 3.
    // DriveRefresh reads the mode back from those same two bits.
    const uint32_t mask = driving.partnerMode == 0 ? 0x13u : driving.partnerMode == 1 ? 0x15u : 0x11u;
    m_device->SetDriveEnables(mask, 1);
}

// The refresh must come last, since it overwrites the edited fields with what the device holds.
void SshuSheetModel::OnDriveSet() {
    ApplyShotVolumes();
    ApplyDriveSpeeds();
    DriveRefresh();
}

void SshuSheetModel::DriveRefresh() {
    if (!m_device) return;
    SSHUDevice& d = *m_device;
    const uint32_t flags = DriveFlags();
    driving.partnerMode = (flags & 2u) ? 0 : (flags & 4u) ? 1 : -1;
    for (int i = 0; i < 4; ++i) {
        const int s = i + 1;
        driving.current[i] = d.GetRemainingVolume(s);
        driving.volume[i] = d.GetShotVolume(s) * 1000.0;
        driving.delay[i] = d.GetDriveDelay(s);
        // Tiny or negative remainders become exactly zero, on the device too, so the count below
        // cannot go negative.
        if (driving.current[i] < 0.000001) {
            driving.current[i] = 0.0;
            d.SetRemainingVolume(s, 0.0);
        }
        // The remaining volume is scaled to match the shot volume: 1.5 with shots of 200 gives
        // 7.5, so 7 shots. The small addition keeps a quotient such as 2.9999999 from being cut to
        // 2, and a zero shot volume gives 0 instead of a division by zero.
        driving.shotsLeft[i] = driving.volume[i] > 0.0
                                   ? int32_t(driving.current[i] * 1000.0 / driving.volume[i] + 0.000001)
                                   : 0;
        driving.speed[i] = d.GetNominalDriveSpeed(s);
        driving.time[i] = d.GetDriveTime(s);
    }
}

void SshuSheetModel::ApplyShotVolumes() {
    if (!m_device) return;
    const uint32_t flags = DriveFlags();
    for (int s = 1; s <= 4; ++s) {
        if ((flags >> (s - 1)) & 1u) m_device->SetShotVolume(s, driving.volume[s - 1] / 1000.0);
    }
}

// Drive 1 leads: its speed is written first, because its resulting time is then read back and used
// for the partner.
bool SshuSheetModel::ApplyDriveSpeeds() {
    if (!m_device) return false;
    SSHUDevice& d = *m_device;
    const uint32_t flags = DriveFlags();
    const int partner = (flags & 2u) ? 2 : (flags & 4u) ? 3 : 0;
    const auto& ratios = Ratios();
    const int row = driving.ratioRow;
    const int ratio = row >= 0 && row < int(ratios.size()) ? ratios[size_t(row)] : 1;
    const double speed1 = driving.speed[0];
    d.SetDriveSpeed(1, speed1);
    const double time1 = d.GetDriveTime(1);
    driving.time[0] = time1;
    if (ratio == 1) {
        driving.time[1] = d.GetDriveTime(partner);
        d.SetDriveSpeed(partner, speed1);
        driving.speed[1] = speed1;
    } else {
        d.SetDriveTime(partner, time1);
        d.SetDriveEndTime(partner, time1);
        const double speed = ratio > 1 ? speed1 / ratio : speed1;
        d.SetDriveSpeed(partner, speed);
        driving.speed[1] = speed;
        // The delay lets both drives end together. If drive 1 needs 20 after a delay of 2 and the
        // partner needs 15, the partner's delay is 20 - 15 + 2 = 7, and both end at 22.
        d.SetDriveDelay(partner, time1 - d.GetDriveTime(partner) + d.GetDriveDelay(1));
    }
    return true;
}

void SshuSheetModel::DriveCycle() {
    if (std::min(driving.shotsLeft[0], driving.shotsLeft[1]) < 1) {
        AppMessageBox(MB_ICONERROR, "%s", SshuPaneModel::kSyringesEmptyText);
        return;
    }
    if (AppMessageBox(MB_OKCANCEL | MB_ICONQUESTION, "%s", SshuPaneModel::kOpenWasteText) != IDOK)
        return;
    if (!m_device) return;
    m_host.SetWaitCursor(true);
    if (m_device->Waste() == rc::kShuEmpty) {
        AppMessageBox(MB_ICONINFORMATION, "%s", kWasteStartText);
        m_host.SetWaitCursor(false);
        return;
    }
    const int answer =
        AppMessageBox(MB_OKCANCEL | MB_ICONQUESTION, "%s", SshuPaneModel::kCloseWasteText);
    // Put back before the answer is looked at, so Cancel does not leave the wait cursor on.
    m_host.SetWaitCursor(false);
    if (answer != IDOK) return;
    m_device->PrepareDrive();
    if (m_device->StartDrive() == rc::kShuEmpty)
        AppMessageBox(MB_ICONINFORMATION, "%s", SshuPaneModel::kDriveEmptyText);
    m_host.BeginBusy();
    m_sequence.Start({StepSequence::Sleep(100)}, [this] {
        m_host.EndBusy();
        // The next cycle is judged by the shot counts, so they are read again after the drive
        // command.
        DriveRefresh();
        Changed();
    });
}

// ---- Profiles -----------------------------------------------------------------------

void SshuSheetModel::OnProfilesUpdate() {
    if (!m_device) return;
    for (int m = 0; m < 3; ++m) {
        m_device->GetDriveProfile(m + 1, &profiles.accel[m], &profiles.decel[m], &profiles.slew[m],
                                  &profiles.total[m]);
        // The profile call does not deliver the delay, so it is fetched on its own.
        profiles.delay[m] = m_device->GetDriveDelay(m + 1);
    }
}
