// Polygonal approximation of chain-coded outlines.
//
// Defines:
//   ApproximatePolygon  a chain outline to a closed ring of EdgePoints (the polygon used by
//                       normalisation and classification).
//
// Notes:
//   (1) The ring is allocated with new; the caller owns it (normally a PolygonOutline).
//   (2) With keep_source_links each point remembers the outline and the step range it covers.
#ifndef VELLACORE_CCSTRUCT_POLYAPRX_H
#define VELLACORE_CCSTRUCT_POLYAPRX_H

#include "ccstruct/blobs.h"
#include "ccstruct/coutln.h"

namespace vellacore {

// Returns the start point of the closed ring, or null for an outline without steps.
EdgePoint* ApproximatePolygon(const C_OUTLINE* outline, bool keep_source_links);
// A PolygonOutline made from the ring of ApproximatePolygon (null without steps).
PolygonOutline* ApproximateOutline(const C_OUTLINE* outline, bool keep_source_links);

}  // namespace vellacore

#endif  // VELLACORE_CCSTRUCT_POLYAPRX_H
