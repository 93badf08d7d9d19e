#pragma once
// Titrator family: changes the composition of the sample in the cell with
// syringe pumps, by concentration (two syringes) or by volume (one syringe).
// Long actions start with one call and complete by polling GetState():
// 1 ready, 0 busy, -1 error.

#include "devices/Device.h"

#include <mutex>
#include <string>
#include <vector>

class Syringe;

class Titrator : public Device {
public:
    // Per-syringe bookkeeping of the concrete titrators.
    struct SyringeRecord {
        int32_t state = 0;
        float volume = 0.0f;
    };

    Titrator();
    ~Titrator() override;

    // A concentration or volume step has been started and not reset.
    virtual bool IsTitrating(); // false
    virtual void Stop() = 0;
    virtual int GetPort();
    virtual void SetPort(int port);
    virtual void SetDescription(const std::string& text);
    virtual std::string GetDescription();
    virtual bool InitialiseSyringes();  // true
    virtual ResultCode ResetSyringes(); // 0
    virtual bool IsSyringeReady();      // false
    virtual ResultCode Close();         // 0
    // No syringe of the titrator reports IsBusy.
    bool IsIdle();
    // Deletes the syringe objects (before the port changes): the family's
    // Close.
    ResultCode ReleaseSyringes() { return Close(); }
    // Syringe `index` (0-based) of the titrator's list; null outside it.
    Syringe* GetSyringe(int index) const;
    virtual int GetState() = 0;
    virtual int GetSyringeCount() = 0;
    virtual ResultCode FlushSyringe(int syringe) = 0;
    virtual ResultCode SetConcentration(float concentration) = 0;
    virtual ResultCode SetVolume(float volume) = 0;

    // The builder passes the configured port number through this name.
    void SetMode(int port) { SetPort(port); }
    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetTitratorName() const { return m_name; }

    void SetCellVolume(float v) { m_cellVolume = v; }
    void SetVolumeLimit(float v) { m_volumeLimit = v; }
    void SetTitrantConcentration(float c) { m_titrantConcentration = c; }
    // Sets both the initial and the current added volume.
    void SetInitialVolume(float v) {
        m_initialVolume = v;
        m_addedVolume = v;
    }
    void SetInitialConcentration(float c) { m_initialConcentration = c; }

    float GetAddedVolume() const { return m_addedVolume; }
    float GetConcentration() const { return m_concentration; }
    float GetCellVolume() const { return m_cellVolume; }
    float GetVolumeLimit() const { return m_volumeLimit; }
    float GetTitrantConcentration() const { return m_titrantConcentration; }
    float GetInitialVolume() const { return m_initialVolume; }
    float GetInitialConcentration() const { return m_initialConcentration; }

    // One exchange with the titrator at a time, whoever asks (a page's or a
    // dialog's worker, one that has outlived its window, a run): every
    // thread that drives the titrator holds this around what it asks, so
    // that no thread reads the syringes while another rebuilds them.
    std::recursive_mutex& Exchange() { return m_exchange; }

protected:
    // Owned by the concrete titrators, which delete the syringes.
    std::vector<Syringe*> m_syringes;
    std::vector<SyringeRecord> m_syringeRecords;
    float m_addedVolume = 0.0f;
    float m_concentration = 0.0f;
    float m_cellVolume = 5.0f;
    float m_volumeLimit = 0.0f;
    float m_unity = 1.0f;
    float m_titrantConcentration = 1.0f;
    float m_initialVolume = 0.0f;
    float m_initialConcentration = 0.0f;
    int32_t m_port = -1;
    std::string m_name;
    std::string m_description;

private:
    std::recursive_mutex m_exchange;
};
