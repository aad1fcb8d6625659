// langdata.cpp: word, punctuation and number lists, and packing a language data container.
#include "training/langdata.h"

#include <algorithm>
#include <iterator>
#include <set>

#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"
#include "ccutil/unichar.h"
#include "ccutil/unicharset.h"
#include "ccutil/velldatamanager.h"
#include "dict/dawgwriter.h"
#include "lstm/lstmrecognizer.h"
#include "lstm/unicharcompress.h"

#ifdef VELLACORE_HAVE_ICU
#include <unicode/uchar.h>
#endif

namespace vellacore {

namespace {

// Turns corpus text into the word, punctuation and number lists of a language and packs them with
// a trained recogniser into one data container. Text is cut at whitespace into code points, the
// tokens are trimmed and tested, and what passes is tallied in a map the caller owns, so counts
// from several texts can add up before a list is drawn from them. The lists stay plain strings
// until packing, when they become word graphs over the model's own character set. Packing has a
// fixed order: character set and recoder go in before the network, whose stream depends on them.
bool IsLetter(char32_t c) {
#ifdef VELLACORE_HAVE_ICU
  return u_isalpha(static_cast<UChar32>(c));
#else
  // Without ICU only Latin letters count; 0xd7 and 0xf7 are the multiplication and division signs,
  // which sit among the accented letters.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= 0xc0 && c <= 0x24f && c != 0xd7 && c != 0xf7);
#endif
}

bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }

// Whitespace-separated tokens of text, as code points.
std::vector<std::vector<char32_t>> Tokens(const std::string& text) {
  std::vector<std::vector<char32_t>> tokens;
  std::vector<char32_t> points = utf8_to_code_points(text);
  std::vector<char32_t> current;
  for (char32_t c : points) {
    // The no-break space 0xa0 also ends a token, and runs of separators give no empty tokens
    // because current is pushed only when it holds something.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xa0) {
      if (!current.empty()) tokens.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  // Text need not end in whitespace, so the last token is pushed here.
  if (!current.empty()) tokens.push_back(current);
  return tokens;
}

// Drops characters from both ends for which keep is false.
std::vector<char32_t> Trim(const std::vector<char32_t>& token, bool (*keep)(char32_t)) {
  // The second loop stops at begin, so a token with nothing to keep gives an empty vector, which
  // both counting functions test for. Characters inside the token are not looked at.
  size_t begin = 0, end = token.size();
  while (begin < end && !keep(token[begin])) ++begin;
  while (end > begin && !keep(token[end - 1])) --end;
  return std::vector<char32_t>(token.begin() + begin, token.begin() + end);
}

// Characters allowed anywhere in a number token. The set is wider than the one CountNumberPatterns
// trims with: a full stop may stand inside a number but is stripped from its ends.
bool IsDigitOrNumberMark(char32_t c) {
  return IsDigit(c) || c == '.' || c == ',' || c == ':' || c == '/' || c == '-' || c == '+' ||
         c == '%' || c == '$' || c == 0xa3 || c == 0x20ac || c == 0x2013 || c == 0x2212 ||
         c == 'x' || c == 0xd7 || c == '#';
}

bool SerializeComponent(const std::vector<std::string>& words, const UnicharSet& charset,
                        VelldataType type, VelldataManager* manager) {
  // An empty list is a success that adds no entry, so the container simply lacks that graph.
  if (words.empty()) return true;
  std::vector<char> bytes;
  if (!SerializeWordGraph(words, charset, &bytes)) return false;
  manager->OverwriteEntry(type, bytes);
  return true;
}

}  // namespace

void CountWords(const std::string& text, std::map<std::string, int64_t>* counts) {
  for (const std::vector<char32_t>& token : Tokens(text)) {
    // Trimming to letters drops quotes and brackets but also digits at the ends: "abc123" is
    // counted as "abc", while "a1b" keeps its digit and is rejected below.
    std::vector<char32_t> word = Trim(token, IsLetter);
    if (word.empty()) continue;
    bool ok = true;
    for (size_t i = 0; i < word.size() && ok; ++i) {
      const char32_t c = word[i];
      if (IsLetter(c)) continue;
      // Inner apostrophes and hyphens between letters (don't, well-known).
      ok = (c == '\'' || c == 0x2019 || c == '-') && i > 0 && i + 1 < word.size() &&
           IsLetter(word[i - 1]) && IsLetter(word[i + 1]);
    }
    if (ok) ++(*counts)[code_points_to_utf8(word)];
  }
}

std::vector<std::string> FrequentWords(const std::map<std::string, int64_t>& counts,
                                       const WordListOptions& options) {
  std::vector<std::pair<int64_t, std::string>> ranked;
  for (const auto& entry : counts) {
    if (entry.second >= options.min_count && entry.first.size() <= options.max_length) {
      // Negated counts let one ascending sort put the most frequent words first and ties in byte
      // order: a and the at 5 and cat at 2 become (-5, a), (-5, the), (-2, cat).
      ranked.emplace_back(-entry.second, entry.first);
    }
  }
  std::sort(ranked.begin(), ranked.end());
  // Cutting after the sort is what drops the rarest words rather than arbitrary ones.
  if (ranked.size() > options.max_words) ranked.resize(options.max_words);
  std::vector<std::string> words;
  words.reserve(ranked.size());
  for (const auto& entry : ranked) words.push_back(entry.second);
  return words;
}

std::vector<std::string> PunctuationPatterns() { return PunctuationPatterns({}, {}); }

std::vector<std::string> PunctuationPatterns(const std::vector<std::string>& extra_leading,
                                             const std::vector<std::string>& extra_trailing) {
  // The empty string in both tables lets a word go without a mark on that side; empty on both
  // sides gives the pattern " ", the bare word.
  const char* const standard_leading[] = {
      "",    "(",   "[", "{", "\"",           "'", "\xe2\x80\x9c", "\xe2\x80\x98",
      "(\"", "\"(", "<", "*", "\xe2\x80\xa2", "-", "\xe2\x80\x94"};
  const char* const standard_trailing[] = {"",
                                  ".",
                                  ",",
                                  ";",
                                  ":",
                                  "!",
                                  "?",
                                  ")",
                                  "]",
                                  "}",
                                  "\"",
                                  "'",
                                  ")",
                                  ").",
                                  "),",
                                  ");",
                                  "):",
                                  ".)",
                                  ".\"",
                                  ",\"",
                                  "?\"",
                                  "!\"",
                                  "\".",
                                  "\",",
                                  "'.",
                                  "',",
                                  "...",
                                  "-",
                                  "\xe2\x80\x9d",
                                  ".\xe2\x80\x9d",
                                  ",\xe2\x80\x9d",
                                  "\xe2\x80\x99",
                                  ".\xe2\x80\x99",
                                  ",\xe2\x80\x99",
                                  "\xe2\x80\x9d.",
                                  "\xe2\x80\x9d,",
                                  "\xe2\x80\xa6",
                                  "]:",
                                  "].",
                                  "],",
                                  ">",
                                  "%",
                                  "\xe2\x80\x94",
                                  "'s",
                                  "\xe2\x80\x99s"};
  std::vector<std::string> leading(std::begin(standard_leading), std::end(standard_leading));
  std::vector<std::string> trailing(std::begin(standard_trailing), std::end(standard_trailing));
  // A language's own marks also come inside brackets and before the sentence marks.
  for (const std::string& mark : extra_leading) {
    leading.push_back(mark);
    // With a leading « and a trailing », this and the loop below also yield "(« »)" and "(« »).".
    leading.push_back("(" + mark);
  }
  for (const std::string& mark : extra_trailing) {
    trailing.push_back(mark);
    for (const char* after : {")", ".", ",", ";", ":", ").", "),"}) trailing.push_back(mark + after);
  }
  // The set removes duplicates, such as those from the closing bracket listed twice above or an
  // extra mark that is already standard, and leaves the patterns in byte order.
  std::set<std::string> patterns;
  for (const std::string& before : leading) {
    for (const std::string& after : trailing) patterns.insert(before + " " + after);
  }
  return std::vector<std::string>(patterns.begin(), patterns.end());
}

void CountNumberPatterns(const std::string& text, std::map<std::string, int64_t>* counts) {
  for (const std::vector<char32_t>& token : Tokens(text)) {
    // Hyphen, full stop and comma are not kept at the ends, so "(3.14)," becomes "3.14" and "-5"
    // becomes "5", whereas "$5" and "5%" keep their signs.
    std::vector<char32_t> number = Trim(token, [](char32_t c) {
      return IsDigit(c) || c == '$' || c == 0xa3 || c == 0x20ac || c == '%' || c == '#' ||
             c == '+' || c == 0x2212;
    });
    if (number.empty() || number.size() > 24) continue;
    bool has_digit = false, ok = true;
    for (char32_t& c : number) {
      if (!IsDigitOrNumberMark(c)) ok = false;
      if (IsDigit(c)) {
        has_digit = true;
        // Tokens are split at spaces, so a space in the finished shape can only stand for a digit:
        // "$1,250" becomes "$", one space, a comma and three spaces.
        c = ' ';
      }
    }
    if (ok && has_digit) ++(*counts)[code_points_to_utf8(number)];
  }
}

std::vector<std::string> NumberPatterns(const std::map<std::string, int64_t>& counts,
                                        int64_t min_count) {
  std::set<std::string> patterns;
  for (const auto& entry : counts) {
    if (entry.second >= min_count) patterns.insert(entry.first);
  }
  // These shapes go in whatever the counts say, so that a small corpus still covers plain numbers.
  // For each length there are six signed or plain forms and eight decimal ones, 168 in all; the
  // set absorbs those the corpus also supplied.
  for (int digits = 1; digits <= 12; ++digits) {
    const std::string run(digits, ' ');
    for (const char* form : {"", "%", "$", "#", "+", "-"}) {
      const std::string f = form;
      // Currency, hash and sign go before the digits, the percent sign after; the empty form gives
      // the bare run. The leading hyphen enters only here, since counting strips it.
      patterns.insert(f == "$" || f == "#" || f == "+" || f == "-" ? f + run : run + f);
    }
    for (int decimals = 1; decimals <= 4; ++decimals) {
      patterns.insert(run + "." + std::string(decimals, ' '));
      patterns.insert(run + "," + std::string(decimals, ' '));
    }
  }
  return std::vector<std::string>(patterns.begin(), patterns.end());
}

bool PackLanguageData(const LineRecogniser& model, const LanguageComponents& components,
                      VelldataManager* manager) {
  // Tested before Reset, so a model without a network leaves the manager's contents untouched.
  if (model.network() == nullptr) {
    tprintf("No network to pack\n");
    return false;
  }
  manager->Reset();
  const UnicharSet& charset = model.unicharset();
  std::vector<char> bytes;
  {
    TFile fp;
    fp.OpenWrite(&bytes);
    if (!charset.save_to_stream(&fp)) return false;
    manager->OverwriteEntry(VELLDATA_LSTM_UNICHARSET, bytes);
  }
  {
    TFile fp;
    fp.OpenWrite(&bytes);
    if (!model.recoder().Serialize(&fp)) return false;
    manager->OverwriteEntry(VELLDATA_LSTM_RECODER, bytes);
  }
  {
    // With both character components present the stream holds neither.
    TFile fp;
    fp.OpenWrite(&bytes);
    // The manager is passed in so that the stream can be written according to the components
    // already stored; this block must therefore stay after the two above.
    if (!model.Serialize(manager, &fp)) {
      tprintf("Failed to write the lstm model\n");
      return false;
    }
    manager->OverwriteEntry(VELLDATA_LSTM, bytes);
  }
  // The first graph that fails stops the rest. On this or an earlier failure the manager is left
  // partly filled, so the caller must not use it after false.
  if (!SerializeComponent(components.punctuation, charset, VELLDATA_LSTM_PUNC_DAWG, manager) ||
      !SerializeComponent(components.words, charset, VELLDATA_LSTM_WORD_DAWG, manager) ||
      !SerializeComponent(components.numbers, charset, VELLDATA_LSTM_NUMBER_DAWG, manager)) {
    tprintf("Failed to build the word graphs\n");
    return false;
  }
  if (!components.config.empty()) {
    manager->OverwriteEntry(VELLDATA_CONFIG, components.config.data(), components.config.size());
  }
  // An empty version means the built-in version text, so a version is set either way.
  manager->SetVersionText(components.version.empty() ? std::string(kVelldataVersionText)
                                                     : components.version);
  return true;
}

}  // namespace vellacore
