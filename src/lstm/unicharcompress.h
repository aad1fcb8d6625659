// Character recoder: maps character ids of a UnicharSet to short sequences of network output
// codes and back.
//
//   RecodedCharID     one character's code sequence (at most kMaxCodeLen codes)
//   UnicharCompress   the encoder (indexed by character id), plus decoder maps rebuilt after load:
//                     sequence -> id, valid first codes, final codes and continuation codes per
//                     prefix, as the beam search needs them.
//
// Notes:
//   (1) Codes are output class indexes of the network; the null (CTC blank) class is one of them.
//   (2) The stored record is refused when a length exceeds kMaxCodeLen or a code is negative;
//       callers that know the network's output count should also check code_limit() against it.
#ifndef VELLACORE_LSTM_UNICHARCOMPRESS_H_
#define VELLACORE_LSTM_UNICHARCOMPRESS_H_

#include <cstdint>
#include <map>
#include <vector>

#include "ccutil/unicharset.h"

namespace vellacore {

class TFile;

class RecodedCharID {
 public:
  static const int kMaxCodeLen = 9;

  RecodedCharID() : self_normalized_(1), length_(0) {
    for (int& code : code_) code = 0;
  }

  void Truncate(int length) { length_ = length; }
  // Sets code at index, growing the length to cover it.
  void Set(int index, int value) {
    code_[index] = value;
    if (length_ <= index) length_ = index + 1;
  }
  void Set3(int code0, int code1, int code2) {
    length_ = 3;
    code_[0] = code0;
    code_[1] = code1;
    code_[2] = code2;
  }
  int length() const { return length_; }
  int operator()(int index) const { return code_[index]; }
  bool self_normalized() const { return self_normalized_ != 0; }
  void set_self_normalized(bool value) { self_normalized_ = value ? 1 : 0; }

  bool Serialize(TFile* fp) const;
  bool DeSerialize(TFile* fp);

  bool operator==(const RecodedCharID& other) const {
    if (length_ != other.length_) return false;
    for (int i = 0; i < length_; ++i) {
      if (code_[i] != other.code_[i]) return false;
    }
    return true;
  }
  bool operator<(const RecodedCharID& other) const {
    if (length_ != other.length_) return length_ < other.length_;
    for (int i = 0; i < length_; ++i) {
      if (code_[i] != other.code_[i]) return code_[i] < other.code_[i];
    }
    return false;
  }

 private:
  int8_t self_normalized_;
  int32_t length_;
  int32_t code_[kMaxCodeLen];
};

class UnicharCompress {
 public:
  // Largest character count a stored record may declare.
  static const uint32_t kMaxStoredCharacters = 50000000;
  // Largest code a stored record may hold; the loader further bounds codes by the network's
  // outputs, this keeps 1 + code and the decoder maps' sizes representable.
  static const int32_t kMaxStoredCode = 1 << 24;

  UnicharCompress() = default;

  // One code per character id; adds the null class as code size() unless the set has its
  // special entries (then the null class is expected to be one of the existing ids).
  void MakePassThrough(const UnicharSet& unicharset);
  // Builds the recoder from explicit sequences (index = character id). Returns false, with a
  // message, for a sequence that is empty-but-used, too long or holds a negative code.
  bool SetupDirect(const std::vector<RecodedCharID>& codes);

  // Code sequence of a character; returns its length (0 for an id outside the encoder).
  int EncodeCharacter(int unichar_id, RecodedCharID* code) const;
  // Character id of a complete sequence, or INVALID_UNICHAR_ID.
  int DecodeCode(const RecodedCharID& code) const;
  bool IsStartCode(int code) const {
    return code >= 0 && code < static_cast<int>(is_valid_start_.size()) && is_valid_start_[code];
  }
  // Codes that may follow the prefix without completing a character, or nullptr.
  const std::vector<int>* NextCodesOf(const RecodedCharID& prefix) const;
  // Codes that complete a character after the prefix, or nullptr.
  const std::vector<int>* FinalCodesOf(const RecodedCharID& prefix) const;

  // 1 + the largest code in use (0 when empty).
  int code_limit() const { return code_limit_; }
  int EncoderSize() const { return static_cast<int>(encoder_.size()); }

  bool Serialize(TFile* fp) const;
  // Reads the record and rebuilds the maps. Refuses, with a message, counts above
  // kMaxStoredCharacters, code lengths above kMaxCodeLen, negative codes, codes of
  // kMaxStoredCode or more and short reads.
  bool DeSerialize(TFile* fp);

 private:
  void ComputeCodeLimit();
  void BuildDecoderMaps();

  std::vector<RecodedCharID> encoder_;
  int code_limit_ = 0;
  std::map<RecodedCharID, int> decoder_;
  std::vector<bool> is_valid_start_;
  std::map<RecodedCharID, std::vector<int>> final_codes_;
  std::map<RecodedCharID, std::vector<int>> next_codes_;
};

using UnicharRecoder = UnicharCompress;
using RecodedCode = RecodedCharID;

}  // namespace vellacore

#endif  // VELLACORE_LSTM_UNICHARCOMPRESS_H_
