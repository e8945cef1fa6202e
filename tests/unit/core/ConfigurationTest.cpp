/*
 * Checks how Configuration turns text into key and value pairs and how its typed getters read them
 * back. Parse and Set fill one static store, which the fixture clears around each test so that no
 * entry carries over. The parsing rules are given as a table of texts with one key to look up,
 * while line length, number conversion, locale and hashing have tests of their own.
 */
#include <Nimbara/Atmosphere.h>
#include <Nimbara/Configuration.h>
#include <Nimbara/ResourceLoader.h>

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

using namespace Nimbara;

namespace {

// Parses text into a fresh store.
class ConfigurationParse : public ::testing::Test
{
protected:
    void SetUp() override { Configuration::Clear(); }
    void TearDown() override { Configuration::Clear(); }

    static std::string Text(const char* key)
    {
        // The value is copied into a string, so the result stays usable after the store changes. A
        // missing key gives a marker text, which keeps it apart from an empty value.
        const char* value = nullptr;
        return Configuration::GetStringValue(key, value) ? std::string(value) : std::string("<absent>");
    }
};

struct ParseCase {
    const char* name;
    const char* text;
    const char* key;
    const char* expected;  // "<absent>" when the key must not be set
};

// Unwanted characters are dropped anywhere in a line, not just at its ends, so "a b = c d" sets ab
// to "cd". This also applies before the comment test: an indented # still starts a comment. After
// the key, the value runs up to the next equals sign, and a line lacking either part sets nothing.
const ParseCase kParseCases[] = {
    {"StripsBlanksAroundKeyAndValue", "# comment\n\n  shadow-map-texture-size = 2048  \n", "shadow-map-texture-size",
     "2048"},
    {"BlanksVanishInsideValues", "a b = c d\n", "ab", "cd"},
    {"SecondEqualsEndsTheValue", "key=value=other\n", "key", "value"},
    {"LeadingEqualsAreSkipped", "==key=value\n", "key", "value"},
    {"KeyWithoutValueSetsNothing", "key=\n", "key", "<absent>"},
    {"ValueWithoutKeySetsNothing", "=value\n", "value", "<absent>"},
    {"CommentLineSetsNothing", "#key=value\n", "#key", "<absent>"},
    {"HashLaterInLineStays", "key=va#lue\n", "key", "va#lue"},
    {"IndentedCommentIsAComment", "   # key=value\n", "#key", "<absent>"},
    {"CarriageReturnsAndTabsVanish", "\tkey\t=\tvalue\r\n", "key", "value"},
    {"TildeDelAndHighBytesVanish", "ke~y=va\x7f\xc3\xa9lue\n", "key", "value"},
    {"LastOfRepeatedKeysWins", "key=1\nkey=2\n", "key", "2"},
    {"LastLineWithoutLineFeed", "a=1\nkey=last", "key", "last"},
    {"KeysAreCaseSensitive", "Key=1\n", "key", "<absent>"},
};

void PrintTo(const ParseCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConfigurationParseTable : public ConfigurationParse, public ::testing::WithParamInterface<ParseCase>
{
};

TEST_P(ConfigurationParseTable, Parses)
{
    // Each row runs as a separate test on a cleared store, so an expected "<absent>" cannot be
    // upset by a key from another row.
    const ParseCase& c = GetParam();
    Configuration::Parse(c.text);
    EXPECT_EQ(Text(c.key), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, ConfigurationParseTable, ::testing::ValuesIn(kParseCases),
                         [](const ::testing::TestParamInfo<ParseCase>& p) { return p.param.name; });

TEST_F(ConfigurationParse, LineOf1023CharactersIsParsedWhole)
{
    // The four characters of "key=" and 1019 of value make exactly 1023, the longest line that is
    // read whole. The line after it must still be parsed.
    std::string line = "key=" + std::string(1023 - 4, 'v');
    Configuration::Parse((line + "\nnext=1\n").c_str());
    EXPECT_EQ(Text("key").size(), 1019u);
    EXPECT_EQ(Text("next"), "1");
}

TEST_F(ConfigurationParse, OverlongLineIsCutAndEndsTheFile)
{
    // 2000 characters: the first 1023 are read as a line, and nothing after it.
    std::string line = "key=" + std::string(1996, 'v');
    Configuration::Parse(("first=1\n" + line + "\nnext=1\n").c_str());
    EXPECT_EQ(Text("first"), "1");
    EXPECT_EQ(Text("key").size(), 1019u);
    EXPECT_EQ(Text("next"), "<absent>");
}

TEST_F(ConfigurationParse, TypedValues)
{
    Configuration::Parse("yes=yes\ntrue=true\nYes=Yes\nTRUE=TRUE\none=1\non=on\n"
                         "int=12abc\nneg=-7\nhuge=99999999999999\nnone=abc\n"
                         "comma=1,5\npoint=1.5\n");
    struct BoolCase {
        const char* key;
        bool expected;
    } bools[] = {{"yes", true}, {"true", true}, {"Yes", false}, {"TRUE", false}, {"one", false}, {"on", false}};
    for (const BoolCase& c : bools) {
        // Starts from the opposite of the expected result, so a getter that leaves its argument
        // untouched fails the check. Only lower-case "yes" and "true" count as true.
        bool value = !c.expected;
        EXPECT_TRUE(Configuration::GetBoolValue(c.key, value));
        EXPECT_EQ(value, c.expected) << c.key;
    }
    int i = 0;
    double d = 0;
    // Conversion stops at the first character that does not belong to the number: "12abc" gives
    // 12, and "abc" gives 0 although the key exists.
    EXPECT_TRUE(Configuration::GetIntValue("int", i));
    EXPECT_EQ(i, 12);
    EXPECT_TRUE(Configuration::GetDoubleValue("int", d));
    EXPECT_EQ(d, 12.0);
    Configuration::GetIntValue("neg", i);
    EXPECT_EQ(i, -7);
    // A value too large for an int is held at the largest int instead of wrapping around.
    Configuration::GetIntValue("huge", i);
    EXPECT_EQ(i, 2147483647);
    Configuration::GetIntValue("none", i);
    EXPECT_EQ(i, 0);
    // The comma ends the number, so "1,5" reads as 1; only a point separates decimals.
    Configuration::GetDoubleValue("comma", d);
    EXPECT_EQ(d, 1.0);
    float f = 0;
    Configuration::GetFloatValue("point", f);
    EXPECT_EQ(f, 1.5f);
}

TEST_F(ConfigurationParse, NumbersIgnoreACommaLocale)
{
    const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "C.UTF-8"};
    // The name is copied because later setlocale calls may overwrite the string it returns.
    std::string previous = std::setlocale(LC_ALL, nullptr);
    bool commaLocale = false;
    for (const char* name : locales)
        if (std::setlocale(LC_ALL, name) && std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
            commaLocale = true;
            break;
        }
    Configuration::Set("point", "1.5");
    double d = 0;
    Configuration::GetDoubleValue("point", d);
    // The locale belongs to the whole process, so it is put back before the checks and before
    // GTEST_SKIP can leave the function. This is needed even if no comma locale was found, since a
    // tried one may still be active.
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(d, 1.5);
    if (!commaLocale)
        GTEST_SKIP() << "no locale with a decimal comma is installed; parsed in the C locale only";
}

TEST_F(ConfigurationParse, AbsentKeyLeavesTheFallback)
{
    int value = 42;
    EXPECT_FALSE(Configuration::GetIntValue("absent-key", value));
    EXPECT_EQ(value, 42);
    EXPECT_EQ(Configuration::GetConfigEntry("absent-key"), nullptr);
}

TEST_F(ConfigurationParse, SetReplacesAndStringsStayValidUntilThen)
{
    Configuration::Set("key", "first");
    const char* value = nullptr;
    Configuration::GetStringValue("key", value);
    EXPECT_STREQ(value, "first");
    Configuration::Set("key", "second");
    // The value is fetched again because replacing the entry ends the guarantee on the earlier
    // pointer.
    Configuration::GetStringValue("key", value);
    EXPECT_STREQ(value, "second");
    // Nothing is checked afterwards: the test passes if a null key is accepted and the call
    // returns.
    Configuration::Set(nullptr, "ignored");
}

// The hash starts at 0, and for each byte is multiplied by 131 and has the signed byte added, in
// 32 bits; the top bit is cleared at the end. For "ab" this is 97 * 131 + 98 = 12805. The byte
// 0xff counts as -1, which is 0xffffffff, and becomes 0x7fffffff.
TEST(ConfigurationHash, SignedBytesTimes131)
{
    EXPECT_EQ(Configuration::Hash_Func(""), 0u);
    EXPECT_EQ(Configuration::Hash_Func("a"), 97u);
    EXPECT_EQ(Configuration::Hash_Func("ab"), 97u * 131u + 98u);
    // A byte above 0x7f counts as negative.
    EXPECT_EQ(Configuration::Hash_Func("\xff"), 0x7fffffffu);
    // Wrap-around, then the top bit cleared.
    uint32_t h = 0;
    for (char c : std::string("enable-thread-safety"))
        h = h * 131u + static_cast<uint32_t>(c);
    EXPECT_EQ(Configuration::Hash_Func("enable-thread-safety"), h & 0x7fffffffu);
}

}  // namespace
