// The stored legacy classifier components: round trips, the limits that refuse malformed or
// truncated data, and the numbers that must not become infinite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ccutil/serialis.h"
#include "ccutil/unicharset.h"
#include "classify/intproto.h"
#include "classify/normproto.h"
#include "classify/shapetable.h"

namespace vellacore {
namespace {

// The leading 5 is the number of entries, and ids follow the order of the lines, so "a" is 3 and
// "b" is 4. The template and spacing data below use these ids as plain numbers.
const char kCharset[] =
    "5\nNULL 0 Common 0\nJoined 7 Common 1\n|Broken|0|1 f Common 2\na 3 Latin 3\nb 3 Latin 4\n";

void LoadCharset(UnicharSet* charset) {
  TFile fp;
  // The size less one leaves out the terminating NUL, which is no part of the character set text.
  fp.OpenBuffer(kCharset, sizeof(kCharset) - 1);
  // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
  ASSERT_TRUE(charset->load_from_stream(&fp));
}

// Two classes with prototypes, configurations of lengths beyond 255, fonts with spacing and
// font sets.
void MakeTemplates(IntTemplates* templates, FontInfoTable* fonts, FontSetTable* sets) {
  // Classes 0 to 2 stay empty. ImpossibleCountsAndIdsAreRefused relies on this to work out where
  // class 3 starts in the written file.
  for (int c = 0; c < 5; ++c) templates->AddClass();
  for (int c = 3; c < 5; ++c) {
    IntClass* int_class = templates->classes[c].get();
    // 70 prototypes are more than one proto set takes, so the round trip has to carry a second,
    // partly filled set.
    for (int p = 0; p < 70; ++p) {
      const int id = int_class->AddProto();
      FloatProto proto;
      proto.X = -0.4f + 0.01f * p;
      proto.Y = 0.3f - 0.005f * p * c;
      proto.Angle = 0.013f * p;
      proto.Length = 0.05f * (1 + p % 5);
      FillProtoCoefficients(&proto);
      ConvertProto(proto, id, 0.05, int_class);
      AddProtoToProtoPruner(proto, id, 0.05, 45.0, 0.5, 2.5, int_class);
      // Every prototype belongs to configuration 0 and the even ones to configuration 1 as well:
      // the mask is 3 for even p and 1 for odd p.
      int_class->proto(id).Configs[0] = 1u | (p % 2 == 0 ? 2u : 0u);
      // The factors 1, 7 and 3 spread the prototypes over the 24 steps of each axis. For p = 5 the
      // cell is (5, 35 % 24 = 11, 15) with weight 1 + 5 % 3 = 3; the round trip test looks up this
      // very cell.
      RaiseClassPrunerCell(c, p % 24, (p * 7) % 24, (p * 3) % 24, 1 + p % 3, templates);
    }
    int_class->AddConfig();
    int_class->AddConfig();
    int_class->ConfigLengths[0] = 300;  // more evidences than a uint8 could count
    int_class->ConfigLengths[1] = 151;
    // Classes 3 and 4 take font sets 0 and 1, the two sets added at the end of this function.
    int_class->font_set_id = c - 3;
  }
  fonts->push_back(FontInfo("UnknownFont", 0));
  fonts->push_back(FontInfo("Serif_Bold", FontInfo::kBold | FontInfo::kSerif));
  fonts->push_back(FontInfo("Mono", FontInfo::kFixedPitch));
  fonts->at(1).init_spacing(5);
  auto spacing = new FontSpacingInfo;
  spacing->x_gap_before = 2;
  spacing->x_gap_after = -1;
  // Only the pair 3 followed by 4 is kerned, so a query for 3 followed by 3 has to be answered
  // from the general gaps.
  spacing->kerned_unichar_ids = {4};
  spacing->kerned_x_gaps = {-3};
  fonts->at(1).add_spacing(3, spacing);
  // Both sets hold the same fonts in opposite order, and their numbers are indexes into the font
  // table filled above.
  sets->push_back({1, 2});
  sets->push_back({2, 1});
}

std::vector<char> WriteTemplates(const IntTemplates& templates, const FontInfoTable& fonts,
                                 const FontSetTable& sets) {
  std::vector<char> bytes;
  TFile fp;
  fp.OpenWrite(&bytes);
  // EXPECT is needed here because the ASSERT macros can't be used in a function that returns a
  // value.
  EXPECT_TRUE(WriteIntTemplates(&fp, templates, 5, fonts, sets));
  return bytes;
}

bool ReadTemplates(const std::vector<char>& bytes, IntTemplates* templates, FontInfoTable* fonts,
                   FontSetTable* sets) {
  TFile fp;
  fp.OpenBuffer(bytes);
  // The result goes back unchecked, since the refusal tests want it to be false.
  return ReadIntTemplates(&fp, templates, fonts, sets);
}

TEST(IntTemplatesTest, WriteReadWriteIsByteIdentical) {
  IntTemplates templates;
  FontInfoTable fonts;
  FontSetTable sets;
  MakeTemplates(&templates, &fonts, &sets);
  const std::vector<char> first = WriteTemplates(templates, fonts, sets);
  IntTemplates read;
  FontInfoTable read_fonts;
  FontSetTable read_sets;
  ASSERT_TRUE(ReadTemplates(first, &read, &read_fonts, &read_sets));
  // Comparing the second writing with the first shows any written field that the reader loses or
  // alters. A field that the writer itself leaves out would not show, which is why the values set
  // in MakeTemplates are also checked one by one.
  EXPECT_EQ(WriteTemplates(read, read_fonts, read_sets), first);
  ASSERT_EQ(read.NumClasses(), 5);
  const IntClass& int_class = *read.classes[3];
  EXPECT_EQ(int_class.NumProtos, 70);
  EXPECT_EQ(int_class.NumProtoSets, 2);
  EXPECT_EQ(int_class.ConfigLengths[0], 300);
  // Prototype 69 is the last one and lies in the second proto set, so this also covers the step
  // from one set to the next.
  EXPECT_EQ(int_class.proto(69).A, templates.classes[3]->proto(69).A);
  EXPECT_EQ(ClassPrunerCell(read, 4, 5, 11, 15), ClassPrunerCell(templates, 4, 5, 11, 15));
  ASSERT_EQ(read_fonts.size(), 3);
  EXPECT_EQ(read_fonts.at(1).name, "Serif_Bold");
  EXPECT_TRUE(read_fonts.at(1).is_serif());
  int gap = 0;
  EXPECT_TRUE(read_fonts.at(1).get_spacing(3, 3, &gap));
  EXPECT_EQ(read_sets, sets);
}

TEST(IntTemplatesTest, ClassPrunerWeightsOnlyRise) {
  IntTemplates templates;
  for (int c = 0; c < 40; ++c) templates.AddClass();
  // 40 classes do not fit in one pruner block, and class 37, used below, is past the first.
  EXPECT_EQ(templates.NumClassPruners(), 2);
  RaiseClassPrunerCell(37, 1, 2, 3, 2, &templates);
  // Raising to 1 after 2 must leave the cell at 2; only the later 3 changes it.
  RaiseClassPrunerCell(37, 1, 2, 3, 1, &templates);
  EXPECT_EQ(ClassPrunerCell(templates, 37, 1, 2, 3), 2);
  RaiseClassPrunerCell(37, 1, 2, 3, 3, &templates);
  EXPECT_EQ(ClassPrunerCell(templates, 37, 1, 2, 3), 3);
  // Neighbouring classes in the same word keep their own bits.
  EXPECT_EQ(ClassPrunerCell(templates, 36, 1, 2, 3), 0);
  EXPECT_EQ(ClassPrunerCell(templates, 38, 1, 2, 3), 0);
}

TEST(IntTemplatesTest, TruncatedDataIsRefusedAnywhere) {
  IntTemplates templates;
  FontInfoTable fonts;
  FontSetTable sets;
  MakeTemplates(&templates, &fonts, &sets);
  const std::vector<char> bytes = WriteTemplates(templates, fonts, sets);
  // The fixed cuts try an empty file, both sides of the end of the 16 byte header, a place inside
  // the pruner block and the last bytes of the file.
  std::vector<size_t> cuts = {0, 3, 15, 16, 17, 1000, bytes.size() - 1, bytes.size() - 5};
  // The pruner block ends at 16 + 27648 * 4 = 110608, so after the first cut at 110000 the others
  // fall in the data behind it. The odd step keeps them from always meeting the same alignment.
  for (size_t cut = 110000; cut < bytes.size(); cut += 1499) cuts.push_back(cut);
  for (size_t cut : cuts) {
    SCOPED_TRACE(cut);
    std::vector<char> truncated(bytes.begin(), bytes.begin() + static_cast<long>(cut));
    IntTemplates read;
    FontInfoTable read_fonts;
    FontSetTable read_sets;
    EXPECT_FALSE(ReadTemplates(truncated, &read, &read_fonts, &read_sets));
  }
}

// Overwrites one int32 or smaller field of the written file.
template <typename T>
std::vector<char> Patch(std::vector<char> bytes, size_t offset, T value) {
  // The vector was passed by value, so each case changes its own copy. T sets how many bytes are
  // overwritten, and the caller must keep offset + sizeof(T) within the data because memcpy checks
  // nothing.
  std::memcpy(bytes.data() + offset, &value, sizeof(value));
  return bytes;
}

TEST(IntTemplatesTest, ImpossibleCountsAndIdsAreRefused) {
  IntTemplates templates;
  FontInfoTable fonts;
  FontSetTable sets;
  MakeTemplates(&templates, &fonts, &sets);
  const std::vector<char> bytes = WriteTemplates(templates, fonts, sets);
  // 27648 is 24 * 24 * 24 cells of two 4 byte words, which puts the first class at byte 110608.
  const size_t first_class = 16 + 27648 * 4;  // header, one pruner block
  // Class 3 starts after three empty classes of 4 + 4 (font set id) bytes each.
  const size_t class3 = first_class + 3 * 8;
  struct Case {
    const char* name;
    std::vector<char> data;
  };
  // The header has the version, stored negated, at byte 4, the number of pruner blocks at 8 and
  // the number of classes at 12. A class starts with a 2 byte prototype count, then one byte each
  // for proto sets and configurations. Each case breaks one field and leaves the rest valid, so a
  // refusal can be put down to that field.
  const std::vector<Case> cases = {
      {"version 0 (class count in the version field)", Patch<int32_t>(bytes, 4, 5)},
      {"version 1", Patch<int32_t>(bytes, 4, -1)},
      {"version 6", Patch<int32_t>(bytes, 4, -6)},
      {"negative class count", Patch<int32_t>(bytes, 12, -4)},
      {"class count beyond the limit", Patch<int32_t>(bytes, 12, 40000)},
      {"pruner blocks that do not fit the classes", Patch<int32_t>(bytes, 8, 2)},
      {"more prototypes than sets", Patch<uint16_t>(bytes, class3, 200)},
      {"nine proto sets", Patch<uint8_t>(bytes, class3 + 2, 9)},
      {"65 configurations", Patch<uint8_t>(bytes, class3 + 3, 65)},
      {"unknown font set", Patch<int32_t>(bytes, first_class + 4, 7)},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    IntTemplates read;
    FontInfoTable read_fonts;
    FontSetTable read_sets;
    EXPECT_FALSE(ReadTemplates(test.data, &read, &read_fonts, &read_sets));
  }
}

TEST(IntTemplatesTest, PrototypeConversionUsesTheUnitBox) {
  IntClass int_class;
  const int id = int_class.AddProto();
  FloatProto proto;
  proto.X = 0.1f;
  proto.Y = -0.2f;
  proto.Angle = 0.25f;  // pointing along +y
  proto.Length = 0.126f;
  FillProtoCoefficients(&proto);
  ConvertProto(proto, id, 0.05, &int_class);
  AddProtoToProtoPruner(proto, id, 0.05, 45.0, 0.5, 2.5, &int_class);
  const IntProto& converted = int_class.proto(id);
  // Angles are fractions of a turn and the integer form has 256 steps: 0.25 * 256 = 64.
  EXPECT_EQ(converted.Angle, 64);
  EXPECT_EQ(int_class.ProtoLengths[id], 3);  // 0.126 / 0.05 rounded
  // A point on the line (x = 0.1) has distance 0: A x + B y + C with the integer form.
  const int x = 128 + static_cast<int>(0.1 * 256), y = 100;
  const int distance = 2 * converted.A * (x - 128) - converted.B * (y - 128) + converted.C * 512;
  // x is cut from 153.6 to 153, so the point is slightly off the line and the distance is not
  // exactly 0. The bound comes to 512 + 256 = 768.
  EXPECT_LT(std::abs(distance), 65536 * 2 / 256 + 256);
  // The pruner bit is set at the prototype and not far across the box.
  const ProtoSet& set = *int_class.ProtoSets[0];
  // Shifting by 2 turns 256 positions into 64 buckets, here 153 >> 2 = 38. Word 0, bit 0 stands
  // for prototype 0, the only one in this class.
  EXPECT_TRUE(set.ProtoPruner[PRUNER_X][(x >> 2)][0] & 1u);
  EXPECT_FALSE(set.ProtoPruner[PRUNER_X][2][0] & 1u);
  EXPECT_TRUE(set.ProtoPruner[PRUNER_ANGLE][16][0] & 1u);
  // Bucket 16 is 64 >> 2, the prototype's own direction; bucket 48 is the opposite one, so the
  // pruner must tell the two ways along a line apart.
  EXPECT_FALSE(set.ProtoPruner[PRUNER_ANGLE][48][0] & 1u);
}

TEST(ShapeTableTest, RoundTripAndRefusals) {
  ShapeTable table;
  table.AddShape(3, 1);
  table.MutableShape(0)->AddToShape(4, 2);
  // Character 3 is already in the shape, so font 2 joins its entry instead of making a third one.
  // The maximum of 2 characters and the font list {1, 2} checked below depend on this.
  table.MutableShape(0)->AddToShape(3, 2);
  table.AddShape(4, 1);
  EXPECT_EQ(table.MaxNumUnichars(), 2);
  std::vector<char> first;
  TFile fp;
  fp.OpenWrite(&first);
  ASSERT_TRUE(table.Serialize(&fp));
  ShapeTable read;
  fp.OpenBuffer(first);
  ASSERT_TRUE(read.DeSerialize(&fp));
  std::vector<char> second;
  fp.OpenWrite(&second);
  ASSERT_TRUE(read.Serialize(&fp));
  EXPECT_EQ(first, second);
  ASSERT_EQ(read.NumShapes(), 2);
  EXPECT_EQ(read.GetShape(0).entries[0].font_ids, (std::vector<int32_t>{1, 2}));
  // The table is small enough to try every shorter length, starting with no data at all.
  for (size_t cut = 0; cut < first.size(); ++cut) {
    std::vector<char> truncated(first.begin(), first.begin() + static_cast<long>(cut));
    fp.OpenBuffer(truncated);
    EXPECT_FALSE(read.DeSerialize(&fp)) << cut;
  }
  std::vector<char> huge = first;
  const uint32_t count = 60000000;
  // The first four bytes hold the number of shapes. A count far beyond what the data can back has
  // to be refused.
  std::memcpy(huge.data(), &count, 4);
  fp.OpenBuffer(huge);
  EXPECT_FALSE(read.DeSerialize(&fp));
}

// The first line gives the number of parameters, which is also how many means each prototype has.
// An elliptical prototype has as many variances, a spherical one a single variance. The 3 after
// "b" counts the automatic prototype and the unparsable line too, though only one prototype is
// kept. The record of "q" must be read to its end, or "b" would be looked for in the wrong place.
std::string NormText() {
  return "4\n"
         "linear essential -0.25 0.75\n"
         "linear non-essential 0 1\n"
         "linear essential 0 1\n"
         "circular essential 0 1\n"
         "a 2\n"
         "significant elliptical 12\n"
         "0.25 0.5 0.125 0.1\n"
         "0.01 0 0.02 0.03\n"  // a zero variance
         "significant spherical 3\n"
         "0.3 0.4\n0.2 0.2\n"  // floats read across lines
         "0.04\n"
         "q 1\n"  // not in the character set: read and discarded
         "significant elliptical 1\n"
         "1 2 3 4\n1 1 1 1\n"
         "b 3\n"
         "significant automatic 1\n"
         "1 2 3 4\n"
         "nonsense\n"
         "significant weird 5\n"  // unknown style: taken as elliptical
         "0.1 0.2 0.3 0.4\n0.5 0.5 0.5 0.5\n";
}

TEST(NormProtosTest, ReadsFloorsAndRoundTrips) {
  UnicharSet charset;
  LoadCharset(&charset);
  const std::string text = NormText();
  TFile fp;
  fp.OpenBuffer(text.data(), text.size());
  NormProtos protos;
  ASSERT_TRUE(ReadNormProtos(&fp, charset, &protos));
  ASSERT_EQ(protos.sample_size, 4);
  EXPECT_TRUE(protos.params[3].circular);
  EXPECT_TRUE(protos.params[1].non_essential);
  // The middle of the range is (-0.25 + 0.75) / 2 = 0.25.
  EXPECT_FLOAT_EQ(protos.params[0].mid_range, 0.25f);
  const auto& a = protos.protos[charset.id_of("a")];
  ASSERT_EQ(a.size(), 2u);
  EXPECT_FLOAT_EQ(a[0].variance[1], kMinNormVariance);
  // The weight is the reciprocal of the variance, so without the floor the zero variance would
  // give an infinite one.
  for (float weight : a[0].weight) EXPECT_TRUE(std::isfinite(weight));
  EXPECT_EQ(a[1].style, PROTO_SPHERICAL);
  // The single variance 0.04 serves all dimensions, giving a weight of 25 even in the last one.
  EXPECT_FLOAT_EQ(a[1].weight[3], 1.0f / 0.04f);
  EXPECT_FLOAT_EQ(a[1].mean[3], 0.2f);
  // The automatic prototype and the unparsable line are skipped; the unknown style stays.
  const auto& b = protos.protos[charset.id_of("b")];
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].style, PROTO_ELLIPTICAL);

  std::string written, rewritten;
  WriteNormProtos(protos, charset, &written);
  TFile again;
  again.OpenBuffer(written.data(), written.size());
  NormProtos reread;
  ASSERT_TRUE(ReadNormProtos(&again, charset, &reread));
  WriteNormProtos(reread, charset, &rewritten);
  // The written text can't be compared with NormText, because reading drops "q" and the skipped
  // prototypes and floors a variance. From the first writing on, nothing may change.
  EXPECT_EQ(written, rewritten) << written << "\n----\n" << rewritten;
}

TEST(NormProtosTest, BadHeadersAreRefused) {
  UnicharSet charset;
  LoadCharset(&charset);
  // The last text has a valid header but ends after the mean, without its variance: a prototype
  // cut short is refused, unlike the unparsable line in NormText, which is only skipped.
  for (const std::string& text :
       {std::string(""), std::string("70000\n"), std::string("two\n"),
        std::string("2\nlinear essential 0 1\n"), std::string("1\nlinear essential zero 1\n"),
        std::string("1\nlinear essential 0 1\na 1\nsignificant elliptical 1\n0.5\n")}) {
    SCOPED_TRACE(text);
    TFile fp;
    fp.OpenBuffer(text.data(), text.size());
    NormProtos protos;
    EXPECT_FALSE(ReadNormProtos(&fp, charset, &protos));
  }
}

TEST(FeatureCountsTest, NullIsTheSpaceAndParsingStopsAtTheFirstBadLine) {
  UnicharSet charset;
  LoadCharset(&charset);
  const std::string text = "NULL 7\na 40\nnot-a-line\nb 50\n";
  TFile fp;
  fp.OpenBuffer(text.data(), text.size());
  std::vector<uint16_t> shapes, counts;
  ASSERT_TRUE(ReadFeatureCounts(&fp, charset, false, &shapes, &counts));
  EXPECT_EQ(counts[0], 7);
  EXPECT_EQ(counts[charset.id_of("a")], 40);
  // The bad line ends the parsing without making it fail, so "b 50" is not reached and "b" keeps
  // the default.
  EXPECT_EQ(counts[charset.id_of("b")], kDefaultExpectedFeatures);

  const std::string unknown = "q 4\n";
  fp.OpenBuffer(unknown.data(), unknown.size());
  // An unknown character makes the whole read fail here, whereas ReadNormProtos discards it.
  EXPECT_FALSE(ReadFeatureCounts(&fp, charset, false, &shapes, &counts));

  // With shapes: binary counts first; a round trip keeps every byte.
  std::vector<uint16_t> shape_counts = {12, 65535, 0};
  std::vector<char> bytes, again;
  WriteFeatureCounts(&shape_counts, counts, charset, &bytes);
  fp.OpenBuffer(bytes);
  std::vector<uint16_t> read_shapes, read_counts;
  ASSERT_TRUE(ReadFeatureCounts(&fp, charset, true, &read_shapes, &read_counts));
  EXPECT_EQ(read_shapes, shape_counts);
  WriteFeatureCounts(&read_shapes, read_counts, charset, &again);
  EXPECT_EQ(bytes, again);
  // Three shape counts of 2 bytes take 6 bytes, so 5 bytes end inside the binary part.
  std::vector<char> cut(bytes.begin(), bytes.begin() + 5);
  fp.OpenBuffer(cut);
  EXPECT_FALSE(ReadFeatureCounts(&fp, charset, true, &read_shapes, &read_counts));
}

}  // namespace
}  // namespace vellacore
