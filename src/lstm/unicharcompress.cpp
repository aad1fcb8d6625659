// Character recoder: encoder record I/O, pass-through construction and the decoder maps.
//
// Record form: uint32 count; per character: int8 self-normalised flag, int32 length, length ×
// int32 codes. The maps are derived data, never stored.
#include "lstm/unicharcompress.h"

#include <algorithm>

#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// True only if the whole value arrived; the callers give up on false without looking at value.
template <typename T>
bool ReadValue(TFile* fp, T* value) {
  return fp->ReadItemsEndian(value, sizeof(T), 1) == 1;
}

template <typename T>
bool WriteValue(TFile* fp, const T& value) {
  return fp->WriteItems(&value, sizeof(T), 1) == 1;
}

// The linear search keeps codes in the order they were first seen, without repeats.
void AddUnique(std::vector<int>* list, int code) {
  if (std::find(list->begin(), list->end(), code) == list->end()) list->push_back(code);
}

}  // namespace

// Only the first length_ slots are written, so 3 codes take 1 + 4 + 12 = 17 bytes and an empty
// sequence ends after its length.
bool RecodedCharID::Serialize(TFile* fp) const {
  if (!WriteValue(fp, self_normalized_) || !WriteValue(fp, length_)) return false;
  return length_ == 0 || fp->WriteItems(code_, sizeof(code_[0]), length_) == length_;
}

// Reads into locals and assigns the members after the last check, so a refused record leaves the
// object as it was.
bool RecodedCharID::DeSerialize(TFile* fp) {
  int8_t flag;
  int32_t length;
  if (!ReadValue(fp, &flag) || !ReadValue(fp, &length)) return false;
  // This must come before the codes are read, because the local array has room for only
  // kMaxCodeLen of them.
  if (length < 0 || length > kMaxCodeLen) {
    tprintf("Recoder entry has code length %d, outside 0..%d\n", length, kMaxCodeLen);
    return false;
  }
  int32_t codes[kMaxCodeLen] = {0};
  if (length > 0 && fp->ReadItemsEndian(codes, sizeof(codes[0]), length) != length) {
    return false;
  }
  for (int i = 0; i < length; ++i) {
    if (codes[i] < 0 || codes[i] >= UnicharCompress::kMaxStoredCode) {
      tprintf("Recoder entry has code %d, outside 0..%d\n", codes[i],
              UnicharCompress::kMaxStoredCode - 1);
      return false;
    }
  }
  self_normalized_ = flag;
  length_ = length;
  for (int i = 0; i < kMaxCodeLen; ++i) code_[i] = codes[i];
  return true;
}

// Id i becomes the one-code sequence {i}. A set of 100 characters without the special entries gets
// a further entry 100 holding code 100, which makes the code limit 101.
void UnicharCompress::MakePassThrough(const UnicharSet& unicharset) {
  const int size = unicharset.size();
  encoder_.clear();
  encoder_.resize(size);
  for (int id = 0; id < size; ++id) encoder_[id].Set(0, id);
  // The size is tested first so that entry 2 is looked at only when the set has one.
  const bool has_special_entries = size > 2 && std::string(unicharset.text_of(2)) == "|Broken|0|1";
  if (!has_special_entries) {
    RecodedCharID null_code;
    null_code.Set(0, size);
    encoder_.push_back(null_code);
  }
  ComputeCodeLimit();
  BuildDecoderMaps();
}

// All sequences are checked before encoder_ is replaced, so a refusal keeps the old recoder. A
// sequence of length 0 is accepted; its id simply gets no entry in the decoder maps.
bool UnicharCompress::SetupDirect(const std::vector<RecodedCharID>& codes) {
  for (size_t id = 0; id < codes.size(); ++id) {
    const RecodedCharID& code = codes[id];
    if (code.length() < 0 || code.length() > RecodedCharID::kMaxCodeLen) {
      tprintf("Recoder entry %zu has code length %d\n", id, code.length());
      return false;
    }
    for (int i = 0; i < code.length(); ++i) {
      if (code(i) < 0) {
        tprintf("Recoder entry %zu has negative code %d\n", id, code(i));
        return false;
      }
    }
  }
  encoder_ = codes;
  ComputeCodeLimit();
  BuildDecoderMaps();
  return true;
}

int UnicharCompress::EncodeCharacter(int unichar_id, RecodedCharID* code) const {
  // An id out of range leaves *code untouched, so callers must test the returned length before
  // using it.
  if (unichar_id < 0 || unichar_id >= static_cast<int>(encoder_.size())) return 0;
  *code = encoder_[unichar_id];
  return code->length();
}

int UnicharCompress::DecodeCode(const RecodedCharID& code) const {
  // The length check also keeps the map's comparisons inside the fixed code array.
  if (code.length() <= 0 || code.length() > RecodedCharID::kMaxCodeLen) return INVALID_UNICHAR_ID;
  auto it = decoder_.find(code);
  return it == decoder_.end() ? INVALID_UNICHAR_ID : it->second;
}

// The pointer refers into the map and lasts only until the maps are rebuilt. The empty prefix
// yields the first codes of sequences longer than one code.
const std::vector<int>* UnicharCompress::NextCodesOf(const RecodedCharID& prefix) const {
  auto it = next_codes_.find(prefix);
  return it == next_codes_.end() ? nullptr : &it->second;
}

// The empty prefix yields the codes that are a whole character by themselves. The pointer has the
// same lifetime as that of NextCodesOf.
const std::vector<int>* UnicharCompress::FinalCodesOf(const RecodedCharID& prefix) const {
  auto it = final_codes_.find(prefix);
  return it == final_codes_.end() ? nullptr : &it->second;
}

bool UnicharCompress::Serialize(TFile* fp) const {
  const uint32_t count = static_cast<uint32_t>(encoder_.size());
  if (!WriteValue(fp, count)) return false;
  for (const RecodedCharID& code : encoder_) {
    if (!code.Serialize(fp)) return false;
  }
  return true;
}

bool UnicharCompress::DeSerialize(TFile* fp) {
  uint32_t count;
  if (!ReadValue(fp, &count)) return false;
  if (count > kMaxStoredCharacters) {
    tprintf("Recoder declares %u characters, more than %u\n", count, kMaxStoredCharacters);
    return false;
  }
  std::vector<RecodedCharID> codes;
  // Grow as entries arrive so that a huge declared count over a short stream costs nothing.
  for (uint32_t i = 0; i < count; ++i) {
    RecodedCharID code;
    if (!code.DeSerialize(fp)) {
      tprintf("Recoder record truncated or invalid at entry %u of %u\n", i, count);
      return false;
    }
    codes.push_back(code);
  }
  // Swapped in only once every entry has been read, so a bad record leaves the current encoder and
  // maps in use.
  encoder_.swap(codes);
  ComputeCodeLimit();
  BuildDecoderMaps();
  return true;
}

// Must run before BuildDecoderMaps, which sizes is_valid_start_ by this limit and indexes it with
// first codes.
void UnicharCompress::ComputeCodeLimit() {
  code_limit_ = 0;
  for (const RecodedCharID& code : encoder_) {
    for (int i = 0; i < code.length(); ++i) code_limit_ = std::max(code_limit_, code(i) + 1);
  }
}

// Sequence {5,7,9} gives final_codes_[{5,7}] = {9}, next_codes_[{5}] = {7} and next_codes_[{}] =
// {5}. Adding {5,8,2} then creates final_codes_[{5,8}] = {2}, appends 8 to next_codes_[{5}] and
// stops there, since {} already leads to 5.
void UnicharCompress::BuildDecoderMaps() {
  decoder_.clear();
  final_codes_.clear();
  next_codes_.clear();
  is_valid_start_.assign(code_limit_, false);
  for (size_t id = 0; id < encoder_.size(); ++id) {
    const RecodedCharID& code = encoder_[id];
    const int length = code.length();
    if (length == 0) continue;
    // When two ids share a sequence, the higher id wins in decoding.
    decoder_[code] = static_cast<int>(id);
    is_valid_start_[code(0)] = true;
    RecodedCharID prefix = code;
    prefix.Truncate(length - 1);
    auto final_it = final_codes_.find(prefix);
    // A prefix with a final list already has its whole chain of shorter prefixes registered, so
    // only the last code is new.
    if (final_it != final_codes_.end()) {
      AddUnique(&final_it->second, code(length - 1));
      continue;
    }
    final_codes_[prefix].push_back(code(length - 1));
    // A new final list means this prefix is new: register each of its codes as a continuation
    // of the shorter prefix, until one that is already known.
    for (int j = length - 2; j >= 0; --j) {
      // Shortening changes only the length, and comparisons ignore slots past it, so one object
      // can serve as every shorter key.
      prefix.Truncate(j);
      auto next_it = next_codes_.find(prefix);
      if (next_it == next_codes_.end()) {
        next_codes_[prefix].push_back(code(j));
      } else {
        AddUnique(&next_it->second, code(j));
        break;
      }
    }
  }
}

}  // namespace vellacore
