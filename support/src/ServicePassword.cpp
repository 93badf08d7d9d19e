/*
 * Checks and makes the hashes that guard a service password, using libcrypt. CheckServicePassword
 * picks the hash in force, hashes the typed text with that hash's own settings and compares the
 * two strings. HashServicePassword makes a new hash with a fresh salt.
 */
#include "support/ServicePassword.h"

#include <crypt.h>

#include <cstring>
#include <memory>

namespace support {

namespace {

// crypt's work area: large, so on the heap; wiped after use, for it holds
// the password while the hash is made.
struct CryptArea {
    std::unique_ptr<crypt_data> data = std::make_unique<crypt_data>();
    ~CryptArea() { explicit_bzero(data.get(), sizeof(crypt_data)); }
};

} // namespace

bool IsPasswordHash(const std::string& value) {
    return value.size() > 3 && value[0] == '$' && crypt_checksalt(value.c_str()) == CRYPT_SALT_OK;
}

std::string EffectiveServicePasswordHash(const std::string& password,
                                         const std::string& defaultPassword) {
    // A value that is not a hash counts as not set and falls through to the default. An empty
    // result makes CheckServicePassword refuse whatever is typed.
    if (IsPasswordHash(password))
        return password;
    if (IsPasswordHash(defaultPassword))
        return defaultPassword;
    return {};
}

bool ConstantTimeEquals(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    // Differences are gathered over the full length, so the time taken does not tell where the
    // first mismatch lies.
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

bool CheckServicePassword(const std::string& typed, const std::string& password,
                          const std::string& defaultPassword) {
    const std::string hash = EffectiveServicePasswordHash(password, defaultPassword);
    if (typed.empty() || hash.empty())
        return false;
    CryptArea area;
    // The stored hash doubles as the setting: crypt reads method and salt from its start, so the
    // same password yields the same string.
    const char* made = crypt_rn(typed.c_str(), hash.c_str(), area.data.get(), sizeof(crypt_data));
    if (!made || made[0] == '*')
        return false;
    return ConstantTimeEquals(made, hash);
}

std::string HashServicePassword(const std::string& plain) {
    if (plain.empty())
        return {};
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    // The null pointer lets libcrypt draw the salt from the system's random source, and the count
    // of 0 selects the method's default cost.
    if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting))
        return {};
    CryptArea area;
    const char* made = crypt_rn(plain.c_str(), setting, area.data.get(), sizeof(crypt_data));
    if (!made || made[0] == '*')
        return {};
    // made points into area, so the string is built from it before area is wiped.
    return made;
}

} // namespace support
