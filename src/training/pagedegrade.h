// Degradations of whole rendered pages, as an old book scanned in colour looks:
// uneven illumination, stains, show-through of the back of the leaf, yellowed
// paper, fading ink, curl and shadow near the binding.
//
// Defines `PageStain` (one stain), `PageDegradeOptions` (everything applied to
// one page; the defaults leave it alone apart from the conversion to colour),
// `RandomPageDegradeOptions` (an old-book mix drawn from a seed) and
// `DegradePage` (front page, optional back page -> 32-bit colour page).
// Images are top-down (x right, y down). Positions and sizes in the options are
// fractions of the page width and height, so one set of options suits any
// resolution; the text stays where it was drawn except inside the curl zone.
#ifndef VELLACORE_TRAINING_PAGEDEGRADE_H_
#define VELLACORE_TRAINING_PAGEDEGRADE_H_

#include <string>
#include <vector>

#include "training/degrade.h"
#include "training/random.h"

struct Pix;

namespace vellacore {

struct PageStain {
  double x = 0.5;         // centre, fraction of the width
  double y = 0.5;         // centre, fraction of the height
  double radius_x = 0.1;  // half axes, fractions of the width and height
  double radius_y = 0.1;
  double strength = 0.3;    // paper darkening at the centre, 0..1
  double tide = 0.0;        // extra darkening of the rim (a dried water mark), 0..1
  double raggedness = 0.3;  // how far the rim wanders, fraction of the radius
};

struct PageDegradeOptions {
  // Colours as red, green, blue in 0..1.
  double paper[3] = {1.0, 1.0, 1.0};
  double ink[3] = {0.0, 0.0, 0.0};
  double blur_sigma = 0.0;  // softening of the print before anything else, pixels
  // Illumination: the light falls off linearly by these amounts across the page
  // (x > 0: darker to the right, x < 0: to the left; y > 0: darker downwards,
  // y < 0: upwards) and by `vignette` at the corners.
  double light_x = 0.0;
  double light_y = 0.0;
  double vignette = 0.0;
  double mottle = 0.0;         // blotchy paper, amplitude 0..1 of the paper level
  double ink_fade = 0.0;       // 0..1: ink thins out in patches (strokes break when binarised)
  double bleed_through = 0.0;  // 0..1 strength of the mirrored back page
  double bleed_blur = 2.0;     // pixels
  std::vector<PageStain> stains;
  // Curl near the binding: within `curl_width` (a fraction of the width) of the
  // bound edge the text bends by up to `curl` (a fraction of the height, times
  // the distance from the middle row in half page heights) and is drawn in
  // towards the edge; the bound edge is shaded by `curl_shadow`.
  double curl = 0.0;
  double curl_width = 0.15;
  double curl_shadow = 0.0;
  bool binding_left = true;
  double noise_sigma = 0.0;  // sensor noise per channel, 0..1 units

  // One line listing what is switched on, for logs.
  std::string Describe() const;
};

// An old-book mix for a page of the given size: yellowed paper and brown-black
// ink always; a stain, show-through, uneven light, fading ink and curl in
// varying strengths, always at least one of stain and uneven light strong
// enough to defeat one global threshold.
PageDegradeOptions RandomPageDegradeOptions(TrainingRandom& random);

// Degrades the front page (any depth; converted to grey) and returns a new
// 32-bit colour page of the same size, or nullptr for a null or empty front.
// The back page (may be null) is mirrored left to right, fitted to the front's
// size and shows through by `bleed_through`. The random source feeds the
// mottling, the ink fading and the noise, so (options, seed) fixes the result.
Pix* DegradePage(Pix* front, Pix* back, const PageDegradeOptions& options, TrainingRandom& random);

// Where a point of the undistorted page (pixels) lies after the curl.
void CurlDisplacement(const PageDegradeOptions& options, int width, int height, double x, double y,
                      double* dx, double* dy);

// Smooth random field in about [-1, 1] with features `cell` pixels apart.
FloatImage SmoothNoiseField(int width, int height, int cell, TrainingRandom& random);

}  // namespace vellacore

#endif  // VELLACORE_TRAINING_PAGEDEGRADE_H_
