#include <gtest/gtest.h>

#include "ground/failure.h"
#include "ground/letter_case.h"
#include "ground/number_text.h"

namespace {

TEST(NumberToText, PutsABlankOrAMinusBeforeTheDigits) {
    struct Case {
        long value;
        const char* text;
    };
    const Case cases[] = {{0, " 0"}, {7, " 7"}, {257, " 257"}, {65535, " 65535"}, {-3, "-3"}};
    for (const Case& c : cases) EXPECT_EQ(NumberText::of(c.value), c.text) << "case=" << c.value;
}

TEST(SameIgnoringCase, FoldsAsciiLettersOnly) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"PaRm.DaT", "parm.dat", true},
        {"parm.dat", "parm.dat ", false},
        {"", "", true},
        // Bytes 0x20 apart that are not both letters stay apart.
        {"[", "{", false},
        {"@", "`", false},
        // Non-ASCII bytes (Latin-1 A and a with diaeresis) as they are.
        {"\xC4", "\xE4", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LetterCase::sameIgnoringCase(c.a, c.b), c.same) << "case=" << c.a << " ~ " << c.b;
}

TEST(Failure, ReachesTheInstalledHandlerOnlyWhileOneIsInstalled) {
    static int handled;
    handled = 0;
    Failure::raise(61);  // nothing installed: the failure is dropped
    Failure::install([](int error) { handled = error; });
    Failure::raise(61);
    EXPECT_EQ(handled, 61);
    Failure::install(nullptr);
    Failure::raise(53);
    EXPECT_EQ(handled, 61);
}

}  // namespace
