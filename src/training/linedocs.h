// linedocs.h: training lines from the files users have: line-training documents (".lstmf",
// written by the engine's line-training mode), lists of such documents, folders of line images
// with ".gt.txt" transcriptions, and line caches; several of them as one source.
//
// Defines:
//   RecordFromLinePage   a document page as a trainer line record
//   DocumentLineSource   the lines of one or more documents, in memory
//   CombinedLineSource   several sources one after another
//   OpenLineSources      the right source for each name of a list
//
// Notes:
//   (1) A document page is the line as the engine cut it (its region plus 4 pixels), so the
//       whole image is the record's region; the trainer's cut then takes the whole image.
//   (2) A name is taken as: a folder (images with .gt.txt), a file ending in ".lstmf" or
//       ".png" (a document), a line cache (by its header), otherwise a text file listing
//       documents, one a line (blank lines and lines starting with '#' passed over; relative
//       names are relative to the list's folder).
#ifndef VELLACORE_TRAINING_LINEDOCS_H_
#define VELLACORE_TRAINING_LINEDOCS_H_

#include <memory>
#include <string>
#include <vector>

#include "training/linetrainer.h"

namespace vellacore {

class LineImagePage;

// False for a page without a decodable image.
bool RecordFromLinePage(const LineImagePage& page, LineRecord* record);

// Pages stay PNG-encoded in memory (a few kB a line) and are decoded when read; Read is safe
// from several workers at once.
class DocumentLineSource : public LineSource {
 public:
  DocumentLineSource();
  ~DocumentLineSource() override;
  // Loads every page of the documents; false with a message when a document cannot be read or
  // has no page.
  bool Open(const std::vector<std::string>& documents);
  uint64_t size() const override { return pages_.size(); }
  bool Read(int worker, uint64_t index, LineRecord* record) override;

 private:
  std::vector<std::unique_ptr<LineImagePage>> pages_;
};

class CombinedLineSource : public LineSource {
 public:
  void Add(std::unique_ptr<LineSource> source);
  uint64_t size() const override { return total_; }
  bool Read(int worker, uint64_t index, LineRecord* record) override;
  bool Prepare(int workers) override;

 private:
  std::vector<std::unique_ptr<LineSource>> sources_;
  std::vector<uint64_t> starts_;
  uint64_t total_ = 0;
};

// One source over all names (see note 2); null with a message when one cannot be opened.
std::unique_ptr<LineSource> OpenLineSources(const std::vector<std::string>& names);

}  // namespace vellacore

#endif  // VELLACORE_TRAINING_LINEDOCS_H_
