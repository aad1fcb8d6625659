// Small but valid legacy classifier components for test containers: a character set with
// empty templates (one class per character, no prototypes), expected feature counts and an
// empty set of norm prototypes. Engines load them; the classifier then finds nothing.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ccutil/serialis.h"
#include "ccutil/unicharset.h"
#include "ccutil/velldatamanager.h"
#include "classify/intproto.h"
#include "classify/normproto.h"

namespace vellacore {

inline std::map<VelldataType, std::string> LegacyTestComponents(const std::string& unicharset) {
  std::map<VelldataType, std::string> components;
  components[VELLDATA_UNICHARSET] = unicharset;
  UnicharSet charset;
  TFile input;
  input.OpenBuffer(unicharset.data(), unicharset.size());
  if (!charset.load_from_stream(&input)) return components;
  IntTemplates templates;
  for (int id = 0; id < charset.size(); ++id) templates.AddClass();
  std::vector<char> bytes;
  TFile output;
  output.OpenWrite(&bytes);
  FontInfoTable fonts;
  WriteIntTemplates(&output, templates, charset.size(), fonts, FontSetTable());
  components[VELLDATA_INTTEMP] = std::string(bytes.begin(), bytes.end());
  std::vector<uint16_t> counts(charset.size(), kDefaultExpectedFeatures);
  WriteFeatureCounts(nullptr, counts, charset, &bytes);
  components[VELLDATA_PFFMTABLE] = std::string(bytes.begin(), bytes.end());
  NormProtos protos;
  protos.sample_size = 4;
  protos.params.resize(4);
  std::string text;
  WriteNormProtos(protos, charset, &text);
  components[VELLDATA_NORMPROTO] = text;
  return components;
}

}  // namespace vellacore
