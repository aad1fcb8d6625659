// Tests of VelldataManager: writing and reading containers in both byte
// orders, the size rules of the offset table, and refusal of bad files.
#include "ccutil/velldatamanager.h"

#include <gtest/gtest.h>
#include <vellacore/vellconfig.h>

#include <cstring>
#include <string>
#include <vector>

#include "ccutil/fileio.h"
#include "ccutil/helpers.h"
#include "common/test_helpers.h"

namespace vellacore {
namespace {

// Builds container bytes by hand: N, the offsets, then the payload, every
// number in big-endian order when big_endian.
std::vector<char> HandMadeContainer(uint32_t count, const std::vector<int64_t>& offsets,
                                    const std::string& payload, bool big_endian = false) {
  // Only the numbers change byte order; the payload is copied as given, so a test that wants
  // foreign-order component data must spell its bytes out itself.
  std::vector<char> bytes;
  // The generic parameter keeps each number's width: the uint32_t count adds 4 bytes and each
  // int64_t offset adds 8. A 24-entry header therefore ends at 4 + 8 * 24 = 196, the first payload
  // position used in the tests below.
  auto append = [&bytes, big_endian](auto value) {
    if (big_endian) value = ReverseBytes(value);
    const char* p = reinterpret_cast<const char*>(&value);
    bytes.insert(bytes.end(), p, p + sizeof(value));
  };
  append(count);
  for (int64_t offset : offsets) append(offset);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

// Absence gets its own marker, so a missing component cannot be confused with one that is present
// but empty.
std::string ComponentText(VelldataManager* manager, VelldataType type) {
  TFile stream;
  if (!manager->GetComponent(type, &stream)) return "<absent>";
  return std::string(stream.data().begin(), stream.data().end());
}

TEST(VelldataManagerTest, FreshManagerHoldsOnlyTheVersion) {
  VelldataManager manager;
  EXPECT_FALSE(manager.is_loaded());
  EXPECT_EQ(manager.GetVersionText(), VELLACORE_VERSION_STR);
  // The version id is left out of the loop because a fresh manager already answers for it with the
  // library's own version text.
  for (int i = 0; i < VELLDATA_VERSION; ++i) {
    EXPECT_FALSE(manager.HasComponent(static_cast<VelldataType>(i)));
  }
  EXPECT_FALSE(manager.HasLstmModel());
  EXPECT_FALSE(manager.HasLegacyModel());
}

TEST(VelldataManagerTest, WrittenContainerReadsBack) {
  VelldataManager manager;
  // Entries put in by hand are enough to make the manager writable; with none at all,
  // WriteContainer stops on its is_loaded_ assertion, as the death test at the end checks.
  manager.OverwriteEntry(VELLDATA_CONFIG, std::vector<char>{'c', 'f'});
  manager.OverwriteEntry(VELLDATA_LSTM, std::vector<char>{1, 2, 3});
  manager.OverwriteEntry(VELLDATA_INTTEMP, std::vector<char>{9});
  std::vector<char> bytes;
  manager.WriteContainer(&bytes);
  // 4 + 8 * 24 header bytes, then 2 + 1 + 3 component bytes and the version text.
  EXPECT_EQ(bytes.size(), 196u + 2 + 1 + 3 + std::strlen(VELLACORE_VERSION_STR));

  VelldataManager loaded;
  ASSERT_TRUE(loaded.LoadBuffer("mem", bytes.data(), bytes.size()));
  EXPECT_FALSE(loaded.swap());
  EXPECT_EQ(ComponentText(&loaded, VELLDATA_CONFIG), "cf");
  EXPECT_EQ(ComponentText(&loaded, VELLDATA_LSTM), std::string("\x01\x02\x03"));
  EXPECT_EQ(ComponentText(&loaded, VELLDATA_INTTEMP), "\x09");
  EXPECT_EQ(ComponentText(&loaded, VELLDATA_UNICHARSET), "<absent>");
  EXPECT_EQ(loaded.GetVersionText(), VELLACORE_VERSION_STR);
  EXPECT_TRUE(loaded.HasLstmModel());
  EXPECT_FALSE(loaded.HasLegacyModel());  // inttemp without unicharset
}

TEST(VelldataManagerTest, ForeignByteOrderIsDetectedAndStreamsSwap) {
  // Component 1 holds the big-endian int32 0x01020304 ; version "9".
  std::vector<int64_t> offsets(24, -1);
  // The int32 takes bytes 196 to 199, right after the header, so the version text begins at 200.
  offsets[VELLDATA_UNICHARSET] = 196;
  offsets[VELLDATA_VERSION] = 200;
  std::vector<char> bytes =
      HandMadeContainer(24, offsets, std::string("\x01\x02\x03\x04", 4) + "9", true);
  VelldataManager manager;
  ASSERT_TRUE(manager.LoadBuffer("big", bytes.data(), bytes.size()));
  // Read on a little-endian host, the big-endian count 24 comes out as 0x18000000, or 402653184.
  // That is far beyond a plausible number of entries, and this is what reveals the foreign order.
  EXPECT_TRUE(manager.swap());
  EXPECT_EQ(manager.GetVersionText(), "9");
  TFile stream;
  ASSERT_TRUE(manager.GetComponent(VELLDATA_UNICHARSET, &stream));
  int32_t value;
  // The stream has to take over the manager's swap setting; without it the same four bytes would
  // read as 0x04030201 on a little-endian host.
  ASSERT_TRUE(stream.DeSerialize(&value));
  EXPECT_EQ(value, 0x01020304);
}

TEST(VelldataManagerTest, EntryCountRules) {
  struct Case {
    const char* name;
    uint32_t count;
    bool big_endian;
    bool loads;
  };
  // A count is tried in both byte orders. 1001 is 0x3E9 and reverses to 0xE9030000, so neither
  // reading is usable, while 0xFFFFFFFF is the same number either way. 1000 passes as a count, but
  // the 8000 bytes of offsets it calls for are not there.
  const Case cases[] = {
      {"zero entries", 0, false, true},
      {"1001 reverses to a huge value", 1001, false, false},
      {"1000 is still plausible", 1000, false, false},  // table truncated
      {"0xFFFFFFFF both ways", 0xFFFFFFFFu, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> bytes = HandMadeContainer(c.count, {}, "", c.big_endian);
    VelldataManager manager;
    EXPECT_EQ(manager.LoadBuffer("n", bytes.data(), bytes.size()), c.loads);
    EXPECT_EQ(manager.is_loaded(), c.loads);
  }
  // Four zero bytes make a valid container. Having no version entry, it reports the fallback text,
  // unlike a manager that was never loaded.
  std::vector<char> empty = HandMadeContainer(0, {}, "");
  VelldataManager manager;
  ASSERT_TRUE(manager.LoadBuffer("n", empty.data(), empty.size()));
  EXPECT_EQ(manager.GetVersionText(), "Pre-4.0.0");
}

TEST(VelldataManagerTest, ShortAndLongOffsetTables) {
  // N = 2: only ids 0 and 1 exist in the table.
  std::vector<char> two = HandMadeContainer(2, {20, 22}, "abcde");
  VelldataManager manager;
  ASSERT_TRUE(manager.LoadBuffer("two", two.data(), two.size()));
  EXPECT_EQ(ComponentText(&manager, VELLDATA_CONFIG), "ab");
  EXPECT_EQ(ComponentText(&manager, VELLDATA_UNICHARSET), "cde");
  EXPECT_EQ(manager.GetVersionText(), "Pre-4.0.0");

  // N = 26: entry 23's size runs to entry 24's offset; the rest is ignored.
  std::vector<int64_t> offsets(26, -1);
  // Here base is 212: config is byte 212, the version is 213 to 216, and entry 24 starts at 216.
  // If the extra offsets were dropped before sizes are worked out, the version would read
  // "1.2ignored".
  const int64_t base = 4 + 8 * 26;
  offsets[VELLDATA_CONFIG] = base;
  offsets[VELLDATA_VERSION] = base + 1;
  offsets[24] = base + 4;
  std::vector<char> many = HandMadeContainer(26, offsets, "x1.2ignored");
  // The same manager is loaded a second time, so these checks also show that the new container
  // replaces the earlier one.
  ASSERT_TRUE(manager.LoadBuffer("many", many.data(), many.size()));
  EXPECT_EQ(ComponentText(&manager, VELLDATA_CONFIG), "x");
  EXPECT_EQ(manager.GetVersionText(), "1.2");
}

TEST(VelldataManagerTest, SizesRunToTheNextPresentOffset) {
  // Ids 2 to 16 stay at -1 and are skipped when the end of component 1 is sought: it ends at 199,
  // where id 17 starts, giving 3 bytes. Id 17 has no successor and takes the remaining 4.
  std::vector<int64_t> offsets(24, -1);
  offsets[1] = 196;
  offsets[17] = 199;
  std::vector<char> bytes = HandMadeContainer(24, offsets, "uniLSTM");
  VelldataManager manager;
  ASSERT_TRUE(manager.LoadBuffer("x", bytes.data(), bytes.size()));
  EXPECT_EQ(ComponentText(&manager, VELLDATA_UNICHARSET), "uni");
  EXPECT_EQ(ComponentText(&manager, VELLDATA_LSTM), "LSTM");
  EXPECT_EQ(manager.GetVersionText(), "Pre-4.0.0");
}

// Each refusal names the file and the part that is wrong, so a user learns which component of
// the language data is corrupt.
TEST(VelldataManagerTest, CorruptContainersFailNamingThePart) {
  struct Case {
    const char* name;
    std::vector<char> bytes;
    const char* message;
  };
  std::vector<int64_t> past_end(24, -1);
  past_end[0] = 196;
  past_end[1] = 5000;  // component 0 would run past the data
  std::vector<int64_t> backwards(24, -1);
  backwards[0] = 200;
  backwards[1] = 196;  // negative size
  std::vector<int64_t> overflowing(24, -1);
  // The true difference is about -1.26e19, below the int64_t minimum of about -9.22e18. Wrapped to
  // 64 bits it would turn positive, so a test of the sign of the difference alone would not catch
  // it.
  overflowing[17] = 6989586621679009791;  // end - start overflows 64 bits
  overflowing[18] = -5620492334958378994;
  // The count promises 24 offsets but only 10 follow, so the data stops at byte 84 instead of 196.
  std::vector<char> truncated_table = HandMadeContainer(24, std::vector<int64_t>(10, -1), "");
  const Case cases[] = {
      {"truncated offset table", truncated_table, "bad is corrupt: its table of 24 components"},
      {"component past the end", HandMadeContainer(24, past_end, "abcd"),
       "bad is corrupt: its config component (bytes 196 to 5000)"},
      {"negative size", HandMadeContainer(24, backwards, "abcdefgh"), "its config component"},
      {"offsets whose difference overflows", HandMadeContainer(24, overflowing, "x"),
       "its lstm component"},
      {"three bytes", std::vector<char>{1, 0, 0}, "bad is corrupt: it is too short"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VelldataManager manager;
    // Each capture must be ended before the next pass starts one, since googletest allows a single
    // stderr capture at a time.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(manager.LoadBuffer("bad", c.bytes.data(), c.bytes.size()));
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, messages.find(c.message)) << messages;
    EXPECT_FALSE(manager.is_loaded());
    // Corrupt content is kept apart from a file that could not be read: only the latter sets
    // unreadable(), as the missing file in the next test does.
    EXPECT_FALSE(manager.unreadable());
    TFile stream;
    EXPECT_FALSE(manager.GetComponent(VELLDATA_CONFIG, &stream));
  }
}

TEST(VelldataManagerTest, FilesSaveLoadAndLoadLazily) {
  TempDir dir;
  VelldataManager manager;
  manager.OverwriteEntry(VELLDATA_LSTM_RECODER, std::vector<char>{'r'});
  ASSERT_TRUE(manager.SaveContainer(dir.File("x.traineddata")));

  VelldataManager loaded;
  ASSERT_TRUE(loaded.LoadFile(dir.File("x.traineddata")));
  EXPECT_EQ(ComponentText(&loaded, VELLDATA_LSTM_RECODER), "r");
  EXPECT_EQ(loaded.data_file_name(), dir.File("x.traineddata"));

  // GetComponent loads a manager that only knows its file name.
  VelldataManager lazy;
  // Setting the name reads nothing yet; the GetComponent call inside ComponentText triggers the
  // load.
  lazy.SetDataFileName(dir.File("x.traineddata"));
  EXPECT_EQ(ComponentText(&lazy, VELLDATA_LSTM_RECODER), "r");
  EXPECT_TRUE(lazy.is_loaded());

  ASSERT_TRUE(WriteWholeFile(std::string(), dir.File("empty.traineddata")));
  VelldataManager empty;
  EXPECT_FALSE(empty.LoadFile(dir.File("empty.traineddata")));
  EXPECT_FALSE(empty.LoadFile(dir.File("missing.traineddata")));
  EXPECT_TRUE(empty.unreadable());

  // A file reader replaces plain file access.
  std::vector<char> bytes;
  manager.WriteContainer(&bytes);
  // The reader fills in valid bytes for every path, so the refusal of "other" shows that its
  // return value decides, not the data. It holds bytes by reference, so that vector must outlive
  // the manager's loads.
  VelldataManager with_reader([&bytes](const std::string& path, std::vector<char>* data) {
    *data = bytes;
    return path == "virtual";
  });
  EXPECT_TRUE(with_reader.LoadFile("virtual"));
  EXPECT_FALSE(with_reader.LoadFile("other"));
}

TEST(VelldataManagerTest, SuffixNames) {
  struct Case {
    const char* suffix;
    bool found;
    VelldataType type;
  };
  // Names must match exactly: a leading dot or capitals are refused, and "lstm" must not be taken
  // for "lstm-unicharset". The type given in the rows that are not found is a filler and is never
  // compared.
  const Case cases[] = {
      {"config", true, VELLDATA_CONFIG},
      {"unicharset", true, VELLDATA_UNICHARSET},
      {"lstm", true, VELLDATA_LSTM},
      {"lstm-unicharset", true, VELLDATA_LSTM_UNICHARSET},
      {"fixed-length-dawgs", true, VELLDATA_FIXED_LENGTH_DAWGS},
      {"version", true, VELLDATA_VERSION},
      {".lstm", false, VELLDATA_CONFIG},
      {"LSTM", false, VELLDATA_CONFIG},
      {"", false, VELLDATA_CONFIG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.suffix);
    // Starting from a value that no row expects makes sure a successful lookup really wrote its
    // result.
    VelldataType type = VELLDATA_NUM_ENTRIES;
    EXPECT_EQ(VelldataTypeFromFileSuffix(c.suffix, &type), c.found);
    if (c.found) {
      EXPECT_EQ(type, c.type);
    }
  }
}

TEST(VelldataManagerDeathTest, WritingAnUnloadedManagerIsAnInternalError) {
  VelldataManager manager;
  std::vector<char> bytes;
  // EXPECT_DEATH runs the call in a child process and matches the pattern against its stderr, so
  // the abort does not end the test run.
  EXPECT_DEATH(manager.WriteContainer(&bytes), "is_loaded_:Error:Assert failed");
}

}  // namespace
}  // namespace vellacore
