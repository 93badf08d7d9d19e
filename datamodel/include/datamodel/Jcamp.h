#pragma once
// JCAMP-DX 5.0 export ("JCAMP-DX 5.0", extension ".jdx") of a data store and
// the reader of simple single-table JCAMP-DX files.
//
// A data block is one XY table: the values of one property along the x
// dimension, every other dimension at its current position. Y values are
// written as 32-bit integers, the value divided by the block's Y factor
// (towards zero); the factor is chosen so that every finite value fits. A
// value that is not a finite number (NaN, an infinity) is written as "?",
// JCAMP-DX's missing value, and read back as NaN. Dimension values are
// written as numbers only: an export whose x or block values are not all
// finite is refused before anything is written.
//
// The reader takes the first (X++(Y..Y)) table: each line an X and one or
// more Y values at successive x. Where every line holds one Y, the line's X
// is the point's x (so unevenly spaced x read back as written); where a line
// holds several, the x of point k is FIRSTX + k * step, the step taken from
// FIRSTX, LASTX and NPOINTS or else from DELTAX, and every line's X must lie
// within half a step of the x of its first point.
//
// An export of more than one table is a compound file: its header is a
// link block (##DATATYPE=LINK, ##BLOCKS=n) that holds n blocks, each opened
// by ##TITLE and ##JCAMP-DX, numbered by ##BLOCK_ID and closed by ##END=,
// and that is closed by one ##END= more, the file's last line. The header's
// ##TITLE is the data's name (the store's title, else its file's name);
// its comment names the program and version that this process records in
// history entries.
//
// A file of several blocks, as the export writes the traces of a data set
// (one block per trace and property, each over the same x, named by its
// position "##TIME=12.5" or, for a trace the viewer added, by its label
// "##$TRACE=Fit (f):0"), is read as those traces: x as dimension 0, the
// traces as dimension 1 (the added ones after the measured ones, named by
// the view selection), one property per y label; blocks of one trace and
// no position (a store of one dimension) as the properties over x. The
// export writes the dimension's name without its option tokens as ##XLABEL
// and the property's whole text as ##YLABEL, which the reader takes back.
// Files of an earlier export, without a y label and with the same y unit in
// every block, name each property by its block's ##TITLE and the x by the
// block's data type ("HV over Time at specific Wavelength"). A file of any
// other shape is read for its first table, and a box (kJcampBlocksLeftFormat)
// says which blocks were left. Reading records nothing in the history.
//
// The file must be whole: a compound file holds every block its link block
// counts, each closed, and the link block closed after them
// (kJcampNoEndText, kJcampBlockCountFormat); another file has each block
// read closed by its "##END=", every block after them closed, and ends with
// an "##END=" (kJcampNoEndText). Whatever it cannot read exactly it refuses
// with one of the texts below, and the caller's store stays as it was.

#include <cstdint>
#include <ctime>
#include <map>
#include <ostream>
#include <string>
#include <vector>

class DataStore;

// Texts the reader throws (printf forms where a number or a text goes in).
inline constexpr const char* kJcampCompressedText =
    "The JCAMP-DX file holds compressed data (SQZ, DIF or DUP characters).\n"
    "Only uncompressed (X++(Y..Y)) tables can be imported.\n";
inline constexpr const char* kJcampTableFormFormat =
    "The JCAMP-DX file holds a table of the form %s.\n"
    "Only (X++(Y..Y)) tables can be imported.\n";
inline constexpr const char* kJcampOtherTableFormat =
    "The JCAMP-DX file holds a ##%s table.\nOnly ##XYDATA tables can be imported.\n";
inline constexpr const char* kJcampSeveralTablesText =
    "The JCAMP-DX file holds more than one table in a block.\n"
    "Only single-table files can be imported.\n";
// A file is whole only up to its last "##END=": one that ends before it was
// cut short, and its last number may have lost digits.
inline constexpr const char* kJcampNoEndText =
    "The JCAMP-DX file ends before the ##END= that closes it.\n"
    "The file is incomplete (cut short), so the values it holds cannot be trusted.\n";
// A compound file (a link block) that holds fewer or more blocks than its
// ##BLOCKS gives: the blocks it holds, the count it gives.
inline constexpr const char* kJcampBlockCountFormat =
    "The JCAMP-DX file holds %d blocks, but its ##BLOCKS gives %d.\n"
    "The file is incomplete (cut short) or damaged, so the values it holds cannot be trusted.\n";
// What a read tells when it took the first block of a file and left others
// that do not fit with it: the first block's name, the number of blocks in
// the file, why the others were left.
inline constexpr const char* kJcampBlocksLeftFormat =
    "Only the first data block of the JCAMP-DX file, \"%s\", was read;\n"
    "the file holds %d blocks, and the others were left out:\n%s";
// Why: the others do not make traces of the first block's x values.
inline constexpr const char* kJcampBlocksDoNotFitText =
    "their tables are not further traces or properties over the same x values.\n";
inline constexpr const char* kJcampCountFormat =
    "The JCAMP-DX table holds %lld points, but ##NPOINTS gives %d.\n";
inline constexpr const char* kJcampNoStepText =
    "The JCAMP-DX table holds several values per line, but its header gives no x step\n"
    "(##FIRSTX and ##LASTX, or ##DELTAX).\n";
inline constexpr const char* kJcampXCheckFormat =
    "The JCAMP-DX table does not match its header: line %d starts at x = %g,\n"
    "where point %d lies at x = %g.\n";
inline constexpr const char* kJcampUnreadableLineFormat =
    "The JCAMP-DX table cannot be read at line %d:\n%s\n";
inline constexpr const char* kJcampScaledRangeFormat =
    "The JCAMP-DX table cannot be read at line %d:\n"
    "a value scaled by its factor lies beyond the range of a data value\n"
    "(too large, or so small that it would read as 0).\n";
// The line, the label as written, what it must be, the value as written.
inline constexpr const char* kJcampHeaderNumberFormat =
    "The JCAMP-DX header cannot be read at line %d:\n##%s must be %s, not \"%s\".\n";
// Text the export throws: the first word of the dimension's name, the point
// (counted from 1).
inline constexpr const char* kJcampNonFiniteXFormat =
    "Cannot export JCAMP-DX: the %s value of point %d is not a finite number.\n";

// The label of a block that holds a trace the viewer added (a fit, a
// residual, a smoothing, an average, another file's trace) in place of its
// position on the block dimension, which it does not have: ##$TRACE=<label>.
inline constexpr const char* kJcampTraceLabel = "$TRACE";

// JCAMP-DX unit name of a dimension name or property text (substring tests,
// first match wins): "Wavelength" NANOMETERS; "Time" SECONDS; "Temperature",
// "Repeat", "Concentration", "Volume", "CircularDichroism" ARBITRARY UNITS;
// "Absorbance" ABSORBANCE; "Fluorescence" ARBITRARY UNITS; "PhotodiodeArray"
// ABSORBANCE; anything else ARBITRARY UNITS.
std::string JcampUnits(const std::string& text);
// The unit name of a property's values: circular dichroism in the unit its
// option token names (MILLIDEGREES without one, "-deltaa" DELTA A, "-mcd"
// DELTA EPSILON, "-me" MOLAR ELLIPTICITY, "-mre" MEAN RESIDUE ELLIPTICITY,
// "-mrmcd" MEAN RESIDUE DELTA EPSILON, "-mrme" MEAN RESIDUE MOLAR
// ELLIPTICITY); any other property as JcampUnits names it.
std::string JcampPropertyUnits(const std::string& propertyText);

// 0.1, 0.01, ... 0.0000001 (single precision) for 1 .. 7 decimals; 1.0 otherwise.
float DecimalFactor(int decimals);

// The login name of the account the process runs as (the password
// database's entry of the effective user), as the history's entries name
// their user; without an entry $USER or $USERNAME, else "Unknown".
std::string GetOwnerName();

class JCAMPDXWriter {
public:
    // Fixed dimensions of the export: first word of the name -> its one value.
    using FixedTable = std::map<std::string, float>;

    explicit JCAMPDXWriter(DataStore* store);

    // Nothing for a null store; otherwise the header (the data's name,
    // "SPECTRUM" for one table, "LINK" and the block count for several) and
    // the body. Throws kJcampNonFiniteXFormat, before writing anything, when a
    // dimension value the body would write is not a finite number.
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
    // trunc(value / factor), held within the 32-bit range; NaN gives 0. (The
    // table writes "?" for a value that is not finite instead.)
    static int32_t ScaledY(float value, float factor);

    float FirstX(int dimension) const;
    float LastX(int dimension) const;
    // The largest and the smallest finite value of the slice; NaN when it
    // holds none (the header then writes "?").
    float MaxY(int dimension, int property) const;
    float MinY(int dimension, int property) const;
    float FirstY(int dimension, int property) const;
    std::string DimensionUnits(int dimension) const;
    std::string PropertyUnits(int property) const;

    std::time_t GetTimeStamp() const { return timeStamp; }

private:
    // Which tables the body writes: blocks along x (one per index of the
    // block dimension when there is one), or none.
    struct Arrangement {
        bool tables = false;
        int x = 0;
        int block = -1;
        FixedTable fixed;
    };
    Arrangement Arrange() const;
    void InitTimeStamp();
    // Time of the export: the last-modified text, else the title, parsed as a
    // time; fallback when neither parses.
    std::time_t ExportTime(const std::string& title, std::time_t fallback) const;
    std::vector<float> Slice(int dimension, int property) const;

    DataStore* store = nullptr;
    int32_t propertyCount = 0;
    std::time_t timeStamp = 0;
    // The tables the body writes (more than one: a compound file), and the
    // number of the last block written.
    int tableCount = 0;
    int blockId = 0;
};

