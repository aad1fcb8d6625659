// Page-level degradations of an old book scanned in colour; see pagedegrade.h.
//
// Notes:
//   (1) The page is modelled as reflectances: the paper colour times the light,
//       the stains and the show-through of the back, with the front's ink laid
//       over it. Ink coverage comes from the front page (0 paper, 1 full ink).
//   (2) The curl moves pixels by a displacement taken at the output position
//       (a close inverse for the small, smooth displacements used here).
#include "training/pagedegrade.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vellacore {

namespace {

float SmoothStep(float edge0, float edge1, float x) {
  const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}

// The back page mirrored left to right and sampled to the front's size, as
// coverage (0 paper, 1 ink), blurred.
FloatImage BackCoverage(Pix* back, int width, int height, double blur) {
  FloatImage source = FloatImageFromPix(back);
  // Starts as white paper, so an empty back image comes out as zero coverage after the inversion
  // below and nothing shows through.
  FloatImage result(width, height, 1.0f);
  if (source.width > 0 && source.height > 0) {
    const float sx = static_cast<float>(source.width) / width;
    const float sy = static_cast<float>(source.height) / height;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        result.at(x, y) = source.Sample((width - 1 - x) * sx, y * sy);
      }
    }
    GaussianBlur(result, blur);
  }
  for (float& v : result.values) v = 1.0f - v;
  return result;
}

// Distance-like measure of a stain: below 1 inside, with a wandering rim.
float StainMask(const PageStain& stain, const FloatImage& rim_noise, int width, int height, int x,
                int y) {
  // The returned weight is 1 in the core and fades to 0 as distance goes from 0.75 to 1, plus the
  // tide ring. Radii are at least one pixel because they are divisors.
  const double rx = std::max(1.0, stain.radius_x * width);
  const double ry = std::max(1.0, stain.radius_y * height);
  const double u = (x - stain.x * width) / rx;
  const double v = (y - stain.y * height) / ry;
  const float r = static_cast<float>(std::sqrt(u * u + v * v));
  // Early exit for pixels that the wander cannot bring back inside. With raggedness 0.4 the cut is
  // at r = 1.5, where the noise can lower distance to no less than 1.5 * 0.8 = 1.2, beyond both
  // the fade and the ring.
  if (r > 1.0f + stain.raggedness + 0.1f) return 0.0f;
  const float wander = static_cast<float>(stain.raggedness) * rim_noise.at(x, y);
  const float distance = r * (1.0f - 0.5f * wander);
  float mask = 1.0f - SmoothStep(0.75f, 1.0f, distance);
  if (stain.tide > 0) {
    const float ring = (distance - 0.97f) / 0.035f;
    // DegradePage multiplies the mask by strength, so tide is divided by it first. With tide 0.1
    // and strength 0.4 the ring adds 0.25 at its peak, which ends up as 0.1 of darkening.
    mask +=
        static_cast<float>(stain.tide / std::max(stain.strength, 1e-3)) * std::exp(-ring * ring);
  }
  return mask;
}

// Light lost at position t (-1 .. 1) for a fall-off of `amount` across the page: towards
// +1 for a positive amount, towards -1 for a negative one.
double Falloff(double amount, double t) {
  return amount >= 0 ? amount * (t + 1) / 2 : -amount * (1 - t) / 2;
}

}  // namespace

// bleed_blur and the raggedness of stains are not printed, so equal lines do not prove equal
// options.
std::string PageDegradeOptions::Describe() const {
  std::string text;
  char item[96];
  auto add = [&](bool on, const char* format, double value) {
    if (!on) return;
    snprintf(item, sizeof(item), format, value);
    if (!text.empty()) text += ' ';
    text += item;
  };
  snprintf(item, sizeof(item), "paper=%.2f,%.2f,%.2f ink=%.2f,%.2f,%.2f", paper[0], paper[1],
           paper[2], ink[0], ink[1], ink[2]);
  text = item;
  add(blur_sigma > 0, "blur=%.2f", blur_sigma);
  add(light_x != 0, "light_x=%.2f", light_x);
  add(light_y != 0, "light_y=%.2f", light_y);
  add(vignette != 0, "vignette=%.2f", vignette);
  add(mottle > 0, "mottle=%.3f", mottle);
  add(ink_fade > 0, "fade=%.2f", ink_fade);
  add(bleed_through > 0, "bleed=%.2f", bleed_through);
  for (const PageStain& stain : stains) {
    snprintf(item, sizeof(item), "stain=(%.2f,%.2f r %.2fx%.2f s %.2f tide %.2f)", stain.x, stain.y,
             stain.radius_x, stain.radius_y, stain.strength, stain.tide);
    text += ' ';
    text += item;
  }
  add(curl != 0, "curl=%.4f", curl);
  add(curl != 0 || curl_shadow != 0, binding_left ? "binding=left(%.2f)" : "binding=right(%.2f)",
      curl_width);
  add(curl_shadow > 0, "shadow=%.2f", curl_shadow);
  add(noise_sigma > 0, "noise=%.3f", noise_sigma);
  return text;
}

// The order of draws is part of the result: adding, removing or moving one changes the later
// values for the same seed.
PageDegradeOptions RandomPageDegradeOptions(TrainingRandom& random) {
  PageDegradeOptions o;
  const double red = random.Uniform(0.88, 0.97);
  o.paper[0] = red;
  // Green loses a little and blue more, which yellows the paper: red 0.92 gives green 0.84 to 0.89
  // and blue 0.66 to 0.80.
  o.paper[1] = red - random.Uniform(0.03, 0.08);
  o.paper[2] = red - random.Uniform(0.12, 0.26);
  const double ink = random.Uniform(0.10, 0.24);
  o.ink[0] = ink + 0.03;
  o.ink[1] = ink;
  o.ink[2] = ink - 0.03;
  o.blur_sigma = random.Uniform(0.5, 1.0);
  o.mottle = random.Uniform(0.02, 0.06);
  o.ink_fade = random.Chance(0.6) ? random.Uniform(0.1, 0.45) : 0.0;
  o.bleed_through = random.Chance(0.8) ? random.Uniform(0.08, 0.25) : 0.0;
  o.bleed_blur = random.Uniform(1.5, 3.0);
  o.vignette = random.Uniform(0.0, 0.15);
  o.light_y = random.Uniform(-0.1, 0.1);
  // The stain down one side, and sometimes a smaller one elsewhere.
  const bool right = random.Chance(0.5);
  PageStain side;
  side.x = right ? random.Uniform(0.82, 0.98) : random.Uniform(0.02, 0.18);
  side.y = random.Uniform(0.2, 0.6);
  side.radius_x = random.Uniform(0.08, 0.2);
  side.radius_y = random.Uniform(0.25, 0.5);
  side.strength = random.Uniform(0.3, 0.55);
  side.tide = random.Chance(0.5) ? random.Uniform(0.05, 0.2) : 0.0;
  side.raggedness = random.Uniform(0.15, 0.4);
  // The side stain is drawn before this choice and dropped when it fails. The light further down
  // then gets its strong range, 0.3 to 0.45, so one of the two is present.
  const bool strong_stain = random.Chance(0.75);
  if (strong_stain) o.stains.push_back(side);
  if (random.Chance(0.4)) {
    PageStain spot;
    spot.x = random.Uniform(0.2, 0.8);
    spot.y = random.Uniform(0.1, 0.9);
    spot.radius_x = random.Uniform(0.03, 0.08);
    spot.radius_y = spot.radius_x * random.Uniform(0.5, 1.0);
    spot.strength = random.Uniform(0.15, 0.4);
    spot.tide = random.Chance(0.5) ? random.Uniform(0.05, 0.15) : 0.0;
    o.stains.push_back(spot);
  }
  // Light falling off across the page; strong when there is no side stain.
  const double light = strong_stain ? random.Uniform(0.0, 0.25) : random.Uniform(0.3, 0.45);
  o.light_x = right ? light : -light;
  if (random.Chance(0.5)) {
    o.curl = random.Uniform(0.004, 0.012);
    o.curl_width = random.Uniform(0.08, 0.2);
    o.curl_shadow = random.Uniform(0.1, 0.35);
    o.binding_left = random.Chance(0.5);
  }
  o.noise_sigma = random.Uniform(0.01, 0.03);
  return o;
}

void CurlDisplacement(const PageDegradeOptions& options, int width, int height, double x, double y,
                      double* dx, double* dy) {
  *dx = *dy = 0.0;
  if (options.curl == 0 || options.curl_width <= 0 || width <= 0 || height <= 0) return;
  const double zone = options.curl_width * width;
  const double from_edge = options.binding_left ? x : width - 1 - x;
  if (from_edge >= zone) return;
  const double t = (zone - from_edge) / zone;  // 0 at the zone's edge, 1 at the binding
  // Squaring t lets the bend start without a kink at the zone's edge. For height 2000 and curl
  // 0.01, the top row at the binding moves by -20 pixels, the middle row keeps its height, and the
  // sideways pull is 10 pixels.
  const double half = height / 2.0;
  *dy = options.curl * height * t * t * (y - half) / half;
  // The page turns away from the camera, so its surface is drawn in towards the edge.
  const double pull = 0.5 * options.curl * height * t * t * t;
  *dx = options.binding_left ? -pull : pull;
}

FloatImage SmoothNoiseField(int width, int height, int cell, TrainingRandom& random) {
  FloatImage field(width, height, 0.0f);
  if (width <= 0 || height <= 0) return field;
  cell = std::max(cell, 1);
  // The last pixel reads node x0 + 1, which can reach width / cell, and partial cells need one
  // more. For width 100 and cell 10 the grid has 12 columns.
  const int gw = width / cell + 2;
  const int gh = height / cell + 2;
  std::vector<float> grid(static_cast<size_t>(gw) * gh);
  for (float& g : grid) g = static_cast<float>(random.Uniform(-1.0, 1.0));
  for (int y = 0; y < height; ++y) {
    const float gy = static_cast<float>(y) / cell;
    const int y0 = static_cast<int>(gy);
    float fy = gy - y0;
    // The eased weight has zero slope at the nodes, which hides the grid lines. It stays within 0
    // to 1, so the blend never leaves the range of the four surrounding nodes.
    fy = fy * fy * (3 - 2 * fy);
    for (int x = 0; x < width; ++x) {
      const float gx = static_cast<float>(x) / cell;
      const int x0 = static_cast<int>(gx);
      float fx = gx - x0;
      fx = fx * fx * (3 - 2 * fx);
      const float* row0 = &grid[static_cast<size_t>(y0) * gw];
      const float* row1 = row0 + gw;
      const float top = row0[x0] * (1 - fx) + row0[x0 + 1] * fx;
      const float bottom = row1[x0] * (1 - fx) + row1[x0 + 1] * fx;
      field.at(x, y) = top * (1 - fy) + bottom * fy;
    }
  }
  return field;
}

// Random numbers are used in a fixed order: mottle, fade, one field per stain, then noise pixel by
// pixel. An effect that is off draws nothing, so switching one on shifts the numbers the later
// ones get. The caller owns the returned Pix.
Pix* DegradePage(Pix* front, Pix* back, const PageDegradeOptions& options, TrainingRandom& random) {
  FloatImage page = FloatImageFromPix(front);
  if (page.width <= 0 || page.height <= 0) return nullptr;
  const int width = page.width;
  const int height = page.height;
  GaussianBlur(page, options.blur_sigma);
  if (options.curl != 0) {
    // Written to a copy, since Sample must read unmoved pixels. Pixels with no displacement keep
    // their value without resampling.
    FloatImage curled = page;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        double dx = 0;
        double dy = 0;
        CurlDisplacement(options, width, height, x, y, &dx, &dy);
        if (dx != 0 || dy != 0) {
          curled.at(x, y) = page.Sample(static_cast<float>(x - dx), static_cast<float>(y - dy));
        }
      }
    }
    page = std::move(curled);
  }
  const bool show_through = back != nullptr && options.bleed_through > 0;
  const FloatImage back_ink =
      show_through ? BackCoverage(back, width, height, options.bleed_blur) : FloatImage();
  // Cell sizes follow the width so that patches scale with the resolution: at 2800 pixels the
  // mottle cells are 200 wide and the fade cells 5. An empty image marks an effect that is off.
  const FloatImage mottle = options.mottle > 0
                                ? SmoothNoiseField(width, height, std::max(8, width / 14), random)
                                : FloatImage();
  const FloatImage fade = options.ink_fade > 0
                              ? SmoothNoiseField(width, height, std::max(2, width / 500), random)
                              : FloatImage();
  std::vector<FloatImage> rims;
  for (const PageStain& stain : options.stains) {
    // A third of the smaller radius puts a few waves around the rim. The loop keeps rims[s] in
    // step with options.stains[s], which the pixel loop relies on.
    const int cell = std::max(
        8, static_cast<int>(std::min(stain.radius_x * width, stain.radius_y * height) / 3));
    rims.push_back(SmoothNoiseField(width, height, cell, random));
  }
  // Stains take more blue than red: the brown of foxing and water marks.
  const float stain_tint[3] = {0.6f, 0.8f, 1.0f};
  // Kept at one pixel or more because it is a divisor below. The shadow depends on curl_shadow,
  // not on curl, so it can appear on a flat page.
  const double zone = std::max(1.0, options.curl_width * width);
  const bool shaded = options.curl_shadow > 0;

  Pix* result = pixCreate(width, height, 32);
  if (result == nullptr) return nullptr;
  pixCopyResolution(result, front);
  l_uint32* data = pixGetData(result);
  const int wpl = pixGetWpl(result);
  const float noise = static_cast<float>(options.noise_sigma);
  for (int y = 0; y < height; ++y) {
    l_uint32* line = data + static_cast<size_t>(y) * wpl;
    const double v = 2.0 * y / std::max(1, height - 1) - 1.0;
    for (int x = 0; x < width; ++x) {
      const double u = 2.0 * x / std::max(1, width - 1) - 1.0;
      // At a corner u * u + v * v is 2, so halving it makes the loss there equal to vignette, with
      // none at the centre. Losses that add up past 1 make light negative, which the final clamp
      // catches.
      double light = 1.0 - Falloff(options.light_x, u) - Falloff(options.light_y, v) -
                     options.vignette * (u * u + v * v) / 2;
      if (shaded) {
        const double from_edge = options.binding_left ? x : width - 1 - x;
        if (from_edge < zone) {
          const double t = (zone - from_edge) / zone;
          light -= options.curl_shadow * t * t;
        }
      }
      if (!mottle.values.empty()) light *= 1.0 + options.mottle * mottle.at(x, y);
      float stain_depth[3] = {0, 0, 0};
      for (size_t s = 0; s < options.stains.size(); ++s) {
        const float mask = StainMask(options.stains[s], rims[s], width, height, x, y);
        if (mask <= 0) continue;
        for (int c = 0; c < 3; ++c) {
          stain_depth[c] += static_cast<float>(options.stains[s].strength) * mask * stain_tint[c];
        }
      }
      const float through =
          show_through ? 1.0f - static_cast<float>(options.bleed_through) * back_ink.at(x, y)
                       : 1.0f;
      float coverage = std::clamp(1.0f - page.at(x, y), 0.0f, 1.0f);
      if (!fade.values.empty()) {
        // Only the positive half of the field thins the ink; elsewhere strokes stay full. With
        // ink_fade 0.4 and a field value of 0.5, coverage falls to 0.8 of itself.
        coverage *= 1.0f - static_cast<float>(options.ink_fade) * std::max(0.0f, fade.at(x, y));
      }
      int rgb[3];
      for (int c = 0; c < 3; ++c) {
        const float paper = static_cast<float>(options.paper[c] * light) *
                            std::max(0.0f, 1.0f - stain_depth[c]) * through;
        const float ink = static_cast<float>(options.ink[c] * light);
        // Stains and show-through darken the paper but not the ink, so min keeps ink from looking
        // lighter than the paper under it. Where a stain takes paper to 0.1 and ink is 0.2, full
        // coverage gives 0.1.
        float value = paper * (1 - coverage) + std::min(ink, paper) * coverage;
        if (noise > 0) value += noise * static_cast<float>(random.Gaussian());
        // Clamped before the conversion, because noise can push value past either end and a
        // channel holds only 0 to 255.
        rgb[c] = static_cast<int>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
      }
      composeRGBPixel(rgb[0], rgb[1], rgb[2], line + x);
    }
  }
  return result;
}

}  // namespace vellacore
