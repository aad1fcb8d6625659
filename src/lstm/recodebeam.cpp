// Beam search: ranking, step advance, heap offers, best paths, characters, words and the
// choice-mode alternatives.
//
// The search keeps, per position, bounded heaps of partial paths split by dictionary use,
// continuation and unfinished code length; equal paths (same code hash, permuter and
// dictionary start) are merged instead of being kept twice.
#include "lstm/recodebeam.h"

#include <algorithm>
#include <cmath>

#include "ccstruct/matrix.h"
#include "ccstruct/pageres.h"
#include "ccstruct/stepblob.h"
#include "ccstruct/werd.h"
#include "ccutil/tprintf.h"
#include "dict/dict.h"
#include "lstm/networkio.h"

namespace vellacore {

namespace {

// e^-20 in single precision: below it the certainty is floored.
constexpr float kMinProbability = 2.0611537e-9f;
// Classes with at least this probability are listed per position in choice mode.
constexpr float kMinTimestepChoiceProbability = 0.01f;
// The space separates words in PathToWords and opens a dictionary word in ExtendCharacter, so the
// character set must give it id 0.
constexpr int kSpaceId = 0;
constexpr int kMaxInt16 = 32767;

// Reversing the comparison turns the standard max-heap into a min-heap: with scores -3, -1 and -2
// the front is -3, the node to drop first.
bool HeapWorse(const RecodeNode& a, const RecodeNode& b) { return a.score > b.score; }

}  // namespace

// Indexed by the number of codes already read of an unfinished character. Length 0 means no
// character is open and keeps 5 paths per heap; longer prefixes get more room, so a character
// spelt with several codes survives until its last code arrives.
const int RecodeBeamSearch::kBeamWidths[RecodeBeam::kNumLengths] = {5,  10, 16, 16, 16,
                                                                    16, 16, 16, 16, 16};

// Growing the vector may move its nodes, so pointers to them may be taken only once the step is
// complete. AdvanceStep respects this by writing to step t while its prev pointers lead into step
// t - 1.
void RecodeHeap::Push(RecodeNode&& node) {
  nodes_.push_back(std::move(node));
  std::push_heap(nodes_.begin(), nodes_.end(), HeapWorse);
}

// pop_heap swaps the lowest-scoring node to the back, where pop_back can remove it. The heap must
// not be empty.
void RecodeHeap::PopWorst() {
  std::pop_heap(nodes_.begin(), nodes_.end(), HeapWorse);
  nodes_.pop_back();
}

// The node may sit anywhere in the array, so the whole heap is rebuilt, which is cheap at these
// widths. Indices taken before the call no longer name the same nodes.
void RecodeHeap::Replace(int index, RecodeNode&& node) {
  nodes_[index] = std::move(node);
  std::make_heap(nodes_.begin(), nodes_.end(), HeapWorse);
}

// Resets a step before it is refilled. AdvanceStep treats a non-negative code in
// best_initial_dawgs as a filled slot, so leftovers from an earlier line would enter the new heaps
// if these were not reset.
void RecodeBeam::Clear() {
  for (RecodeHeap& heap : beams) heap.clear();
  for (RecodeNode& node : best_initial_dawgs) node = RecodeNode();
}

// Builds, for the codes that complete or begin a character from nothing, a table from code to its
// place in the recoder's list. RankOutputs uses the tables to visit just the few top-ranked start
// codes while keeping the order a walk over the full list would give.
RecodeBeamSearch::RecodeBeamSearch(const UnicharCompress& recoder, int null_char, bool simple_text,
                                   Dict* dict)
    : recoder_(recoder),
      null_char_(null_char),
      is_simple_text_(simple_text),
      dict_(dict),
      space_delimited_(dict == nullptr || dict->LanguageIsSpaceDelimited()) {
  // The empty prefix asks the recoder what may follow when no code has been read yet.
  const RecodedCharID empty_prefix;
  for (auto [list, positions] :
       {std::make_pair(recoder_.FinalCodesOf(empty_prefix), &start_final_position_),
        std::make_pair(recoder_.NextCodesOf(empty_prefix), &start_next_position_)}) {
    // -1 marks a code that is absent from the list; a missing list leaves the whole table at -1.
    positions->assign(recoder_.code_limit(), -1);
    if (list == nullptr) continue;
    for (size_t i = 0; i < list->size(); ++i) {
      // A code listed twice keeps its first place.
      if ((*positions)[(*list)[i]] < 0) (*positions)[(*list)[i]] = static_cast<int>(i);
    }
  }
  // The null class is a network output that may lie outside the recoder's codes (the blank as
  // an extra output after the character set); it still completes "no character" at any
  // position, so it ranks after every listed start code.
  const std::vector<int>* start_finals = recoder_.FinalCodesOf(empty_prefix);
  if (null_char_ >= 0 && null_char_ < recoder_.code_limit() &&
      start_final_position_[null_char_] >= 0) {
    null_start_position_ = start_final_position_[null_char_];
  } else {
    // One past the last listed place: with start codes at places 0, 1 and 2 the null class gets 3,
    // and with no list it gets 0.
    null_start_position_ = start_finals != nullptr ? static_cast<int>(start_finals->size()) : 0;
  }
  // RANK_OTHER gets no list because it is served by walking the recoder's lists. The extra slot is
  // for the null class, which is added even when it is not among the kTopN largest.
  for (int rank = RANK_TOP2; rank <= RANK_TOPN; ++rank) {
    ranked_start_finals_[rank].reserve(kTopN + 1);
    ranked_start_nexts_[rank].reserve(kTopN + 1);
  }
}

RecodeBeamSearch::~RecodeBeamSearch() = default;

// Natural logarithm with a floor, so a probability of 0.5 gives about -0.69 and zero gives
// kMinCertainty instead of minus infinity. NaN fails the comparison and also gets the floor.
float RecodeBeamSearch::CertaintyOf(float probability) {
  if (probability > kMinProbability) return std::log(probability);
  return kMinCertainty;
}

// Guards the unchecked indexing in ExtendContext, which reads the output row and ranks_ at the
// null class and at codes from the recoder. It must pass before DecodeRows runs. code_limit is one
// past the largest code, so being equal to num_classes is allowed.
bool RecodeBeamSearch::CheckOutputs(int num_classes) const {
  if (null_char_ < 0 || null_char_ >= num_classes) {
    tprintf("Beam search: null class %d outside the %d network outputs\n", null_char_, num_classes);
    return false;
  }
  if (recoder_.code_limit() > num_classes) {
    tprintf("Beam search: recoder uses codes up to %d but the network has %d outputs\n",
            recoder_.code_limit() - 1, num_classes);
    return false;
  }
  return true;
}

// Runs the main search over float outputs and leaves the result in beams_ for BestPaths and
// PathToWords. State is reset before the checks, so after a failed call beam_size_ is 0 and no
// stale path can be read. An empty line succeeds with no path.
bool RecodeBeamSearch::DecodeLine(const NetworkIO& output, double dict_ratio, double cert_offset,
                                  double worst_dict_cert, const UnicharSet* charset,
                                  int lstm_choice_mode) {
  beam_size_ = 0;
  character_boundaries_.clear();
  if (lstm_choice_mode != 0) timesteps_.clear();
  if (output.Width() > 0 && output.int_mode()) {
    tprintf("Beam search needs float network outputs\n");
    return false;
  }
  const int width = output.Width();
  const int num_classes = output.NumFeatures();
  if (width > 0 && !CheckOutputs(num_classes)) return false;
  // The row pointers borrow from the output buffer and are needed just during this call; the beam
  // nodes store certainties and scores, not pointers to rows.
  std::vector<const float*> rows(width);
  for (int t = 0; t < width; ++t) rows[t] = output.f(t);
  DecodeRows(rows.data(), width, num_classes,
             LineContext{dict_ratio, cert_offset, worst_dict_cert, charset}, &beams_, nullptr);
  if (lstm_choice_mode != 0) {
    for (int t = 0; t < width; ++t) SaveTimestepChoices(rows[t], num_classes, charset);
  }
  return true;
}

// Same search over nested vectors. Each row must have as many classes as row 0, because that
// single count bounds the reads in RankOutputs for the entire line.
bool RecodeBeamSearch::DecodeLine(const std::vector<std::vector<float>>& outputs, double dict_ratio,
                                  double cert_offset, double worst_dict_cert,
                                  const UnicharSet* charset, int lstm_choice_mode) {
  beam_size_ = 0;
  character_boundaries_.clear();
  if (lstm_choice_mode != 0) timesteps_.clear();
  const int width = static_cast<int>(outputs.size());
  const int num_classes = width > 0 ? static_cast<int>(outputs[0].size()) : 0;
  std::vector<const float*> rows(width);
  for (int t = 0; t < width; ++t) {
    if (static_cast<int>(outputs[t].size()) != num_classes) {
      tprintf("Beam search: position %d has %zu classes, position 0 has %d\n", t, outputs[t].size(),
              num_classes);
      return false;
    }
    rows[t] = outputs[t].data();
  }
  if (width > 0 && !CheckOutputs(num_classes)) return false;
  DecodeRows(rows.data(), width, num_classes,
             LineContext{dict_ratio, cert_offset, worst_dict_cert, charset}, &beams_, nullptr);
  if (lstm_choice_mode != 0) {
    for (int t = 0; t < width; ++t) SaveTimestepChoices(rows[t], num_classes, charset);
  }
  return true;
}

// Alternates ranking and advancing position by position. RankOutputs leaves ranks_, the top two
// codes and the ranked start lists in members that AdvanceStep reads, so the two calls must stay
// paired and in this order. skips, when given, needs one entry per position.
void RecodeBeamSearch::DecodeRows(const float* const* rows, int width, int num_classes,
                                  const LineContext& context, Beams* beams,
                                  const std::vector<const std::unordered_set<int>*>* skips) {
  for (int t = 0; t < width; ++t) {
    RankOutputs(rows[t], num_classes, skips != nullptr ? (*skips)[t] : nullptr);
    AdvanceStep(t, rows[t], context, beams);
  }
  // The second search over secondary_beams_ must leave beam_size_ alone, since BestPaths uses it
  // to find the last step of the main search.
  if (beams == &beams_) beam_size_ = width;
}

// Sorts the classes of one position into rank groups so that AdvanceStep can try likely codes
// first. For outputs {0.1, 0.6, 0.05, 0.25} the top code is 1 and the second is 3; both get
// RANK_TOP2, the other kept ones RANK_TOPN and the remainder RANK_OTHER.
void RecodeBeamSearch::RankOutputs(const float* outputs, int num_outputs,
                                   const std::unordered_set<int>* skip) {
  ranks_.assign(num_outputs, RANK_OTHER);
  // The kTopN largest, kept in decreasing order; a class enters only when strictly larger
  // than the smallest kept one (or while fewer are kept).
  int kept[kTopN];
  int num_kept = 0;
  for (int i = 0; i < num_outputs; ++i) {
    // A skipped class is not removed: it stays at RANK_OTHER and can still be used if the better
    // ranks produce no path.
    if (skip != nullptr && skip->count(i) != 0) continue;
    const float value = outputs[i];
    // Written as a negated comparison so that ties, and NaN once the list is full, are turned
    // away; the lower class index wins a tie.
    if (num_kept == kTopN && !(value > outputs[kept[kTopN - 1]])) continue;
    int position = num_kept < kTopN ? num_kept++ : kTopN - 1;
    while (position > 0 && value > outputs[kept[position - 1]]) {
      kept[position] = kept[position - 1];
      --position;
    }
    kept[position] = i;
  }
  // -1 matches no code, so the top-two test in ExtendContext fails when too few classes were kept.
  top_code_ = num_kept > 0 ? kept[0] : -1;
  second_code_ = num_kept > 1 ? kept[1] : -1;
  for (int k = 0; k < num_kept; ++k) ranks_[kept[k]] = k < 2 ? RANK_TOP2 : RANK_TOPN;
  // The null class is tried in the first round however improbable it is, even if skipped, so up to
  // three classes can hold RANK_TOP2.
  if (null_char_ >= 0 && null_char_ < num_outputs) ranks_[null_char_] = RANK_TOP2;
  // The top-ranked codes that start (or complete) a character, in list order.
  for (int rank = RANK_TOP2; rank <= RANK_TOPN; ++rank) {
    for (const auto& lists : {std::make_pair(&start_final_position_, &ranked_start_finals_[rank]),
                              std::make_pair(&start_next_position_, &ranked_start_nexts_[rank])}) {
      // Plain variables: C++17 lambdas cannot capture structured bindings.
      auto* const positions = lists.first;
      auto* const ranked = lists.second;
      ranked->clear();
      const bool finals = ranked == &ranked_start_finals_[rank];
      // Position in the recoder's list of the empty prefix, -1 when absent; the null class
      // always completes at the empty prefix, listed by the recoder or not.
      auto position_of = [&](int code) {
        // The null class may lie beyond the table or be absent from it, so its precomputed place
        // is used. In the list of continuing codes it has no such privilege and goes through the
        // ordinary lookup.
        if (finals && code == null_char_) return null_start_position_;
        if (code < 0 || code >= static_cast<int>(positions->size())) return -1;
        return (*positions)[code];
      };
      auto add = [&](int code) {
        const int position = position_of(code);
        if (position < 0 || code < 0 || code >= num_outputs) return;
        // Each code lands in the list of its own rank alone, so a later rank round does not offer
        // it again.
        if (ranks_[code] != rank) return;
        if (std::find(ranked->begin(), ranked->end(), code) != ranked->end()) return;
        // Insertion by place in the recoder's list, not by probability. The order matters because
        // equal scores are settled in favour of the node offered first.
        auto it = ranked->begin();
        while (it != ranked->end() && position_of(*it) < position) ++it;
        ranked->insert(it, code);
      };
      for (int k = 0; k < num_kept; ++k) add(kept[k]);
      // The null class may already have come in through the kept codes; the duplicate test in add
      // drops the second copy.
      add(null_char_);
    }
  }
}

void RecodeBeamSearch::AdvanceStep(int t, const float* outputs, const LineContext& context,
                                   Beams* beams) {
  // Heaps grow when first used and keep their room from line to line; most of a step's 60
  // heaps stay empty, so reserving every heap's full width would cost tens of kilobytes per
  // position (megabytes per decoder) for nothing.
  while (static_cast<int>(beams->size()) <= t) beams->push_back(std::make_unique<RecodeBeam>());
  RecodeBeam* step = (*beams)[t].get();
  // The step object is reused from earlier lines, so old nodes have to go before anything is
  // offered.
  step->Clear();
  if (t == 0) {
    // With no previous node, a path starts with length 0 in the plain heaps and, if a dictionary
    // is present, in the dictionary heaps as well. Just the best-ranked codes are tried at the
    // first position.
    ExtendContext(nullptr, RecodeBeam::BeamIndex(false, CONT_ANY, 0), outputs, RANK_TOP2, context,
                  step);
    if (dict_ != nullptr) {
      ExtendContext(nullptr, RecodeBeam::BeamIndex(true, CONT_ANY, 0), outputs, RANK_TOP2, context,
                    step);
    }
  } else {
    const RecodeBeam* previous = (*beams)[t - 1].get();
    // Rounds run from the most to the least likely codes. Later rounds run only if the earlier
    // ones left nothing usable, which keeps the usual cost to a handful of codes per path.
    for (int rank = RANK_TOP2; rank < RANK_COUNT; ++rank) {
      for (int index = 0; index < RecodeBeam::kNumBeams; ++index) {
        const RecodeHeap& heap = previous->beams[index];
        // The heap's front is its worst node, so going backwards offers that one last, when the
        // new heaps may already be full enough to reject its extensions quickly.
        for (int i = heap.size() - 1; i >= 0; --i) {
          ExtendContext(&heap.get(i), index, outputs, static_cast<OutputRank>(rank), context, step);
        }
      }
      // Just CONT_ANY heaps count as progress. Paths in the other two groups are restricted in
      // what may follow, so a step holding nothing else moves on to the next rank.
      bool any = false;
      for (int length = 0; length < RecodeBeam::kNumLengths && !any; ++length) {
        any = !step->beams[RecodeBeam::BeamIndex(false, CONT_ANY, length)].empty() ||
              !step->beams[RecodeBeam::BeamIndex(true, CONT_ANY, length)].empty();
      }
      if (any) break;
    }
  }
  // The best fresh dictionary start per continuation is known only after all extensions are done,
  // so it enters the heaps here, once, as a length 0 dictionary path.
  for (int cont = 0; cont < CONT_COUNT; ++cont) {
    const RecodeNode& initial = step->best_initial_dawgs[cont];
    if (initial.code >= 0) {
      OfferNodeToHeap(
          kBeamWidths[0], initial,
          &step->beams[RecodeBeam::BeamIndex(true, static_cast<Continuation>(cont), 0)]);
    }
  }
}

// Extends one path, or the empty path when prev is null, by each allowed code of one rank. The
// heap index is unpacked into its parts: with 10 lengths, 3 continuations and 60 heaps, index 47
// means length 7, continuation 1 and dictionary use, as 47 is at least 30.
void RecodeBeamSearch::ExtendContext(const RecodeNode* prev, int index, const float* outputs,
                                     OutputRank rank, const LineContext& context,
                                     RecodeBeam* step) {
  const int length = index % RecodeBeam::kNumLengths;
  const bool use_dawgs = index >= RecodeBeam::kNumBeams / 2;
  const Continuation cont =
      static_cast<Continuation>((index / RecodeBeam::kNumLengths) % CONT_COUNT);
  RecodedCharID prefix;
  RecodedCharID full_code;
  const RecodeNode* previous = prev;
  // Rebuilds the codes of the unfinished character by walking back and filling from the last place
  // to the first. Nulls and repeats carry no new code and are skipped: for length 2 and a path A,
  // A repeated, null, B, place 1 gets B and place 0 gets A.
  for (int p = length - 1; p >= 0 && previous != nullptr; --p) {
    while (previous != nullptr && (previous->duplicate || previous->code == null_char_)) {
      previous = previous->prev;
    }
    if (previous != nullptr) {
      prefix.Set(p, previous->code);
      full_code.Set(p, previous->code);
      previous = previous->prev;
    }
  }
  // Outside simple mode a code repeated on the next position continues the same character, so
  // repeats and nulls inside a character are handled here and lead to no new character.
  if (prev != nullptr && !is_simple_text_) {
    if (ranks_[prev->code] == rank) {
      // A repeat keeps the length and the character id, so the path stays in the heaps for the
      // same unfinished prefix.
      if (cont != CONT_NO_DUP) {
        const float cert = CertaintyOf(outputs[prev->code]) + context.cert_offset;
        OfferPartial(length, true, prev->code, prev->unichar_id, cert, context, use_dawgs, CONT_ANY,
                     prev, step);
      }
      // Also offers the repeat with the null class's probability added: 0.5 and 0.3 give ln 0.8,
      // about -0.22, instead of ln 0.5, about -0.69. The result goes to CONT_NO_DUP, from which
      // the same code cannot follow directly again, because the position already stands for either
      // reading.
      if (cont == CONT_ANY && rank == RANK_TOP2 && prev->code != null_char_) {
        const float cert =
            CertaintyOf(outputs[prev->code] + outputs[null_char_]) + context.cert_offset;
        OfferPartial(length, true, prev->code, prev->unichar_id, cert, context, use_dawgs,
                     CONT_NO_DUP, prev, step);
      }
    }
    // Such a path was scored on the promise that its code is repeated, so no other extension is
    // allowed.
    if (cont == CONT_DUP_ONLY) return;
    // A null between the codes of one character leaves the prefix length unchanged. At length 0
    // the null is instead offered through extend_final, and after another null it is covered by
    // the repeat case above.
    if (length > 0 && prev->code != null_char_ && ranks_[null_char_] == rank) {
      const float cert = CertaintyOf(outputs[null_char_]) + context.cert_offset;
      OfferPartial(length, false, null_char_, INVALID_UNICHAR_ID, cert, context, use_dawgs,
                   CONT_ANY, prev, step);
    }
  }
  // Probability of the code together with the null class, plus the previous code when the two
  // are the position's top two classes (their mass belongs to one character).
  auto two_class_probability = [&](int code) {
    float probability = outputs[code] + outputs[null_char_];
    // If prev holds 0.45 and code 0.40 as the top two, with 0.10 for the null class, the sum is
    // 0.95, so a position split between neighbouring codes is not punished as an uncertain one.
    if (prev != nullptr && cont == CONT_ANY && prev->code != null_char_ &&
        ((prev->code == top_code_ && code == second_code_) ||
         (code == top_code_ && prev->code == second_code_))) {
      probability += outputs[prev->code];
    }
    return probability;
  };
  // Offers a code that completes a character, filling the last place of full_code and decoding it
  // to a character id.
  auto extend_final = [&](int code) {
    // Without an intervening null a repeated code is the same character, already handled as a
    // duplicate; in simple mode it is a new character.
    if (prev != nullptr && prev->code == code && !is_simple_text_) return;
    const float cert = CertaintyOf(outputs[code]) + context.cert_offset;
    // cert_offset can push a certainty below the floor. The null class is exempt, so a path can
    // still pass through positions where nothing is likely.
    if (cert < kMinCertainty && code != null_char_) return;
    full_code.Set(length, code);
    int unichar_id = recoder_.DecodeCode(full_code);
    // A null with no open prefix means "no character here", whatever the recoder decodes it to.
    if (length == 0 && code == null_char_) unichar_id = INVALID_UNICHAR_ID;
    if (unichar_id != INVALID_UNICHAR_ID && context.charset != nullptr) {
      // Ids outside the character set cannot be shown; disabled ones must not be produced.
      if (unichar_id >= context.charset->size() || !context.charset->get_enabled(unichar_id)) {
        return;
      }
    }
    ExtendCharacter(code, unichar_id, cert, context, use_dawgs, CONT_ANY, prev, step);
    // A second version of the node takes the combined probability and goes to CONT_DUP_ONLY, so it
    // survives only if the next position repeats the code.
    if (rank == RANK_TOP2 && code != null_char_) {
      const float dup_cert = CertaintyOf(two_class_probability(code)) + context.cert_offset;
      ExtendCharacter(code, unichar_id, dup_cert, context, use_dawgs, CONT_DUP_ONLY, prev, step);
    }
  };
  // Offers a code that leaves the character unfinished. The character id stays invalid until the
  // last code arrives, and the path moves to the heaps one length further on.
  auto extend_partial = [&](int code) {
    if (prev != nullptr && prev->code == code && !is_simple_text_) return;
    const float cert = CertaintyOf(outputs[code]) + context.cert_offset;
    OfferPartial(length + 1, false, code, INVALID_UNICHAR_ID, cert, context, use_dawgs, CONT_ANY,
                 prev, step);
    if (rank == RANK_TOP2 && code != null_char_) {
      const float dup_cert = CertaintyOf(two_class_probability(code)) + context.cert_offset;
      OfferPartial(length + 1, false, code, INVALID_UNICHAR_ID, dup_cert, context, use_dawgs,
                   CONT_DUP_ONLY, prev, step);
    }
  };
  // A new character (empty prefix) in the top ranks: only the few ranked codes can match, so
  // walk those (kept in the order of the recoder's lists) instead of every start code.
  const bool ranked_start = length == 0 && rank != RANK_OTHER;
  // (The ranked start list holds the null class even when the recoder has no list at all.)
  const std::vector<int>* final_codes = recoder_.FinalCodesOf(prefix);
  // Both branches offer the same codes in the same order for a new character; the ranked list
  // merely avoids scanning the recoder's full list.
  if (ranked_start) {
    for (int code : ranked_start_finals_[rank]) extend_final(code);
  } else if (final_codes != nullptr) {
    for (int code : *final_codes) {
      if (ranks_[code] == rank) extend_final(code);
    }
  }
  const std::vector<int>* next_codes = recoder_.NextCodesOf(prefix);
  // The length limit keeps the heap index in range: a character can hold at most kNumLengths - 1
  // codes before its final one.
  if (next_codes != nullptr && length + 1 < RecodeBeam::kNumLengths) {
    if (ranked_start) {
      for (int code : ranked_start_nexts_[rank]) extend_partial(code);
    } else {
      for (int code : *next_codes) {
        if (ranks_[code] == rank) extend_partial(code);
      }
    }
  }
}

// Offers a node that completes no new character: a repeat, a null inside a character, or an
// unfinished code. It inherits the permuter of prev and carries no dictionary positions; those
// stay on the last real character, which ExtendDictionary finds by walking back.
void RecodeBeamSearch::OfferPartial(int length, bool duplicate, int code, int unichar_id,
                                    float cert, const LineContext& context, bool use_dawgs,
                                    Continuation cont, const RecodeNode* prev, RecodeBeam* step) {
  RecodeHeap* heap = &step->beams[RecodeBeam::BeamIndex(use_dawgs, cont, length)];
  if (use_dawgs) {
    // The dictionary threshold is tested on the unscaled certainty.
    if (cert > context.worst_dict_cert) {
      OfferToHeap(kBeamWidths[length], code, unichar_id,
                  prev != nullptr ? prev->permuter : PERMUTER_NONE, false, false, false, duplicate,
                  cert, prev, nullptr, heap);
    }
  } else {
    // Scaling handicaps plain paths against dictionary paths: with a ratio of 2, a certainty of
    // -1.5 counts as -3. The floor is then tested on the scaled value, except for the null class.
    cert *= context.dict_ratio;
    if (cert >= kMinCertainty || code == null_char_) {
      OfferToHeap(kBeamWidths[length], code, unichar_id,
                  prev != nullptr ? prev->permuter : PERMUTER_TOP_CHOICE, false, false, false,
                  duplicate, cert, prev, nullptr, heap);
    }
  }
}

// Routes a completed character or a null. A dictionary path must pass the certainty threshold and
// then the word test; a plain path is scaled and kept, and may additionally open a dictionary word
// for what follows.
void RecodeBeamSearch::ExtendCharacter(int code, int unichar_id, float cert,
                                       const LineContext& context, bool use_dawgs,
                                       Continuation cont, const RecodeNode* prev,
                                       RecodeBeam* step) {
  if (use_dawgs) {
    if (cert > context.worst_dict_cert) {
      ExtendDictionary(code, unichar_id, cert, context, cont, prev, step);
    }
    return;
  }
  RecodeHeap* plain_heap = &step->beams[RecodeBeam::BeamIndex(false, cont, 0)];
  OfferToHeap(kBeamWidths[0], code, unichar_id, PERMUTER_TOP_CHOICE, false, false, false, false,
              cert * context.dict_ratio, prev, nullptr, plain_heap);
  // A dictionary word can begin after a sufficiently certain space, or next to a character of a
  // script written without spaces. Elsewhere a switch from plain to dictionary would happen in the
  // middle of a word.
  if (dict_ != nullptr &&
      ((unichar_id == kSpaceId && cert > context.worst_dict_cert) ||
       (unichar_id != INVALID_UNICHAR_ID && !IsSpaceDelimited(context.charset, unichar_id)))) {
    // The space keeps its unscaled certainty, so it is not charged the plain-path handicap; other
    // characters are still plain text and pay it.
    if (unichar_id == kSpaceId) {
      OfferInitialDictionaryNode(code, unichar_id, PERMUTER_NONE, false, false, cert, cont, prev,
                                 step);
    } else {
      OfferInitialDictionaryNode(code, unichar_id, PERMUTER_TOP_CHOICE, false, false,
                                 cert * context.dict_ratio, cont, prev, step);
    }
  }
}

// Extends a dictionary path by one character, keeping it only if the dictionary allows that letter
// after the letters so far. Spaces and nulls are settled before the letter test. Reached only with
// use_dawgs set, which AdvanceStep starts only when dict_ exists.
void RecodeBeamSearch::ExtendDictionary(int code, int unichar_id, float cert,
                                        const LineContext& context, Continuation cont,
                                        const RecodeNode* prev, RecodeBeam* step) {
  RecodeHeap* dawg_heap = &step->beams[RecodeBeam::BeamIndex(true, cont, 0)];
  RecodeHeap* plain_heap = &step->beams[RecodeBeam::BeamIndex(false, cont, 0)];
  // A null changes nothing in the word, so the path is kept without a dictionary test and without
  // positions of its own.
  if (unichar_id == INVALID_UNICHAR_ID) {
    OfferToHeap(kBeamWidths[0], code, INVALID_UNICHAR_ID, PERMUTER_NONE, false, false, false, false,
                cert, prev, nullptr, dawg_heap);
    return;
  }
  const float score = cert + (prev != nullptr ? prev->score : 0.0f);
  // The letter test is the costly part. If both heaps this character could enter are full of nodes
  // at least as good, the result would be discarded anyway.
  if (dawg_heap->size() >= kBeamWidths[0] && score <= dawg_heap->worst().score &&
      plain_heap->size() >= kBeamWidths[0] && score <= plain_heap->worst().score) {
    return;
  }
  // Dictionary positions and word flags live on the node where a character was completed, so
  // nulls, unfinished codes and repeats are stepped over.
  const RecodeNode* character_prev = prev;
  while (character_prev != nullptr &&
         (character_prev->unichar_id == INVALID_UNICHAR_ID || character_prev->duplicate)) {
    character_prev = character_prev->prev;
  }
  // A space is accepted only after a complete word. It then opens a new dictionary word and is
  // also offered to the plain heap, so the next word need not be in the dictionary.
  if (unichar_id == kSpaceId) {
    if (character_prev != nullptr && character_prev->end_of_word) {
      OfferInitialDictionaryNode(code, unichar_id, character_prev->permuter, false, false, cert,
                                 cont, prev, step);
      OfferToHeap(kBeamWidths[0], code, unichar_id, character_prev->permuter, false, false, false,
                  false, cert, prev, nullptr, plain_heap);
    }
    return;
  }
  if (character_prev != nullptr && character_prev->start_of_dawg &&
      character_prev->unichar_id != kSpaceId &&
      IsSpaceDelimited(context.charset, character_prev->unichar_id) &&
      IsSpaceDelimited(context.charset, unichar_id)) {
    return;  // no word break between two space-delimited characters
  }
  DictPositionList initial;
  DictPositionList* active;  // only read by the letter test
  bool word_start;
  // No character yet: the word starts from the dictionary's initial positions.
  if (character_prev == nullptr) {
    dict_->DefaultInitialPositions(&initial, false);
    active = &initial;
    word_start = true;
  } else {
    // Without stored positions there is nothing to continue from, so the path ends.
    if (character_prev->dawgs == nullptr) return;
    active = character_prev->dawgs.get();
    word_start = character_prev->start_of_dawg;
  }
  // The successor positions go into a list of their own, since several extensions share the
  // previous node's list. The new node takes ownership when it is offered below.
  auto updated = std::make_unique<DictPositionList>();
  LetterTestArgs args(active, updated.get(), PERMUTER_NONE);
  const UnicharSet& charset = context.charset != nullptr ? *context.charset : dict_->unicharset();
  const int permuter = dict_->def_letter_is_okay(&args, charset, unichar_id, false);
  if (permuter == PERMUTER_NONE) return;
  const bool valid_end = args.valid_end;
  OfferToHeap(kBeamWidths[0], code, unichar_id, permuter, false, word_start, valid_end, false, cert,
              prev, std::move(updated), dawg_heap);
  // In a language without spaces, a word may be followed directly by another. A possible word end
  // therefore also serves as a start for a new dictionary word and as a way back to plain text.
  if (valid_end && !space_delimited_) {
    OfferInitialDictionaryNode(code, unichar_id, permuter, word_start, true, cert, cont, prev,
                               step);
    OfferToHeap(kBeamWidths[0], code, unichar_id, permuter, false, word_start, true, false, cert,
                prev, nullptr, plain_heap);
  }
}

// Keeps a single candidate per continuation for starting a new dictionary word at this step; on
// equal scores the earlier one stays. The initial positions are built only for a winner. The node
// reaches a heap at the end of AdvanceStep. dict_ must not be null.
void RecodeBeamSearch::OfferInitialDictionaryNode(int code, int unichar_id, int permuter,
                                                  bool word_start, bool word_end, float cert,
                                                  Continuation cont, const RecodeNode* prev,
                                                  RecodeBeam* step) {
  const float score = cert + (prev != nullptr ? prev->score : 0.0f);
  RecodeNode* best = &step->best_initial_dawgs[cont];
  if (best->code >= 0 && !(score > best->score)) return;
  auto initial = std::make_unique<DictPositionList>();
  dict_->DefaultInitialPositions(initial.get(), false);
  *best = RecodeNode(code, unichar_id, permuter, true, word_start, word_end, false, cert, score,
                     prev, std::move(initial), PathHash(code, false, prev));
}

// Adds a node if its total score, the sum of certainties along the path, can make it into the
// heap. At capacity 5 a sixth node must beat the worst strictly; it is pushed first and the worst
// then removed, so the heap holds six for a moment. Dictionary positions passed in are freed if
// the node is rejected.
void RecodeBeamSearch::OfferToHeap(int capacity, int code, int unichar_id, int permuter,
                                   bool dawg_start, bool word_start, bool word_end, bool duplicate,
                                   float cert, const RecodeNode* prev,
                                   std::unique_ptr<DictPositionList> dawgs, RecodeHeap* heap) {
  const float score = cert + (prev != nullptr ? prev->score : 0.0f);
  if (heap->size() >= capacity && !(score > heap->worst().score)) return;
  RecodeNode node(code, unichar_id, permuter, dawg_start, word_start, word_end, duplicate, cert,
                  score, prev, std::move(dawgs), PathHash(code, duplicate, prev));
  // Merging comes before the push, so two versions of one path cannot occupy two of the few
  // places.
  if (MergeIfSame(&node, heap)) return;
  heap->Push(std::move(node));
  if (heap->size() > capacity) heap->PopWorst();
}

// Like OfferToHeap, but for a finished node that stays in best_initial_dawgs. Its dictionary
// positions are owned by the source, hence the copy; score and path hash are taken over unchanged.
void RecodeBeamSearch::OfferNodeToHeap(int capacity, const RecodeNode& source, RecodeHeap* heap) {
  if (heap->size() >= capacity && !(source.score > heap->worst().score)) return;
  RecodeNode node(
      source.code, source.unichar_id, source.permuter, source.start_of_dawg, source.start_of_word,
      source.end_of_word, source.duplicate, source.certainty, source.score, source.prev,
      source.dawgs != nullptr ? std::make_unique<DictPositionList>(*source.dawgs) : nullptr,
      source.code_hash);
  if (MergeIfSame(&node, heap)) return;
  heap->Push(std::move(node));
  if (heap->size() > capacity) heap->PopWorst();
}

// Returns true when an equal path is already present, leaving the better-scoring of the two in the
// heap. Codes are compared besides the hash because nulls and repeats leave the hash alone: A and
// A followed by null share a hash but continue differently, whereas null, A and A, A repeated are
// merged.
bool RecodeBeamSearch::MergeIfSame(RecodeNode* node, RecodeHeap* heap) {
  for (int i = 0; i < heap->size(); ++i) {
    const RecodeNode& existing = heap->get(i);
    if (existing.code == node->code && existing.code_hash == node->code_hash &&
        existing.permuter == node->permuter && existing.start_of_dawg == node->start_of_dawg) {
      // The loop has to end here, as Replace reorders the heap. After the move, node is spent and
      // the caller must not push it.
      if (node->score > existing.score) heap->Replace(i, std::move(*node));
      return true;
    }
  }
  return false;
}

// Treats the codes of a path as digits in base code_limit: with a limit of 100, codes 5 and 7 give
// 5 * 100 + 7 = 507. Nulls and repeats are left out, so different alignments of the same codes to
// positions get the same value.
uint64_t RecodeBeamSearch::PathHash(int code, bool duplicate, const RecodeNode* prev) const {
  uint64_t hash = prev == nullptr ? 0 : prev->code_hash;
  if (!duplicate && code != null_char_) {
    const uint64_t limit = static_cast<uint64_t>(recoder_.code_limit());
    // Approximates the part of the product that overflows 64 bits and adds it back, so the early
    // codes of a long path still influence the hash.
    const uint64_t carry = ((hash >> 32) * limit) >> 32;
    hash = hash * limit + carry + static_cast<uint64_t>(code);
  }
  return hash;
}

// False for characters of the Han, Thai, Hangul, Hiragana and Katakana scripts. Without a usable
// character set entry the answer is true, the stricter choice for word breaks.
bool RecodeBeamSearch::IsSpaceDelimited(const UnicharSet* charset, int unichar_id) const {
  if (charset == nullptr || unichar_id < 0 || unichar_id >= charset->size()) return true;
  const int script = charset->get_script(unichar_id);
  // A script id of 0 is taken to mean the set lacks that script, so the comparison is skipped;
  // otherwise characters whose own script id is 0 would match it.
  return (charset->han_sid() == 0 || script != charset->han_sid()) &&
         (charset->thai_sid() == 0 || script != charset->thai_sid()) &&
         (charset->hangul_sid() == 0 || script != charset->hangul_sid()) &&
         (charset->hiragana_sid() == 0 || script != charset->hiragana_sid()) &&
         (charset->katakana_sid() == 0 || script != charset->katakana_sid());
}

// Finds the two highest-scoring complete paths at the last position. The returned pointers lead
// into beams_ and hold until the next decode refills it. With nothing decoded, both lists come
// back empty.
void RecodeBeamSearch::BestPaths(std::vector<const RecodeNode*>* best,
                                 std::vector<const RecodeNode*>* second) const {
  best->clear();
  if (second != nullptr) second->clear();
  if (beam_size_ <= 0) return;
  const RecodeBeam* last = beams_[beam_size_ - 1].get();
  const RecodeNode* best_node = nullptr;
  const RecodeNode* second_node = nullptr;
  // CONT_DUP_ONLY is left out because its promised repeat did not come, and lengths above 0 are
  // left out because their last character is unfinished.
  for (Continuation cont : {CONT_ANY, CONT_NO_DUP}) {
    for (bool is_dawg : {false, true}) {
      const RecodeHeap& heap = last->beams[RecodeBeam::BeamIndex(is_dawg, cont, 0)];
      for (int i = 0; i < heap.size(); ++i) {
        const RecodeNode* node = &heap.get(i);
        if (is_dawg) {
          // A dictionary path counts only where its last word is complete.
          const RecodeNode* character = node;
          while (character != nullptr &&
                 (character->unichar_id == INVALID_UNICHAR_ID || character->duplicate)) {
            character = character->prev;
          }
          // Accepted endings are a complete word or a space, which itself follows a complete word.
          // A path of nothing but nulls has no character and is passed over here.
          if (character == nullptr ||
              (!character->end_of_word && character->unichar_id != kSpaceId)) {
            continue;
          }
        }
        // The former best becomes second when it is beaten. Strict comparison keeps the first
        // found on a tie, and plain heaps are scanned before dictionary heaps.
        if (best_node == nullptr || node->score > best_node->score) {
          second_node = best_node;
          best_node = node;
        } else if (second_node == nullptr || node->score > second_node->score) {
          second_node = node;
        }
      }
    }
  }
  ExtractPath(best_node, best);
  if (second != nullptr) ExtractPath(second_node, second);
}

// Follows prev and then reverses, giving left-to-right order. Each step adds one node, so in a
// full path the index equals the position. A non-negative limit keeps just the last limit nodes; a
// null node gives an empty path.
void RecodeBeamSearch::ExtractPath(const RecodeNode* node, std::vector<const RecodeNode*>* path,
                                   int limit) {
  path->clear();
  while (node != nullptr && (limit < 0 || static_cast<int>(path->size()) < limit)) {
    path->push_back(node);
    node = node->prev;
  }
  std::reverse(path->begin(), path->end());
}

// Groups path nodes into characters. Certainty is the minimum over a group and rating the negated
// sum: null -0.1, A -0.2, A repeated -0.5, null -0.1 gives one character at xcoord 1, end 3, with
// certainty -0.5 and rating 0.9. The final null is added to the last character, as nothing follows
// it.
void RecodeBeamSearch::PathToCharacters(const std::vector<const RecodeNode*>& path,
                                        std::vector<int>* unichar_ids,
                                        std::vector<float>* certainties,
                                        std::vector<float>* ratings, std::vector<int>* xcoords,
                                        std::vector<int>* starts, std::vector<int>* ends) {
  unichar_ids->clear();
  certainties->clear();
  ratings->clear();
  xcoords->clear();
  if (starts != nullptr) starts->clear();
  if (ends != nullptr) ends->clear();
  const int width = static_cast<int>(path.size());
  int t = 0;
  while (t < width) {
    float certainty = 0.0f;
    float rating = 0.0f;
    // Nulls and unfinished codes before a character count towards that character, unless a space
    // follows.
    while (t < width && path[t]->unichar_id == INVALID_UNICHAR_ID) {
      certainty = std::min(certainty, path[t]->certainty);
      rating -= path[t]->certainty;
      ++t;
    }
    if (starts != nullptr) starts->push_back(t);
    if (t < width) {
      const int unichar_id = path[t]->unichar_id;
      if (unichar_id == kSpaceId && !certainties->empty() && path[t]->permuter != PERMUTER_NONE) {
        // The nulls before a space belong to the previous character.
        certainties->back() = std::min(certainties->back(), certainty);
        ratings->back() += rating;
        certainty = 0.0f;
        rating = 0.0f;
      }
      unichar_ids->push_back(unichar_id);
      xcoords->push_back(t);
      do {
        const float cert = path[t]->certainty;
        // A space with PERMUTER_NONE takes its own certainty in place of the lower one its
        // preceding nulls may have left.
        if (cert < certainty || (unichar_id == kSpaceId && path[t]->permuter == PERMUTER_NONE)) {
          certainty = cert;
        }
        rating -= cert;
        ++t;
      } while (t < width && path[t]->duplicate);
      if (ends != nullptr) ends->push_back(t);
      certainties->push_back(certainty);
      ratings->push_back(rating);
    } else if (!certainties->empty()) {
      // The path ended in nulls or unfinished codes, so their cost goes to the last character. If
      // there is none, it is dropped.
      certainties->back() = std::min(certainties->back(), certainty);
      ratings->back() += rating;
    }
  }
  // A closing entry, so that starts[i + 1] exists for each character, including the last. xcoords
  // likewise gets one more entry than there are ids.
  if (starts != nullptr) starts->push_back(width);
  xcoords->push_back(width);
}

// Places each boundary halfway between one character's end and the next one's start. Ends {3, 8},
// starts {1, 6, 10} and width 10 give 3 + 3 / 2 = 4, then 9, which the last line replaces by 10:
// {0, 4, 10}. starts must be longer than ends.
void RecodeBeamSearch::CharacterBoundaries(const std::vector<int>& starts,
                                           const std::vector<int>& ends, int width,
                                           std::vector<int>* boundaries) {
  boundaries->clear();
  boundaries->push_back(0);
  for (size_t i = 0; i < ends.size(); ++i) {
    boundaries->push_back(ends[i] + (starts[i + 1] - ends[i]) / 2);
  }
  // The last character reaches to the end of the line. With no characters the list is the single
  // entry width, which the choice methods recognise by its size being below 2.
  boundaries->back() = width;
}

void RecodeBeamSearch::BestCharacters(std::vector<int>* unichar_ids,
                                      std::vector<float>* certainties, std::vector<float>* ratings,
                                      std::vector<int>* xcoords) const {
  std::vector<const RecodeNode*> best;
  BestPaths(&best, nullptr);
  PathToCharacters(best, unichar_ids, certainties, ratings, xcoords, nullptr, nullptr);
}

// Gives an empty string, not null, for ids that cannot be shown. SaveTimestepChoices stores the
// returned pointer without copying the text, so the character set must stay alive as long as those
// choices are used.
const char* RecodeBeamSearch::TextOf(const UnicharSet* charset, int unichar_id) const {
  if (charset == nullptr || unichar_id < 0 || unichar_id >= charset->size()) return "";
  return charset->text_of(unichar_id);
}

// Prints one line per position; a star marks a repeat of the previous code.
void RecodeBeamSearch::DebugPath(const UnicharSet* charset,
                                 const std::vector<const RecodeNode*>& path) const {
  for (size_t i = 0; i < path.size(); ++i) {
    const RecodeNode* node = path[i];
    tprintf("%zu %d=%s%s score=%g, c=%g, s=%d, e=%d, perm=%d\n", i, node->code,
            node->unichar_id == INVALID_UNICHAR_ID ? "" : TextOf(charset, node->unichar_id),
            node->duplicate ? "*" : "", node->score, node->certainty, node->start_of_word,
            node->end_of_word, node->permuter);
  }
}

// Turns the best path into words with boxes, splitting at spaces, at dictionary word starts and
// between characters of scripts written without spaces. Spaces are not part of a word; their
// certainty is passed on to the words on either side.
void RecodeBeamSearch::PathToWords(const TBOX& line_box, float scale_factor, bool debug,
                                   const UnicharSet* charset, std::vector<DecodedWord>* words) {
  words->clear();
  std::vector<const RecodeNode*> best;
  std::vector<const RecodeNode*> second;
  BestPaths(&best, debug ? &second : nullptr);
  std::vector<int> unichar_ids;
  std::vector<float> certainties;
  std::vector<float> ratings;
  std::vector<int> xcoords;
  std::vector<int> starts;
  std::vector<int> ends;
  PathToCharacters(best, &unichar_ids, &certainties, &ratings, &xcoords, &starts, &ends);
  // Stored in a member because DecodeAlternatives, ExtractSymbolChoices and
  // SegmentTimestepsByCharacters work on these spans; they do nothing useful until this has run.
  CharacterBoundaries(starts, ends, static_cast<int>(best.size()), &character_boundaries_);
  const int num_ids = static_cast<int>(unichar_ids.size());
  if (debug) {
    DebugPath(charset, best);
    tprintf("\nSecond choice path:\n");
    DebugPath(charset, second);
    float total_rating = 0.0f;
    for (int c = 0; c < num_ids; ++c) {
      tprintf("%d %d=%s r=%g, c=%g, s=%d, e=%d, perm=%d\n", c, unichar_ids[c],
              TextOf(charset, unichar_ids[c]), ratings[c], certainties[c],
              best[xcoords[c]]->start_of_word, best[xcoords[c]]->end_of_word,
              best[xcoords[c]]->permuter);
      total_rating += ratings[c];
    }
    tprintf("Path total rating = %g\n", total_rating);
  }
  float previous_space_cert = 0.0f;
  int word_start = 0;
  while (word_start < num_ids) {
    // A space at a word start (line start or a run of spaces) is no word of its own.
    if (unichar_ids[word_start] == kSpaceId) {
      // A run of spaces counts as its least certain member.
      previous_space_cert = std::min(previous_space_cert, certainties[word_start]);
      ++word_start;
      continue;
    }
    int word_end = word_start + 1;
    for (; word_end < num_ids; ++word_end) {
      if (unichar_ids[word_end] == kSpaceId) break;
      const RecodeNode* node = best[xcoords[word_end]];
      // The dictionary began a new word here without a space in between.
      if (node->start_of_word) break;
      // Plain text has no dictionary to mark word starts, so it is split wherever either neighbour
      // belongs to a script without space delimiters.
      if (node->permuter == PERMUTER_TOP_CHOICE &&
          (!IsSpaceDelimited(charset, unichar_ids[word_end]) ||
           !IsSpaceDelimited(charset, unichar_ids[word_end - 1]))) {
        break;
      }
    }
    float space_cert = 0.0f;
    if (word_end < num_ids && unichar_ids[word_end] == kSpaceId) {
      space_cert = certainties[word_end];
    }
    DecodedWord word;
    word.leading_space = word_start > 0 && unichar_ids[word_start - 1] == kSpaceId;
    // The less certain of the spaces before and after the word; 0 stands for no space.
    word.space_certainty = std::min(space_cert, previous_space_cert);
    // A word of three characters after a space gets 4, as the space is counted with it.
    word.end = word_end - word_start + (word.leading_space ? 1 : 0);
    for (int i = word_start; i < word_end; ++i) {
      word.unichar_ids.push_back(unichar_ids[i]);
      word.ratings.push_back(ratings[i]);
      word.certainties.push_back(certainties[i]);
      if (i + 1 < static_cast<int>(character_boundaries_.size())) {
        // Rounds outwards so the box covers its whole span: at scale 2.5 a boundary of 9 lies at
        // 22.5, giving 23 as a right edge and 22 as the next left edge. Neighbouring boxes can
        // thus overlap by a pixel. Vertically each box takes the full line.
        const int left =
            static_cast<int>(std::floor(character_boundaries_[i] * scale_factor)) + line_box.left();
        const int right = static_cast<int>(std::ceil(character_boundaries_[i + 1] * scale_factor)) +
                          line_box.left();
        word.boxes.emplace_back(left, line_box.bottom(), right, line_box.top());
      }
    }
    // The last character's permuter stands for the whole word.
    word.permuter = best[xcoords[word_end - 1]]->permuter;
    words->push_back(std::move(word));
    previous_space_cert = space_cert;
    // Steps over one following space, which the next word then sees just before its start and
    // reports as its leading space.
    if (word_end < num_ids && unichar_ids[word_end] == kSpaceId) ++word_end;
    word_start = word_end;
  }
}

// Wraps the decoded words in the result structures used elsewhere. The new WERD_RES objects are
// handed out as raw pointers, and words is cleared without deleting what it held, so the caller
// must have dealt with earlier results.
void RecodeBeamSearch::PathToWords(const TBOX& line_box, float scale_factor, bool debug,
                                   const UnicharSet* charset, std::vector<WERD_RES*>* words,
                                   int lstm_choice_mode) {
  words->clear();
  std::vector<DecodedWord> decoded;
  PathToWords(line_box, scale_factor, debug, charset, &decoded);
  for (const DecodedWord& source : decoded) {
    C_BLOB_LIST blobs;
    C_BLOB_IT blob_it(&blobs);
    for (const TBOX& box : source.boxes) blob_it.add_after_then_move(C_BLOB::FakeBlob(box));
    auto* word = new WERD(&blobs, source.leading_space ? 1 : 0);
    auto* result = new WERD_RES(word);
    result->end = source.end;
    result->uch_set = charset;
    result->combination = true;  // the result owns its word
    result->space_cert = source.space_certainty;
    const int length = static_cast<int>(source.unichar_ids.size());
    // One choice per character needs just the diagonal of the ratings matrix, hence a bandwidth of
    // 1.
    result->ratings = new MATRIX(length, 1);
    for (int i = 0; i < length; ++i) {
      auto* choices = new BLOB_CHOICE_LIST;
      BLOB_CHOICE_IT choice_it(choices);
      auto* choice =
          new BLOB_CHOICE(source.unichar_ids[i], source.ratings[i], source.certainties[i], -1, 1.0f,
                          kMaxInt16, 0.0f, BCC_STATIC_CLASSIFIER);
      // The choice records the same cell it is stored in, so the two must be changed together.
      choice->set_matrix_cell(i, i);
      choice_it.add_after_then_move(choice);
      result->ratings->put(i, i, choices);
    }
    // Builds the word's choice from the diagonal, so all cells have to be filled first.
    result->ChoiceFromDiagonal(static_cast<ChoiceOrigin>(source.permuter));
    words->push_back(result);
  }
}

// Appends the likely classes of one position to timesteps_, most probable first. It must be called
// once per position in order, since SegmentTimestepsByCharacters indexes the list by position.
void RecodeBeamSearch::SaveTimestepChoices(const float* outputs, int num_outputs,
                                           const UnicharSet* charset) {
  std::vector<std::pair<const char*, float>> choices;
  for (int i = 0; i < num_outputs; ++i) {
    const float probability = outputs[i];
    if (probability < kMinTimestepChoiceProbability) continue;
    // A class is labelled with the character its code decodes to, as in decoding; the null
    // class, and a code that is only part of a character, are shown empty.
    const char* label = "";
    if (i != null_char_) {
      RecodedCharID code;
      code.Set(0, i);
      const int unichar_id = recoder_.DecodeCode(code);
      if (unichar_id != INVALID_UNICHAR_ID) label = TextOf(charset, unichar_id);
    }
    auto it = choices.begin();
    while (it != choices.end() && it->second > probability) ++it;
    choices.insert(it, std::make_pair(label, probability));
  }
  timesteps_.push_back(std::move(choices));
}

// Decodes the line again with the codes already reported for each character span pushed down in
// rank, so that other readings come forward. It needs the boundaries set by PathToWords and
// returns quietly, leaving earlier alternatives in place, when they are missing or the outputs are
// unusable.
void RecodeBeamSearch::DecodeAlternatives(const NetworkIO& output, double dict_ratio,
                                          double cert_offset, double worst_dict_cert,
                                          const UnicharSet* charset) {
  if (output.int_mode() || character_boundaries_.size() < 2) return;
  const int width = output.Width();
  if (width > 0 && !CheckOutputs(output.NumFeatures())) return;
  std::vector<const float*> rows(width);
  for (int t = 0; t < width; ++t) rows[t] = output.f(t);
  AlternativesOverRows(rows.data(), width, output.NumFeatures(),
                       LineContext{dict_ratio, cert_offset, worst_dict_cert, charset});
}

void RecodeBeamSearch::DecodeAlternatives(const std::vector<std::vector<float>>& outputs,
                                          double dict_ratio, double cert_offset,
                                          double worst_dict_cert, const UnicharSet* charset) {
  // The empty case must be caught before outputs[0] is read for the class count.
  if (character_boundaries_.size() < 2 || outputs.empty()) return;
  const int width = static_cast<int>(outputs.size());
  const int num_classes = static_cast<int>(outputs[0].size());
  std::vector<const float*> rows(width);
  for (int t = 0; t < width; ++t) {
    if (static_cast<int>(outputs[t].size()) != num_classes) return;
    rows[t] = outputs[t].data();
  }
  if (!CheckOutputs(num_classes)) return;
  AlternativesOverRows(rows.data(), width, num_classes,
                       LineContext{dict_ratio, cert_offset, worst_dict_cert, charset});
}

void RecodeBeamSearch::AlternativesOverRows(const float* const* rows, int width, int num_classes,
                                            const LineContext& context) {
  const int num_spans = static_cast<int>(character_boundaries_.size()) - 1;
  // Growth has to happen before the loop below, because skips stores addresses of elements of
  // excluded_ and a later resize would leave them dangling.
  if (static_cast<int>(excluded_.size()) < num_spans) excluded_.resize(num_spans);
  std::vector<const std::unordered_set<int>*> skips(width);
  int span = 0;
  for (int t = 0; t < width; ++t) {
    while (span + 1 < num_spans && t >= character_boundaries_[span + 1]) ++span;
    // With boundaries {0, 4, 10}, positions 0 to 3 use the exclusions of span 0 and positions 4 to
    // 9 those of span 1. Positions past the last boundary stay with the last span.
    skips[t] = &excluded_[span];
  }
  DecodeRows(rows, width, num_classes, context, &secondary_beams_, &skips);
  // A non-zero width makes ExtractSymbolChoices read the second search instead of the main one.
  secondary_width_ = width;
}

// Adds one more reading per character span and excludes its codes. Called after PathToWords it
// records the main result; alternating it with DecodeAlternatives then yields a further choice
// each round.
void RecodeBeamSearch::ExtractSymbolChoices(const UnicharSet* charset) {
  if (character_boundaries_.size() < 2) return;
  const Beams& beams = secondary_width_ > 0 ? secondary_beams_ : beams_;
  const int width = secondary_width_ > 0 ? secondary_width_ : beam_size_;
  const int num_spans = static_cast<int>(character_boundaries_.size()) - 1;
  if (static_cast<int>(excluded_.size()) < num_spans) excluded_.resize(num_spans);
  if (static_cast<int>(ctc_choices_.size()) < num_spans) ctc_choices_.resize(num_spans);
  for (int span = 0; span < num_spans; ++span) {
    const int first = character_boundaries_[span];
    const int last = character_boundaries_[span + 1] - 1;
    // Passes over spans that end outside the decoded positions, such as when the second search
    // covered a shorter width.
    if (last < 0 || last >= width || last >= static_cast<int>(beams.size())) continue;
    const int span_length = last - first + 1;
    // Looks at the step where the span ends, among plain paths with no unfinished character.
    const RecodeHeap& heap = beams[last]->beams[RecodeBeam::BeamIndex(false, CONT_ANY, 0)];
    const RecodeNode* best_node = nullptr;
    for (int i = 0; i < heap.size(); ++i) {
      const RecodeNode* node = &heap.get(i);
      bool has_character = false;
      const RecodeNode* walk = node;
      // Goes back no further than the span's own positions; a path with nothing but nulls there
      // holds no reading for this character.
      for (int back = 0; walk != nullptr && back < span_length; ++back, walk = walk->prev) {
        if (walk->code != null_char_ && walk->unichar_id != INVALID_UNICHAR_ID) {
          has_character = true;
          break;
        }
      }
      if (has_character && (best_node == nullptr || node->score > best_node->score)) {
        best_node = node;
      }
    }
    std::vector<int> unichar_ids;
    std::vector<float> certainties;
    std::vector<float> ratings;
    std::vector<int> xcoords;
    std::vector<const RecodeNode*> path;
    if (best_node != nullptr) {
      // Cut to the span, so characters further left do not enter the ratings.
      ExtractPath(best_node, &path, span_length);
      PathToCharacters(path, &unichar_ids, &certainties, &ratings, &xcoords, nullptr, nullptr);
    }
    if (unichar_ids.empty()) continue;
    int best_position = 0;
    for (size_t i = 1; i < unichar_ids.size(); ++i) {
      // Ratings are negated certainty sums, so the smallest is the best; the first wins a tie.
      if (ratings[i] < ratings[best_position]) best_position = static_cast<int>(i);
    }
    for (const RecodeNode* node : path) {
      // Excludes all codes of the path within the span, not just those of the character chosen.
      // The null class stays available, since alignment depends on it.
      if (node->code != null_char_) excluded_[span].insert(node->code);
    }
    ctc_choices_[span].emplace_back(TextOf(charset, unichar_ids[best_position]),
                                    ratings[best_position]);
  }
}

// Groups the stored per-position choices by character span. A span beyond the stored positions
// still adds an empty group, so group i belongs to character i. Requires a decode with choice mode
// on, followed by PathToWords.
void RecodeBeamSearch::SegmentTimestepsByCharacters() {
  segmented_timesteps_.clear();
  if (character_boundaries_.size() < 2) return;
  for (size_t i = 1; i < character_boundaries_.size(); ++i) {
    std::vector<std::vector<std::pair<const char*, float>>> group;
    for (int t = character_boundaries_[i - 1];
         t < character_boundaries_[i] && t < static_cast<int>(timesteps_.size()); ++t) {
      group.push_back(timesteps_[t]);
    }
    segmented_timesteps_.push_back(std::move(group));
  }
}

// To be called between lines when choices are collected: DecodeLine leaves excluded_, ctc_choices_
// and secondary_width_ as they are, and they would otherwise apply to the next line. Resetting the
// width sends ExtractSymbolChoices back to the main beams; the second set of beams keeps its
// memory for reuse.
void RecodeBeamSearch::ClearChoiceState() {
  timesteps_.clear();
  segmented_timesteps_.clear();
  ctc_choices_.clear();
  excluded_.clear();
  secondary_width_ = 0;
}

}  // namespace vellacore
