// The client factory's whole table on the scripted fakes: every row, the
// avalanche-photodiode tests, letter case, glued characters, further words
// and a null template.

#include "acquisition/ClientFactory.h"
#include "acquisition/AbsAcquire.h"
#include "acquisition/CDAcquire.h"
#include "acquisition/CDClientLowGain.h"
#include "acquisition/FDCDClient.h"
#include "acquisition/FPAcquire.h"
#include "acquisition/FPTClient.h"
#include "acquisition/FluAcquire.h"
#include "acquisition/LDClient.h"
#include "acquisition/OCOpticCCDClient.h"
#include "acquisition/ORDClient.h"
#include "acquisition/PDAClient.h"
#include "acquisition/VAcquire.h"
#include "devices/OceanOpticsCCD.h"
#include "support/MessageBox.h"

#include "VoltFixture.h"

#include <functional>
#include <memory>
#include <string>

namespace {

// The cast succeeds for the named class and for classes derived from it, and a null client gives
// false, so a missing client never passes as the right type.
template <class Client> bool Is(AcquireClient* client) {
    return dynamic_cast<Client*>(client) != nullptr;
}

// The fixture points the global device pointers at its own members, and Make then runs the factory
// against them. A test that needs another photodiode state changes g_APD or the fake before it
// calls Make.
class ClientFactory : public ::testing::Test, protected FakeInstrument {
protected:
    ClientFactory() {
        g_APD = &fakes.apd; // the factory's choice depends on it
        g_CCD = &ccd;
    }

    // What the factory makes of a template whose property 0 is `property`
    // (a spectrum over one wavelength, a time point and detector 3).
    std::unique_ptr<AcquireClient> Make(const std::string& property) {
        // Each call overwrites the one shared template. A client keeps the template's address, so
        // a client from an earlier call would see its store change under it; the tests drop each
        // client before the next call.
        templ = MakeStore({property, "HV", "Count"},
                          {MakeDimension("Wavelength", {300}), MakeDimension("Time", {1}),
                           MakeDimension("Channel", {3})});
        // The factory hands back a raw pointer that the caller owns. A null result becomes an
        // empty unique_ptr, which the tests compare with nullptr.
        return std::unique_ptr<AcquireClient>(CreateAcquireClient(&templ, AcquireModeMeasurement));
    }

    OceanOpticsCCD ccd;
    EventRecorder events;
    // A member rather than a local of Make, because the returned clients still refer to it after
    // Make has ended.
    DataStore templ;
};

} // namespace

TEST_F(ClientFactory, EveryRowOfTheTable) {
    // Rows with the same property and a different apd value show where the photodiode decides:
    // "-fdcd" and plain "FluoPolarisation" change class with it, "-tformat" does not, and
    // "-lowgain" wins over "-fdcd" even with one connected.
    struct Row {
        const char* property;
        bool apd; // a connected APD
        const char* client;
        std::function<bool(AcquireClient*)> is;
    } rows[] = {
        {"Absorbance", false, "AbsAcquire", Is<AbsAcquire>},
        {"CircularDichroism -lowgain", false, "CDClientLowGain", Is<CDClientLowGain>},
        {"CircularDichroism -lowgain -fdcd", true, "CDClientLowGain", Is<CDClientLowGain>},
        {"CircularDichroism -fdcd", true, "FDCD4Client", Is<FDCD4Client>},
        {"CircularDichroism -fdcd", false, "FDCDClient", Is<FDCDClient>},
        {"CircularDichroism -mdeg", true, "CDAcquire", Is<CDAcquire>},
        {"LinearDichroism", false, "LDClient", Is<LDClient>},
        {"Fluorescence", false, "FluAcquire", Is<FluAcquire>},
        {"FluoPolarisation -tformat", true, "FPTClient", Is<FPTClient>},
        {"FluoPolarisation -tformat", false, "FPTClient", Is<FPTClient>},
        {"FluoPolarisation", true, "FP4Acquire", Is<FP4Acquire>},
        {"FluoPolarisation", false, "FPAcquire", Is<FPAcquire>},
        {"OpticalRotation", false, "ORDClient", Is<ORDClient>},
        {"Voltage", false, "VAcquire", Is<VAcquire>},
        {"PhotodiodeArray", false, "PDAClient", Is<PDAClient>},
        {"CCD", false, "OCOpticCCDClient", Is<OCOpticCCDClient>},
        // Further words after the type do not matter.
        {"Voltage with more words", false, "VAcquire", Is<VAcquire>},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.property) + (row.apd ? " with APD" : ""));
        g_APD = row.apd ? &fakes.apd : nullptr;
        std::unique_ptr<AcquireClient> client;
        // A throwing constructor fails its own row only and the loop goes on, whereas a null
        // client ends the test, since the checks below dereference it.
        try {
            client = Make(row.property);
        } catch (const std::exception& e) {
            ADD_FAILURE() << row.client << " not built: " << e.what();
            continue;
        }
        ASSERT_NE(client, nullptr) << row.client;
        EXPECT_TRUE(row.is(client.get())) << row.client;
        // Addresses are compared: the client must fill the caller's template itself, not a copy.
        EXPECT_EQ(client->GetResultStore(), &templ) << row.client;
    }
}

TEST_F(ClientFactory, AnApdThatDoesNotAnswerCountsAsAbsent) {
    g_APD = &fakes.apd;
    fakes.apd.connected = false;
    EXPECT_TRUE(Is<FDCDClient>(Make("CircularDichroism -fdcd").get()));
    EXPECT_TRUE(Is<FPAcquire>(Make("FluoPolarisation").get()));
}

TEST_F(ClientFactory, OtherWordsGiveNoClient) {
    // These are near misses. The type word must match in case and end at a space or the text's
    // end, so "Voltage with more words" is accepted above while "Voltages" and
    // "PhotodiodeArray-abs" are not.
    for (const char* property : {"absorbance", "CIRCULARDICHROISM", "Voltages", "CCDX",
                                 "PhotodiodeArray-abs", "Fluorescence_1", "", "Nonsense"}) {
        SCOPED_TRACE(property);
        EXPECT_EQ(Make(property), nullptr);
    }
    // Emptied here so that the last check sees only what the null template's call records.
    fakes.script.ClearCalls();
    EXPECT_EQ(CreateAcquireClient(nullptr, AcquireModeMeasurement), nullptr);
    EXPECT_TRUE(fakes.script.Calls().empty());
}
