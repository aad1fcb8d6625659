// Character recoder: pass-through construction, decoder maps of multi-code characters, and the
// stored record (round trip and refusal of malformed records).
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "ccutil/serialis.h"
#include "lstm/unicharcompress.h"

namespace vellacore {
namespace {

// Checks that the recoder translates between character ids and code sequences in both directions.
// A recoder is filled in one of three ways: straight from a character set, from a list of codes,
// or from a stored record. Code builds the sequences that are passed in and compared, while Record
// writes raw bytes so that single fields can be damaged. Building or reading must succeed before
// the lookups mean anything, and a failed read must leave the earlier contents in place.
RecodedCharID Code(const std::vector<int>& codes) {
  RecodedCharID code;
  for (size_t i = 0; i < codes.size(); ++i) code.Set(static_cast<int>(i), codes[i]);
  return code;
}

TEST(UnicharCompress, PassThroughMapsEveryIdToItself) {
  UnicharSet set;
  for (const char* text : {"a", "b", "c"}) set.insert_unichar(text);
  UnicharCompress recoder;
  recoder.MakePassThrough(set);
  // The set has its special entries, so the null class is one of them: no extra code.
  EXPECT_EQ(recoder.EncoderSize(), set.size());
  EXPECT_EQ(recoder.code_limit(), set.size());
  for (int id = 0; id < set.size(); ++id) {
    RecodedCharID code;
    // The return value is the length of the code, 1 for each id here; an id outside the set gives
    // 0, as checked below.
    ASSERT_EQ(recoder.EncodeCharacter(id, &code), 1);
    EXPECT_EQ(code(0), id);
    EXPECT_EQ(recoder.DecodeCode(code), id);
    EXPECT_TRUE(recoder.IsStartCode(id));
  }
  RecodedCharID code;
  EXPECT_EQ(recoder.EncodeCharacter(set.size(), &code), 0);
  EXPECT_EQ(recoder.EncodeCharacter(-1, &code), 0);
  EXPECT_EQ(recoder.DecodeCode(Code({set.size()})), INVALID_UNICHAR_ID);
  // An empty sequence belongs to no character and must not be taken for id 0.
  EXPECT_EQ(recoder.DecodeCode(RecodedCharID()), INVALID_UNICHAR_ID);
}

TEST(UnicharCompress, MultiCodeCharactersShareLeadingCodes) {
  // Character 0 is [0]; 1 is [5 1]; 2 is [5 2]; 3 is [5 6 1]; 4 is [7].
  UnicharCompress recoder;
  ASSERT_TRUE(
      recoder.SetupDirect({Code({0}), Code({5, 1}), Code({5, 2}), Code({5, 6, 1}), Code({7})}));
  // The limit is the largest code plus one, so 7 gives 8, even though codes 3 and 4 are not used.
  EXPECT_EQ(recoder.code_limit(), 8);
  EXPECT_EQ(recoder.DecodeCode(Code({5, 2})), 2);
  EXPECT_EQ(recoder.DecodeCode(Code({5, 6, 1})), 3);
  // 5 alone is just the beginning of longer codes, and 6 1 is the tail of character 3 without its
  // leading 5. Neither names a character.
  EXPECT_EQ(recoder.DecodeCode(Code({5})), INVALID_UNICHAR_ID);
  EXPECT_EQ(recoder.DecodeCode(Code({6, 1})), INVALID_UNICHAR_ID);
  for (int code : {0, 5, 7}) EXPECT_TRUE(recoder.IsStartCode(code)) << code;
  // 1, 2 and 6 occur only after another code; 8 is the limit itself and -1 lies below the range.
  for (int code : {1, 2, 6, 8, -1}) EXPECT_FALSE(recoder.IsStartCode(code)) << code;

  // For a given prefix, finals are the codes that complete a character and nexts are those that
  // must be followed by more.
  struct Case {
    std::vector<int> prefix;
    std::vector<int> finals;  // empty: none stored
    std::vector<int> nexts;
  };
  // After 5, the codes 1 and 2 complete characters 1 and 2, while 6 leads on to character 3. After
  // 7 or 5 1 the character is complete and nothing may follow.
  for (const Case& c : {Case{{}, {0, 7}, {5}}, Case{{5}, {1, 2}, {6}}, Case{{5, 6}, {1}, {}},
                        Case{{7}, {}, {}}, Case{{5, 1}, {}, {}}}) {
    const std::vector<int>* finals = recoder.FinalCodesOf(Code(c.prefix));
    const std::vector<int>* nexts = recoder.NextCodesOf(Code(c.prefix));
    // A null list and an empty list both count as "none", so the test does not depend on which one
    // is returned.
    EXPECT_EQ(finals == nullptr ? std::vector<int>() : *finals, c.finals) << c.prefix.size();
    EXPECT_EQ(nexts == nullptr ? std::vector<int>() : *nexts, c.nexts) << c.prefix.size();
  }
}

TEST(UnicharCompress, RecordRoundTrip) {
  UnicharCompress recoder;
  // The third character has nine codes, the longest entry a record may hold; a length of 10 is
  // refused in the next test. Its last code, 9, makes the limit 10.
  ASSERT_TRUE(recoder.SetupDirect({Code({0}), Code({3, 1}), Code({3, 2, 4, 1, 1, 1, 1, 1, 9})}));
  std::vector<char> bytes;
  TFile out;
  out.OpenWrite(&bytes);
  ASSERT_TRUE(recoder.Serialize(&out));
  TFile in;
  in.OpenBuffer(bytes);
  UnicharCompress copy;
  ASSERT_TRUE(copy.DeSerialize(&in));
  EXPECT_EQ(copy.EncoderSize(), 3);
  EXPECT_EQ(copy.code_limit(), 10);
  EXPECT_EQ(copy.DecodeCode(Code({3, 2, 4, 1, 1, 1, 1, 1, 9})), 2);
  EXPECT_EQ(copy.DecodeCode(Code({3, 1})), 1);
}

// Builds a record: count, then per entry a flag byte, length and codes.
std::vector<char> Record(uint32_t count, const std::vector<std::vector<int32_t>>& entries) {
  std::vector<char> bytes;
  TFile out;
  out.OpenWrite(&bytes);
  out.Serialize(&count);
  for (const auto& entry : entries) {
    const int8_t flag = 1;
    out.Serialize(&flag);
    // An entry takes 1 + 4 + 4 * length bytes. With the four bytes of the count, Record(1, {{1}})
    // has 13 bytes, and the length field is at bytes 5 to 8.
    const int32_t length = static_cast<int32_t>(entry.size());
    out.Serialize(&length);
    for (int32_t code : entry) out.Serialize(&code);
  }
  return bytes;
}

TEST(UnicharCompress, RefusesMalformedRecords) {
  struct Case {
    const char* name;
    std::vector<char> bytes;
  };
  std::vector<char> long_length = Record(1, {{1}});
  long_length[5] = 10;  // the length field of entry 0 (after count and flag)
  const std::vector<Case> cases = {
      {"code length 10", long_length},
      {"negative length",
       [] {
         auto b = Record(1, {{1}});
         // Byte 8 is the highest byte of the length in little-endian order, so 0x80 sets the sign
         // bit.
         b[8] = static_cast<char>(0x80);
         return b;
       }()},
      {"negative code", Record(1, {{-3}})},
      {"count above the limit", Record(50000001, {})},
      {"count beyond the data", Record(3, {{1}, {2}})},
      {"truncated codes",
       [] {
         auto b = Record(1, {{1, 2}});
         // Removes half of the last four-byte code, so the stream ends in the middle of a value.
         b.resize(b.size() - 2);
         return b;
       }()},
      {"empty stream", {}},
  };
  for (const Case& c : cases) {
    TFile in;
    in.OpenBuffer(c.bytes);
    UnicharCompress recoder;
    // Gives the recoder known contents first, so that the check after the refused read can show
    // they survived.
    ASSERT_TRUE(recoder.SetupDirect({Code({4})}));
    EXPECT_FALSE(recoder.DeSerialize(&in)) << c.name;
    EXPECT_EQ(recoder.DecodeCode(Code({4})), 0) << c.name << ": a failed read keeps the old one";
  }
  TFile in;
  const std::vector<char> empty_record = Record(0, {});
  in.OpenBuffer(empty_record);
  UnicharCompress recoder;
  // A count of zero is a valid record and differs from the empty stream above, which lacks even
  // the count.
  EXPECT_TRUE(recoder.DeSerialize(&in));
  EXPECT_EQ(recoder.EncoderSize(), 0);
  EXPECT_EQ(recoder.code_limit(), 0);

  RecodedCharID too_long;
  // Fills positions 0 to kMaxCodeLen - 1, which is exactly the greatest length and therefore
  // accepted.
  for (int i = 0; i < RecodedCharID::kMaxCodeLen; ++i) too_long.Set(i, 1);
  EXPECT_TRUE(recoder.SetupDirect({too_long}));
  EXPECT_FALSE(recoder.SetupDirect({Code({-1})}));
}

}  // namespace
}  // namespace vellacore
