// Plain-text layout listing in image coordinates.
#include "textord/layoutdump.h"

#include <cstdio>

namespace vellacore {

namespace {

// Walks the blocks, their rows and the rows' words in list order and writes one line for each,
// indented by two more spaces at each level. Every line starts with a box in the order left, top,
// right, bottom. Vertical positions are flipped by subtracting them from the image height, so top
// is the smaller number: at height 1000, a box from y 100 to 300 prints 700 and 900.
void AppendBox(std::string* out, const TBOX& box, int height) {
  char buffer[96];
  std::snprintf(buffer, sizeof(buffer), " %d %d %d %d", box.left(), height - box.top(), box.right(),
                height - box.bottom());
  *out += buffer;
}

}  // namespace

std::string DumpLayout(BLOCK_LIST* blocks, int image_height) {
  std::string out;
  char buffer[160];
  BLOCK_IT block_it(blocks);
  for (block_it.mark_cycle_pt(); !block_it.cycled_list(); block_it.forward()) {
    BLOCK* block = block_it.data();
    out += "block";
    AppendBox(&out, block->bounding_box(), image_height);
    std::snprintf(buffer, sizeof(buffer), " text=%d prop=%d pitch=%d xheight=%d\n",
                  block->pdblk.IsText() ? 1 : 0, block->prop() ? 1 : 0, block->fixed_pitch(),
                  block->x_height());
    out += buffer;
    ROW_IT row_it(block->row_list());
    for (row_it.mark_cycle_pt(); !row_it.cycled_list(); row_it.forward()) {
      ROW* row = row_it.data();
      const TBOX& box = row->bounding_box();
      out += "  row";
      AppendBox(&out, box, image_height);
      // The baseline is evaluated at both ends of the row box, so a sloping row prints two
      // different values; the x-height is a length and is not flipped.
      std::snprintf(buffer, sizeof(buffer), " baseline=%.2f %.2f xheight=%.2f\n",
                    image_height - row->base_line(box.left()),
                    image_height - row->base_line(box.right()), row->x_height());
      out += buffer;
      WERD_IT word_it(row->word_list());
      for (word_it.mark_cycle_pt(); !word_it.cycled_list(); word_it.forward()) {
        WERD* word = word_it.data();
        out += "    word";
        AppendBox(&out, word->bounding_box(), image_height);
        unsigned flags = 0;
        for (int f = 0; f < kWerdFlagCount; ++f) {
          // Flag number f becomes bit f, so a word with flags 0 and 3 set prints 9.
          if (word->flag(static_cast<WerdFlag>(f))) flags |= 1u << f;
        }
        std::snprintf(buffer, sizeof(buffer), " blanks=%d blobs=%d flags=%u\n", word->space(),
                      word->NumBlobs(), flags);
        out += buffer;
      }
    }
  }
  return out;
}

}  // namespace vellacore
