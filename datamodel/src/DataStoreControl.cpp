// The control program's members of DataStore (option tokens, keyed remarks,
// settings lists, dimension removal) and the name:value list helpers.

#include "datamodel/DataStore.h"
#include "datamodel/PropertyEntries.h"

#include <cstdint>
#include <locale>
#include <sstream>
#include <string_view>
#include <utility>

// ---- name:value texts and lists --------------------------------------------

bool GetPropertyTextValue(const std::string& text, std::string& value) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    value = text.substr(colon + 1);
    return true;
}

bool GetPropertyTextName(const std::string& text, std::string& name) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    name = text.substr(0, colon);
    return true;
}

namespace {

// The sign is tested before the cast, which would turn -1 into a large index. Callers can
// therefore pass on the -1 of a failed search.
bool InList(const PropertyList& list, int i) {
    return i >= 0 && static_cast<uint32_t>(i) < list.GetCount();
}

} // namespace

bool GetPropertyEntryValue(const PropertyList& list, int i, std::string& value) {
    return InList(list, i) && GetPropertyTextValue(list[i], value);
}

bool GetPropertyEntry(const PropertyList& list, int i, std::string& name, std::string& value) {
    if (!InList(list, i)) {
        return false;
    }
    const std::string& entry = list[i];
    // Checked before either output is written, so a failure leaves both name and value as they
    // were.
    if (entry.find(':') == std::string::npos) {
        return false;
    }
    GetPropertyTextName(entry, name);
    GetPropertyTextValue(entry, value);
    return true;
}

int FindPropertyEntry(const PropertyList& list, const std::string& name) {
    // The ':' belongs to the key, so that looking for "Gain" does not stop at "Gain2:5".
    const std::string key = name + ':';
    for (uint32_t i = 0; i < list.GetCount(); ++i) {
        if (list[i].compare(0, key.size(), key) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Replaces the first entry with this name where it stands, or appends a new one, so setting a name
// again does not add a duplicate. Both ways return true.
bool SetPropertyEntry(PropertyList& list, const std::string& name, const std::string& value) {
    std::string entry = name + ':' + value;
    const int found = FindPropertyEntry(list, name);
    if (found >= 0) {
        list[found] = std::move(entry);
        return true;
    }
    const uint32_t count = list.GetCount();
    list.Resize(count + 1);
    list[count] = std::move(entry);
    return true;
}

bool GetPropertyEntryByName(const PropertyList& list, const std::string& name,
                            std::string& value) {
    // An unknown name gives index -1, which the callee rejects with false, leaving value
    // unchanged.
    return GetPropertyEntryValue(list, FindPropertyEntry(list, name), value);
}

// ---- DataStore members -----------------------------------------------------

int DataStore::HasOptionToken(const std::string& name, const std::string& token) const {
    const int d = GetDimensionIndex(name);
    const std::string* text = nullptr;
    if (d >= 0) {
        text = &dimensions[d].GetName();
    } else {
        const int p = GetPropertyIndex(name);
        if (p < 0) {
            return -1;
        }
        text = &properties[p];
    }
    return text->find(token) != std::string::npos ? 1 : 0;
}

namespace {

// A remark's key: its text up to the first ':' (or all of it).
std::string_view RemarkKey(const std::string& remark) {
    const size_t colon = remark.find(':');
    return std::string_view(remark).substr(0, colon);
}

} // namespace

std::string DataStore::GetRemarkValue(const std::string& name) const {
    // Runs from the end, so the latest of several remarks with the same key wins. The decrement
    // inside the test lets the unsigned index stop after 0.
    for (uint32_t k = remarks.GetCount(); k-- > 0;) {
        const std::string& remark = remarks[k];
        std::string_view key = RemarkKey(remark);
        // A leading '#' is not part of the name, so remarks match with or without it.
        if (!key.empty() && key.front() == '#') {
            key.remove_prefix(1);
        }
        if (key == name) {
            const size_t from = name.size() + 2;
            // A remark that ends right after its key gives an empty text; substr would throw for a
            // start beyond the end.
            return from < remark.size() ? remark.substr(from) : std::string();
        }
    }
    return std::string();
}

void DataStore::SetRemarkValue(const std::string& name, const std::string& value) {
    std::string text = "#" + name + ": " + value;
    for (uint32_t k = remarks.GetCount(); k-- > 0;) {
        if (RemarkKey(remarks[k]) == name) {
            remarks[k] = std::move(text);
            return;
        }
    }
    AddRemark(std::move(text));
}

namespace {

std::string DefaultFloatText(float x) {
    std::ostringstream out;
    // The classic locale keeps the decimal point a '.' whatever the global locale is. The stream's
    // default precision of six digits applies, so 1234567 becomes "1.23457e+06".
    out.imbue(std::locale::classic());
    out << x;
    return out.str();
}

} // namespace

void DataStore::SetRemarkFloat(const std::string& name, float x) {
    SetRemarkValue(name, DefaultFloatText(x));
}

// The number comes first, then a blank and the text: 2.5 with "nm" is stored as "2.5 nm".
void DataStore::SetRemarkFloatWithText(const std::string& name, float x, const std::string& text) {
    SetRemarkValue(name, DefaultFloatText(x) + " " + text);
}

void DataStore::AddRemarkText(const char* text) {
    // A null pointer must not reach the std::string that AddRemark takes, so it adds nothing.
    if (text != nullptr) {
        AddRemark(text);
    }
}

// Writes the list's entries into settings one by one, so a later entry overrides an earlier one of
// the same name. The result is false when no entry had a ':'.
bool DataStore::MergePropertyEntries(QLIB::Array<std::string> list) {
    bool written = false;
    for (uint32_t i = 0; i < list.GetCount(); ++i) {
        std::string name;
        std::string value;
        // An entry without ':' has no name to set; taking the previous
        // entry's name and value in its place would write a stale entry.
        if (GetPropertyEntry(list, static_cast<int>(i), name, value)) {
            SetPropertyEntry(settings, name, value);
            written = true;
        }
    }
    return written;
}

// Takes dimension i out and keeps the others in order. An index out of range changes nothing.
void DataStore::RemoveDimension(int i) {
    const int count = GetDimensionCount();
    if (i < 0 || i >= count) {
        return;
    }
    // A dimension with one value multiplies the strides by 1, so the layout survives its removal:
    // counts 3, 1, 4 have strides 1, 3, 3, and 3, 4 have 1, 3. The values can then stay. Any other
    // count changes the total, and the storage is initialised again.
    const bool singleValue = dimensions[i].GetCount() == 1;
    QLIB::Array<Dimension> kept(static_cast<uint32_t>(count - 1));
    for (int k = 0, j = 0; k < count; ++k) {
        if (k != i) {
            kept[j++] = dimensions[k];
        }
    }
    dimensions = std::move(kept);
    if (!singleValue) {
        InitialiseStorage();
    }
}

QLIB::Array<float> DataStore::GetCurrentDataSliceByName(const std::string& name) {
    return GetDataSlice(GetDimensionIndex(name), currentProperty);
}
