#pragma once
// The instrument as the control program holds it: one facade that creates
// the electronics-unit instrument builder (EUInstrument) and forwards to it.
// Only the first Instrument of the process gets a builder; any later one has
// none and answers false, null and 0.
//
// The program calls, in order: EUDevice3::SetEmulationMode before any
// electronics-unit object exists, then construct Instrument, Initialise,
// InitialiseDevices; at exit SwitchOffDetectorHV and Shutdown (which the
// destructor also runs).

#include <memory>

class Device;
class EUInstrument;

class Instrument {
public:
    // Creates the builder when none has been made in this process. When its
    // construction throws, the text is shown in a message box and
    // std::runtime_error("Error creating communication connection to
    // instrument.") is thrown.
    Instrument();
    // Shutdown.
    virtual ~Instrument();
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    // The builder's Initialise; false without a builder.
    virtual bool Initialise();
    // The builder's InitialiseDevices; false without a builder.
    virtual bool InitialiseDevices();

    // The device table, null without a builder.
    Device** GetDeviceTable();
    // 48, or 0 without a builder.
    int GetDeviceCount();
    // The builder's Shutdown, then the builder is deleted and forgotten.
    void Shutdown();
    void SwitchOffDetectorHV();

    // The builder, null when this facade has none (or after Shutdown).
    EUInstrument* GetImplementation() const { return m_impl.get(); }

    // An Instrument has created its builder in this process.
    static bool IsBuilt();
    // Forgets that a builder was made (tests).
    static void ResetProcessState();

private:
    std::unique_ptr<EUInstrument> m_impl;
};
