#pragma once
// datastoreIterator: walks every combination of dimension positions of a
// data store like an odometer, some dimensions optionally held fixed, and
// reads or writes the values of all properties at each combination.
//
// Selectors: a dimension name (free: it is walked) or a name, "=" and a
// decimal position (fixed). Named free dimensions vary slowest, in the order
// given; the dimensions not named follow in index order, the highest-numbered
// one fastest. Names match the first dimension whose name begins with them.
//
//     datastoreIterator it(&store, "Temperature", nullptr);
//     while (!it.finished) { auto point = it.GetPoint(); ...; ++it; }
//
// The store must outlive the iterator and keep its dimensions meanwhile.

#include <stdexcept>
#include <string>
#include <vector>

#include "datamodel/Array.h"

class DataStore;

class datastoreIterator {
public:
    class genericException : public std::exception {
    public:
        explicit genericException(std::string message) : m_message(std::move(message)) {}
        ~genericException() override = default;
        const char* what() const noexcept override { return m_message.c_str(); }

    private:
        std::string m_message;
    };
    class badDimensionException : public genericException {
    public:
        using genericException::genericException;
    };
    class badAssignmentException : public genericException {
    public:
        using genericException::genericException;
    };

    // A list of dimension selector texts ended by a null pointer. Throws
    // badDimensionException for a name that matches no dimension ("Bad
    // dimension '<spec>'"), a position outside the dimension ("Value <n> out
    // of range for dimension '<spec>'") or a dimension named twice
    // ("Duplicated dimension '<name>'").
    datastoreIterator(DataStore* store, const char* spec, ...);
    // The same with the selectors as a list.
    datastoreIterator(DataStore* store, const std::vector<std::string>& specs);
    ~datastoreIterator();
    datastoreIterator(const datastoreIterator&) = delete;
    datastoreIterator& operator=(const datastoreIterator&) = delete;

    // Next combination; sets finished after the last one (stepping a finished
    // iterator starts over).
    datastoreIterator& operator++();
    // The values of every property at the current combination.
    QLIB::Array<float> GetPoint() const;
    // Writes one value per property; badAssignmentException "Wrong number of
    // properties assigned: Expected <P>, got <n> instead." for another count.
    void SetPoint(const QLIB::Array<float>& values);
    // The current position of every dimension (dimension index order).
    const QLIB::Array<int>& GetIndices() const { return indices; }

    bool finished = false;

private:
    void Build(const std::vector<std::string>& specs);
    bool Step(int level);

    int dimensionCount = 0;
    QLIB::Array<int> order;
    QLIB::Array<int> indices;
    int startLevel = 0;
    DataStore* store = nullptr;
};
