/*
 * Builds the set of devices for the electronics unit and tears it down again. Initialise() opens
 * the comms object, makes a module object for each occupied slot, derives devices from those
 * modules and then adds the ones named in configuration files. Devices go into an owning table and
 * are also published through the global g_ pointers; the CCD and the null sample handlers are
 * owned by members instead. The module objects are needed only during the build and are deleted at
 * its end. Shutdown() clears the global pointers first, then deletes the devices, and the comms
 * object last.
 */
#include "eu/EUInstrument.h"

#include "eu/EUACChannels.h"
#include "eu/EUAPD.h"
#include "eu/EUAcquire.h"
#include "eu/EUAttenuator.h"
#include "eu/EUComms.h"
#include "eu/EUDCChannels.h"
#include "eu/EUKSHU.h"
#include "eu/EUKVR.h"
#include "eu/EUModule.h"
#include "eu/EUMotor.h"
#include "eu/EUPEM.h"
#include "eu/EUPda.h"
#include "eu/EUProtocol.h"
#include "eu/EUSampleHandling.h"

#include "devices/Config.h"
#include "devices/DevicePointers.h"
#include "devices/EUMono.h"
#include "devices/Mono.h"
#include "devices/NullDevices.h"
#include "devices/OceanOpticsCCD.h"
#include "devices/Orion.h"
#include "devices/QnwAccessories.h"
#include "devices/Titrators.h"
#include "devices/vCirculator.h"

#include "support/Clock.h"
#include "support/MessageBox.h"

#include <exception>
#include <new>
#include <string>
#include <utility>

namespace {

// A device, or null when memory runs out (the build goes on without it).
// Any other exception of the constructor passes to the caller.
template <class T, class... Args> T* Make(Args&&... args) {
    try {
        return new T(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// The text of a failed construction, in a warning box without a caption.
void ShowConstructionFailure(const char* text) {
    support::CurrentMessagePresenter().Show(MB_ICONWARNING | MB_SYSTEMMODAL, "", text);
}

constexpr int kLastUnitEntry = 42; // entries 0..42 are deleted first at shutdown

} // namespace

EUInstrument::EUInstrument() {
    // Only these pointers are cleared here; the hardware is not touched until Initialise().
    SetEUComms(nullptr);
    g_PdaAcquire = nullptr;
    g_ActiveSHU = nullptr;
}

EUInstrument::~EUInstrument() {
    // Does nothing if ShutdownDevices() has already run.
    Shutdown();
}

bool EUInstrument::IsConnected() {
    return false;
}

uint32_t EUInstrument::QueryReserved() {
    return 0;
}

const char* EUInstrument::GetName() {
    return "EUInstrument";
}

int EUInstrument::GetDeviceCount() {
    return kDeviceCount;
}

Device** EUInstrument::GetDeviceTable() {
    // Null before Initialise() and after Shutdown(). The table keeps ownership, and single entries
    // may be null.
    return m_table.get();
}

bool EUInstrument::Initialise() {
    // Without this, a second call would replace the table and leak its devices.
    if (m_initialised)
        return true;

    SleepMs(kFirstDelayMs);
    // A comms module object left by an earlier attempt is used again.
    if (!m_comms) {
        try {
            m_comms = std::make_unique<EUComms>();
        } catch (const std::exception&) {
            return false;
        }
    }
    // Set before CreateModules(), which reaches the unit through g_EUComms and not through
    // m_comms.
    SetEUComms(m_comms.get());

    // Give the unit up to a minute to finish what it is doing.
    SleepMs(kBusyPollMs);
    const Timeout busyLimit(kBusyWaitMs / 1000.0f);
    // Running out of time is not an error: the start goes on even if the unit is still busy.
    while (busyLimit.IsPending() && m_comms->IsBusy())
        SleepMs(kBusyPollMs);

    // On failure here m_comms is kept, and the next call starts from it.
    if (!m_comms->Initialise())
        return false;
    if (!CreateModules())
        return false;

    // make_unique sets all entries to null, which Put() and DeleteEntry() rely on when they delete
    // an old entry.
    m_table = std::make_unique<Device*[]>(kDeviceCount);
    try {
        CreateDevices();
        CreateConfiguredDevices();
    } catch (const std::exception& e) {
        ShowConstructionFailure(e.what());
        // Removes whatever was built before the exception, including the comms object, so a later
        // Initialise() starts afresh.
        Shutdown();
        return false;
    }
    // The devices were given slot and channel numbers, not module pointers, so the modules can go
    // now.
    DeleteModules();
    m_initialised = true;
    return true;
}

bool EUInstrument::InitialiseDevices() {
    if (!m_table)
        return true;
    for (int i = 0; i < kDeviceCount; ++i) {
        // Runs in table order. The devices' own results are not passed on; this method returns
        // true in any case.
        if (m_table[i])
            m_table[i]->Initialise();
    }
    return true;
}

void EUInstrument::ShutdownDevices() {
    // A full teardown, comms object included; Initialise() is needed before the devices can be
    // used again.
    Shutdown();
}

void EUInstrument::SwitchOffDetectorHV() {
    if (!m_table)
        return;
    for (int n = 1; n <= 5; ++n) {
        // Channel n sits at offset n - 1. The unchecked cast holds only while these five entries
        // receive nothing but the channels placed by CreateDetectors().
        if (Device* channel = m_table[kFirstChannelEntry + n - 1])
            static_cast<PMU*>(channel)->SwitchOffHV();
    }
}

// ---------------------------------------------------------------------------
// Modules

EUModule* EUInstrument::Module(int slot) const {
    // Also covers the time after DeleteModules(), when the list is empty and each slot number is
    // out of range.
    if (slot < 0 || slot >= static_cast<int>(m_modules.size()))
        return nullptr;
    return m_modules[static_cast<size_t>(slot)].get();
}

bool EUInstrument::CreateModules() {
    DeleteModules();
    m_modules.resize(kSlotCount);
    if (!g_EUComms || !g_EUComms->Initialise())
        return false;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        // Skipped slots stay null, so the index in m_modules remains the slot number that
        // ForEachModule() hands to its visitor.
        if (!g_EUComms->IsModuleInstalled(slot))
            continue;
        try {
            m_modules[static_cast<size_t>(slot)] =
                EUModule::CreateModule(g_EUComms->GetModuleType(slot), slot);
        } catch (const std::exception&) {
            // The slot is left without a module object.
        }
    }
    return true;
}

void EUInstrument::DeleteModules() {
    m_modules.clear();
}

// ---------------------------------------------------------------------------
// The device table

void EUInstrument::Put(int index, Device* device) {
    // A device that could not be made leaves the present entry in place.
    if (!device)
        return;
    Device*& entry = m_table[index];
    // The table owns its devices, so the one being replaced is deleted and the last one put wins.
    // The caller must then update the matching g_ pointer, which may still name the deleted
    // device.
    if (entry && entry != device)
        delete entry;
    entry = device;
}

void EUInstrument::DeleteEntry(int index) {
    Device*& entry = m_table[index];
    delete entry;
    // Set to null so that a later pass over the table does not delete the device twice.
    entry = nullptr;
}

namespace {

// Visits the module objects of one type code, slots 0..9, each initialised
// first.
template <class Modules, class Visit>
void ForEachModule(const Modules& modules, int type, Visit visit) {
    for (size_t slot = 0; slot < modules.size(); ++slot) {
        EUModule* module = modules[slot].get();
        // Slots are visited in ascending order. Where a visitor puts its device into a fixed
        // entry, the module in the highest slot therefore wins.
        if (!module || module->GetModuleTypeCode() != type)
            continue;
        // Runs on every visit: CreateMotors() walks the modules nine times, so a CM1 module is
        // initialised nine times.
        module->Initialise();
        visit(*module, static_cast<int>(slot));
    }
}

} // namespace

void EUInstrument::CreateDevices() {
    // The motors come first because the choice of monochromator below reads g_MotorByNumber.
    CreateMotors();
    CreateModulators();
    CreateDetectors();

    PDA* pda = nullptr;
    ForEachModule(m_modules, EUModulePDA, [&](EUModule&, int slot) {
        if (EUPDA* device = Make<EUPDA>(slot)) {
            Put(kPDAEntry, device);
            pda = device;
        }
    });
    // With no PDA module, or none that could be made, a placeholder keeps g_PDA usable; it is null
    // only if that allocation fails too.
    if (!pda) {
        if (NullPDA* placeholder = Make<NullPDA>()) {
            Put(kPDAEntry, placeholder);
            pda = placeholder;
        }
    }
    g_PDA = pda;

    if (EUPdaAcquire* spectra = Make<EUPdaAcquire>()) {
        Put(kPdaAcquireEntry, spectra);
        g_PdaAcquire = spectra;
    }

    Stirrer* stirrer = nullptr;
    ForEachModule(m_modules, EUModuleCM2, [&](EUModule&, int slot) {
        if (EUStirrer* device = Make<EUStirrer>(slot)) {
            Put(kStirrerEntry, device);
            stirrer = device;
        }
    });
    // Same fallback as for the PDA. CreateCirculator() may later replace this stirrer.
    if (!stirrer) {
        if (NullStirrer* placeholder = Make<NullStirrer>()) {
            Put(kStirrerEntry, placeholder);
            stirrer = placeholder;
        }
    }
    g_Stirrer = stirrer;

    ForEachModule(m_modules, EUModuleKVR, [&](EUModule&, int slot) {
        if (EUKVR* device = Make<EUKVR>(slot)) {
            Put(kKVREntry, device);
            g_KVR = device;
        }
    });

    ForEachModule(m_modules, EUModuleKSHU, [&](EUModule&, int slot) {
        if (EUKSHU* device = Make<EUKSHU>(slot)) {
            Put(kKSHUEntry, device);
            g_KSHU = device;
        }
    });

    // Has to follow the KSHU step, since it tests g_KSHU to choose the active sample handler.
    CreateSampleHandlers();

    // The monochromator from the drives found.
    Motor** motors = g_MotorByNumber;
    Mono* mono = nullptr;
    // Drives 1 and 2 are needed in both cases. A connected drive 7 selects EUMono1; otherwise a
    // connected drive 1 selects EUMono2. If drive 7 is missing and drive 1 is not connected, mono
    // stays null and the placeholder is made further down.
    if (motors[1] && motors[2] && motors[7] && motors[7]->IsConnected())
        mono = Make<EUMono1>();
    else if (motors[1] && motors[2] && motors[1]->IsConnected())
        mono = Make<EUMono2>();
    if (mono) {
        Put(kMonoEntry, mono);
        // g_EUMono is set only for a real monochromator, while g_Mono also takes the placeholder.
        g_EUMono = mono;
        g_Mono = mono;
    }

    g_Lamp = nullptr;
    g_FilterWheel = nullptr;
    g_LampModule = nullptr;
    if (EUAttenuator* attenuator = Make<EUAttenuator>()) {
        Put(kAttenuatorEntry, attenuator);
        g_Attenuator = attenuator;
    }
    if (EmuLamp* lamp = Make<EmuLamp>()) {
        Put(kLampEntry, lamp);
        g_Lamp = lamp;
    }
    if (!mono) {
        if (NULLMono* placeholder = Make<NULLMono>()) {
            Put(kMonoEntry, placeholder);
            g_NullMono = placeholder;
            g_Mono = placeholder;
        }
    }
    // The motor object only has to exist here; unlike above, its connection is not tested.
    if (motors[4]) {
        if (EmMono* emission = Make<EmMono>()) {
            Put(kEmMonoEntry, emission);
            g_EmMono = emission;
        }
    }
    SyncDevicePointerCopies();
}

void EUInstrument::CreateMotors() {
    for (int n = 1; n <= 9; ++n) {
        ForEachModule(m_modules, EUModuleCM1, [&](EUModule& module, int slot) {
            // A module can drive two motors: with channel numbers 1 and 2 it yields EUMotor(1,
            // slot) in the first round and EUMotor(2, slot) in the second, at table offsets 0 and
            // 1.
            if (module.GetChannel1Number() != n && module.GetChannel2Number() != n)
                return;
            if (EUMotor* motor = Make<EUMotor>(n, slot)) {
                Put(kFirstMotorEntry + n - 1, motor);
                g_MotorByNumber[n] = motor;
            }
        });
    }
    // The USB comms module's own motor.
    const int number = g_EUComms ? g_EUComms->GetExtraCommsWord() : -1;
    // Rejects the -1 used when there is no comms object and keeps the index inside the nine motor
    // entries. A number already taken by a CM1 motor is replaced, because Put() deletes the
    // earlier one.
    if (number >= 1 && number <= 9) {
        if (USBMotor* motor = Make<USBMotor>(number)) {
            Put(kFirstMotorEntry + number - 1, motor);
            g_MotorByNumber[number] = motor;
        }
    }
    SyncDevicePointerCopies();
}

void EUInstrument::CreateModulators() {
    // Both types share one table entry, so a digital modulator replaces an analogue one.
    for (int type : {EUModuleAnaloguePEM, EUModuleDigitalPEM}) {
        const int digital = type == EUModuleDigitalPEM ? 1 : 0;
        ForEachModule(m_modules, type, [&](EUModule& module, int slot) {
            if (!module.IsPresent() || !module.GetStatusFlagBit1())
                return;
            if (EUPEM* pem = Make<EUPEM>(module.GetChannel1Number(), module.GetChannel2Number(),
                                         slot, digital)) {
                Put(kPEMEntry, pem);
                g_PEM = pem;
            }
        });
    }
    for (int type : {EUModuleLAAPD, EUModuleDigitalAPD}) {
        const int digital = type == EUModuleDigitalAPD ? 1 : 0;
        ForEachModule(m_modules, type, [&](EUModule& module, int slot) {
            if (!module.IsPresent())
                return;
            const int first = module.GetChannel1Number();
            const int second = module.GetChannel2Number();
            if (EUAPD* apd = Make<EUAPD>(first, second, slot, digital)) {
                Put(kAPDEntry, apd);
                g_APD = apd;
            }
            // An APD module with this flag also supplies the modulator and takes over the entry
            // filled by the first loop.
            if (module.GetStatusFlagBit1()) {
                if (EUAPDPEM* pem = Make<EUAPDPEM>(first, second, slot, digital)) {
                    Put(kPEMEntry, pem);
                    g_PEM = pem;
                }
            }
        });
    }
    // Still empty only if neither loop placed a modulator.
    if (!m_table[kPEMEntry]) {
        if (NullPEM* placeholder = Make<NullPEM>()) {
            Put(kPEMEntry, placeholder);
            g_PEM = placeholder;
        }
    }
}

void EUInstrument::CreateDetectors() {
    bool any = false;
    for (int n = 1; n <= 5; ++n) {
        // Stores a channel under number n. Several modules may claim the same n; the last one
        // placed wins, in the order PMT, the four pairs as listed, then digital PMT.
        auto place = [&](EUPMUBASE* channel) {
            if (!channel)
                return;
            Put(kFirstChannelEntry + n - 1, channel);
            g_DetectorChannel[n] = channel;
            any = true;
        };
        auto either = [n](EUModule& module) {
            return module.GetChannel1Number() == n || module.GetChannel2Number() == n;
        };
        ForEachModule(m_modules, EUModulePMT, [&](EUModule& module, int slot) {
            if (either(module))
                place(Make<EUPMU>(n, slot));
        });
        // The modulator and APD modules: DC signal on channel 1, AC on 2.
        const struct {
            int type;
            bool apd;
            int digital;
        } pairs[] = {
            {EUModuleAnaloguePEM, false, 0},
            {EUModuleLAAPD, true, 0},
            {EUModuleDigitalPEM, false, 1},
            {EUModuleDigitalAPD, true, 1},
        };
        for (const auto& pair : pairs) {
            ForEachModule(m_modules, pair.type, [&](EUModule& module, int slot) {
                // The two signals become separate detector channels. A module with channel numbers
                // 2 and 3 gives a DC device in round 2 and an AC device in round 3; if both
                // numbers were equal, the AC device would replace the DC one.
                if (module.GetChannel1Number() == n) {
                    if (pair.apd)
                        place(Make<EUDCAPD>(n, slot, pair.digital));
                    else
                        place(Make<EUDCPMU>(n, slot, pair.digital));
                }
                if (module.GetChannel2Number() == n) {
                    if (pair.apd)
                        place(Make<EUACAPD>(n, slot, pair.digital));
                    else
                        place(Make<EUACPMU>(n, slot, pair.digital));
                }
            });
        }
        ForEachModule(m_modules, EUModuleDigitalPMT, [&](EUModule& module, int slot) {
            if (either(module))
                place(Make<EUDigiDCPMU>(n, slot));
        });
    }
    SyncDevicePointerCopies();
    // Without a single detector channel no acquisition object is made.
    if (any) {
        if (EUAcquire* acquire = Make<EUAcquire>()) {
            Put(kAcquireEntry, acquire);
            g_Acquire = acquire;
        }
    }
}

void EUInstrument::CreateSampleHandlers() {
    vSHU* selector = Make<vSHU>();
    if (selector) {
        Put(kvSHUEntry, selector);
        g_vSHU = selector;
    }

    bool sscConnected = false;
    if (EUSSC* ssc = Make<EUSSC>()) {
        // The object has to be built before it can be asked whether the cell is there. An
        // unconnected one is deleted before the table or a pointer has seen it.
        if (ssc->IsConnected()) {
            Put(kSSCEntry, ssc);
            g_SSC = ssc;
            sscConnected = true;
        } else {
            delete ssc;
        }
    }
    if (EUVR5K* vr5k = Make<EUVR5K>()) {
        Put(kVR5KEntry, vr5k);
        g_VR5K = vr5k;
    }
    if (g_EUComms)
        g_EUComms->SetHVShutdown(sscConnected ? 1 : 0);
    // The selector is initialised before SelectDevice() is called on it below.
    if (selector)
        selector->Initialise();

    // KSHU takes precedence: if both are connected it becomes the active handler, and g_SSC still
    // points to the steady-state cell.
    if (g_KSHU && g_KSHU->IsConnected()) {
        if (selector)
            selector->SelectDevice(vSHU::kKSHU);
        g_ActiveSHU = g_KSHU;
    } else if (sscConnected) {
        if (selector)
            selector->SelectDevice(vSHU::kSSC);
        g_ActiveSHU = g_SSC;
    } else {
        // Held by a member and not by the table, so Shutdown() releases it separately. The
        // selector gets no SelectDevice() call in this case.
        m_nullSHU.reset(Make<NullSHU>());
        m_ownsNullSHU = m_nullSHU != nullptr;
        g_ActiveSHU = m_nullSHU.get();
    }
    // The steady-state cell's placeholder, owned here like the rest.
    if (!sscConnected) {
        m_nullSSC.reset(Make<NullSSC>());
        g_SSC = m_nullSSC.get();
    }
}

// ---------------------------------------------------------------------------
// Devices named in configuration files

void EUInstrument::CreateConfiguredDevices() {
    // Runs after CreateDevices() because it may replace the stirrer made there. Its result is
    // ignored, so the titrator and the CCD are still set up when it returns false.
    CreateCirculator();
    CreateTitrator();
    CreateCCD();
    if (Orion* meter = Make<Orion>()) {
        Put(kOrionEntry, meter);
        g_Orion = meter;
    }
}

bool EUInstrument::CreateCirculator() {
    CirculatorBinding binding;
    try {
        binding = BindConfiguredCirculator();
    } catch (const std::bad_alloc&) {
        // Only lack of memory is absorbed here; other exceptions reach Initialise(), which undoes
        // the whole build.
        return false;
    }
    m_circulatorName = binding.name;
    // release() hands ownership to the table. The name above is kept even when the binding holds
    // no device.
    if (vCirculator* circulator = binding.circulator.release()) {
        Put(kCirculatorEntry, circulator);
        g_Circulator = circulator;
    }

    const std::string& name = m_circulatorName;
    const bool peltier = name == "QNWPeltier";
    const bool changer = name == "QNW4Cell" || name == "QNW6Cell";
    // For other names the stirrer from CreateDevices() stays and no cell changer is made.
    if (!peltier && !changer)
        return true;

    AutoCellchanger* cellChanger = nullptr;
    // The Peltier holder gets a placeholder changer; the 4-cell and 6-cell holders get a real one,
    // initialised on the spot.
    if (peltier) {
        cellChanger = Make<NullCellchanger>();
    } else if (QnwCellchanger* qnw = Make<QnwCellchanger>()) {
        qnw->Initialise();
        cellChanger = qnw;
    }
    if (cellChanger) {
        Put(kCellChangerEntry, cellChanger);
        g_CellChanger = cellChanger;
    }

    // The holder's own stirrer takes the place of the one made so far.
    DeleteEntry(kStirrerEntry);
    // The device it named was just deleted. It stays null if the new stirrer cannot be made.
    g_Stirrer = nullptr;
    QNWStirrer* stirrer = Make<QNWStirrer>();
    if (!stirrer)
        return false;
    Put(kStirrerEntry, stirrer);
    g_Stirrer = stirrer;
    stirrer->Initialise();
    return stirrer->IsConnected();
}

void EUInstrument::CreateTitrator() {
    Config config("Devices/Titrator.conf");
    // Without the file there is no titrator, not even a placeholder.
    if (!config.Exists())
        return;
    const std::string name = config.Get("Titrator");
    const int port = devices::AtoI(config.Get("port:-1"));
    m_titratorName = name;

    Titrator* titrator = nullptr;
    if (name == "ML600Titrator")
        titrator = Make<ML600Titrator>();
    else if (name == "ML500Titrator")
        titrator = Make<ML500Titrator>();
    else if (name == "EmuTitrator" || name == "EMUTitrator" || name == "Test")
        titrator = Make<EmuTitrator>();
    // Reached with null for an unknown name or when memory ran out; m_titratorName still holds the
    // configured name.
    if (!titrator)
        return;
    if (port != -1)
        titrator->SetMode(port);
    Put(kTitratorEntry, titrator);
    g_Titrator = titrator;
}

void EUInstrument::CreateCCD() {
    // Owned by the member and absent from the table, so InitialiseDevices() does not reach it.
    // That is why it is initialised here.
    m_ccd.reset(Make<OceanOpticsCCD>());
    if (m_ccd) {
        m_ccd->ReadConfig(); // the defaults when there is no file
        m_ccd->Initialise();
    }
    g_CCD = m_ccd.get();
}

// ---------------------------------------------------------------------------
// Shutdown

void EUInstrument::Shutdown() {
    // Checks each owner separately, since a failed Initialise() may leave only the comms object or
    // some modules. A repeated call finds nothing and returns.
    const bool built = m_table || m_comms || !m_modules.empty() || m_ccd || m_nullSHU || m_nullSSC;
    if (!built)
        return;
    // Nobody reaches a device through the pointers while it is deleted.
    ResetDevicePointers();

    if (m_table) {
        // Entries 0 to 42 go first, then the titrator, then the rest from 43 on.
        for (int i = 0; i <= kLastUnitEntry; ++i)
            DeleteEntry(i);
    }
    m_nullSHU.reset();
    m_ownsNullSHU = false;
    if (m_table) {
        // The titrator is stopped and deleted once, here.
        if (Device* titrator = m_table[kTitratorEntry]) {
            // Stop() needs the live object, so it comes before the delete. The entry is null
            // afterwards, and a later DeleteEntry() on it does nothing.
            static_cast<Titrator*>(titrator)->Stop();
            DeleteEntry(kTitratorEntry);
        }
        for (int i = kLastUnitEntry + 1; i < kDeviceCount; ++i)
            DeleteEntry(i);
    }
    m_ccd.reset();
    m_nullSSC.reset();
    // Frees only the array of pointers, so the entries must have been deleted by now.
    m_table.reset();
    // Usually empty already; modules remain here when the build was broken off before its end.
    DeleteModules();
    // The last electronics-unit object: deleting it unloads the card library.
    m_comms.reset();
    SetEUComms(nullptr);
    // Lets Initialise() build everything again.
    m_initialised = false;
}
