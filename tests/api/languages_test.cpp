// Two shipped languages at once: both models load, and the words of a line compete between
// them, so German words keep their umlauts and quotes whichever language comes first, while
// English words stay with the English model when it leads; English alone loses the umlauts.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <vellacore/baseapi.h>
#include <vellacore/resultiterator.h>

namespace vellacore {
namespace {

const std::string kData = std::string(VELLACORE_TEST_SOURCE_DIR) + "/velldata";
// "The quick brown fox jumps over the lazy dog and thinks." above
// "Für Übersetzungen gilt: „Größe“ und Maße ändern sich über Nacht.", Times at 300 dpi.
const std::string kPage = std::string(VELLACORE_TEST_SOURCE_DIR) + "/testdata/languages/deu-eng.png";

struct Reading {
  std::string text;
  std::vector<std::pair<std::string, std::string>> words;  // text, language
  std::vector<std::string> loaded;
};

Reading Read(const char* languages) {
  Reading reading;
  VellBaseAPI api;
  EXPECT_EQ(0, api.Initialize(kData.c_str(), languages)) << languages;
  api.GetLoadedLanguagesAsVector(&reading.loaded);
  Pix* pix = pixRead(kPage.c_str());
  EXPECT_NE(nullptr, pix);
  if (pix == nullptr) return reading;
  api.SetImage(pix);
  api.SetSegmentationMode(PSM_BLOCK);
  std::unique_ptr<char[]> text(api.GetPlainText());
  if (text != nullptr) reading.text = text.get();
  std::unique_ptr<ResultIterator> it(api.GetResultIterator());
  if (it != nullptr) {
    do {
      std::unique_ptr<char[]> word(it->GetText(RIL_WORD));
      const char* lang = it->GetWordLanguage();
      if (word != nullptr) reading.words.emplace_back(word.get(), lang ? lang : "");
    } while (it->Next(RIL_WORD));
  }
  pixDestroy(&pix);
  return reading;
}

TEST(LanguagesTest, GermanAndEnglishCompeteForEachWord) {
  unsetenv("VELLDATA_PREFIX");
  const std::string german = "Für Übersetzungen gilt: „Größe“ und Maße ändern sich über Nacht.";
  const std::string english = "The quick brown fox jumps over the lazy dog and thinks.";

  const std::string expected = english + "\n" + german + "\n";
  const Reading both = Read("deu+eng");
  EXPECT_EQ((std::vector<std::string>{"deu", "eng"}), both.loaded);
  EXPECT_EQ(expected, both.text);

  // English first: the English line is English's, and on the German line, where English is
  // unsure, German wins the words it reads better.
  const Reading english_first = Read("eng+deu");
  EXPECT_EQ((std::vector<std::string>{"eng", "deu"}), english_first.loaded);
  EXPECT_EQ(expected, english_first.text);
  std::map<std::string, std::string> language_of;
  for (const auto& [word, lang] : english_first.words) language_of[word] = lang;
  EXPECT_EQ("eng", language_of["quick"]);
  EXPECT_EQ("deu", language_of["Übersetzungen"]);
  EXPECT_EQ("deu", language_of["„Größe“"]);

  // English alone has no Ü and no „: the German line is not read right.
  const Reading alone = Read("eng");
  EXPECT_EQ((std::vector<std::string>{"eng"}), alone.loaded);
  EXPECT_EQ(std::string::npos, alone.text.find("Übersetzungen"));
  EXPECT_NE(std::string::npos, alone.text.find(english));
}

}  // namespace
}  // namespace vellacore
