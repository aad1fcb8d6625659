// Scan-like degradations of rendered text-line images.
//
// Defines `DegradeOptions` (what to do to one image, every field 0 or false for
// "leave alone"), `RandomDegradeOptions` (a realistic mix drawn from a seed) and
// `DegradeLine` (applies the options to an 8-bit grey Pix). Every operation
// keeps the image size and the 0..255 range: 255 is paper, 0 is full ink.
// Images are in top-down image coordinates (x right, y down).
// The building blocks work on `FloatImage` (values in [0, 1], 1 = paper) and
// are exposed for testing.
#ifndef VELLACORE_TRAINING_DEGRADE_H_
#define VELLACORE_TRAINING_DEGRADE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "training/linerenderer.h"
#include "training/random.h"

struct Pix;

namespace vellacore {

struct FloatImage {
  int width = 0;
  int height = 0;
  std::vector<float> values;  // row after row, 1 = paper, 0 = ink

  FloatImage() = default;
  FloatImage(int w, int h, float fill) : width(w), height(h), values(size_t(w) * h, fill) {}
  float& at(int x, int y) { return values[size_t(y) * width + x]; }
  float at(int x, int y) const { return values[size_t(y) * width + x]; }
  // Bilinear sample; outside the image it is paper.
  float Sample(float x, float y) const;
};

// Converts an 8-bit Pix (any other depth is converted to 8-bit grey first).
// Returns an empty image when pix is null.
FloatImage FloatImageFromPix(Pix* pix);
// A new 8-bit grey Pix, values clipped to [0, 1] and rounded.
Pix* PixFromFloatImage(const FloatImage& image);

struct DegradeOptions {
  double curl_amplitude = 0.0;  // pixels of vertical baseline wave
  double curl_period = 0.0;     // pixels per wave
  double curl_phase = 0.0;      // radians
  double rotation = 0.0;        // radians, positive turns the text anticlockwise
  double bleed_through = 0.0;   // 0..1 strength of a mirrored ghost of the line
  double blur_sigma = 0.0;      // Gaussian blur, pixels
  int ink_spread = 0;           // >0 thickens strokes by that many pixels, <0 thins them
  double threshold = 0.0;       // >0: binarise at this fraction of the way from the darkest to
                                // the lightest value (after blur: broken or fat strokes)
  double paper = 1.0;           // paper level 0..1 (ignored once binarised... unless noise follows)
  double ink = 0.0;             // ink level 0..1
  double gradient_x = 0.0;      // paper level change across the width
  double gradient_y = 0.0;      // paper level change across the height
  double noise_sigma = 0.0;     // additive Gaussian noise (0..1 units)
  int jpeg_quality = 0;         // 1..100: 8x8 DCT quantisation as a JPEG coder does; 0 = off
  double salt_pepper = 0.0;     // fraction of pixels turned into specks
  double speck_ink_share = 0.5;  // share of specks that are dark (the rest are white holes)

  // One line listing what is switched on, for logs ("blur=0.8 thr=0.52 ...").
  std::string Describe() const;
};

// Draws a realistic mix. About a third of the results are binarised (blur then
// threshold, sometimes with specks), the rest stay grey with blur, noise,
// contrast, uneven paper and JPEG in varying combinations.
DegradeOptions RandomDegradeOptions(TrainingRandom& random, int width, int height);

// Applies options to a copy of grey (8 bpp) and returns it (same size, 8 bpp),
// or nullptr when grey is null or empty. The random source only feeds noise and
// specks, so a given (options, seed) pair always gives the same image.
Pix* DegradeLine(Pix* grey, const DegradeOptions& options, TrainingRandom& random);

// Where a box of the undistorted image lies after the geometric degradations
// (curl and rotation), rounded outwards and clipped to the image.
PixelBox DegradedBox(const DegradeOptions& options, int width, int height, const PixelBox& box);

// The building blocks, in the order DegradeLine applies them.
void CurlBaseline(FloatImage& image, double amplitude, double period, double phase);
void Rotate(FloatImage& image, double radians);
void AddBleedThrough(FloatImage& image, double strength);
void GaussianBlur(FloatImage& image, double sigma);
void SpreadInk(FloatImage& image, int pixels);
void Threshold(FloatImage& image, double level);
void SetContrast(FloatImage& image, double paper, double ink, double gradient_x, double gradient_y);
void AddNoise(FloatImage& image, double sigma, TrainingRandom& random);
void JpegQuantise(FloatImage& image, int quality);
void AddSaltPepper(FloatImage& image, double fraction, double ink_share, TrainingRandom& random);
void ClipToUnit(FloatImage& image);

}  // namespace vellacore

#endif  // VELLACORE_TRAINING_DEGRADE_H_
