// Placement of a word's held-back outlines.
#include "wordrec/diacritics.h"

#include <algorithm>
#include <memory>
#include <string>

#include "ccstruct/coutln.h"
#include "ccstruct/stepblob.h"
#include "ccstruct/werd.h"
#include "ccutil/engineparams.h"
#include "ccutil/tprintf.h"

namespace vellacore {

// Decides where a word's held-back outlines go by asking a scorer how blobs read with them.
// PlaceNoiseOutlines takes the rejected blobs apart, sorts the outlines by x and tries first those
// lying over a blob, then runs of the rest beside or between blobs. For each candidate group
// ChooseNoiseOutlines finds the subset worth keeping, and PlaceOutlines hands every outline to a
// blob. Flags, targets and outlines are parallel vectors, so an index means the same outline in
// both stages. The first stage must be placed before the second, which then works with the
// enlarged blobs.
NoiseSettings NoiseSettings::FromParams(const EngineParams& params) {
  NoiseSettings s;
  s.cert_basechar = params.noise_cert_basechar;
  s.cert_disjoint = params.noise_cert_disjoint;
  s.cert_punc = params.noise_cert_punc;
  s.cert_factor = params.noise_cert_factor;
  s.max_per_blob = params.noise_maxperblob;
  s.max_per_word = params.noise_maxperword;
  s.debug = params.debug_noise_removal;
  return s;
}

namespace {

// Null slots, left by outlines already placed, are skipped, so positions in the result do not
// match those in the input.
std::vector<const C_OUTLINE*> Selection(const std::vector<const C_OUTLINE*>& outlines,
                                        const std::vector<bool>& selected) {
  std::vector<const C_OUTLINE*> chosen;
  for (size_t i = 0; i < outlines.size(); ++i) {
    if (selected[i] && outlines[i] != nullptr) chosen.push_back(outlines[i]);
  }
  return chosen;
}

std::string Flags(const std::vector<bool>& selected) {
  std::string text;
  for (bool s : selected) text += s ? 'T' : 'F';
  return text;
}

// Both ends count: the ranges 0 to 10 and 10 to 20 overlap.
bool XOverlap(const TBOX& a, const TBOX& b) {
  return a.left() <= b.right() && b.left() <= a.right();
}

// Whether the outline box mostly lies over the blob box in x.
bool OverlapsBlob(const TBOX& outline, const TBOX& blob) {
  // Subtracts the parts that stick out on either side. An outline from 4 to 14 over a blob from 6
  // to 30 keeps 8 of 10 and passes; one from 0 to 10 keeps 4 and fails. The comparison with half
  // the blob's width admits a wide outline that covers a narrow blob.
  const int width = outline.width();
  int o = width;
  if (outline.left() < blob.left()) o -= blob.left() - outline.left();
  if (outline.right() > blob.right()) o -= outline.right() - blob.right();
  return o >= width / 2 || o >= blob.width() / 2;
}

// Parallel vectors with one slot per outline. The outlines are raw pointers that nothing here
// frees, so each must go through PlaceOutlines to get an owner.
struct Placement {
  std::vector<C_OUTLINE*> outlines;  // owned until placed; null once placed
  std::vector<bool> wanted;
  std::vector<bool> overlapped;
  std::vector<C_BLOB*> targets;  // null: a blob of its own
};

// A vector of plain pointers does not convert to one of const pointers; the copy keeps the order,
// null slots included, so the flags still fit.
std::vector<const C_OUTLINE*> ConstView(const std::vector<C_OUTLINE*>& outlines) {
  return std::vector<const C_OUTLINE*>(outlines.begin(), outlines.end());
}

// Puts the present outlines where the flags say: wanted ones into their target blobs or new
// blobs of the word, the others back among the rejected blobs. Returns whether a new blob was
// put before the word's first blob.
bool PlaceOutlines(Placement* p, WERD* word, bool* fuzzy_next) {
  bool at_start = false;
  C_BLOB* open_blob = nullptr;  // the new blob that following new-blob outlines join
  for (size_t i = 0; i < p->outlines.size(); ++i) {
    C_OUTLINE* outline = p->outlines[i];
    if (outline == nullptr) {
      open_blob = nullptr;
      continue;
    }
    // Ownership passes to a blob on each path below, so the slot is emptied first.
    p->outlines[i] = nullptr;
    if (!p->wanted[i]) {
      open_blob = nullptr;
      word->rej_cblob_list()->push_back(new C_BLOB(outline));
      continue;
    }
    if (p->targets[i] != nullptr) {
      open_blob = nullptr;
      C_OUTLINE_IT it(p->targets[i]->out_list());
      it.add_to_end(outline);
      continue;
    }
    // Consecutive outlines without a target share one new blob. A null, unwanted or targeted
    // outline in between ends the run.
    if (open_blob != nullptr) {
      C_OUTLINE_IT it(open_blob->out_list());
      it.add_to_end(outline);
      continue;
    }
    open_blob = new C_BLOB(outline);
    C_BLOB_IT it(word->cblob_list());
    bool placed = false;
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      // The new blob goes before the first blob that starts further right. Whether that is the
      // word's first blob must be asked before the insertion.
      if (it.data()->bounding_box().left() > outline->bounding_box().left()) {
        if (it.at_first() && !word->flag(W_FUZZY_SP) && !word->flag(W_FUZZY_NON)) at_start = true;
        it.add_before_stay_put(open_blob);
        placed = true;
        break;
      }
    }
    // No blob starts further right, so the new one becomes the last of the word.
    if (!placed) {
      word->cblob_list()->push_back(open_blob);
      if (fuzzy_next != nullptr) *fuzzy_next = true;
    }
  }
  return at_start;
}

}  // namespace

bool ChooseNoiseOutlines(const NoiseSettings& settings, const NoiseScorer& scorer, double threshold,
                         const C_BLOB* blob, const std::vector<const C_OUTLINE*>& outlines,
                         std::vector<bool>* selected) {
  int n = static_cast<int>(std::count(selected->begin(), selected->end(), true));
  if (n == 0) return false;
  double target = threshold;
  if (blob != nullptr) {
    const double c = scorer(blob, {});
    // With the blob alone at -10, a threshold of -8 and a factor of 0.375, the target is -10 +
    // 0.75 = -9.25. With the blob at -2 it is -4.25, so a blob that reads well may lose some
    // certainty but not fall to the threshold.
    target = c - (c - threshold) * settings.cert_factor;
    if (settings.debug > 0) tprintf("No Noise blob classified with certainty %g\n", c);
  }
  std::vector<bool> current = *selected;
  std::vector<bool> best_set = current;
  float best = scorer(blob, Selection(outlines, current));
  if (settings.debug > 0) {
    tprintf("All Noise blob classified, certainty %g, delta=%g\n", best, best - target);
  }
  // Each pass tries leaving out each remaining outline and keeps the best removal. It ends when no
  // removal helps or one outline is left, so the empty set is never tried. Seven outlines cost at
  // most 27 trials.
  while (n > 1) {
    int drop = -1;
    for (size_t i = 0; i < current.size(); ++i) {
      if (!current[i]) continue;
      std::vector<bool> trial = current;
      trial[i] = false;
      const float score = scorer(blob, Selection(outlines, trial));
      if (settings.debug > 0) {
        tprintf("%s blob classified, certainty %g, delta=%g\n", Flags(trial).c_str(), score,
                score - target);
      }
      // Must be strictly better, so a tie keeps the larger set.
      if (score > best) {
        best = score;
        best_set = trial;
        drop = static_cast<int>(i);
      }
    }
    if (drop < 0) break;
    current[drop] = false;
    --n;
  }
  // Reaching the target exactly is enough; on failure the caller's flags stay as they were.
  if (best < target) return false;
  if (settings.debug > 0) {
    tprintf("%s noise combination %s yields certainty %g, beating target of %g\n",
            blob != nullptr ? "Adding" : "New", Flags(best_set).c_str(), best, target);
  }
  *selected = best_set;
  return true;
}

bool PlaceNoiseOutlines(const NoiseSettings& settings, const NoiseScorer& scorer, WERD* word,
                        bool* fuzzy_word, bool* fuzzy_next) {
  // Reset before the early exit, so the caller never reads stale flags.
  if (fuzzy_word != nullptr) *fuzzy_word = false;
  if (fuzzy_next != nullptr) *fuzzy_next = false;
  C_BLOB_LIST* rejected = word->rej_cblob_list();
  if (rejected->empty() || word->cblob_list()->empty() ||
      rejected->length() > settings.max_per_word) {
    return false;
  }
  // Take the rejected blobs apart in order of their middles; each gives its first outline.
  rejected->sort([](const C_BLOB* a, const C_BLOB* b) {
    // Comparing left plus right orders by the middle without halving.
    const TBOX ba = a->bounding_box(), bb = b->bounding_box();
    return ba.left() + ba.right() < bb.left() + bb.right();
  });
  Placement p;
  {
    C_BLOB_IT it(rejected);
    for (it.mark_cycle_pt(); !it.cycled_list(); it.forward()) {
      // The blob is destroyed at the end of each round; its first outline survives because it is
      // extracted before that.
      std::unique_ptr<C_BLOB> blob(it.extract());
      C_OUTLINE_IT out(blob->out_list());
      if (!out.empty()) p.outlines.push_back(out.extract());
    }
  }
  const size_t count = p.outlines.size();
  p.wanted.assign(count, false);
  p.overlapped.assign(count, false);
  p.targets.assign(count, nullptr);
  // First stage: outlines over a blob of the word.
  C_BLOB_IT blob_it(word->cblob_list());
  for (blob_it.mark_cycle_pt(); !blob_it.cycled_list(); blob_it.forward()) {
    C_BLOB* blob = blob_it.data();
    const TBOX box = blob->bounding_box();
    std::vector<bool> selected(count, false);
    int n = 0;
    for (size_t i = 0; i < count; ++i) {
      // An outline taken by an earlier blob is not offered again, but one that was turned down may
      // be tried on another blob it overlaps.
      if (p.wanted[i] || !OverlapsBlob(p.outlines[i]->bounding_box(), box)) continue;
      selected[i] = true;
      // Stays set even if the blob turns the outline down, which keeps it out of the second stage.
      p.overlapped[i] = true;
      ++n;
    }
    if (settings.debug > 0 && n > 0) tprintf("%d noise outlines overlap blob\n", n);
    // The limit is exclusive: with max_per_blob at 8, seven outlines are tried and eight are not.
    if (n > 0 && n < settings.max_per_blob &&
        ChooseNoiseOutlines(settings, scorer, settings.cert_basechar, blob, ConstView(p.outlines),
                            &selected)) {
      for (size_t i = 0; i < count; ++i) {
        if (selected[i]) {
          p.wanted[i] = true;
          p.targets[i] = blob;
        }
      }
    }
  }
  int overlapped = 0, overlapped_wanted = 0;
  Placement first;
  first.outlines.assign(count, nullptr);
  first.wanted = p.wanted;
  first.targets = p.targets;
  for (size_t i = 0; i < count; ++i) {
    if (!p.overlapped[i]) continue;
    ++overlapped;
    if (p.wanted[i]) ++overlapped_wanted;
    // Moves the outline out of p; the null left behind also separates the runs of the second
    // stage.
    first.outlines[i] = p.outlines[i];
    p.outlines[i] = nullptr;
  }
  // Wanted outlines all have a target blob here, so no new blob arises and there is no flag to
  // report.
  PlaceOutlines(&first, word, nullptr);
  // Second stage: runs of neighbouring outlines beside the blobs.
  p.wanted.assign(count, false);
  p.targets.assign(count, nullptr);
  int beside = 0, beside_wanted = 0;
  for (size_t start = 0; start < count;) {
    if (p.outlines[start] == nullptr) {
      ++start;
      continue;
    }
    // A run is a stretch of slots that still hold outlines; it is scored as one group.
    size_t end = start;
    TBOX group;
    std::vector<bool> selected(count, false);
    while (end < count && p.outlines[end] != nullptr) {
      group += p.outlines[end]->bounding_box();
      selected[end] = true;
      ++end;
    }
    if (settings.debug > 0) tprintf("Num blobless outlines = %d\n", static_cast<int>(end - start));
    C_BLOB_IT it(word->cblob_list());
    it.move_to_first();
    C_BLOB* left = it.data();
    // Finds the last blob that starts no further right than the group. If none does, left remains
    // the first blob. The at_last test keeps data_relative from wrapping round to the start.
    while (!it.at_last() && it.data_relative(1)->bounding_box().left() <= group.left()) {
      it.forward();
      left = it.data();
    }
    C_BLOB* right = it.at_last() ? nullptr : it.data_relative(1);
    const bool over_left = XOverlap(group, left->bounding_box());
    const bool over_right = right != nullptr && XOverlap(group, right->bounding_box());
    C_BLOB* target = nullptr;
    bool chosen = false;
    std::vector<bool> trial = selected;
    // The left blob is passed over just when the group overlaps the right one alone; the right
    // blob, when it overlaps the left one alone. If it overlaps both or neither, left is tried
    // first.
    if ((over_left || right == nullptr || !over_right) &&
        ChooseNoiseOutlines(settings, scorer, settings.cert_disjoint, left, ConstView(p.outlines),
                            &trial)) {
      chosen = true;
      target = left;
      if (settings.debug > 0) tprintf("Added to left blob\n");
    }
    if (!chosen && right != nullptr && (!over_left || over_right)) {
      trial = selected;
      if (ChooseNoiseOutlines(settings, scorer, settings.cert_disjoint, right,
                              ConstView(p.outlines), &trial)) {
        chosen = true;
        target = right;
        if (settings.debug > 0) tprintf("Added to right blob\n");
      }
    }
    if (!chosen) {
      trial = selected;
      // With no blob given, the target is cert_punc itself.
      if (ChooseNoiseOutlines(settings, scorer, settings.cert_punc, nullptr, ConstView(p.outlines),
                              &trial)) {
        chosen = true;
        if (settings.debug > 0) tprintf("Fitted between blobs\n");
      }
    }
    for (size_t i = start; i < end; ++i) {
      ++beside;
      // Members of the run that were dropped from the chosen subset stay unwanted and return to
      // the rejected blobs.
      if (chosen && trial[i]) {
        p.wanted[i] = true;
        // A null target here asks for a new blob.
        p.targets[i] = target;
        ++beside_wanted;
      }
    }
    start = end;
  }
  if (settings.debug > 0) {
    tprintf("Used %d/%d overlapped %d/%d non-overlapped diacritics on word\n", overlapped_wanted,
            overlapped, beside_wanted, beside);
  }
  const bool at_start = PlaceOutlines(&p, word, fuzzy_next);
  if (fuzzy_word != nullptr) *fuzzy_word = at_start;
  return overlapped_wanted + beside_wanted > 0;
}

}  // namespace vellacore
