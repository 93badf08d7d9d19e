#pragma once
// Wire codec of the SC150 bath controller: text commands ended by CR LF.
//   write  "W " code " " value CR LF   value with six significant digits and
//                                      the point always shown (30.0000)
//   read   "R " code CR LF             answered by the code, a blank and the
//                                      value on one line
// A write is accepted by "$"; "F000", "F001" and "F002" report a fault.
// Replies are seen as the line reader hands them over: up to and including
// the first CR, which becomes LF. Plain functions; no port.

#include "devices/ResultCodes.h"

#include <string>
#include <string_view>

namespace sc150 {

std::string ValueText(double value);
std::string WriteCommand(std::string_view code, double value);
std::string ReadCommand(std::string_view code);

// What a reply to a write says: accepted, or the device status it reports
// (0, 1 or 2 for a fault number, -1 for any other reply).
struct WriteReply {
    bool accepted = false;
    int deviceStatus = -1;
};
WriteReply ParseWriteReply(std::string_view reply);

// A reply to a read of `code`: one leading CR or LF is dropped; a fault
// ('F' first), an empty reply, or a reply that does not begin with the code
// and a blank gives rc::kBathReceive. Else 0 and the number after it.
ResultCode ParseReadReply(std::string_view reply, std::string_view code, double* value);

} // namespace sc150
