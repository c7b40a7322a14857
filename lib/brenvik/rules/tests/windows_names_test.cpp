// What Windows can hold in an installation: device names and the case key
// that tells which names it takes for one.
#include "brenvik/rules/windows_names.h"

#include <gtest/gtest.h>

#include <string>

namespace brenvik::rules {
namespace {

// The cases show that only the part before the first dot, with spaces before the extension
// dropped, is compared, in any ASCII case, and that COM and LPT need exactly one digit or one of
// the three superscripts after them.
TEST(WindowsNames, TellsDeviceNames) {
    const struct {
        const char* name;
        bool device;
    } cases[] = {
        {"CON", true},
        {"con.txt", true},
        {"Aux.h", true},
        {"nul .txt", true},
        {"prn.tar.gz", true},
        {"CONIN$", true},
        {"conout$.log", true},
        {"COM1", true},
        {"lpt9.txt", true},
        {"com0", true},
        {"LPT0.dat", true},
        {"COM\xC2\xB9", true},  // superscript one
        {"lpt\xC2\xB2.txt", true},
        {"Com\xC2\xB3", true},
        {"COM10", false},
        {"COM", false},
        {"LPT\xE2\x81\xB4", false},  // superscript four is no digit there
        {"COM\xC2\xB4", false},      // an acute accent, one byte off the superscripts
        {"CONIN", false},
        {"CONSOLE", false},
        {"xnul", false},
        {"nul_x.txt", false},
        {".con", false},
        {"", false},
    };
    // The name is streamed on failure so the case that broke is shown.
    for (const auto& c : cases) {
        EXPECT_EQ(isWindowsDeviceName(c.name), c.device) << c.name;
    }
}

// Two names count as one when their case keys are equal; folding is one character for one, so ß
// never matches "ss", accents stay, and the long s and the micro sign fold together with S and mu.
TEST(WindowsNames, CaseKeysEquateWhatWindowsTakesForOne) {
    const struct {
        const char* what;
        std::string a;
        std::string b;
        bool same;
    } cases[] = {
        {"ASCII", "Setup.DLL", "setup.dll", true},
        {"Latin-1", "\xC3\x84rger \xC3\x89t\xC3\xA9", "\xC3\xA4RGER \xC3\xA9T\xC3\x89", true},
        {"y with diaeresis, whose capital is in Latin Extended-A", "\xC3\xBF", "\xC5\xB8", true},
        {"Latin Extended-A pairs", "\xC4\x80\xC5\x81\xC5\xBD", "\xC4\x81\xC5\x82\xC5\xBE", true},
        {"long s", "\xC5\xBF", "S", true},
        {"Greek, final sigma among them", "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82", true},
        {"Greek with tonos", "\xCE\x86", "\xCE\xAC", true},
        {"micro sign and mu", "\xC2\xB5", "\xCE\x9C", true},
        {"Cyrillic", "\xD0\x96\xD0\x81\xD1\xA2", "\xD0\xB6\xD1\x91\xD1\xA3", true},
        {"Kelvin sign", "\xE2\x84\xAA", "k", true},
        {"Angstrom sign", "\xE2\x84\xAB", "\xC3\xA5", true},
        {"Ohm sign", "\xE2\x84\xA6", "\xCF\x89", true},
        {"fullwidth letters", "\xEF\xBC\xA1", "\xEF\xBD\x81", true},
        {"Roman numerals", "\xE2\x85\xAB", "\xE2\x85\xBB", true},
        {"different letters", "a", "b", false},
        {"sharp s is not ss", "\xC3\x9F", "ss", false},
        {"accents are kept", "\xC3\xA9", "e", false},
        {"Cyrillic i and short i", "\xD0\xB8", "\xD0\xB9", false},
        // Outside the Basic Multilingual Plane NTFS changes no case.
        {"Deseret", "\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // On a mismatch the key of the first name is printed to show what it folded to.
        EXPECT_EQ(windowsCaseKey(c.a) == windowsCaseKey(c.b), c.same) << windowsCaseKey(c.a);
    }
    // Separators pass through unchanged while ASCII letters and the Kelvin sign fold, so whole
    // paths compare directly.
    EXPECT_EQ(windowsCaseKey("\xC3\x84/\xE2\x84\xAA.TXT"), "\xC3\xA4/k.txt");
    EXPECT_EQ(windowsCaseKey("A\xFF\xE2\x84"), "a\xFF\xE2\x84");  // bytes that are no UTF-8 stay
}

}  // namespace
}  // namespace brenvik::rules
