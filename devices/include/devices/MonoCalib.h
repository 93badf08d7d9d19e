#pragma once
// Calibration of an electronics-unit monochromator: a table mapping each
// wavelength (tenths of a nanometre) to the step positions of the wavelength
// drives and the slit drive's steps per nanometre of bandwidth, with a linear
// temperature correction; and a log of every temperature it is given.
//
// The calibration file ("Devices\MonoCal.conf" below the configuration
// folder) holds the keys CalTemp (25.0), Drive1CalFactor (0.0),
// Drive2CalFactor (0.0) and SlitAdjustmentFactor (1.0) anywhere, and the
// table between a line "BEGIN" and a line "END" (or the end of the file);
// blanks after either word are allowed. Each row: wavelength, drive-1 steps,
// drive-2 steps, slit steps per nm (integers) and the temperature coefficient
// (decimal), separated by white space or by one non-digit character (comma,
// tab, ...; never a letter); a letter against a number makes the row
// damaged. Whatever follows the fifth number after a blank or a separator (a
// sixth column, a remark) is ignored. Lines beginning with "#" and blank
// lines are skipped. Rows run one per 0.1 nm without gap or repeat,
// ascending or descending, with drive-1 steps in one direction; the table
// ends with its "END" line (a table without it reads as cut).
//
// Temperature correction of row i: dT = calibration temperature - current
// temperature, c = coefficient[i] x dT; drive steps = table steps +
// round(drive factor x c) (half away from zero); slit steps per nm =
// round(slit[i] x slit adjustment factor).

#include "devices/ResultCodes.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace QLIB {

// A path with an existence test.
class File {
public:
    explicit File(std::string path = {}) : m_path(std::move(path)) {}
    virtual ~File();

    const std::string& Path() const { return m_path; }
    void SetPath(std::string path) { m_path = std::move(path); }
    // The path names an existing regular file.
    bool Exists() const;

private:
    std::string m_path;
};

} // namespace QLIB

// Steps of one drive in a lookup result.
struct MonoCalSteps {
    float reserved = 0.0f;
    int32_t steps = -1;
};

// Result of a calibration lookup; wavelength -10 and steps -1 when it failed.
struct MonoCalRecord {
    int32_t wavelength = -10; // tenths of nm
    MonoCalSteps drive1;
    MonoCalSteps drive2;
    MonoCalSteps slit; // slit steps per nm of bandwidth
    float reserved = 0.0f;

    bool Failed() const { return wavelength < 0; }
};

class MonoCalib {
public:
    static constexpr const char* kDefaultFileName = "MonoCal.conf";

    // The temperature log: "CalTempr.LOG" in the program's private
    // temporary folder (support::ProgramTempFolder, usually
    // $TMPDIR/Quellmark); "" - no log - when no such folder can be had.
    static std::string DefaultTemperatureLogPath();

    // Empty table; opens the temperature log for appending (creating its
    // folder; a log that cannot be opened is ignored).
    explicit MonoCalib(const std::string& logPath = DefaultTemperatureLogPath());
    virtual ~MonoCalib();
    MonoCalib(const MonoCalib&) = delete;
    MonoCalib& operator=(const MonoCalib&) = delete;

    // Once: finds "Devices\" + name below the configuration folder and loads
    // it. True when opened (now or before).
    bool Open(const std::string& name);
    // ReadKeys, then LoadTable; a failure keeps the calibration loaded before.
    ResultCode Load();
    // rc::kMonoCalFileMissing when the file was not found or has gone.
    ResultCode ReadKeys();
    // Reads the table. rc::kMonoCalFileMissing when the file does not exist;
    // rc::kMonoCalibrationData when it has no "BEGIN" or "END" line, no rows,
    // a row that is not five numbers within their ranges, or rows out of
    // their order (a gap, a repeat, a swap, drive 1 turning back). A refusal
    // is reported as a diagnostic line and kept in LoadError(), naming the
    // line it stopped at. A failed load keeps the table that was loaded
    // before.
    ResultCode LoadTable();
    // Why the last load was refused ("" after a good one).
    const std::string& LoadError() const { return m_loadError; }

    // Direct index (one row per 0.1 nm from the first row), failing unless
    // that row holds the wavelength; corrected for the temperature
    // difference whatever the current temperature.
    MonoCalRecord StepsAt(int32_t wavelength) const;
    // Binary search on wavelength; corrected only while the current
    // temperature lies within 10.0..70.0 degrees C.
    MonoCalRecord StepsFor(int32_t wavelength) const;
    // Binary search on drive-1 steps; the row's raw values.
    MonoCalRecord WavelengthFor(int32_t drive1Steps) const;

    // Current temperature = degrees; appends one line to the log.
    void LogTemperature(float degrees);

    float GetCalTemp() const { return m_calTemp; }
    float GetCurrentTemperature() const { return m_currentTemp; }
    const std::string& GetFullPath() const { return m_file.Path(); }
    bool IsLoaded() const { return m_loaded; }
    int RowCount() const { return static_cast<int>(m_wavelengths.size()); }
    // The ends of the table in nanometres, and the slit steps of its first
    // row; 0 while no table is loaded.
    double FirstWavelengthNm() const {
        return m_wavelengths.empty() ? 0.0 : m_wavelengths.front() / 10.0;
    }
    double LastWavelengthNm() const {
        return m_wavelengths.empty() ? 0.0 : m_wavelengths.back() / 10.0;
    }
    int32_t SlitReference() const { return m_slit.empty() ? 0 : m_slit.front(); }
    float Drive1Factor() const { return m_drive1Factor; }
    float Drive2Factor() const { return m_drive2Factor; }
    double SlitAdjustmentFactor() const { return m_slitAdjustment; }

    // Index of the row whose key is `key` (or its lower neighbour), or -1:
    // column 0 wavelength, 1 drive-1 steps.
    int Search(int column, int32_t key) const;

private:
    MonoCalRecord Corrected(int row, bool gated) const;
    // Keeps and reports why the table was refused; answers code.
    ResultCode Refuse(ResultCode code, int line, const std::string& why);

    float m_currentTemp = 0.0f;
    float m_calTemp = 25.0f;
    float m_drive1Factor = 0.0f;
    float m_drive2Factor = 0.0f;
    double m_slitAdjustment = 1.0;
    std::string m_relativeName;
    QLIB::File m_file;
    std::vector<int32_t> m_wavelengths;
    std::vector<int32_t> m_drive1;
    std::vector<int32_t> m_drive2;
    std::vector<int32_t> m_slit;
    std::vector<float> m_coefficients;
    bool m_loaded = false;
    bool m_fileFound = false;
    bool m_opened = false;
    std::string m_lastStamp;
    std::string m_loadError;
    std::ofstream m_log;
};
