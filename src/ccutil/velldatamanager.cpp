// velldatamanager.cpp: reading, listing and writing the language data
// container. See velldatamanager.h.
#include "ccutil/velldatamanager.h"

#include <vellacore/vellconfig.h>

#include <cstring>
#include <utility>

#include "ccutil/errcode.h"
#include "ccutil/fileio.h"
#include "ccutil/helpers.h"
#include "ccutil/tprintf.h"

namespace vellacore {

// The position in this array is the component id, so the order must match VelldataType. Ids are
// also row numbers in the stored offset table; inserting a name in the middle would make existing
// containers load under the wrong ids.
const char* const kVelldataFileSuffixes[VELLDATA_NUM_ENTRIES] = {
    "config",          "unicharset",         "unicharambigs",
    "inttemp",         "pffmtable",          "normproto",
    "punc-dawg",       "word-dawg",          "number-dawg",
    "freq-dawg",       "fixed-length-dawgs", "cube-unicharset",
    "cube-word-dawg",  "shapetable",         "bigram-dawg",
    "unambig-dawg",    "params-model",       "lstm",
    "lstm-punc-dawg",  "lstm-word-dawg",     "lstm-number-dawg",
    "lstm-unicharset", "lstm-recoder",       "version",
};

const char kVelldataVersionText[] = VELLACORE_VERSION_STR;

namespace {

// An entry count above this cannot be genuine in the stream's byte order.
constexpr uint32_t kMaxPlausibleEntries = 1000;
constexpr char kPreVersionText[] = "Pre-4.0.0";

}  // namespace

// Writes *type only on a match, so the caller's value survives a false return.
bool VelldataTypeFromFileSuffix(const std::string& suffix, VelldataType* type) {
  for (int i = 0; i < VELLDATA_NUM_ENTRIES; ++i) {
    if (suffix == kVelldataFileSuffixes[i]) {
      *type = static_cast<VelldataType>(i);
      return true;
    }
  }
  return false;
}

VelldataManager::VelldataManager() : VelldataManager(nullptr) {}

// A fresh manager already carries a version entry, so a container built with OverwriteEntry gets
// this build's text without a further call. LoadBuffer discards it through Reset.
VelldataManager::VelldataManager(FileReader reader) : reader_(std::move(reader)) {
  SetVersionText(kVelldataVersionText);
}

// Leaves data_file_name_ and reader_ alone, so EnsureLoaded can read the same file again. The
// version entry is emptied as well, with no default put back.
void VelldataManager::Reset() {
  for (auto& entry : entries_) entry.clear();
  is_loaded_ = false;
  swap_ = false;
  unreadable_ = false;
}

bool VelldataManager::LoadFile(const std::string& path) {
  std::vector<char> data;
  bool read = reader_ ? reader_(path, &data) : ReadWholeFile(path, &data);
  if (!read) {
    // Reset has to come first because it clears unreadable_. The name is stored even though the
    // read failed, so a later EnsureLoaded tries the same path again.
    Reset();
    data_file_name_ = path;
    unreadable_ = true;
    return false;
  }
  return LoadBuffer(path, data.data(), data.size());
}

bool VelldataManager::LoadBuffer(const std::string& name, const char* data, size_t size) {
  Reset();
  data_file_name_ = name;
  const char* shown = name.empty() ? "(in memory)" : name.c_str();
  TFile stream;
  uint32_t num_entries;
  if (!stream.OpenBuffer(data, size) || !stream.DeSerialize(&num_entries)) {
    tprintf(
        "Error, language data %s is corrupt: it is too short to hold a table of "
        "components\n",
        shown);
    return false;
  }
  // An implausible count is taken as a sign of the other byte order. A count of 24 from such a
  // machine reads as 0x18000000, far above 1000, and reversing its bytes gives 24 back.
  if (num_entries > kMaxPlausibleEntries) {
    swap_ = true;
    stream.set_swap(true);
    num_entries = ReverseBytes(num_entries);
    if (num_entries > kMaxPlausibleEntries) {
      tprintf("Error, language data %s is corrupt: its table claims %u components\n", shown,
              ReverseBytes(num_entries));
      return false;
    }
  }
  std::vector<int64_t> offsets(num_entries, 0);
  if (num_entries > 0 && !stream.DeSerialize(offsets.data(), num_entries)) {
    tprintf("Error, language data %s is corrupt: its table of %u components is cut short\n", shown,
            num_entries);
    return false;
  }
  // Rows past the known ids are not loaded, but they still bound the last known component, because
  // j runs up to num_entries. A shorter table leaves the remaining entries empty.
  for (uint32_t i = 0; i < num_entries && i < VELLDATA_NUM_ENTRIES; ++i) {
    if (offsets[i] < 0) continue;
    // The end is the next present offset, so absent rows are stepped over: with offsets 196, -1,
    // 206, entry 0 takes 206 - 196 = 10 bytes.
    uint32_t j = i + 1;
    while (j < num_entries && offsets[j] == -1) ++j;
    const int64_t end = j < num_entries ? offsets[j] : static_cast<int64_t>(size);
    // The sizes come from the file: a negative or over-long one is corrupt. (Compared before
    // subtracting: the offsets may be anything.)
    if (end < offsets[i] || static_cast<uint64_t>(end - offsets[i]) > stream.BytesLeft()) {
      tprintf(
          "Error, language data %s is corrupt: its %s component (bytes %lld to %lld) does "
          "not fit the %zu bytes of the file\n",
          shown, kVelldataFileSuffixes[i], static_cast<long long>(offsets[i]),
          static_cast<long long>(end), size);
      Reset();
      return false;
    }
    const int64_t entry_size = end - offsets[i];
    entries_[i].resize(static_cast<size_t>(entry_size));
    // There is no seek to offsets[i]. The offsets only give sizes, and the stream is in the right
    // place because components follow the table in id order without gaps.
    if (entry_size > 0 &&
        stream.ReadItems(entries_[i].data(), 1, static_cast<int>(entry_size)) != entry_size) {
      Reset();
      return false;
    }
  }
  // Reset emptied the version entry, so an empty one here means the container had none.
  if (entries_[VELLDATA_VERSION].empty()) SetVersionText(kPreVersionText);
  is_loaded_ = true;
  return true;
}

// Passes data_file_name_ itself as the path, which works because Reset does not clear it. A
// manager with neither data nor a name reports false.
bool VelldataManager::EnsureLoaded() {
  if (is_loaded_) return true;
  if (data_file_name_.empty()) return false;
  return LoadFile(data_file_name_);
}

bool VelldataManager::GetComponent(VelldataType type, TFile* stream) {
  if (type < 0 || type >= VELLDATA_NUM_ENTRIES) return false;
  if (!EnsureLoaded()) return false;
  const std::vector<char>& entry = entries_[type];
  if (entry.empty()) return false;
  if (!stream->OpenBuffer(entry.data(), entry.size())) return false;
  // Numbers inside a component have the byte order of its container, so the reader of the
  // component must swap whenever the table needed it.
  stream->set_swap(swap_);
  return true;
}

// Being const, this does not trigger a load: a manager that only has a file name set does not yet
// see that file's components.
bool VelldataManager::HasComponent(VelldataType type) const {
  return type >= 0 && type < VELLDATA_NUM_ENTRIES && !entries_[type].empty();
}

const std::vector<char>& VelldataManager::Component(VelldataType type) const {
  ASSERT_HOST(type >= 0 && type < VELLDATA_NUM_ENTRIES);
  return entries_[type];
}

// Marking the manager loaded stops EnsureLoaded from reading the named file later. To change one
// component of an existing file, load it first.
void VelldataManager::OverwriteEntry(VelldataType type, const char* data, size_t size) {
  ASSERT_HOST(type >= 0 && type < VELLDATA_NUM_ENTRIES);
  is_loaded_ = true;
  entries_[type].assign(data, data + size);
}

std::string VelldataManager::GetVersionText() const {
  const std::vector<char>& version = entries_[VELLDATA_VERSION];
  return std::string(version.begin(), version.end());
}

void VelldataManager::SetVersionText(const std::string& version) {
  entries_[VELLDATA_VERSION].assign(version.begin(), version.end());
}

void VelldataManager::WriteContainer(std::vector<char>* data) const {
  ASSERT_HOST(is_loaded_);
  TFile stream;
  stream.OpenWrite(data);
  uint32_t num_entries = VELLDATA_NUM_ENTRIES;
  stream.Serialize(&num_entries);
  // The first component starts right after the table, at 4 + 8 * 24 = 196. If entry 0 has 10
  // bytes, entry 1 is absent and entry 2 has 5 bytes, the offsets are 196, -1, 206.
  int64_t offset = sizeof(num_entries) + sizeof(int64_t) * VELLDATA_NUM_ENTRIES;
  int64_t offsets[VELLDATA_NUM_ENTRIES];
  for (int i = 0; i < VELLDATA_NUM_ENTRIES; ++i) {
    if (entries_[i].empty()) {
      offsets[i] = -1;
    } else {
      offsets[i] = offset;
      offset += static_cast<int64_t>(entries_[i].size());
    }
  }
  stream.Serialize(offsets, VELLDATA_NUM_ENTRIES);
  for (const auto& entry : entries_) {
    if (!entry.empty()) stream.WriteItems(entry.data(), 1, entry.size());
  }
}

bool VelldataManager::SaveContainer(const std::string& path, const FileWriter& writer) const {
  std::vector<char> data;
  WriteContainer(&data);
  return writer ? writer(data, path) : WriteWholeFile(data, path);
}

void VelldataManager::PrintComponents() const {
  for (int i = 0; i < VELLDATA_NUM_ENTRIES; ++i) {
    if (entries_[i].empty()) continue;
    tprintf("%d:%s:size=%zu\n", i, kVelldataFileSuffixes[i], entries_[i].size());
  }
  tprintf("Version:%s\n", GetVersionText().c_str());
}

}  // namespace vellacore
