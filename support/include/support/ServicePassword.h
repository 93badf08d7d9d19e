#pragma once
// The service password that administrators give in the regulated mode and
// that guards the device service window. The installation keeps it only as a
// crypt(3) hash (yescrypt or SHA-512) in its machine-wide settings, group
// "Service": "Password", and "DefaultPassword" for the installation's default,
// which applies while "Password" is missing, empty or not such a hash. There
// is no built-in password: without a usable hash nobody is admitted.

#include <string>

namespace support {

// True when value is a crypt(3) hash of a method the system counts as
// strong ("$y$...", "$6$..." and the like); false for plain text, legacy
// methods and the empty string.
bool IsPasswordHash(const std::string& value);

// The hash that guards service access: password when it is a hash, else
// defaultPassword when it is one, else "" (nobody is admitted).
std::string EffectiveServicePasswordHash(const std::string& password,
                                         const std::string& defaultPassword);

// True only when typed is not empty and hashes to the effective hash; the
// two hashes are compared in constant time. Exact: letter case counts.
bool CheckServicePassword(const std::string& typed, const std::string& password,
                          const std::string& defaultPassword);

// A new yescrypt hash of plain with a fresh salt; "" when plain is empty or
// no hash can be made.
std::string HashServicePassword(const std::string& plain);

// Equal sizes and bytes, in a time that depends on the sizes only.
bool ConstantTimeEquals(const std::string& a, const std::string& b);

} // namespace support
