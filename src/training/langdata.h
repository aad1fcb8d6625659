// langdata.h: the language components beside the network: word, punctuation and number graphs,
// the configuration text, and packing everything into a language data container.
//
// Defines:
//   WordListOptions      how words are taken from corpus text
//   CollectWords         the frequent words of a text (letters with inner apostrophes/hyphens)
//   PunctuationPatterns  leading/trailing punctuation around a word, the space marking the word
//   NumberPatterns       number shapes of a text, every digit written as a space
//   LanguageComponents   the graphs' word lists, the configuration text and the version text
//   PackLanguageData     int8 (or float) recogniser + components -> VelldataManager
//
// Notes:
//   (1) In punctuation and number graphs the space (id 0) is the pattern character: the word
//       in a punctuation pattern, one digit in a number pattern (the dictionary maps every digit
//       to it when walking a number graph).
//   (2) The character set and recoder are stored as their own components (`lstm-unicharset`,
//       `lstm-recoder`), so the `lstm` stream holds the network and header only.
#ifndef VELLACORE_TRAINING_LANGDATA_H_
#define VELLACORE_TRAINING_LANGDATA_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vellacore {

class LineRecogniser;
class UnicharSet;
class VelldataManager;

struct WordListOptions {
  int64_t min_count = 2;      // words seen fewer times are left out
  size_t max_words = 200000;  // most frequent first
  size_t max_length = 32;     // bytes
};

// Adds the words of text to counts.
void CountWords(const std::string& text, std::map<std::string, int64_t>* counts);
// The words counted at least min_count times, most frequent first (ties in byte order), at most
// max_words.
std::vector<std::string> FrequentWords(const std::map<std::string, int64_t>& counts,
                                       const WordListOptions& options);

std::vector<std::string> PunctuationPatterns();
// The patterns above plus every pattern with one of extra_leading before the word and one of
// extra_trailing (or of the standard trailing marks) after it, and the standard leading marks
// with extra_trailing: a language's own quotes and marks („ » « ¿ ...).
std::vector<std::string> PunctuationPatterns(const std::vector<std::string>& extra_leading,
                                             const std::vector<std::string>& extra_trailing);

// Adds the number shapes of text (tokens holding a digit and only digits and number punctuation,
// surrounding punctuation stripped, digits replaced by spaces) to counts.
void CountNumberPatterns(const std::string& text, std::map<std::string, int64_t>* counts);
// Frequent shapes (min_count), plus the plain digit runs of 1-12 digits and common forms.
std::vector<std::string> NumberPatterns(const std::map<std::string, int64_t>& counts,
                                        int64_t min_count);

struct LanguageComponents {
  std::vector<std::string> words;
  std::vector<std::string> punctuation;
  std::vector<std::string> numbers;
  std::string config;
  std::string version;
};

// Builds the container: lstm, lstm-unicharset, lstm-recoder, the three graphs (those with
// words), config and version. Returns false with a message.
bool PackLanguageData(const LineRecogniser& model, const LanguageComponents& components,
                      VelldataManager* manager);

}  // namespace vellacore

#endif  // VELLACORE_TRAINING_LANGDATA_H_
