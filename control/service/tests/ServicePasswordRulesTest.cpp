/*
 * Checks who the service password admits and when it may be changed, using an in-memory store that
 * can refuse writes. The fixture seeds the store with hashes, and each rules object then calls
 * Read before the first entry or change. Entry and change requests are passed as modifiable
 * strings, because the rules empty them after use. Tests compare what the rules accept with what
 * ended up in the store.
 */
#include "ServiceFakes.h"

#include "support/ServicePassword.h"

#include <gtest/gtest.h>

using service::PasswordWrite;
using service::ServicePasswordRules;
using service::test::MapPasswordStore;

namespace {

class PasswordRules : public ::testing::Test {
protected:
    // Each test starts with password "Secret1" and code "4711", stored as hashes because a
    // clear-text password does not count as usable.
    void SetUp() override {
        store.hashes.password = support::HashServicePassword("Secret1");
        store.hashes.code = support::HashServicePassword("4711");
    }
    ServicePasswordRules::ChangeRequest Request(std::string current, std::string code,
                                                std::string fresh, std::string verify) {
        return {std::move(current), std::move(code), std::move(fresh), std::move(verify)};
    }
    MapPasswordStore store;
};

} // namespace

TEST_F(PasswordRules, EntryIsExactAndWipesTheTypedText) {
    ServicePasswordRules rules(store);
    rules.Read();
    // The loop variable is a copy, since Enter empties the string it is given, even after a wrong
    // entry.
    for (std::string wrong : {"secret1", "Secret", "", "Secret1 "}) {
        EXPECT_FALSE(rules.Enter(wrong));
        EXPECT_TRUE(wrong.empty());
    }
    EXPECT_FALSE(rules.IsAuthorised());
    std::string typed = "Secret1";
    EXPECT_TRUE(rules.Enter(typed));
    EXPECT_TRUE(typed.empty());
    EXPECT_TRUE(rules.IsAuthorised());
}

TEST_F(PasswordRules, DefaultAppliesOnlyWithoutAUsablePasswordAndNoneAdmitsNobody) {
    store.hashes.defaultPassword = support::HashServicePassword("Dflt");
    for (const std::string& stored : {std::string(), std::string("Dflt")}) { // empty, clear text
        // Neither value is a usable hash, so the default "Dflt" must apply in both rounds. Each
        // round makes a new rules object and reads the changed store.
        store.hashes.password = stored;
        ServicePasswordRules rules(store);
        rules.Read();
        std::string typed = "Dflt";
        EXPECT_TRUE(rules.Enter(typed)) << stored;
    }
    // With password, code and default all gone, an empty entry must not match the empty stored
    // value.
    store.hashes = {};
    ServicePasswordRules rules(store);
    rules.Read();
    std::string empty;
    EXPECT_FALSE(rules.Enter(empty));
    std::string any = "x";
    EXPECT_FALSE(rules.Enter(any));
}

TEST_F(PasswordRules, ChangeNeedsEveryRuleAndLimitsTheLength) {
    ServicePasswordRules rules(store);
    rules.Read();
    const std::string before = store.hashes.password;
    struct Case {
        const char* current;
        const char* code;
        const char* fresh;
        const char* verify;
    } refused[] = {
        {"Secret2", "4711", "New1", "New1"},       // wrong current password
        {"Secret1", "4712", "New1", "New1"},       // wrong code
        {"Secret1", "4711", "", ""},               // empty new password
        {"Secret1", "4711", "New1", "new1"},       // verification differs
        {"Secret1", "4711", "123456789", "123456789"}, // longer than the entry takes
    };
    for (const Case& c : refused) {
        auto request = Request(c.current, c.code, c.fresh, c.verify);
        EXPECT_EQ(rules.ChangePassword(request), ServicePasswordRules::Change::Refused) << c.fresh;
        // A refusal wipes all four fields as well, so no typed secret remains in the request.
        EXPECT_TRUE(request.current.empty() && request.code.empty() &&
                    request.newPassword.empty() && request.verification.empty());
    }
    EXPECT_EQ(store.writes, 0);
    EXPECT_EQ(store.hashes.password, before);

    // Eight characters pass while the nine in the table above were refused, which puts the limit
    // at eight.
    auto ok = Request("Secret1", "4711", "12345678", "12345678");
    EXPECT_EQ(rules.ChangePassword(ok), ServicePasswordRules::Change::Changed);
    EXPECT_TRUE(support::IsPasswordHash(store.hashes.password));
    std::string typed = "12345678";
    // No second Read is needed: the same rules object admits the new password and rejects the old
    // one right after the change.
    EXPECT_TRUE(rules.Enter(typed));
    typed = "Secret1";
    EXPECT_FALSE(rules.Enter(typed));
}

// A store that does not take the write: access denied only where access
// was denied, any other failure as a failure; both keep the store's reason
// and the old password.
TEST_F(PasswordRules, AStoreThatRefusesTheWriteKeepsTheOldPassword) {
    const struct {
        PasswordWrite refusal;
        ServicePasswordRules::Change change;
    } cases[] = {
        {{PasswordWrite::Outcome::AccessDenied, "/etc/x.conf: Permission denied"},
         ServicePasswordRules::Change::AccessDenied},
        {{PasswordWrite::Outcome::Failed, "/etc/x.conf: No space left on device"},
         ServicePasswordRules::Change::Failed},
    };
    // The store keeps "Secret1" through both rounds, because a refused write changes nothing, so
    // the same request fits each case.
    for (const auto& c : cases) {
        store.writable = false;
        store.refusal = c.refusal;
        ServicePasswordRules rules(store);
        rules.Read();
        auto request = Request("Secret1", "4711", "New1", "New1");
        EXPECT_EQ(rules.ChangePassword(request), c.change) << c.refusal.reason;
        EXPECT_EQ(rules.LastFailure(), c.refusal.reason);
        std::string typed = "Secret1";
        // The rules must take over the new hash only after the store has accepted it; otherwise
        // "New1" would work here until the next Read.
        EXPECT_TRUE(rules.Enter(typed));
        typed = "New1";
        EXPECT_FALSE(rules.Enter(typed));
    }
}

// The failure text is compared in full, with the address placed between angle brackets, so a
// change of wording has to be made here too. The notice is checked for one fragment.
TEST(PasswordTexts, AsTheWindowShowsThem) {
    EXPECT_EQ(service::ChangeFailedText("a@b"),
              "Failed to change Sercice Password.\n\nContact ORV technical support at <a@b>\n");
    EXPECT_NE(service::PasswordNoticeText().find("seriously affect Quellmark performance.\n"),
              std::string::npos);
}
