// Tests of UnicharSet: the special entries, the text file format, string
// encoding, clean-up, properties and their derived set-wide facts.
#include "ccutil/unicharset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ccutil/serialis.h"
#include "common/test_helpers.h"

namespace vellacore {
namespace {

// Checks UnicharSet from loading its text form to lookup, string encoding, display and the facts
// it derives for the whole set. LoadText passes a string through a TFile to load_from_stream under
// a fixed name, which then appears in error messages, while other tests build a set with
// insert_unichar. A new set already holds three special entries with ids 0 to 2, so the first
// entry added gets id 3, and a text that is to load must list those three first and include them
// in its count. Ids follow the order of insertion, and the tests use this to predict them.
bool LoadText(UnicharSet* set, const std::string& text) {
  TFile stream;
  stream.OpenBuffer(text.data(), text.size());
  return set->load_from_stream(&stream, "test.unicharset");
}

// A small Latin set: specials, a/A as case pair, 1 digit, ',' punctuation.
const char kSmallSet[] =
    "7\n"
    "NULL 0 Common 0\n"
    "Joined 0 0,255,0,255,0,0,0,0,0,0 Latin 1 0 1 Joined\n"
    "|Broken|0|1 0 0,255,0,255,0,0,0,0,0,0 Common 2 10 2 |Broken|0|1\n"
    "a 3 58,65,186,198,10.5,1.25,0,0,12,0.5 Latin 4 0 3 a\t# comment\n"
    "A 5 58,65,230,240,14,1,0,0,15,0 Latin 3 0 4 a\n"
    "1 8 60,64,228,238,9,0,0,0,10,0 Common 5 2 5 1\n"
    ", 10 0,80,80,120,4,0,0,0,5,0 Common 6 10 6 ,\n";

// Script 0 is the null script, named "NULL", and the space has no other until a file gives it one.
TEST(UnicharSetTest, FreshSetHoldsTheSpecials) {
  UnicharSet set;
  ASSERT_EQ(set.size(), 3);
  EXPECT_STREQ(set.text_of(0), " ");
  EXPECT_STREQ(set.text_of(1), "Joined");
  EXPECT_STREQ(set.text_of(2), "|Broken|0|1");
  EXPECT_TRUE(set.get_isngram(1));
  EXPECT_FALSE(set.get_isngram(0));
  ASSERT_NE(set.get_fragment(2), nullptr);
  EXPECT_EQ(set.get_fragment(2)->unichar(), "Broken");
  // The invalid id has a text of its own to print. Other ids outside the set stop the process, as
  // the death test at the end shows.
  EXPECT_STREQ(set.text_of(INVALID_UNICHAR_ID), "__INVALID_UNICHAR__");
  EXPECT_EQ(set.id_of("Joined"), 1);
  EXPECT_STREQ(set.script_name_of(set.get_script(0)), "NULL");
}

// Reads back each field of `kSmallSet`. After the properties come the ranges of bottom and top,
// then pairs for width, bearing and advance, then script, other case, direction, mirror and
// normalised text. The tab and "# comment" behind the entry for "a" must not become part of that
// text.
TEST(UnicharSetTest, LoadsEveryLineForm) {
  UnicharSet set;
  ASSERT_TRUE(LoadText(&set, kSmallSet));
  ASSERT_EQ(set.size(), 7);
  // "NULL 0 Common 0": the space with script Common, other case itself.
  EXPECT_STREQ(set.text_of(0), " ");
  EXPECT_STREQ(set.script_name_of(set.get_script(0)), "Common");
  EXPECT_EQ(set.get_other_case(0), 0);
  EXPECT_EQ(set.normed_ids(0), std::vector<UnicharId>{0});

  UnicharId a = set.id_of("a"), upper_a = set.id_of("A");
  ASSERT_EQ(a, 3);
  ASSERT_EQ(upper_a, 4);
  // Properties are a hexadecimal sum of bits: 1 alpha, 2 lower, 4 upper, 8 digit and 10 (sixteen)
  // punctuation. So 3 is a lower-case letter and 5 an upper-case one.
  EXPECT_TRUE(set.get_isalpha(a) && set.get_islower(a) && !set.get_isupper(a));
  EXPECT_EQ(set.property_bits(upper_a), 5u);
  EXPECT_EQ(set.get_other_case(a), upper_a);
  EXPECT_EQ(set.get_other_case(upper_a), a);
  int min_bottom, max_bottom, min_top, max_top;
  set.get_top_bottom(a, &min_bottom, &max_bottom, &min_top, &max_top);
  EXPECT_EQ(std::vector<int>({min_bottom, max_bottom, min_top, max_top}),
            std::vector<int>({58, 65, 186, 198}));
  float width, width_sd, advance, advance_sd;
  set.get_width_stats(a, &width, &width_sd);
  set.get_advance_stats(a, &advance, &advance_sd);
  EXPECT_FLOAT_EQ(width, 10.5f);
  EXPECT_FLOAT_EQ(width_sd, 1.25f);
  EXPECT_FLOAT_EQ(advance, 12.0f);
  EXPECT_FLOAT_EQ(advance_sd, 0.5f);
  EXPECT_EQ(set.get_normed_unichar(upper_a), "a");
  // The normalised text of "A" is "a", and this list gives it as ids of the same set.
  EXPECT_EQ(set.normed_ids(upper_a), std::vector<UnicharId>{a});
  EXPECT_EQ(set.get_direction(set.id_of(",")), UnicharSet::U_OTHER_NEUTRAL);
  EXPECT_TRUE(set.get_ispunctuation(set.id_of(",")));
  EXPECT_TRUE(set.get_isdigit(set.id_of("1")));
  EXPECT_TRUE(set.get_enabled(a));

  EXPECT_TRUE(set.has_case());
  EXPECT_TRUE(set.has_x_height());
  EXPECT_TRUE(set.top_bottom_useful());
  // Four lines name Common and three name Latin, yet Latin is the default.
  EXPECT_STREQ(set.script_name_of(set.default_sid()), "Latin");
  EXPECT_EQ(set.latin_sid(), set.script_index_of("Latin"));
  EXPECT_EQ(set.common_sid(), set.script_index_of("Common"));
  // A script that no entry uses has index 0, the same as the null script, so 0 must be read as
  // absent.
  EXPECT_EQ(set.han_sid(), 0);
  EXPECT_FALSE(set.mostly_right_to_left());
}

TEST(UnicharSetTest, ShortFormLineKeepsDefaults) {
  // Form (e): unichar, properties, script and other case only.
  UnicharSet set;
  ASSERT_TRUE(LoadText(&set,
                       "6\nNULL 0 Common 0\nJoined 7 Latin 1\n|Broken|0|1 f Common 2\n"
                       "a 3 Latin 5\nb 3 Latin 99\nc 1\n"));
  UnicharId a = set.id_of("a");
  ASSERT_EQ(a, 3);
  EXPECT_TRUE(set.get_isalpha(a) && set.get_islower(a));
  EXPECT_STREQ(set.script_name_of(set.get_script(a)), "Latin");
  // Id 5 is "c", which stands further down in the text. An id may point forward, as long as it is
  // below the count in the first line.
  EXPECT_EQ(set.get_other_case(a), 5);
  int min_bottom, max_bottom, min_top, max_top;
  set.get_top_bottom(a, &min_bottom, &max_bottom, &min_top, &max_top);
  EXPECT_EQ(std::vector<int>({min_bottom, max_bottom, min_top, max_top}),
            std::vector<int>({0, 255, 0, 255}));
  EXPECT_EQ(set.get_other_case(set.id_of("b")), set.id_of("b"));  // 99 >= N: itself
  // "c 1": no script at all, form (f) finds nothing; the null script stays.
  EXPECT_EQ(set.get_script(set.id_of("c")), 0);
  // Without ranges in the text, entries keep the full span of 0 to 255, which says nothing about
  // their height.
  EXPECT_FALSE(set.top_bottom_useful());
}

// Compares entry by entry first, so that a failure names the entry and the field, and then
// compares the texts as a whole.
TEST(UnicharSetTest, SavedTextLoadsBackIdentically) {
  UnicharSet set;
  ASSERT_TRUE(LoadText(&set, kSmallSet));
  std::string saved = set.save_to_string();
  UnicharSet loaded;
  ASSERT_TRUE(LoadText(&loaded, saved));
  ASSERT_EQ(loaded.size(), set.size());
  for (UnicharId id = 0; id < set.size(); ++id) {
    SCOPED_TRACE(set.debug_text(id));
    EXPECT_STREQ(loaded.text_of(id), set.text_of(id));
    EXPECT_EQ(loaded.property_bits(id), set.property_bits(id));
    EXPECT_EQ(loaded.get_other_case(id), set.get_other_case(id));
    EXPECT_EQ(loaded.get_mirror(id), set.get_mirror(id));
    // Scripts are compared by name below, since a script's index depends on the table of its own
    // set and need not be equal in both.
    EXPECT_EQ(loaded.get_direction(id), set.get_direction(id));
    EXPECT_STREQ(loaded.script_name_of(loaded.get_script(id)),
                 set.script_name_of(set.get_script(id)));
    EXPECT_EQ(loaded.get_normed_unichar(id), set.get_normed_unichar(id));
    int a[4], b[4];
    set.get_top_bottom(id, &a[0], &a[1], &a[2], &a[3]);
    loaded.get_top_bottom(id, &b[0], &b[1], &b[2], &b[3]);
    EXPECT_EQ(std::vector<int>(a, a + 4), std::vector<int>(b, b + 4));
    float w1, sd1, w2, sd2;
    set.get_width_stats(id, &w1, &sd1);
    loaded.get_width_stats(id, &w2, &sd2);
    // Exact comparison of floats works because values such as 10.5 and 1.25 have a short decimal
    // form that reads back as the same number.
    EXPECT_EQ(w1, w2);
    EXPECT_EQ(sd1, sd2);
  }
  // Saving what was loaded gives the same text again, so repeated loading and saving does not
  // drift.
  EXPECT_EQ(loaded.save_to_string(), saved);

  TempDir dir;
  ASSERT_TRUE(set.save_to_file(dir.File("x.unicharset")));
  UnicharSet from_file;
  ASSERT_TRUE(from_file.load_from_file(dir.File("x.unicharset")));
  EXPECT_EQ(from_file.save_to_string(), saved);
}

TEST(UnicharSetTest, BadFilesFailWithoutStopping) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Holds the three special lines that count as entries: "5" in front of it promises two more
  // lines than it has.
  const std::string head = "NULL 0 Common 0\nJoined 7 Latin 1\n|Broken|0|1 f Common 2\n";
  // Ids below zero are refused, which differs from an other case that is too large: the 99 in the
  // short-form test loads and falls back to the entry itself.
  const Case cases[] = {
      {"empty", ""},
      {"bad count", "seven\n"},
      {"negative count", "-3\n"},
      {"missing lines", "5\n" + head},
      {"missing properties", "4\n" + head + "a\n"},
      {"repeated entry", "5\n" + head + "a 3 Latin 3\na 3 Latin 4\n"},
      {"negative other case", "4\n" + head + "a 3 0,255,0,255 Latin -1 0 3\n"},
      {"negative mirror", "4\n" + head + "a 3 0,255,0,255 Latin 3 0 -7\n"},
      {"bad direction", "4\n" + head + "a 3 0,255,0,255 Latin 3 99 3\n"},
      {"first entry is not the space", "4\na 3 Latin 0\n" + head},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnicharSet set;
    // Captured to keep the expected error messages out of the test output; their text is dropped.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadText(&set, c.text));
    testing::internal::GetCapturedStderr();
  }
  UnicharSet set;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(LoadText(&set, "4\n" + head + "a\n"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("test.unicharset:5 failed\n"),
            std::string::npos);
}

// The last entry is the single character for the ligature fi, three bytes long. Clean-up would
// turn it into the two letters "fi", so it is kept as it stands and gets the next id, 5.
TEST(UnicharSetTest, LigatureEntryIsStoredRawAndStopsCleanUp) {
  UnicharSet set;
  ASSERT_TRUE(LoadText(&set,
                       "6\nNULL 0 Common 0\nJoined 7 Latin 1\n|Broken|0|1 f Common 2\n"
                       "f 3 Latin 3\ni 3 Latin 4\n\xEF\xAC\x81 3 Latin 5\n"));
  EXPECT_TRUE(set.raw_entries_present());
  EXPECT_EQ(set.id_of("\xEF\xAC\x81"), 5);
  EXPECT_STREQ(set.text_of(5), "\xEF\xAC\x81");
  EXPECT_EQ(set.id_of("fi"), INVALID_UNICHAR_ID);  // lookups no longer clean up
}

TEST(UnicharSetTest, LookupsCleanUpUntilRawEntriesExist) {
  UnicharSet set;
  set.insert_unichar("f");
  set.insert_unichar("i");
  set.insert_unichar("fi");  // encodable from f and i: not inserted
  // Three specials, "f" and "i"; the skipped "fi" used up no id.
  EXPECT_EQ(set.size(), 5);
  set.insert_unichar_tolerant("fl");  // not encodable: inserted normally
  EXPECT_EQ(set.size(), 6);
  EXPECT_FALSE(set.raw_entries_present());
  // Cleaning the text before lookup works only while no raw entry exists. After the forced insert
  // below, the same call would search for the ligature's own bytes.
  EXPECT_EQ(set.id_of("\xEF\xAC\x82"), set.id_of("fl"));  // ligature cleaned to "fl"
  EXPECT_EQ(set.id_of("f\xD9\x80"), set.id_of("f"));      // tatweel dropped
  set.insert_unichar_tolerant("fi");                      // encodable, so forced in raw
  EXPECT_TRUE(set.raw_entries_present());
  // Ids 0 to 5 were taken, so the forced entry is 6 and is found under its own text.
  EXPECT_EQ(set.id_of("fi"), 6);
}

TEST(UnicharSetTest, CleanUpText) {
  struct Case {
    std::string text;
    int length;
    std::string cleaned;
  };
  // The length counts bytes, so a ligature counts as 3. In the last row the std::string already
  // ends at the zero byte, so a length of 5 reaches beyond the text and the closing zero has to
  // stop the scan.
  const Case cases[] = {
      {"abc", 3, "abc"},           {"\xEF\xAC\x81x", 4, "fix"},
      {"a\xEF\xAC\x82", 4, "afl"}, {"\xD9\x84\xD9\x80\xD9\x84", 6, "\xD9\x84\xD9\x84"},
      {"abcdef", 2, "ab"},         {"ab\0cd", 5, "ab"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UnicharSet::clean_up_text(c.text.c_str(), c.length), c.cleaned) << c.text;
  }
}

// For "abc" with entries a, ab and c, the shortest match "a" leaves "bc", which no entry starts.
// The search goes back, takes "ab" and finishes with "c". In "xyz" the shorter "x" is right at
// once, as "yz" covers the rest.
TEST(UnicharSetTest, EncodeStringPrefersShortestThenBacktracks) {
  struct Case {
    std::vector<std::string> entries;
    // Two of the texts below are written in two pieces because "b" is a hexadecimal digit and
    // would otherwise be read as part of the escape before it.
    std::string text;
    // True stops at the first character that cannot be encoded; false records an invalid id for it
    // and goes on. Either way the result is false.
    bool give_up;
    bool complete;
    std::vector<std::string> pieces;  // "?" for an unknown character
    // Bytes covered, including unknown ones that were passed over: the accented letter is one
    // unknown of 2 bytes, making 4 in all, while the stray byte FF counts as 1 and makes 3.
    unsigned encoded_length;
  };
  const Case cases[] = {
      {{"a", "ab", "c"}, "abc", true, true, {"ab", "c"}, 3},
      {{"a", "b"}, "abc", false, false, {"a", "b", "?"}, 3},
      {{"a", "b"}, "abc", true, false, {"a", "b"}, 2},
      {{"a", "b"},
       "a\xC3\xA9"
       "b",
       false,
       false,
       {"a", "?", "b"},
       4},
      {{"a", "b"},
       "a\xFF"
       "b",
       false,
       false,
       {"a", "?", "b"},
       3},
      {{"x", "xy", "yz"}, "xyz", true, true, {"x", "yz"}, 3},
      {{"a"}, "", true, true, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    UnicharSet set;
    for (const std::string& entry : c.entries) set.insert_unichar(entry, true);
    std::vector<UnicharId> ids;
    std::vector<char> lengths;
    // No row expects 99, so an encode_string that forgot to write the length would be noticed.
    unsigned encoded_length = 99;
    EXPECT_EQ(set.encode_string(c.text, c.give_up, &ids, &lengths, &encoded_length), c.complete);
    std::vector<std::string> pieces;
    for (UnicharId id : ids) pieces.push_back(id < 0 ? "?" : set.text_of(id));
    EXPECT_EQ(pieces, c.pieces);
    EXPECT_EQ(lengths.size(), ids.size());
    EXPECT_EQ(encoded_length, c.encoded_length);
  }
}

TEST(UnicharSetTest, EncodeStringStaysFastOnTextThatNeverEncodes) {
  // Every prefix split of a run of "a" matches ("a" or "aa"), but the final
  // unknown byte makes each one fail: without remembering dead ends this
  // takes exponential time.
  UnicharSet set;
  set.insert_unichar("a", true);
  // A plain insert would skip "aa", since it can be encoded as "a" twice, just like "fi" in the
  // clean-up test.
  set.insert_unichar("aa", true);
  std::string text(400, 'a');
  text += "#";
  std::vector<UnicharId> ids;
  std::vector<char> lengths;
  EXPECT_FALSE(set.encode_string(text, false, &ids, &lengths));
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids.back(), INVALID_UNICHAR_ID);
  // Summed in an int because 401 does not fit the char in which each length is kept. The sum is
  // 400 letters and the one unknown byte, so no part of the text was dropped or counted twice.
  int covered = 0;
  for (char length : lengths) covered += length;
  EXPECT_EQ(covered, 401);
}

TEST(UnicharSetTest, OverLongTextGetsADisabledUnmappedSlot) {
  UnicharSet set;
  // One byte more than the 30 that an entry can hold.
  std::string text(31, 'z');
  testing::internal::CaptureStderr();
  set.insert_unichar(text, true);
  std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("Utf8 buffer too big, size>30 for " + text), std::string::npos);
  // The entry still takes id 3, so the ids of anything inserted later are the same as if it had
  // fitted.
  ASSERT_EQ(set.size(), 4);
  // The stored text is cut to 30 bytes, and the lookup below must not find the slot by the full
  // text.
  EXPECT_EQ(std::string(set.text_of(3)), std::string(30, 'z'));
  EXPECT_FALSE(set.get_enabled(3));
  EXPECT_EQ(set.id_of(text), INVALID_UNICHAR_ID);
}

TEST(UnicharSetTest, DisplayAndDebugTexts) {
  UnicharSet set;
  ASSERT_TRUE(LoadText(&set, kSmallSet));
  set.insert_unichar("\xEE\x80\x83");  // U+E003
  set.insert_unichar("\xEE\x80\x89");  // U+E009
  set.insert_unichar("\xEE\x80\x80");  // U+E000: not a listed ligature
  // For listed private-use characters the display text spells out letters, while id_of goes on
  // using the stored bytes. A character that is not listed is shown as it is.
  EXPECT_STREQ(set.display_text_of(set.id_of("\xEE\x80\x83")), "ct");
  EXPECT_STREQ(set.display_text_of(set.id_of("\xEE\x80\x89")), "\xC5\xBF\xC5\xBF");
  EXPECT_STREQ(set.display_text_of(set.id_of("\xEE\x80\x80")), "\xEE\x80\x80");
  EXPECT_STREQ(set.display_text_of(set.id_of("a")), "a");

  // The form is the text, its code in hexadecimal between brackets, and a letter for its kind: a
  // lower case, A upper case, 0 digit, p punctuation.
  EXPECT_EQ(set.debug_text(set.id_of("a")), "a [61 ]a");
  EXPECT_EQ(set.debug_text(set.id_of("A")), "A [41 ]A");
  EXPECT_EQ(set.debug_text(set.id_of("1")), "1 [31 ]0");
  EXPECT_EQ(set.debug_text(set.id_of(",")), ", [2c ]p");
  EXPECT_EQ(set.debug_text(2), "Broken");  // a fragment of total 1 prints its unichar
  EXPECT_EQ(set.debug_text(INVALID_UNICHAR_ID), "__INVALID_UNICHAR__");
}

TEST(UnicharSetTest, FragmentParsing) {
  struct Case {
    std::string text;
    bool valid;
    std::string unichar;
    int position, total;
    bool natural;
  };
  // The fields are the character, the position and the total, each behind a bar. An "n" in place
  // of the last bar marks a natural fragment. Positions count from 0, so with a total of 3 the
  // highest is 2, and a total too large for an int is refused.
  const Case cases[] = {
      {"|Broken|0|1", true, "Broken", 0, 1, false},
      {"|a|1|3", true, "a", 1, 3, false},
      {"|\xC3\xA9|0n2", true, "\xC3\xA9", 0, 2, true},
      {"|a|1|3x", false, "", 0, 0, false},
      {"|a|3|3", false, "", 0, 0, false},  // position outside the whole
      {"||0|1x", false, "", 0, 0, false},  // empty unichar
      {"a|0|1x", false, "", 0, 0, false},  // no leading bar
      {"|a|1", false, "", 0, 0, false},    // too short
      {"|a|x|3", false, "", 0, 0, false},
      {"|a|1|99999999999", false, "", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto fragment = CharFragment::parse(c.text);
    ASSERT_EQ(fragment != nullptr, c.valid);
    // A refused text gives a null pointer, so the checks below must not be reached.
    if (!c.valid) continue;
    EXPECT_EQ(fragment->unichar(), c.unichar);
    EXPECT_EQ(fragment->position(), c.position);
    EXPECT_EQ(fragment->total(), c.total);
    EXPECT_EQ(fragment->natural(), c.natural);
    // A whole character with a total of 1 is left out because it does not print in the form with
    // bars; the debug text of entry 2 is just "Broken".
    if (c.total > 1) {
      EXPECT_EQ(fragment->to_string(), c.text);
    }
  }
}

TEST(UnicharSetTest, FragmentTakesTheScriptOfItsCharacter) {
  UnicharSet set;
  set.insert_unichar("m");
  // Must come before the fragment is inserted, because the fragment then finds the entry for "m"
  // and takes over the script it has at that time.
  set.set_script(set.id_of("m"), "Latin");
  set.insert_unichar("|m|0|2");
  UnicharId piece = set.id_of("|m|0|2");
  ASSERT_NE(piece, INVALID_UNICHAR_ID);
  ASSERT_NE(set.get_fragment(piece), nullptr);
  EXPECT_STREQ(set.script_name_of(set.get_script(piece)), "Latin");
}

TEST(UnicharSetTest, DerivedFactsAfterLoading) {
  // Three scripts: Common is never the default; ties keep the first.
  UnicharSet set;
  ASSERT_TRUE(LoadText(&set,
                       "9\nNULL 0 Common 0\nJoined 7 Latin 1\n|Broken|0|1 f Common 2\n"
                       "\xD8\xA7 1 0,255,230,240,0,0,0,0,0,0 Arabic 3 13 3\n"
                       "\xD8\xA8 1 0,255,230,240,0,0,0,0,0,0 Arabic 4 13 4\n"
                       "x 1 0,255,230,240,0,0,0,0,0,0 Common 5 0 5\n"
                       "y 1 0,255,230,240,0,0,0,0,0,0 Common 6 0 6\n"
                       "z 1 0,255,230,240,0,0,0,0,0,0 Common 7 0 7\n"
                       "\xD9\xA1 8 0,255,230,240,0,0,0,0,0,0 Arabic 8 5 8\n"));
  EXPECT_STREQ(set.script_name_of(set.default_sid()), "Arabic");
  // Two of the specials carry the bits for lower and upper case, in their properties 7 and f, but
  // that is not enough to make has_case true here.
  EXPECT_FALSE(set.has_case());      // alpha without case
  EXPECT_FALSE(set.has_x_height());  // only cap-height letters
  // Right-to-left (1, 5, 13) entries: 3; left-to-right: the 3 specials + x, y, z.
  EXPECT_FALSE(set.mostly_right_to_left());
}

TEST(UnicharSetTest, CopyTranslatesScriptsAndCaseIds) {
  UnicharSet source;
  ASSERT_TRUE(LoadText(&source, kSmallSet));
  UnicharSet target;
  target.insert_unichar("q");
  target.copy_from(source);  // replaces everything, q included
  ASSERT_EQ(target.size(), source.size());
  UnicharId a = target.id_of("a");
  EXPECT_STREQ(target.script_name_of(target.get_script(a)), "Latin");
  EXPECT_EQ(target.get_other_case(a), target.id_of("A"));
  // The list holds ids, not text, so after copying it must refer to the entry for "a" in the
  // target.
  EXPECT_EQ(target.normed_ids(target.id_of("A")), std::vector<UnicharId>{a});
  EXPECT_STREQ(target.script_name_of(target.default_sid()), "Latin");
  EXPECT_TRUE(target.has_case());

  EXPECT_EQ(target.id_of("q"), INVALID_UNICHAR_ID);
  // Loading re-inserts the specials, which puts a loaded set in raw mode;
  // its copy must look up texts the same way.
  EXPECT_TRUE(source.raw_entries_present());
  EXPECT_TRUE(target.raw_entries_present());

  // Appending into a set whose script table differs translates by name.
  UnicharSet han;
  han.insert_unichar("ä¸");
  // Gives this set a script that `source` does not have, so the same index can mean different
  // scripts in the two tables and copying indexes unchanged would give wrong names.
  han.set_script(han.id_of("ä¸"), "Han");
  han.insert_unichar("a");
  // Makes the entry for "a" differ from the one in `source`, where it is a letter, so that an
  // overwrite by the append would show.
  han.set_isdigit(han.id_of("a"), true);
  han.AppendOtherUnicharset(source);
  // The set had five entries: three specials and two of its own. Of the seven in `source` it
  // shares the specials and "a", so "A", "1" and "," are added, which makes 8.
  EXPECT_EQ(han.size(), source.size() + 1);
  UnicharId upper_a = han.id_of("A");
  EXPECT_STREQ(han.script_name_of(han.get_script(upper_a)), "Latin");
  // In `source` the id of "a" is 3, but here it is 4, so the other case must be translated and not
  // copied.
  EXPECT_EQ(han.get_other_case(upper_a), han.id_of("a"));
  EXPECT_TRUE(han.get_isdigit(han.id_of("a")));  // existing entries keep their properties
  EXPECT_FALSE(han.get_isalpha(han.id_of("a")));
}

TEST(UnicharSetTest, BlackAndWhiteLists) {
  UnicharSet set;
  ASSERT_TRUE(LoadText(&set, kSmallSet));
  // The lists are the forbidden, the allowed and the restored characters. With a list of allowed
  // characters, others such as "A" are switched off.
  set.set_black_and_whitelist("", "a1", "");
  EXPECT_TRUE(set.get_enabled(set.id_of("a")));
  EXPECT_TRUE(set.get_enabled(set.id_of("1")));
  EXPECT_FALSE(set.get_enabled(set.id_of("A")));
  // An empty second list allows everything except the first list. The comma is in both the first
  // and the third, and the third wins.
  set.set_black_and_whitelist("A,", "", ",");
  EXPECT_FALSE(set.get_enabled(set.id_of("A")));
  EXPECT_TRUE(set.get_enabled(set.id_of(",")));
  EXPECT_TRUE(set.get_enabled(set.id_of("a")));
}

TEST(UnicharSetDeathTest, OutOfRangeIdsAreInternalErrors) {
  UnicharSet set;
  // A new set has ids 0 to 2, so 3 is the first one outside. The patterns quote the asserted
  // expressions with escaped brackets, and the two methods check the id through different ones, so
  // a change to either check needs its own pattern updated.
  EXPECT_DEATH(set.text_of(3),
               "static_cast<unsigned>\\(id\\) < this->size\\(\\):Error:Assert failed");
  EXPECT_DEATH(set.get_isalpha(7), "contains_unichar_id\\(unichar_id\\):Error:Assert failed");
}

}  // namespace
}  // namespace vellacore
