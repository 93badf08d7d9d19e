#pragma once
// name:value texts and lists of them, such as a data store's method-settings
// list ("Misc_AutoShutter:1", "CDUnits:mdeg").
//
// A text's name is what stands before its first ':' and its value everything
// after it (further ':' belong to the value; nothing is trimmed); a text
// without ':' has neither. A list keeps its entries in the order in which
// they were first added; written only through SetPropertyEntry, every name
// occurs once. An answer of false leaves the output arguments as they were.

#include <string>

#include "datamodel/Array.h"

using PropertyList = QLIB::Array<std::string>;

// The value (name) of one text; false when it has no ':'.
bool GetPropertyTextValue(const std::string& text, std::string& value);
bool GetPropertyTextName(const std::string& text, std::string& name);

// The value of entry i; false for i outside the list or an entry without ':'.
bool GetPropertyEntryValue(const PropertyList& list, int i, std::string& value);
// Name and value of entry i; true when i is in range and the entry holds ':'.
bool GetPropertyEntry(const PropertyList& list, int i, std::string& name, std::string& value);
// The index of the first entry that begins with name followed by ':'; -1.
// A longer name that begins with name does not match ("ab:" is not "a:").
int FindPropertyEntry(const PropertyList& list, const std::string& name);
// The entry of that name becomes "name:value"; without one, "name:value" is
// appended. Returns true.
bool SetPropertyEntry(PropertyList& list, const std::string& name, const std::string& value);
// The value of the entry of that name; false when there is none.
bool GetPropertyEntryByName(const PropertyList& list, const std::string& name,
                            std::string& value);
