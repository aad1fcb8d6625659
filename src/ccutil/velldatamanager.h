// velldatamanager.h: VelldataManager, the language data container
// ("<lang>.traineddata") holding up to VELLDATA_NUM_ENTRIES numbered
// components, and the VelldataType component ids.
//
// File layout: uint32 entry count N, N int64 offsets from the start of the
// file (-1 = absent), then the present components in id order, no gaps. A
// component's size is the distance to the next present offset (or the end).
//
// Notes:
//   (1) The whole file is held in memory; GetComponent hands out a read
//       stream over a private copy of one component, with the container's
//       byte order.
//   (2) A container written on a machine of the other byte order is detected
//       from N and read with swapped numbers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ccutil/serialis.h"

namespace vellacore {

enum VelldataType : int {
  VELLDATA_CONFIG,              // 0  configuration text
  VELLDATA_UNICHARSET,          // 1  character set
  VELLDATA_UNICHARAMBIGS,       // 2  ambiguity table
  VELLDATA_INTTEMP,             // 3  legacy templates
  VELLDATA_PFFMTABLE,           // 4
  VELLDATA_NORMPROTO,           // 5
  VELLDATA_PUNC_DAWG,           // 6
  VELLDATA_WORD_DAWG,           // 7
  VELLDATA_NUMBER_DAWG,         // 8
  VELLDATA_FREQ_DAWG,           // 9
  VELLDATA_FIXED_LENGTH_DAWGS,  // 10 not read
  VELLDATA_CUBE_UNICHARSET,     // 11 not read
  VELLDATA_CUBE_WORD_DAWG,      // 12 not read
  VELLDATA_SHAPETABLE,          // 13
  VELLDATA_BIGRAM_DAWG,         // 14
  VELLDATA_UNAMBIG_DAWG,        // 15
  VELLDATA_PARAMS_MODEL,        // 16 word-scoring weights
  VELLDATA_LSTM,                // 17 neural model
  VELLDATA_LSTM_PUNC_DAWG,      // 18
  VELLDATA_LSTM_WORD_DAWG,      // 19
  VELLDATA_LSTM_NUMBER_DAWG,    // 20
  VELLDATA_LSTM_UNICHARSET,     // 21
  VELLDATA_LSTM_RECODER,        // 22
  VELLDATA_VERSION,             // 23 version text, no terminator

  VELLDATA_NUM_ENTRIES
};

// The name of each component in file suffixes and listings ("config",
// "unicharset", ..., "version"), indexed by VelldataType.
extern const char* const kVelldataFileSuffixes[VELLDATA_NUM_ENTRIES];

// The id whose name equals suffix exactly (no leading dot); false when none.
bool VelldataTypeFromFileSuffix(const std::string& suffix, VelldataType* type);

// Version text of a fresh manager and of containers written by this build.
extern const char kVelldataVersionText[];

class VelldataManager {
 public:
  VelldataManager();
  explicit VelldataManager(FileReader reader);

  // Reads the whole file (with the reader if one was given) and LoadBuffer's
  // it under the path as name.
  bool LoadFile(const std::string& path);
  // Parses a container held in memory; on failure the manager stays not
  // loaded and a message names the corrupt part.
  bool LoadBuffer(const std::string& name, const char* data, size_t size);
  // Loads when not yet loaded: from the data file name (set by LoadFile or
  // SetDataFileName).
  bool EnsureLoaded();

  // Opens *stream over a copy of the component; false when it is absent (or
  // the container cannot be loaded).
  bool GetComponent(VelldataType type, TFile* stream);
  bool HasComponent(VelldataType type) const;
  // Raw bytes of one component (empty when absent).
  const std::vector<char>& Component(VelldataType type) const;
  // Replaces one component (empty = absent) and marks the manager loaded, so
  // containers can be built in memory.
  void OverwriteEntry(VelldataType type, const char* data, size_t size);
  void OverwriteEntry(VelldataType type, const std::vector<char>& data) {
    OverwriteEntry(type, data.data(), data.size());
  }

  bool HasLegacyModel() const {
    return HasComponent(VELLDATA_UNICHARSET) && HasComponent(VELLDATA_INTTEMP);
  }
  bool HasLstmModel() const { return HasComponent(VELLDATA_LSTM); }

  std::string GetVersionText() const;
  void SetVersionText(const std::string& version);

  // Empties all entries and marks the manager not loaded.
  void Reset();

  // The container bytes of the loaded entries (the manager must be loaded).
  void WriteContainer(std::vector<char>* data) const;
  bool SaveContainer(const std::string& path, const FileWriter& writer = nullptr) const;

  // Prints one line per present component: id name and size in bytes.
  void PrintComponents() const;

  bool is_loaded() const { return is_loaded_; }
  // Whether the last LoadFile failed because the file could not be read at all (a file that
  // was read but is corrupt has been reported, naming the bad part, by LoadBuffer).
  bool unreadable() const { return unreadable_; }
  bool swap() const { return swap_; }
  const std::string& data_file_name() const { return data_file_name_; }
  void SetDataFileName(const std::string& name) { data_file_name_ = name; }

 private:
  std::string data_file_name_;
  FileReader reader_;
  bool is_loaded_ = false;
  bool swap_ = false;
  bool unreadable_ = false;
  std::vector<char> entries_[VELLDATA_NUM_ENTRIES];
};

}  // namespace vellacore
