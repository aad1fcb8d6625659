// Cutting a badly classified blob into two along the best cut through its outline.
//
// Defines:
//   ChopSettings     the knobs that grade cuts and the limits of the search
//   TurnAngle        the turn of an outline at a point, in degrees (negative: a notch)
//   SplitPriority    the grade of a cut between two points of one outline
//   FindBestSplit    the best cut of a blob, or none
//   ChopBlob         replaces blob b of a word by the two halves of its best cut
//   ChopWorstBlobs   chops the worst classified blobs of a word until none can be cut
//   HideCutEdges     hides the cuts inside a blob joined from chopped pieces
//
// Notes:
//   (1) Candidate cuts join two sharp notches of the same outline (turn angle below
//       inside_angle); each half becomes a ring of its own, and the blob's other outlines go
//       to the half their centre lies on. The grade adds the cut's length, the notches'
//       sharpness and the overlap, centring and width change of the two halves.
//   (2) A notch may also be cut straight across the blob to the nearest edge above or below
//       it (touching characters often leave a notch on one side only).
//   (3) The seam recorded for a cut holds its priority and location; the halves are separate
//       rings, so the seam needs no split points to join or break them.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "ccstruct/blobs.h"
#include "ccstruct/ratngs.h"

namespace vellacore {

struct EngineParams;
class WERD_RES;

struct ChopSettings {
  int inside_angle = -50;
  int split_length = 10000;
  int same_distance = 2;
  int x_y_weight = 3;
  int centered_maxwidth = 90;
  float split_dist_knob = 0.5f;
  float overlap_knob = 0.9f;
  float center_knob = 0.15f;
  float sharpness_knob = 0.06f;
  float width_change_knob = 5.0f;
  float ok_split = 100.0f;
  float certainty_threshold = -2.25f;
  int max_columns = 64;
  int debug = 0;

  static ChopSettings FromParams(const EngineParams& params);
};

int TurnAngle(const EdgePoint& point);

// A cut from point1 to point2, or, when edge is set, from point1 straight across the blob to
// end, a position inside the edge from edge to edge->next (point2 is then null).
struct BlobSplit {
  const EdgePoint* point1 = nullptr;
  const EdgePoint* point2 = nullptr;
  float priority = 0.0f;
  const EdgePoint* edge = nullptr;
  IPOINT end;
};

// Grade of the cut point1-point2 (points of one ring) of a blob spanning xmin..xmax.
float SplitPriority(const ChopSettings& settings, const EdgePoint& point1, const EdgePoint& point2,
                    int xmin, int xmax);
// False when the blob has no acceptable cut (grade below ok_split).
bool FindBestSplit(const ChopSettings& settings, const PolygonBlob& blob, BlobSplit* split);
// The same, also grading the given pairs of points (points of one ring of the blob).
bool FindBestSplit(const ChopSettings& settings, const PolygonBlob& blob,
                   const std::vector<std::pair<const EdgePoint*, const EdgePoint*>>& extra,
                   BlobSplit* split);

// Returns a new list of choices for blobs first..last of the word joined.
using BlobClassifier = std::function<BLOB_CHOICE_LIST*(int first, int last)>;

// Cuts blob b into two blobs b and b + 1: the word's seams, ratings matrix (a column more,
// every choice's cell renumbered), chunk widths and gaps follow. False (word unchanged) when
// the blob has no acceptable cut.
bool ChopBlob(const ChopSettings& settings, int b, WERD_RES* word);
// Classifies the two halves of a blob just cut at b (diagonal cells b and b + 1), each choice
// placed in its cell; a classifier that returns nothing leaves an empty list.
void ClassifyChoppedHalves(const BlobClassifier& classifier, int b, WERD_RES* word);
// With the diagonal classified: repeatedly chops the blob whose first choice has the largest
// rating among those less certain than certainty_threshold or classified as joined (and
// below the ceiling of blobs that could not be cut), classifying the two halves, until no such blob
// can be cut or the matrix has max_columns columns. Returns the number of chops.
int ChopWorstBlobs(const ChopSettings& settings, const BlobClassifier& classifier, WERD_RES* word);
// Hides the steps that two rings of the blob share in opposite directions: the cuts between
// pieces of a chopped blob once the pieces are joined into one blob again, so that its features
// follow the ink's own outline.
void HideCutEdges(PolygonBlob* blob);

}  // namespace vellacore
