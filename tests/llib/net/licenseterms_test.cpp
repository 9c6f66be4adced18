// ctest-labels: net
// The component notices store: newest first, joined by the separator, null and empty texts
// skipped, and text already in the output kept before a separator.
#include <llib/net/llicenseterms.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::string S(const LStringLongTemplate<char>& s) { return s.c_str() ? s.c_str() : ""; }

TEST(LicenseTerms, JoinedNewestFirst) {
    LStringLongTemplate<char> terms, credits;
    LGetLicenseTermsAndCredits(terms, credits);
    EXPECT_EQ(S(terms), "") << "nothing registered leaves both unchanged";
    EXPECT_EQ(S(credits), "");

    const std::string sep = kLLicenseTermsSeparator;
    EXPECT_EQ(sep, "\r\n\r\n" + std::string(19, '=') + "\r\n\r\n");
    LInstallLicenseTermsAndCredits("first", nullptr);
    LInstallLicenseTermsAndCredits("", "credit two");
    LInstallLicenseTermsAndCredits("third", "");
    LInstallLicenseTermsAndCredits("fourth", "credit four");
    LGetLicenseTermsAndCredits(terms, credits);
    EXPECT_EQ(S(terms), "fourth" + sep + "third" + sep + "first");
    EXPECT_EQ(S(credits), "credit four" + sep + "credit two");

    LStringLongTemplate<char> before("kept"), none;
    LGetLicenseTermsAndCredits(before, none);
    EXPECT_EQ(S(before), "kept" + sep + "fourth" + sep + "third" + sep + "first");
}

}  // namespace
