/*
 * Checks how a stored property text and a unit index become labels, rewritten property texts and
 * converted numbers. A TraceUnit is built from the two, directly or by looking the property up in
 * a DataStore, and then asked for its texts or given values to convert. Lower down, the stack
 * operators and RunMathFnProgram are driven by hand, followed by the vector operators and the
 * number formatting helpers. Every test builds its own objects, so the tests can run in any order.
 */
#include "datamodel/Units.h"
#include "datamodel/DataStore.h"
#include "datamodel/VectorArithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

TEST(UnitsTest, ResolvesLabelsAndPropertyTexts) {
    struct Case {
        std::string property;
        int unit;
        std::string label, displayName, propertyText;
        int unitId;
    };
    // A unit of -1 keeps the unit that the property text names or implies. Other values are
    // positions within the property's own family, while unitId numbers units across families:
    // index 1 of Absorbance is id 8, and index 5 of CircularDichroism is id 1. The trailing blank
    // in texts such as "Absorbance " is part of the expected result.
    const Case cases[] = {
        {"CircularDichroism -mre", -1, "Mean Residue Ellipticity", "Circular Dichroism",
         "CircularDichroism -mre", 5},
        {"CircularDichroism", -1, "Circular Dichroism (mdeg)", "Circular Dichroism",
         "CircularDichroism ", 0},
        // The millidegrees a property names are kept (a store made from the
        // trace, an export of it, still says them) unless converted.
        {"CircularDichroism -mdeg", -1, "Circular Dichroism (mdeg)", "Circular Dichroism",
         "CircularDichroism -mdeg", 0},
        {"CircularDichroism -mdeg -autopm", -1, "Circular Dichroism (mdeg)", "Circular Dichroism",
         "CircularDichroism -mdeg", 0},
        {"CircularDichroism -mdeg", 5, "Circular Dichroism (delta A)", "Circular Dichroism",
         "CircularDichroism -deltaa", 1},
        {"CircularDichroism -mrme -autopm", -1, "Mean Residue Molar Ellipticity",
         "Circular Dichroism", "CircularDichroism -mrme", 6},
        {"PhotodiodeArray", -1, "Voltage", "", "PhotodiodeArray ", 9},
        {"HT", -1, "HV (v)", "", "HT", -1},
        {"Mystery -x", -1, "Mystery -x", "", "Mystery", -1},
        {"Absorbance", 1, "Transmission (%)", "Transmission", "Absorbance -tran", 8},
        {"Absorbance -tran", 2, "Absorbance (AU)", "Absorbance", "Absorbance ", 7},
        {"FluoPolarisation -Ani", -1, "Fluorescence Anisotropy", "Fluorescence Anisotropy",
         "FluoPolarisation -Ani", 11},
        {"CCD -excitation", -1, "Intensity (arb. units)", "Intensity", "CCD -excitation", 17},
        {"HV -autopm", -1, "HV (v)", "HV", "HV ", 14},
    };
    for (const Case& c : cases) {
        const TraceUnit u(c.property, c.unit);
        EXPECT_EQ(u.GetLabel(), c.label) << c.property;
        EXPECT_EQ(u.GetPropertyDisplayName(), c.displayName) << c.property;
        EXPECT_EQ(u.GetPropertyText(), c.propertyText) << c.property;
        EXPECT_EQ(u.GetUnitId(), c.unitId) << c.property;
    }
    // The name is found although other text stands before it; -1 means that no known name occurs.
    EXPECT_EQ(FindTokenValue("xx Fluorescence"), 15);
    EXPECT_EQ(FindTokenValue("nothing"), -1);
}

TEST(UnitsTest, ConvertsWithinFamilies) {
    // Absorbance shown as transmission.
    const TraceUnit toTran("Absorbance", 1);
    EXPECT_TRUE(toTran.IsConverting());
    // Transmission in percent is 100 * 10^-A, so an absorbance of 1 gives 10 % and 0 gives 100 %.
    EXPECT_NEAR(toTran.Convert(1.0), 10.0, 1e-12);
    EXPECT_NEAR(toTran.Convert(0.0), 100.0, 1e-12);
    // Transmission shown as absorbance; 0 % and negative values floor at 5.5.
    const TraceUnit toAbs("Absorbance -tran", 2);
    // The way back is -log10(T / 100): 10 % gives 1. At 0 % the logarithm has no finite value,
    // hence the fixed result in the next checks.
    EXPECT_NEAR(toAbs.Convert(10.0), 1.0, 1e-12);
    EXPECT_NEAR(toAbs.Convert(0.0), 5.5, 1e-12);
    EXPECT_NEAR(toAbs.Convert(-3.0), 5.5, 1e-12);
    // Anisotropy and polarisation, there and back; negative values pass.
    const TraceUnit toPol("FluoPolarisation -Ani", 1);
    const TraceUnit toAni("FluoPolarisation", 0);
    // Polarisation is 3r / (2 + r), here 1.2 / 2.4 = 0.5; anisotropy is 2P / (3 - P), here 1 / 2.5
    // = 0.4.
    EXPECT_NEAR(toPol.Convert(0.4), 0.5, 1e-15);
    EXPECT_NEAR(toAni.Convert(0.5), 0.4, 1e-15);
    for (double r : {0.4, 0.1, -0.2, -0.15}) {
        EXPECT_NEAR(toAni.Convert(toPol.Convert(r)), r, 1e-15) << r;
    }
    // The round trip above would also pass if both formulas were wrong in matching ways, so one
    // negative value is checked against the formula itself: -0.6 / 1.8.
    EXPECT_NEAR(toPol.Convert(-0.2), 3 * -0.2 / 1.8, 1e-15);
    // Showing the stored unit runs nothing.
    const TraceUnit same("Absorbance -tran", 1);
    EXPECT_FALSE(same.IsConverting());
    // A conversion to absorbance would have turned -3 into 5.5; getting -3 back shows that no
    // floor is applied here.
    EXPECT_EQ(same.Convert(-3.0), -3.0);
    // Program-less rows leave values unchanged.
    EXPECT_EQ(TraceUnit("CircularDichroism", 2).Convert(7.25), 7.25);
}

TEST(UnitsTest, InvalidUnitIndexAndStoreLookup) {
    try {
        TraceUnit u("Absorbance", 3);
        // FAIL records the failure and returns from the test, so a constructor that accepts index
        // 3 can't slip through to the checks below.
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "The currently selected option is invalid.\n");
    }
    DataStore store(true);
    store.AddProperty("Temperature -sensor 2");
    store.AddProperty("Absorbance -tran -dual");
    // Property positions in the store count from 0, so 1 selects the absorbance entry. The
    // temperature entry in front makes an index that is off by one show up. Unit 2 then turns 10 %
    // into an absorbance of 1.
    const TraceUnit u(store, 1, 2);
    EXPECT_EQ(u.GetLabel(), "Absorbance (AU)");
    EXPECT_NEAR(u.Convert(10.0), 1.0, 1e-12);
}

TEST(UnitsTest, StackMachine) {
    const CPushConst two(2.0);
    const Addfn add;
    const Dividefn floored(true), plain(false);
    std::deque<double> stack{1.0};
    // Addition needs two operands. With one on the stack it must throw before it pops, so that the
    // caller's stack stays as it was.
    EXPECT_THROW(add(stack), CMathFn::STACK_ERROR);
    EXPECT_EQ(stack.size(), 1u); // nothing popped
    // The back of the deque is the top of the stack: the top is the divisor and the value below it
    // the dividend, giving 1 / 4.
    stack = {1.0, 4.0};
    floored(stack);
    EXPECT_EQ(stack.back(), 0.25);
    // The quotient is -0.25. The floored variant replaces it with kFloor, while the plain one
    // below returns it unchanged.
    stack = {-1.0, 4.0};
    floored(stack);
    EXPECT_EQ(stack.back(), Dividefn::kFloor);
    stack = {-1.0, 4.0};
    plain(stack);
    EXPECT_EQ(stack.back(), -0.25);
    // 0 / 0 is NaN, which the floored variant passes on instead of replacing it. NaN compares
    // unequal to itself, hence isnan rather than EXPECT_EQ.
    stack = {0.0, 0.0};
    floored(stack);
    EXPECT_TRUE(std::isnan(stack.back()));
    // A program that leaves two values keeps x and the stack.
    const CPushVar var;
    // The null pointer ends the program. Its two steps push x and then 2, and nothing combines
    // them.
    const CMathFn* const twoValues[] = {&var, &two, nullptr};
    std::deque<double> s;
    double x = 3.0;
    RunMathFnProgram(twoValues, s, x);
    EXPECT_EQ(x, 3.0);
    EXPECT_EQ(s.size(), 2u);
}

TEST(UnitsTest, VectorAndNumberHelpers) {
    std::vector<double> a{1, 2, 3}, b{1, 1, 1}, c{1, 2, 3, 4};
    EXPECT_EQ(a + b, (std::vector<double>{2, 3, 4}));
    try {
        (void)(a + c);
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "vector error : unequal size for addition");
    }
    try {
        a += c;
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "vector error : unequal size for compound addition assignment ");
    }
    // This also shows that the failed += left a untouched: only {1, 2, 3} minus ones gives {0, 1,
    // 2}.
    a -= b;
    EXPECT_EQ(a, (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(a / 2.0, (std::vector<double>{0, 0.5, 1}));
    double s = 2.5;
    EXPECT_EQ(addScalar<double>(s)(1.0), 3.5);
    EXPECT_EQ(mulScalar<double>(s)(2.0), 5.0);

    EXPECT_EQ(FormatNumber(4), "4");
    EXPECT_EQ(FormatNumber(-2.5), "-2.5");
    // Six significant digits are kept, so larger numbers are rounded and switch to exponent form.
    EXPECT_EQ(FormatNumber(1234567.0), "1.23457e+06");
    for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
             {"1.2500", "1.25"}, {"3.000", "3"}, {"100", "100"}, {"25.500000", "25.5"}}) {
        // The helper edits its argument in place, so it works on a copy. "3.000" loses its decimal
        // point as well, while "100" has none and must keep its zeros.
        std::string t = in;
        TrimTrailingZeros(t);
        EXPECT_EQ(t, out);
    }
    // Near 1, neighbouring floats lie about 1e-7 apart, so a difference of 1e-12 vanishes in the
    // narrowing to float; 0.001 does not. Lists of different length are unequal.
    EXPECT_TRUE(EqualAsFloat({1.0, 2.0}, {1.0 + 1e-12, 2.0}));
    EXPECT_FALSE(EqualAsFloat({1.0, 2.0}, {1.0, 2.001}));
    EXPECT_FALSE(EqualAsFloat({1.0}, {1.0, 2.0}));
}
