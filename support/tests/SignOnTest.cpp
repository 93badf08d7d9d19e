/*
 * Checks the two ways a password is accepted: a system logon through PAM, and a service password
 * compared with a stored hash. The logon test runs against a private PAM folder with a small user
 * table, so no real account is touched. Both the accepted and the failing logons must leave the
 * caller's password string empty. The service tests hash a password first and then feed that hash
 * back as the configured value.
 */
#include "support/SignOn.h"
#include "support/Diagnostics.h"
#include "support/ServicePassword.h"

#include "PamTestFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using support::SignOnResult;

TEST(VerifyLogon, AuthenticatesThenChecksTheAccountAndWipesThePassword) {
    // Entries read user:password:service, so bob exists for sshd but is refused under the service
    // asked for here.
    testsupport::PamTestFolder pam("alice:secret:quellmark\nbob:hunter2:sshd\n");
    if (!pam.Usable())
        GTEST_SKIP() << "pam_matrix (package libpam-wrapper) is not installed";
    const support::PamService service{"quellmark", pam.ServiceFolder()};

    struct Case {
        const char* user;
        const char* password;
        SignOnResult result;
    };
    for (const Case& c :
         {Case{"alice", "secret", SignOnResult::Accepted},
          Case{"alice", "Secret", SignOnResult::Refused}, Case{"alice", "", SignOnResult::Refused},
          Case{"", "secret", SignOnResult::Refused}, Case{"carol", "secret", SignOnResult::Refused},
          Case{"bob", "hunter2", SignOnResult::Refused}}) { // right password, other service
        // VerifyLogon empties the string it is given, so it gets a fresh copy per case, while
        // c.password stays readable for the failure message.
        std::string password = c.password;
        EXPECT_EQ(support::VerifyLogon(c.user, password, service), c.result)
            << c.user << " " << c.password;
        EXPECT_TRUE(password.empty());
    }

    // A service whose module cannot be loaded: PAM cannot be asked, and says so without the
    // password.
    std::ofstream(pam.ServiceFolder() + "/broken") << "auth required /nonexistent/pam_nothing.so\n";
    // The capture must exist before the call, since it is there to collect the line that the
    // failed PAM start reports.
    support::ScopedDiagnosticCapture capture;
    std::string password = "secret";
    EXPECT_EQ(support::VerifyLogon("alice", password, {"broken", pam.ServiceFolder()}),
              SignOnResult::Unavailable);
    EXPECT_EQ(capture.Lines().size(), 1u);
    EXPECT_TRUE(password.empty());
    for (const std::string& line : capture.Lines())
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

TEST(WipeSecret, OverwritesTheCharactersInPlace) {
    // Forty characters exceed the small-string buffer of the common standard libraries, so the
    // text sits on the heap. Clearing alone would set the length to zero and leave the characters
    // in that memory.
    std::string secret(40, 'p');
    const char* data = secret.data();
    support::WipeSecret(secret);
    EXPECT_TRUE(secret.empty());
    EXPECT_EQ(secret.data(), data); // the same buffer, now zeros
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(data[i], '\0');
}

TEST(ServicePassword, OnlyTheHashedPasswordPasses) {
    const std::string hash = support::HashServicePassword("Service-7");
    ASSERT_TRUE(support::IsPasswordHash(hash)) << hash;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(hash.rfind("$y$", 0), 0u);
    EXPECT_NE(support::HashServicePassword("Service-7"), hash); // a fresh salt each time
    const std::string other = support::HashServicePassword("factory");
    const std::string sha512 =
        "$6$saltsalt$" // "factory" with SHA-512
        "DIJcJ8wrWd3eQsrXE/DreVDYjoGQ4zsp01cP9qV1gkYJrA4wMnObce6uFwEYqiAqB9UbbKjEIOU5ibRLH3.jA0";

    struct Case {
        const char* typed;
        std::string password;
        std::string defaultPassword;
        bool passes;
    };
    // The stored password decides alone when it is a recognised hash; otherwise the default is
    // tried, and it must be a hash too. So the default's own password fails while a stored hash
    // exists, but passes when the stored value is empty, plain text or a legacy hash. One extra
    // character makes the SHA-512 default unusable.
    const Case cases[] = {
        {"Service-7", hash, other, true},
        {"service-7", hash, other, false}, // letter case counts
        {"factory", hash, other, false},   // the default applies only without a password
        {"", hash, other, false},
        {"factory", "", other, true},
        {"factory", "Service-7", other, true}, // plain text is no password
        {"Service-7", "Service-7", "", false},
        {"", "", "", false}, // nothing configured: nobody, not even the empty password
        {"x", "", "", false},
        {"factory", "", "factory", false},
        {"anything", "*", "!", false},
        {"factory", "$1$abc$def", sha512, true}, // a legacy hash is no password either
        {"factory", "", sha512 + "x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(support::CheckServicePassword(c.typed, c.password, c.defaultPassword), c.passes)
            << "'" << c.typed << "' against '" << c.password << "' / '" << c.defaultPassword << "'";

    // An empty password yields an empty string, which is not a hash, so storing the result
    // configures no password.
    EXPECT_EQ(support::HashServicePassword(""), "");
    EXPECT_TRUE(support::IsPasswordHash(sha512));
    EXPECT_FALSE(support::IsPasswordHash("secret"));
    EXPECT_FALSE(support::IsPasswordHash(""));
}

TEST(ServicePassword, ConstantTimeEquals) {
    EXPECT_TRUE(support::ConstantTimeEquals("", ""));
    EXPECT_TRUE(support::ConstantTimeEquals("$y$abc", "$y$abc"));
    EXPECT_FALSE(support::ConstantTimeEquals("$y$abc", "$y$abd"));
    EXPECT_FALSE(support::ConstantTimeEquals("$y$abc", "$y$ab"));
    // The explicit length 3 keeps the zero byte inside the strings. A comparison that stopped
    // there would see "a" twice and call them equal.
    EXPECT_FALSE(support::ConstantTimeEquals(std::string("a\0b", 3), std::string("a\0c", 3)));
}

} // namespace
