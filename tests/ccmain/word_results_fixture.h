// Small page results built by hand for the rejection, crunching and space-fixing tests: a
// Latin character set with its properties, words with chosen certainties and boxes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ccstruct/pageres.h"
#include "ccstruct/stepblob.h"
#include "ccutil/engineparams.h"
#include "ccutil/params.h"
#include "ccutil/unicharset.h"

namespace vellacore {

inline void BuildLatinCharset(UnicharSet* set) {
  const std::string lower = "abcdefghijklmnopqrstuvwxyz";
  const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string digits = "0123456789";
  const std::string punct = ".,;:!?'\"()-$%[]~^";
  for (char c : lower + upper + digits + punct) set->insert_unichar(std::string(1, c));
  for (char c : lower) {
    set->set_isalpha(set->id_of(std::string(1, c)), true);
    set->set_islower(set->id_of(std::string(1, c)), true);
  }
  for (char c : upper) {
    set->set_isalpha(set->id_of(std::string(1, c)), true);
    set->set_isupper(set->id_of(std::string(1, c)), true);
  }
  for (char c : digits) set->set_isdigit(set->id_of(std::string(1, c)), true);
  for (char c : punct) set->set_ispunctuation(set->id_of(std::string(1, c)), true);
  for (int id = 0; id < set->size(); ++id) set->set_enabled(id, true);
}

struct WordResultsFixture {
  WordResultsFixture() { BuildLatinCharset(&charset); }

  // A word result reading text, one blob per character in a row of
  // 20-pixel boxes from left, certainty per character from certainties (0 when missing).
  std::unique_ptr<WERD_RES> MakeWord(const std::string& text, std::vector<float> certainties = {},
                                     int left = 100, int permuter = PERMUTER_TOP_CHOICE) {
    C_BLOB_LIST blobs;
    C_BLOB_IT blob_it(&blobs);
    for (size_t i = 0; i < text.size(); ++i) {
      const int x = left + static_cast<int>(i) * 22;
      blob_it.add_to_end(C_BLOB::FakeBlob(TBOX(x, 100, x + 20, 130)));
    }
    layout_words.push_back(std::make_unique<WERD>(&blobs, 1));
    auto word = std::make_unique<WERD_RES>(layout_words.back().get());
    word->uch_set = &charset;
    auto* choice = new WERD_CHOICE(&charset);
    for (size_t i = 0; i < text.size(); ++i) {
      const float certainty = i < certainties.size() ? certainties[i] : 0.0f;
      choice->append_unichar_id(charset.id_of(std::string(1, text[i])), 1, -certainty, certainty);
    }
    choice->set_permuter(static_cast<uint8_t>(permuter));
    word->alternatives.push_back(choice);
    word->best_choice = choice;
    word->reject_map.initialise(static_cast<int16_t>(text.size()));
    return word;
  }

  // The layout words, as a row would own them; declared first so they outlive the results.
  std::vector<std::unique_ptr<WERD>> layout_words;
  ParamRegistry registry;
  EngineParams params{&registry};
  UnicharSet charset;
};

}  // namespace vellacore
