// Blob shapes shared by the chopping and word-search tests.
//
//   Dumbbell   two 40 x 100 squares joined by a 20-wide bridge at mid height: the bridge's
//              notches are the cut
#pragma once

#include "ccstruct/blobs.h"

namespace vellacore {
namespace chop_fixtures {

inline PolygonBlob* Dumbbell() {
  auto* blob = new PolygonBlob;
  blob->AddOutline(PolygonOutline::FromPoints({{0, 0},
                                               {40, 0},
                                               {40, 40},
                                               {60, 40},
                                               {60, 0},
                                               {100, 0},
                                               {100, 100},
                                               {60, 100},
                                               {60, 60},
                                               {40, 60},
                                               {40, 100},
                                               {0, 100}},
                                              false));
  blob->ComputeBoundingBoxes();
  return blob;
}

}  // namespace chop_fixtures
}  // namespace vellacore
