#pragma once
// The words of a data store: property texts and dimension names are a keyword
// followed by option tokens ("-autopm", "-pda1024", "-ramp 1.5" ...), all
// separated by single blanks. Tokens are found by plain substring search in
// the whole text; a token that carries a value is searched for with its
// trailing blank and the value is read, in the C locale, from the first
// character after that blank (a missing or unreadable number reads as 0).

#include <string>
#include <string_view>

class Dimension;

namespace vocabulary {

// Dimension keywords.
inline constexpr const char* kWavelength = "Wavelength";
inline constexpr const char* kTime = "Time";
inline constexpr const char* kTemperature = "Temperature";
inline constexpr const char* kRepeat = "Repeat";
inline constexpr const char* kCell = "Cell";
inline constexpr const char* kConcentration = "Concentration";
inline constexpr const char* kVolume = "Volume";
inline constexpr const char* kChannel = "Channel";

// Property keywords (property 0 names the measurement type).
inline constexpr const char* kCircularDichroism = "CircularDichroism";
inline constexpr const char* kAbsorbance = "Absorbance";
inline constexpr const char* kPhotodiodeArray = "PhotodiodeArray";
inline constexpr const char* kVoltage = "Voltage";
inline constexpr const char* kFluorescence = "Fluorescence";
inline constexpr const char* kFluoPolarisation = "FluoPolarisation";
inline constexpr const char* kCount = "Count";
inline constexpr const char* kHV = "HV";
inline constexpr const char* kHT = "HT"; // another name for HV
inline constexpr const char* kLinearDichroism = "LinearDichroism";
inline constexpr const char* kOpticalRotation = "OpticalRotation";
inline constexpr const char* kCCD = "CCD";
inline constexpr const char* kNone = "None"; // the property of a placeholder store
// The temperature controller's reading at every point of a run.
inline constexpr const char* kControllerTemperature = "TCUTemp";

// True when text contains token anywhere.
bool HasToken(std::string_view text, std::string_view token);

// The number that follows tokenWithBlank (for example "-ramp ") in text,
// read like the C library's strtod in the C locale: leading white space and
// an optional sign, then the longest number. found tells whether the token is
// there; a missing token or an unreadable number gives missingValue resp. 0.
double TokenValue(std::string_view text, std::string_view tokenWithBlank, double missingValue,
                  bool* found = nullptr);

// The same read as an integer (like the C library's strtol, base 10).
long TokenInteger(std::string_view text, std::string_view tokenWithBlank, long missingValue,
                  bool* found = nullptr);

} // namespace vocabulary

// The characters of text up to its first blank or NUL (the whole text when
// there is none). On a dimension name or property text: its keyword.
std::string FirstWord(std::string_view text);

// One readable line about a dimension for headers and the viewer, for example
// "100 time points over 10s,logarithmic,not oversampled". Reads the values
// through the dimension's checked access: a Time dimension without values
// throws "Array out of bounds!", a Wavelength dimension with no value or a
// Temperature dimension without values "index out-of-range in
// Dimension::operator[].".
std::string DescribeDimension(const Dimension& dimension);

// One readable line about the option tokens of a property text, for example
// "AutoPM: enabled" for "HV -autopm"; empty for a property without interpreted
// tokens and for CircularDichroism, LinearDichroism and OpticalRotation; the
// keyword itself for an unknown keyword.
std::string DescribeProperty(std::string_view propertyText);
