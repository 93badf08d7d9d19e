#pragma once
// Which sample-handling unit wrote a template. Each unit's page names
// itself in a remark ("#Sample handling unit: E-SHU") when it stores the
// template; a page that loads a template takes the cell, the sample and
// the titration only from a template of its own unit. A file written
// before the remark existed is told by the remarks only one unit writes
// (the K-SHU's temperature and drive remarks, the S-SHU's solutions, the
// E-SHU's concentration, cell changer and titration remarks); a file with
// none of them is of no known unit, and its sample remarks are taken by
// the unit shown, as they always were.

class DataStore;

enum class ShuUnit { Unknown, Eshu, Kshu, VR5000, Sshu };

inline constexpr char kShuUnitRemark[] = "Sample handling unit";

// The remark's value for a unit ("E-SHU", "K-SHU", "VR5000", "S-SHU").
const char* ShuUnitName(ShuUnit unit);
// Writes the unit's remark into the template.
void MarkShuUnit(DataStore& templ, ShuUnit unit);
// The unit that wrote the template.
ShuUnit ShuUnitOf(const DataStore& templ);
// Whether a page of unit self takes its unit's values from the template:
// it was written by that unit, or by none known.
bool WrittenForUnit(const DataStore& templ, ShuUnit self);
