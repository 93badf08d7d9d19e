#pragma once
// RawStoreEngine: what the engines that walk their client's raw store by
// role share (the point engines and the voltage engine): the store and its
// reference, the index of each dimension and property the engine knows by
// role (-1 where the template has none), the channel table and the
// monochromator, the state and when it was entered, the idle time of the
// step, and the helpers over them. Each engine numbers its roles with its
// own Dim and Prop enumerations; their counts size the tables.

#include "acquisition/AcquireBase.h"
#include "acquisition/AcquireEvents.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class DataStore;
class Mono;
class PMU;

class RawStoreEngine : public AcquireBase {
public:
    // How long the engine waits for a busy monochromator before it gives
    // up (ms).
    static constexpr int64_t kMonoWaitLimitMs = 10000;

    int GetState() override { return m_state.load(); }
    DataStore* GetRawStore() const { return m_raw; }
    DataStore* GetReferenceStore() const { return m_reference; }
    Mono* GetMonochromator() const { return m_mono; }
    // One entry per "Channel" value; null where no device has that number.
    const std::vector<PMU*>& GetChannels() const { return m_channels; }

protected:
    RawStoreEngine(AcquireClient* owner, int dimensions, int properties);

    // Takes the owner's raw and reference stores (null without an owner).
    void TakeStores();

    bool Has(int d) const { return m_dim[d] >= 0; }
    bool HasProp(int p) const { return m_prop[p] >= 0; }
    // The dimension's count (0 when the template has none) and position
    // (-1 then).
    int Count(int d) const;
    int Position(int d) const;
    void SetPosition(int d, int position);
    // SetPosition, then the client's SyncDimension.
    void SetPositionSync(int d, int position);
    // The value of d at its current position, and at k.
    float Current(int d) const;
    float Value(int d, int k) const;
    // The dimension's name (or the property's text) carries the token.
    bool DimHasToken(int d, const char* token) const;
    bool PropHasToken(int p, const char* token) const;
    const std::string& DimName(int d) const;
    // Milliseconds on the process clock, and since the state was entered.
    static int64_t Now();
    int64_t Elapsed() const { return Now() - m_stateEntry; }
    // Sleep after this step has left the section, then end the step.
    void Idle(int ms) { m_idleMs = ms; }
    // The idle time of a step in StatePaused.
    void IdleWhilePaused() { Idle(2); }
    // True when the handler must end its step because the monochromator has
    // not settled yet, or has not settled within kMonoWaitLimitMs in this
    // state (rc::kMotorError, the run ends). Settled: not busy and, with
    // untilReady, ready.
    bool WaitForMonochromator(bool untilReady = true);

    std::atomic<int> m_state{StateInitialising};
    DataStore* m_raw = nullptr;
    DataStore* m_reference = nullptr;
    std::vector<PMU*> m_channels;
    Mono* m_mono = nullptr;
    std::vector<int> m_dim;  // by the engine's Dim
    std::vector<int> m_prop; // by the engine's Prop
    int64_t m_stateEntry = 0;
    int m_idleMs = -1; // the sleep a handler asked for, taken after the step (-1: none)
};
