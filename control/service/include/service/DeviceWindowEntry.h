#pragma once
// The device list of the service window: 25 constant rows in list order.
// The row index is the row's place in the list and the index of its icon.

#include <array>
#include <string>

struct DeviceWindowEntry {
    int typeId;
    const char* shortName;   // the list text
    const char* description; // the page title
};

inline constexpr int kDeviceWindowEntryCount = 25;
extern const std::array<DeviceWindowEntry, kDeviceWindowEntryCount> kDeviceWindowEntries;

// The description of the row with typeId, or null when no row has it.
const char* DescriptionForTypeId(int typeId);
// The type id of the row whose description equals text exactly, else -1.
int TypeIdForDescription(const std::string& text);
// The row index of typeId, else -1.
int RowForTypeId(int typeId);

// Whether the page of typeId asks for the service password before it opens
// (lamp, PEM, APD, sample-handling unit, KVR, motors, electronics, data
// acquisition, CCD).
bool PageNeedsServicePassword(int typeId);

// WM_SHOW_CHANNEL_PAGE: channel 1..5 opens type id 6 + channel; other values -1.
int ChannelPageTypeId(int channel);

// The form's texts for a page that could not be opened.
std::string NoPageText(int typeId); // no row, or the row's page is not built
std::string CreateFailedText(const std::string& description, const std::string& error);
std::string UnknownDescriptionText(const std::string& text);
inline constexpr char kCommsBusyText[] = "The communications module is busy! \nPlease wait and try again...";
