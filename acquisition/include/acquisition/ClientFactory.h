#pragma once
// The one place where an experiment template becomes a measurement client.
//
// The first word of the template's property 0 names the measurement type;
// option tokens of the "CircularDichroism" property and the presence of a
// connected avalanche photodiode pick among the clients of one type. The
// client is constructed with (template, mode) and handed to the caller, who
// owns it; the template stays the caller's.
//
// Null for a null template and for a measurement type the table does not
// know (compared exactly, case and all). A client constructor that cannot
// set up throws; the exception reaches the caller, who shows its text and
// starts nothing.

class AcquireClient;
class DataStore;

AcquireClient* CreateAcquireClient(DataStore* templateStore, int mode);
