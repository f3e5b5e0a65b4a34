// The strict TOML reader under the manifest and selection files: values of
// every kind, the rules on defining tables, and the faults it must refuse
// (each with the line it is on).
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "mods/manifest/toml_reader_internal.h"

using namespace CorvaneV4;
using namespace std::string_literals;

namespace {

// A fault leaves here as the exception toml_parse_document throws, which the refusal and depth
// tests below catch or expect.
ManifestTomlValue parse(const std::string& text) {
    ManifestTomlValue root;
    toml_parse_document(text, root);
    return root;
}

// The value at a dotted path of plain keys (array elements by number).
const ManifestTomlValue& at(const ManifestTomlValue& root, const std::vector<std::string>& path) {
    // Steps by pointer, so no subtree is copied on the way. The reference returned points into
    // root, so the caller must keep root alive while using it, as each test does with a local.
    const ManifestTomlValue* v = &root;
    for (const std::string& part : path)
        v = v->kind == TOML_ARRAY ? &v->array.at(std::stoul(part)) : &v->table.at(part);
    return *v;
}

TEST(TomlReader, ReadsEveryKindOfValue) {
    const ManifestTomlValue root = parse(
        "# comment\n"
        "int = [+1, -0, 1_000, 0xDEAD_beef, 0o17, 0b1010, 9223372036854775807, -9223372036854775808]\n"
        "flt = [1.0, -3.14e-2, 5E+22, 224_617.445_991, 1e010, -0.0]\n"
        "special = [inf, -inf, nan]\n"
        "str = [\"a\\tb\\u00e9\\U0001F600\\\"\\\\\", 'C:\\path', \"\", \"\\u0000\"]\n"
        "multi = \"\"\"\nline one\nline two\\\n    joined \\\n  end\"\"\"\n"
        "raw = '''\nraw \\n line'''\n"
        "quotes = [\"\"\"a\"\"\"\", \"\"\"a\"\"\"\"\", ''''a'''']\n"
        "bool = [true, false]\n"
        "when = [1979-05-27T07:32:00Z, 1979-05-27 00:32:00.5-07:00, 1979-05-27T07:32:00, 2000-02-29, 07:32:00]\n"
        "nested = [ [1, 2], [\"a\", 'b'], [{c = 1}], ]  # trailing comma\n"
        "inline = {a.b = 1, a.c = 2, e = [1, {f = 2}]}\n"
        "\"quoted key\" = 1\n'lit.key' = 2\n\"\" = 3\n a . b . c = 4\n3.14 = 5\n");
    // 0o17 is 1*8+7 = 15 and 0b1010 is 10; underscores drop out and -0 reads as plain 0. INT64_MIN
    // is here because its magnitude is one more than INT64_MAX, so reading the digits as a
    // positive number and negating afterwards would overflow.
    const std::vector<s64> ints = {1, 0, 1000, 0xDEADBEEF, 15, 10, INT64_MAX, INT64_MIN};
    // Must be an ASSERT: the loop indexes the array by ints.size() without a bounds check.
    ASSERT_EQ(root.table.at("int").array.size(), ints.size());
    for (size_t i = 0; i < ints.size(); ++i) {
        EXPECT_EQ(root.table.at("int").array[i].kind, TOML_INTEGER);
        EXPECT_EQ(root.table.at("int").array[i].integer, ints[i]) << i;
    }
    // Compared exactly, not within a tolerance, so a parse that rounds differently from the
    // compiler's own literals fails. The text 1e010 shows that an exponent, unlike an integer, may
    // have leading zeros.
    const std::vector<double> floats = {1.0, -3.14e-2, 5e22, 224617.445991, 1e10, -0.0};
    for (size_t i = 0; i < floats.size(); ++i) EXPECT_EQ(root.table.at("flt").array[i].floating, floats[i]) << i;
    EXPECT_TRUE(std::isinf(at(root, {"special", "0"}).floating));
    EXPECT_LT(at(root, {"special", "1"}).floating, 0);
    EXPECT_TRUE(std::isnan(at(root, {"special", "2"}).floating));
    EXPECT_EQ(at(root, {"str", "0"}).text, "a\tb\xC3\xA9\xF0\x9F\x98\x80\"\\");
    EXPECT_EQ(at(root, {"str", "1"}).text, "C:\\path");
    // The s suffix keeps the length, giving a string of one NUL byte; converting a plain "\0"
    // literal would give an empty string and hide a lost character.
    EXPECT_EQ(at(root, {"str", "3"}).text, "\0"s);
    // The newline right after the opening quotes is dropped. A backslash at the end of a line
    // removes the line break and the indent after it, so "two" meets "joined" directly, while the
    // space written before the second backslash stays.
    EXPECT_EQ(root.table.at("multi").text, "line one\nline twojoined end");
    EXPECT_EQ(root.table.at("raw").text, "raw \\n line");
    // Up to two quotes may stand directly before the closing three. Four in a row after the a give
    // one quote of text and five give two; six are refused in the test of faults below.
    EXPECT_EQ(at(root, {"quotes", "0"}).text, "a\"");
    EXPECT_EQ(at(root, {"quotes", "1"}).text, "a\"\"");
    EXPECT_EQ(at(root, {"quotes", "2"}).text, "'a'");
    EXPECT_TRUE(at(root, {"bool", "0"}).boolean);
    // Offset, local, date-only and time-only forms share one kind, and the text stays as written:
    // the next check finds the space between date and time, not a T.
    for (const ManifestTomlValue& w : root.table.at("when").array) EXPECT_EQ(w.kind, TOML_DATETIME) << w.text;
    EXPECT_EQ(at(root, {"when", "1"}).text, "1979-05-27 00:32:00.5-07:00");
    EXPECT_EQ(at(root, {"nested", "2", "0", "c"}).integer, 1);
    EXPECT_EQ(at(root, {"inline", "a", "c"}).integer, 2);
    EXPECT_EQ(at(root, {"inline", "e", "1", "f"}).integer, 2);
    EXPECT_EQ(at(root, {"quoted key"}).integer, 1);
    EXPECT_EQ(at(root, {"lit.key"}).integer, 2);
    EXPECT_EQ(at(root, {""}).integer, 3);
    EXPECT_EQ(at(root, {"a", "b", "c"}).integer, 4);
    // A bare 3.14 on the left of the equals sign is a dotted key, so it makes table "3" holding
    // "14". The quoted 'lit.key' above stays a single key.
    EXPECT_EQ(at(root, {"3", "14"}).integer, 5);
}

TEST(TomlReader, TablesHeadersAndArraysOfTables) {
    const ManifestTomlValue root = parse(
        "top = 1\r\n"
        "[fruit]\napple.color = \"red\"\napple.taste.sweet = true\n"
        "[fruit.apple.texture]\nsmooth = true\n"
        "  [ spaced . header ]  # comment\nx = 1\n"
        "[[p]]\nid = 1\n[p.sub]\nx = 1\n[[p]]\nid = 2\n[[p.list]]\ny = 1\n[[p.list]]\ny = 2\n"
        "[a.b.c]\nz = 9\n[a]\nb.d = 1\n"
        "[x.y]\n[x]\n");
    EXPECT_EQ(at(root, {"top"}).integer, 1);
    EXPECT_TRUE(at(root, {"fruit", "apple", "taste", "sweet"}).boolean);
    EXPECT_TRUE(at(root, {"fruit", "apple", "texture", "smooth"}).boolean);
    EXPECT_EQ(at(root, {"spaced", "header", "x"}).integer, 1);
    ASSERT_EQ(at(root, {"p"}).array.size(), 2u);
    EXPECT_EQ(at(root, {"p", "0", "sub", "x"}).integer, 1);
    // [[p.list]] attaches to the newest element of p. Both of its entries come after the second
    // [[p]], so they land in p[1], and y = 2 is entry 1 there.
    EXPECT_EQ(at(root, {"p", "1", "list", "1", "y"}).integer, 2);
    // [a.b.c] creates a and a.b only in passing, so a later [a] may still open a once and add d to
    // b. Adding to c the same way is refused below, since c had its own header.
    EXPECT_EQ(at(root, {"a", "b", "d"}).integer, 1);
    EXPECT_EQ(at(root, {"x", "y"}).kind, TOML_TABLE);
    // Keys in byte order whatever the file's order.
    std::string keys;
    for (const auto& [key, value] : root.table) keys += key + " ";
    EXPECT_EQ(keys, "a fruit p spaced top x ");
}

TEST(TomlReader, RefusesWhatTomlDoesNotAllow) {
    const struct {
        std::string text;
        int line;
    } cases[] = {
        // Numbers.
        {"a = 9223372036854775808\n", 1}, {"a = -9223372036854775809\n", 1}, {"a = 01\n", 1}, {"a = 1__0\n", 1},
        {"a = _1\n", 1}, {"a = 1_\n", 1}, {"a = +0x10\n", 1}, {"a = 0x\n", 1}, {"a = 0b102\n", 1},
        {"a = 1.\n", 1}, {"a = .5\n", 1}, {"a = 1.e5\n", 1}, {"a = 00.5\n", 1}, {"a = 1e\n", 1},
        {"a = infinity\n", 1}, {"a = NaN\n", 1},
        // Strings.
        {"a = \"\\uD800\"\n", 1}, {"a = \"\\U00110000\"\n", 1}, {"a = \"\\x41\"\n", 1}, {"a = \"open\n", 1},
        {"a = 'open\n", 1}, {"a = \"\"\"a\"\"\"\"\"\"\n", 1}, {"a = \"\"\"\nnever closed\n", 3},
        {"a = \"bell\x07\"\n", 1}, {"a = 'del\x7f'\n", 1}, {"a = \"\"\"\n\\ x\"\"\"\n", 2},
        {"x = 1\n# a comment with \x01\n", 2},
        // Dates and times.
        {"d = 1979-02-29\n", 1}, {"d = 1979-13-01\n", 1}, {"t = 24:00:00\n", 1}, {"t = 07:32\n", 1},
        {"t = 07:32:00Z\n", 1}, {"d = 1979-05-27T07:32:00+25:00\n", 1}, {"d = 1979-05-27X07:32:00\n", 1},
        // Lines and keys.
        {"a = 1 b = 2\n", 1}, {"[a]b = 1\n", 1}, {"a =\n", 1}, {"= 1\n", 1}, {"a = truex\n", 1},
        {"a = 1\rb = 2\n", 1}, {"\"\"\"k\"\"\" = 1\n", 1}, {"[ [a] ]\n", 1}, {"[a\n", 1}, {"[[a]\n", 1},
        {"a = 1\n\na = 2\n", 3}, {"a.b = 1\na.b = 2\n", 2}, {"a = \"x\"\na.b = 1\n", 2},
        // Arrays and inline tables.
        {"a = [1 2]\n", 1}, {"a = [1,,2]\n", 1}, {"a = [1\n", 2}, {"a = {b = 1,}\n", 1}, {"a = {b = 1\n}\n", 1},
        {"a = {b = 1, b = 2}\n", 1}, {"a = {b = {c = 1}, b.d = 2}\n", 1},
        // Defining a table twice.
        {"[a]\nx = 1\n[a]\n", 3}, {"[a.b]\n[a]\n[a.b]\n", 3}, {"[fruit]\napple.color = 1\n[fruit.apple]\n", 3},
        {"[fruit]\napple.taste.sweet = 1\n[fruit.apple.taste]\n", 3}, {"[a.b.c]\n[a]\nb.c.t = 1\n", 3},
        {"a = []\n[[a]]\n", 2}, {"a = {x = 1}\n[a]\n", 2}, {"a = {x = 1}\na.y = 2\n", 2}, {"[[a]]\n[a]\n", 2},
        {"[a]\n[[a]]\n", 2}, {"x = 1\n[x.y]\n", 2}, {"[a]\nb = [1]\n[a.b]\n", 3}, {"a = {x = 1}\n[a.y]\n", 2},
        {"[a]\nb = [1]\n[[a.b]]\n", 3},
    };
    for (const auto& c : cases) {
        try {
            parse(c.text);
            // Reached only when parse returns, meaning that a forbidden text was accepted.
            ADD_FAILURE() << "read: " << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("line " + std::to_string(c.line) + ": "))
                << c.text << "\n" << e.what();
        }
    }
}

TEST(TomlReader, BoundsHowDeepTheTreeGrows) {
    EXPECT_NO_THROW(parse("a = " + std::string(60, '[') + std::string(60, ']') + "\n"));
    EXPECT_THROW(parse("a = " + std::string(100000, '[') + "\n"), std::runtime_error);
    // The tables are never closed, and neither are the 100000 brackets above, so the reader meets
    // the depth before any end of text.
    std::string deep = "a = ";
    for (int i = 0; i < 100000; ++i) deep += "{b = ";
    EXPECT_THROW(parse(deep), std::runtime_error);
    // Dotted keys nest tables without any brackets, so depth has to be bounded for them too, both
    // as a key and in a header.
    std::string key = "k";
    for (int i = 0; i < 100000; ++i) key += ".k";
    EXPECT_THROW(parse(key + " = 1\n"), std::runtime_error);
    EXPECT_THROW(parse("[" + key + "]\n"), std::runtime_error);
    std::string ok_key = "k";
    // Starts at 1 because ok_key already holds one part: 31 more make 32, which must still be
    // read.
    for (int i = 1; i < 32; ++i) ok_key += ".k";
    EXPECT_NO_THROW(parse(ok_key + " = 1\n"));
}

TEST(TomlReader, AByteOrderMarkIsSkipped) {
    // The literal is split because a hex escape takes every hex digit that follows: joined up,
    // \xBF would swallow the a of the key.
    EXPECT_EQ(parse("\xEF\xBB\xBF" "a = 1\n").table.at("a").integer, 1);
    EXPECT_THROW(parse("a = 1\n\xEF\xBB\xBF"), std::runtime_error);
}

}  // namespace
