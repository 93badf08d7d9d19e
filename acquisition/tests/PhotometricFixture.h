#pragma once
// The photometric clients on the scripted fakes: a template of properties
// over a "Wavelength -iter" dimension, the client made by the client
// factory, and a whole run stepped to its end on frames given per point.
// The cell changer and the avalanche photodiode are absent unless a test
// puts them back.

#include "acquisition/ClientFactory.h"
#include "support/MessageBox.h"

#include "VoltFixture.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// One frame of the fake electronics: the sample count, then detectors 1..5.
inline std::vector<float> Frame(float count, float d1, float d4 = 0.0f, float d5 = 0.0f) {
    return {count, d1, 0.0f, 0.0f, d4, d5};
}

// The same with detectors 1..5 given in order.
inline std::vector<float> Frame5(float count, float d1, float d2, float d3, float d4, float d5) {
    return {count, d1, d2, d3, d4, d5};
}

class PhotometricClient : public ::testing::Test, protected FakeInstrument {
protected:
    ~PhotometricClient() override { client.reset(); }

    void UseTemplate(std::initializer_list<std::string> properties,
                     std::initializer_list<float> wavelengths) {
        templ = DataStore();
        for (const std::string& p : properties) {
            templ.AddProperty(p);
        }
        templ.AddDimension(MakeDimension("Wavelength -iter", wavelengths));
        templ.InitialiseStorage();
    }
    template <class Client> Client& Create(int mode = AcquireModeMeasurement) {
        client.reset(CreateAcquireClient(&templ, mode));
        auto* made = dynamic_cast<Client*>(client.get());
        if (!made) {
            throw std::logic_error("wrong client");
        }
        return *made;
    }
    template <class Client> void Run(int mode, const std::vector<std::vector<float>>& frames) {
        fakes.acquire.ClearChannelData();
        for (const std::vector<float>& frame : frames) {
            fakes.acquire.QueueChannelData(frame);
        }
        Create<Client>(mode);
        ASSERT_TRUE(RunClientToEnd(*client));
    }
    float Result(const std::string& property, int k) {
        return ValueAt(templ, templ.GetPropertyIndex(property), {k});
    }

    EventRecorder events;
    DataStore templ;
    std::unique_ptr<AcquireClient> client;
};

