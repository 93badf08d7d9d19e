#pragma once
// JCAMP-DX 5.0 export ("JCAMP-DX 5.0", extension ".jdx") of a data store and
// the reader of simple single-table JCAMP-DX files.
//
// A data block is one XY table: the values of one property along the x
// dimension, every other dimension at its current position. Y values are
// written as 32-bit integers, the value divided by the block's Y factor
// (towards zero); the factor is chosen so that every finite value fits, and
// only an infinity is held at the end of the 32-bit range.

#include <cstdint>
#include <ctime>
#include <map>
#include <ostream>
#include <string>
#include <vector>

class DataStore;

// JCAMP-DX unit name of a dimension name or property text (substring tests,
// first match wins): "Wavelength" NANOMETERS; "Time" SECONDS; "Temperature",
// "Repeat", "Concentration", "Volume", "CircularDichroism" ARBITRARY UNITS;
// "Absorbance" ABSORBANCE; "Fluorescence" ARBITRARY UNITS; "PhotodiodeArray"
// ABSORBANCE; anything else ARBITRARY UNITS.
std::string JcampUnits(const std::string& text);

// 0.1, 0.01, ... 0.0000001 (single precision) for 1 .. 7 decimals; 1.0 otherwise.
float DecimalFactor(int decimals);

// The value of the environment variable "USERNAME", or "Unknown".
std::string GetOwnerName();

class JCAMPDXWriter {
public:
    // Fixed dimensions of the export: first word of the name -> its one value.
    using FixedTable = std::map<std::string, float>;

    explicit JCAMPDXWriter(DataStore* store);

    // Nothing for a null store; otherwise the header (title, "SPECTRUM") and
    // the body.
    void Write(std::ostream& out);
    void WriteHeader(std::ostream& out, const std::string& title, const std::string& dataType);
    void WriteBody(std::ostream& out);
    // blockDimension -1: no block dimension; fixed null: no table.
    void WriteBlock(std::ostream& out, int xDimension, int property, int blockDimension,
                    int blockIndex, const FixedTable* fixed);
    void WriteBlockTitle(std::ostream& out, const std::string& title, const std::string& dataType);
    void WriteDataHeader(std::ostream& out, int xDimension, int property, float yFactor);
    void WriteXYData(std::ostream& out, int xDimension, int property, float yFactor);

    // 100 * (pairs i < j of equal values) / (number of values), in 64-bit
    // integer arithmetic (held within the int range); 0 for no values.
    static int RepeatPercentage(const std::vector<float>& values);
    // The first factor 10^-d (d = 6 down to 1) that keeps the repeat
    // percentage of the values divided by it, 1.0 when none does; raised by
    // powers of ten (0.1, 1, 10, ...) while some finite value divided by it
    // does not fit a signed 32-bit integer, so that no value is clipped.
    static float ChooseYFactor(const std::vector<float>& values);
    // trunc(value / factor), held within the 32-bit range; NaN gives 0.
    static int32_t ScaledY(float value, float factor);

    float FirstX(int dimension) const;
    float LastX(int dimension) const;
    float MaxY(int dimension, int property) const;
    float MinY(int dimension, int property) const;
    float FirstY(int dimension, int property) const;
    std::string DimensionUnits(int dimension) const;
    std::string PropertyUnits(int property) const;

    std::time_t GetTimeStamp() const { return timeStamp; }

private:
    void InitTimeStamp();
    // Time of the export: the last-modified text, else the title, parsed as a
    // time; fallback when neither parses.
    std::time_t ExportTime(const std::string& title, std::time_t fallback) const;
    std::vector<float> Slice(int dimension, int property) const;

    DataStore* store = nullptr;
    int32_t propertyCount = 0;
    std::time_t timeStamp = 0;
};

