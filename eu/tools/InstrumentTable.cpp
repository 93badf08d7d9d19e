// Builds the instrument on the card emulator, prints its device table and
// the device pointers, switches the detector high voltages off and shuts
// everything down again.
//
//   qm_instrument_table [--no-init] [CONFIG_ROOT]
//
// CONFIG_ROOT is the folder that holds "Config" (as $QuellDir). Without it,
// $QuellDir is used when set; otherwise the emulated instrument's shipped
// folder is copied into a temporary folder first, so that what the devices
// write while they start does not touch the shipped files. --no-init builds
// the table without initialising the devices.

#include "eu/CardLibrary.h"
#include "eu/EUComms.h"
#include "eu/EUDevice3.h"
#include "eu/EUInstrument.h"
#include "eu/Instrument.h"

#include "devices/Acquire.h"
#include "devices/Apd.h"
#include "devices/Attenuator.h"
#include "devices/AutoCellchanger.h"
#include "devices/Circulator.h"
#include "devices/DevicePointers.h"
#include "devices/Kshu.h"
#include "devices/Kvr.h"
#include "devices/Lamp.h"
#include "devices/Mono.h"
#include "devices/Motor.h"
#include "devices/OceanOpticsCCD.h"
#include "devices/Orion.h"
#include "devices/Pda.h"
#include "devices/Pem.h"
#include "devices/Pmu.h"
#include "devices/Shu.h"
#include "devices/Stirrer.h"
#include "devices/Titrator.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#ifndef QM_KORALSIM_PATH
#error "QM_KORALSIM_PATH must name the card emulator library"
#endif
#ifndef QM_EMULATED_CONFIG_DIR
#error "QM_EMULATED_CONFIG_DIR must name the shipped configuration root"
#endif

namespace fs = std::filesystem;

namespace {

// Takes an instrument through its whole life once and prints what it consists of. main settles the
// configuration root and the card library first, then builds the Instrument, and only after that
// does PrintTable pair the device table with the global device pointers that Roles collects. The
// exit status is 0 when all went well, 1 when the copy, the build or the unloading of the card
// library failed or an exception was caught, and 2 for a bad argument.
std::string ClassName(const Device& device) {
    const char* mangled = typeid(device).name();
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so it has to be released with free, not
    // delete.
    std::unique_ptr<char, void (*)(void*)> text(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && text ? text.get() : mangled;
}

// Pairs a global pointer's name with its value; the device is not owned and may be null.
struct Role {
    std::string name;
    const Device* device;
};

// Copies the pointers as they stand at the time of the call, so it must run after the instrument
// has set them; later changes do not show in the list.
std::vector<Role> Roles() {
    std::vector<Role> roles = {
        {"g_Acquire", g_Acquire},
        {"g_PdaAcquire", g_PdaAcquire},
        {"g_APD", g_APD},
        {"g_PDA", g_PDA},
        {"g_PEM", g_PEM},
        {"g_Lamp", g_Lamp},
        {"g_Attenuator", g_Attenuator},
        {"g_Mono", g_Mono},
        {"g_EUMono", g_EUMono},
        {"g_NullMono", g_NullMono},
        {"g_EmMono", g_EmMono},
        {"g_SSC", g_SSC},
        {"g_VR5K", g_VR5K},
        {"g_KSHU", g_KSHU},
        {"g_vSHU", g_vSHU},
        {"g_ActiveSHU", g_ActiveSHU},
        {"g_KVR", g_KVR},
        {"g_Stirrer", g_Stirrer},
        {"g_Circulator", g_Circulator},
        {"g_CellChanger", g_CellChanger},
        {"g_Titrator", g_Titrator},
        {"g_CCD", g_CCD},
        {"g_Orion", g_Orion},
    };
    // Motors and detector channels are numbered from 1, and the number is the index itself;
    // element 0 of either array is not listed.
    for (int n = 1; n <= 9; ++n)
        roles.push_back({"g_Motor" + std::to_string(n), g_MotorByNumber[n]});
    for (int n = 1; n <= 5; ++n)
        roles.push_back({"g_Channel" + std::to_string(n), g_DetectorChannel[n]});
    return roles;
}

// One device may fill several roles. If g_Mono and g_EUMono point to the same object, its text is
// "g_Mono g_EUMono"; a device without a role gets an empty text.
std::string RolesOf(const Device* device, const std::vector<Role>& roles) {
    std::string text;
    for (const Role& role : roles) {
        if (role.device != device)
            continue;
        if (!text.empty())
            text += ' ';
        text += role.name;
    }
    return text;
}

void PrintTable(Instrument& instrument) {
    Device** table = instrument.GetDeviceTable();
    const int count = instrument.GetDeviceCount();
    const std::vector<Role> roles = Roles();
    std::printf("Device table (%d entries)\n", count);
    std::printf("%5s  %-18s %-18s %s\n", "entry", "class", "name", "pointers");
    // Empty entries are skipped but keep their number, so the printed numbers may have gaps and
    // the count in the heading may exceed the rows.
    for (int i = 0; table && i < count; ++i) {
        Device* device = table[i];
        if (!device)
            continue;
        std::printf("%5d  %-18s %-18s %s\n", i, ClassName(*device).c_str(), device->GetName(),
                    RolesOf(device, roles).c_str());
    }

    std::printf("\nOutside the table\n");
    auto inTable = [&](const Device* device) {
        for (int i = 0; table && i < count; ++i)
            if (table[i] == device)
                return true;
        return false;
    };
    // Goes by role, not by device, so a device outside the table that has two roles is printed
    // twice here.
    for (const Role& role : roles) {
        if (!role.device || inTable(role.device))
            continue;
        std::printf("       %-18s %-18s %s\n", ClassName(*role.device).c_str(),
                    const_cast<Device*>(role.device)->GetName(), role.name.c_str());
    }
    // g_EUComms has no entry in Roles, so it gets its own row, printed even when the pointer is
    // null.
    std::printf("       %-18s %-18s %s\n", g_EUComms ? "EUComms" : "(none)",
                g_EUComms ? g_EUComms->GetName() : "", "g_EUComms");
}

// A copy of the shipped configuration root in a fresh temporary folder.
std::string CopyShippedRoot() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qm-instrument-XXXXXX";
    // mkdtemp writes the folder's real name over the six X characters, so it needs a writable,
    // null-terminated buffer instead of the string itself.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        return {};
    const std::string root = buffer.data();
    std::error_code ec;
    // The target already exists, so the contents of the shipped root are copied straight into it,
    // without a further folder level.
    fs::copy(QM_EMULATED_CONFIG_DIR, root, fs::copy_options::recursive, ec);
    if (ec) {
        // Removes a half-made copy; the empty answer tells main that there is no folder to use.
        fs::remove_all(root, ec);
        return {};
    }
    return root;
}

} // namespace

int main(int argc, char** argv) {
    bool initialiseDevices = true;
    std::string root;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-init") {
            initialiseDevices = false;
        } else if (arg == "-h" || arg == "--help") {
            std::printf("usage: %s [--no-init] [CONFIG_ROOT]\n", argv[0]);
            // The first argument without a leading dash is the root. A second one, an empty one or
            // an unknown option ends the program with status 2.
            return 0;
        } else if (root.empty() && !arg.empty() && arg[0] != '-') {
            root = arg;
        } else {
            std::fprintf(stderr, "%s: unexpected argument '%s'\n", argv[0], arg.c_str());
            return 2;
        }
    }

    // Stays empty unless a copy is made below, so the clean-up at the end cannot delete a folder
    // the user named.
    std::string temporary;
    if (root.empty()) {
        const char* quellDir = std::getenv("QuellDir");
        if (quellDir && *quellDir) {
            root = quellDir;
        } else {
            temporary = CopyShippedRoot();
            if (temporary.empty()) {
                std::fprintf(stderr, "%s: cannot copy the configuration folder %s\n", argv[0],
                             QM_EMULATED_CONFIG_DIR);
                return 1;
            }
            root = temporary;
        }
    }
    // Replaces any earlier value, so a root given on the command line wins over the environment.
    // It is set before the Instrument is built, for whatever reads $QuellDir from then on.
    setenv("QuellDir", root.c_str(), 1);
    std::printf("Configuration root: %s\n", root.c_str());

    SetCardLibraryPaths("", QM_KORALSIM_PATH);
    EUDevice3::SetEmulationMode(true);

    int status = 0;
    // The Instrument lives inside this block, so it is destroyed before the library check below,
    // also when an exception is caught.
    try {
        Instrument instrument;
        if (!instrument.Initialise()) {
            std::fprintf(stderr, "The instrument could not be built.\n");
            status = 1;
        } else {
            if (initialiseDevices)
                instrument.InitialiseDevices();
            std::printf("Card library: %s\n\n",
                        EUDevice3::IsEmulator() ? "emulator" : "instrument");
            PrintTable(instrument);
        }
        // Both calls are made after a failed Initialise as well. The high voltages go off first,
        // before Shutdown takes the instrument down.
        instrument.SwitchOffDetectorHV();
        instrument.Shutdown();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = 1;
    }
    std::printf("\nShut down; card library %s.\n",
                IsCardLibraryBound() ? "still loaded" : "unloaded");
    // A library that is still loaded makes the run fail even if the table was printed.
    if (IsCardLibraryBound())
        status = 1;

    if (!temporary.empty()) {
        std::error_code ec;
        // Runs after the instrument is gone. The error code overload does not report a failed
        // removal by throwing, and the exit status stays as it is.
        fs::remove_all(temporary, ec);
    }
    return status;
}
