// The text form of a trigger's message, as typed into its box.
#include <gtest/gtest.h>

#include "ui/TriggerText.h"

namespace
{
// One parse case: the typed text, the id passed as selectedId, and the message expected back when
// parsing starts from before.
struct TextCase
{
    const char* text;
    int selectedId;
    TriggerMessage expected;
};

// gtest calls PrintTo to name a failing case, so the text and id are shown instead of the struct's
// raw bytes.
void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << '"' << c.text << "\" id " << c.selectedId;
}

// Every case starts from controller 20 with value 30.
constexpr TriggerMessage before{20, 30, false};

class TriggerTextParse : public ::testing::TestWithParam<TextCase>
{
};
} // namespace

TEST_P(TriggerTextParse, ReadsTheMessage)
{
    const auto& c = GetParam();
    const auto got = parseTriggerText(c.text, c.selectedId, before);
    EXPECT_EQ(got.number, c.expected.number);
    EXPECT_EQ(got.value, c.expected.value);
    EXPECT_EQ(got.isProgramChange, c.expected.isProgramChange);
}

// The kind prefix counts only at the very start, so "  PC9" is controller 0. A missing number
// gives 0 and a missing value 127, but "7," gives value 0. Only the first two fields are read.
// Digits end at any other character, so "CC12abc,7x" gives 12 and 7. A negative or too-large field
// keeps the matching field of before: "PC128" and "CC-3" keep number 20, and "64,200" keeps value
// 30. A leading + is accepted.
INSTANTIATE_TEST_SUITE_P(
    Texts, TriggerTextParse,
    ::testing::Values(TextCase{"PC5", 0, {5, 127, true}}, TextCase{"pc5,64", 0, {5, 64, true}},
                      TextCase{"PC12,0", 0, {12, 0, true}}, TextCase{"CC7,100", 0, {7, 100, false}},
                      TextCase{"cc7, 90", 0, {7, 90, false}}, TextCase{"64", 64, {64, 127, false}},
                      TextCase{"64", 0, {64, 127, false}}, TextCase{"64,200", 0, {64, 30, false}},
                      TextCase{"PC", 0, {0, 127, true}}, TextCase{"hello", 0, {0, 127, false}},
                      TextCase{",5", 0, {0, 5, false}}, TextCase{"7,", 0, {7, 0, false}},
                      TextCase{"CC1,2,3", 0, {1, 2, false}}, TextCase{"  PC9", 0, {0, 127, false}},
                      TextCase{"PC  9", 0, {9, 127, true}}, TextCase{"CC-3,+4", 0, {20, 4, false}},
                      TextCase{"PC128", 0, {20, 127, true}},
                      // Digit strings far past any integer type are refused, not wrapped.
                      TextCase{"PC99999999999999999999", 0, {20, 127, true}},
                      TextCase{"CC4294967360,18446744073709551680", 0, {20, 30, false}},
                      TextCase{"CC12abc,7x", 0, {12, 7, false}}));

// triggerDisplayText leaves out value 127 ("CC64") and writes any other value ("PC5,100"); parsing
// that text gives the message back, number 0 and value 0 included.
TEST(TriggerText, DisplayFormReadsBackToTheSameMessage)
{
    for (const TriggerMessage m : {TriggerMessage{64, 127, false}, TriggerMessage{5, 100, true},
                                   TriggerMessage{12, 0, true}, TriggerMessage{0, 127, true}})
        EXPECT_EQ(parseTriggerText(triggerDisplayText(m), 0, before), m) << triggerDisplayText(m);
    EXPECT_EQ(triggerDisplayText({64, 127, false}), "CC64");
    EXPECT_EQ(triggerDisplayText({5, 100, true}), "PC5,100");
}
