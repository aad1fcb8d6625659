// linedocs.cpp: training lines from documents, folders, caches and lists (see linedocs.h).
#include "training/linedocs.h"

#include <allheaders.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include <sys/stat.h>

#include "ccstruct/imagedata.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

bool EndsWith(const std::string& text, const char* suffix) {
  const size_t length = strlen(suffix);
  return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The magic is eight bytes, the seven letters plus the literal's terminating NUL, so memcmp over 8
// also checks that zero byte. A file shorter than eight bytes fails the read and counts as no
// cache.
bool IsLineCache(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char magic[8] = {};
  return in.read(magic, sizeof(magic)) && memcmp(magic, "VCLINES", 8) == 0;
}

// The documents named by a list file; false with a message when it cannot be read.
bool ReadDocumentList(const std::string& path, std::vector<std::string>* documents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    tprintf("Cannot read the document list %s\n", path.c_str());
    return false;
  }
  // The folder keeps its trailing slash, so entries resolve beside the list, not in the working
  // directory: in lists/a.txt the line b.lstmf becomes lists/b.lstmf. A list path without a slash
  // adds no prefix.
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    documents->push_back(line[0] == '/' ? line : folder + line);
  }
  if (documents->empty()) {
    tprintf("The document list %s names no document\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

// Text and geometry are filled in only once the pixels are in place. Both Pix objects are owned
// here and released on every path.
bool RecordFromLinePage(const LineImagePage& page, LineRecord* record) {
  Pix* pix = page.GetPix();
  if (pix == nullptr) return false;
  Pix* grey = pixConvertTo8(pix, false);
  pixDestroy(&pix);
  if (grey == nullptr) return false;
  const bool ok = record->SetImage(grey);
  pixDestroy(&grey);
  if (!ok) return false;
  record->text = page.transcription;
  record->font = page.image_file_name;
  // The page is already one cut line, so the region is the whole image; CutRegion's padding is
  // then clipped away and adds nothing. The baseline is set to the bottom edge.
  record->region.left = 0;
  record->region.top = 0;
  record->region.right = record->width;
  record->region.bottom = record->height;
  record->baseline = record->height;
  record->boxes.clear();
  return true;
}

DocumentLineSource::DocumentLineSource() = default;
DocumentLineSource::~DocumentLineSource() = default;

bool DocumentLineSource::Open(const std::vector<std::string>& documents) {
  for (const std::string& name : documents) {
    LineImageDocument document;
    if (!document.LoadDocument(name)) {
      tprintf("Cannot read training document %s\n", name.c_str());
      return false;
    }
    for (size_t p = 0; p < document.size(); ++p) {
      // Each page gets its own object because document is destroyed at the end of this iteration,
      // while Read needs the pages later.
      pages_.push_back(std::make_unique<LineImagePage>(document.page(p)));
    }
  }
  if (pages_.empty()) {
    tprintf("No lines in the training documents\n");
    return false;
  }
  return true;
}

bool DocumentLineSource::Read(int worker, uint64_t index, LineRecord* record) {
  return index < pages_.size() && RecordFromLinePage(*pages_[index], record);
}

// starts_ holds the combined index of each source's first line, so it must be pushed before total_
// grows.
void CombinedLineSource::Add(std::unique_ptr<LineSource> source) {
  starts_.push_back(total_);
  total_ += source->size();
  sources_.push_back(std::move(source));
}

bool CombinedLineSource::Read(int worker, uint64_t index, LineRecord* record) {
  if (index >= total_) return false;
  const size_t s = std::upper_bound(starts_.begin(), starts_.end(), index) - starts_.begin() - 1;
  return sources_[s]->Read(worker, index - starts_[s], record);
}

bool CombinedLineSource::Prepare(int workers) {
  for (auto& source : sources_) {
    if (!source->Prepare(workers)) return false;
  }
  return true;
}

// Folders are added as they are met, then all caches, then all documents, so line indices need not
// follow the order of names. One source that fails to open fails the whole call.
std::unique_ptr<LineSource> OpenLineSources(const std::vector<std::string>& names) {
  auto combined = std::make_unique<CombinedLineSource>();
  std::vector<std::string> caches;
  std::vector<std::string> documents;
  for (const std::string& name : names) {
    if (IsFolder(name)) {
      auto folder = std::make_unique<FolderLineSource>();
      if (!folder->Open(name)) return nullptr;
      combined->Add(std::move(folder));
    } else if (EndsWith(name, ".lstmf") || EndsWith(name, ".png")) {
      documents.push_back(name);
    } else if (IsLineCache(name)) {
      // Content decides here, whatever the file is called; a name that is no cache is taken as a
      // document list, whose entries go straight to LoadDocument.
      caches.push_back(name);
    } else if (!ReadDocumentList(name, &documents)) {
      return nullptr;
    }
  }
  if (!caches.empty()) {
    auto cache = std::make_unique<CacheLineSource>();
    if (!cache->Open(caches)) return nullptr;
    combined->Add(std::move(cache));
  }
  if (!documents.empty()) {
    auto document = std::make_unique<DocumentLineSource>();
    if (!document->Open(documents)) return nullptr;
    combined->Add(std::move(document));
  }
  if (combined->size() == 0) {
    tprintf("No training lines in %zu source(s)\n", names.size());
    return nullptr;
  }
  return combined;
}

}  // namespace vellacore
