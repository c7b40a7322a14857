// The case-key table against the C library's own Unicode case mappings,
// character by character, for the blocks whose letters have not changed case
// in Unicode for years: a run typed one off or a pair left out shows here.
#include "brenvik/rules/windows_names.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwctype>

#include <locale.h>

namespace brenvik::rules {
namespace {

TEST(WindowsNames, CaseKeysAgreeWithTheCLibrary) {
    const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (unicode == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    const struct {
        char32_t first;
        char32_t last;
    } blocks[] = {
        {0x0000, 0x052F},  // Latin, Latin-1, Latin Extended-A and -B, IPA, Greek, Cyrillic
        {0x0531, 0x0587},  // Armenian
        {0x1E00, 0x1FFF},  // Latin Extended Additional, Greek Extended
        {0x2100, 0x218F},  // letterlike symbols, Roman numerals
        {0x24B6, 0x24E9},  // circled letters
        {0xFF00, 0xFFEF},  // fullwidth forms
    };
    for (const auto& block : blocks) {
        for (char32_t c = block.first; c <= block.last; ++c) {
            const auto wide = static_cast<wint_t>(c);
            const auto expected = static_cast<char32_t>(::towlower_l(::towupper_l(wide, unicode), unicode));
            EXPECT_EQ(windowsCaseKey(c), expected) << std::hex << "U+" << static_cast<unsigned>(c);
        }
    }
    ::freelocale(unicode);
}

}  // namespace
}  // namespace brenvik::rules
