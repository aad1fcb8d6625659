// vell_train: trains the line recogniser on line caches, line-training documents (.lstmf, or a
// list of them) and folders of line images with .gt.txt transcriptions, with checkpoints,
// held-out evaluation (keeping the best checkpoint) and a wall-clock budget.
//
// Writes DIR/latest.checkpoint every few minutes and DIR/best.checkpoint whenever the held-out
// CER improves; --resume continues a checkpoint with the options given now.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ccutil/tprintf.h"
#include "ccutil/unicharset.h"
#include "training/charset.h"
#include "training/linedocs.h"
#include "training/linetrainer.h"
#include "training/toolflags.h"

using namespace vellacore;

namespace {

// Printed by main when --train or --out-dir is missing, and given to the flag parser as its help
// text. The defaults quoted here (20, 500, 500, 3 and 50) are copies of the initial values in
// main, so a change to one needs the same change in the other.
const char kUsage[] =
    "Usage: vell_train --train SET[,SET...] --out-dir DIR [options]\n"
    "  a SET is a line cache, a .lstmf training document, a text file listing documents (one a\n"
    "  line), or a folder of line images (PNG or TIFF) with NAME.gt.txt transcriptions\n"
    "  --charset FILE          character set (text form); else built from --charset-text\n"
    "  --charset-text FILE     corpus text to build the character set from\n"
    "  --charset-min-count N   characters seen fewer times are left out (default 20)\n"
    "  --eval SET[,SET...]     held-out sets (as for --train) for CER\n"
    "                          (keep-best uses the first)\n"
    "  --eval-lines N          lines of each held-out cache to use (default 500)\n"
    "  --eval-every N          iterations between evaluations (default 500)\n"
    "  --resume FILE           continue from a checkpoint\n"
    "  --restart-schedule      with --resume: a fresh warm-up and decay from the checkpoint\n"
    "  --reset-best            with --resume: forget the checkpoint's best CER (new --eval sets)\n"
    "  --new-charset FILE      with --resume: move the model to this character set (a new\n"
    "                          language): shared characters keep their learned outputs, the\n"
    "                          rest start from their base letter or afresh; a fresh schedule\n"
    "  --keep-evals            also write DIR/iter-N.checkpoint at every evaluation\n"
    "  --threads N --batch N --lr X --min-lr X --warmup N --half-life N --clip X --seed N\n"
    "  --tight-crop X          share of training lines cut to their ink with at most 1 pixel\n"
    "                          of padding (as line images cropped to the ink arrive; default 0)\n"
    "  --height N --conv1 N --conv2 N --lstm-cells N --lstm-layers N   (new models)\n"
    "  --budget-minutes X      stop after this much wall-clock time (default: none)\n"
    "  --max-iterations N      stop after this many batches from the start or resume point\n"
    "                          (default: none)\n"
    "  --checkpoint-minutes X  minutes between checkpoints (default 3)\n"
    "  --log-every N           iterations between progress lines (default 50)\n";

// Splits a comma list and drops empty parts, so "a,,b," gives {"a", "b"}. An empty string gives an
// empty vector, which is how a missing --eval turns evaluation off.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, ',')) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// Seconds on the steady clock. Its zero point is arbitrary, so only differences between two calls
// mean anything, but changes to the system time cannot stretch or shorten the budget.
double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// Sets up a model either from a checkpoint or from a character set, then trains batch by batch
// until the time budget, the iteration limit or too many failed batches end the loop. All three
// ways out lead to the same ending: a last evaluation, then a last save of latest.checkpoint.
// Errors during setup return 1 before anything is written.
int main(int argc, char** argv) {
  std::string train, eval, out_dir, charset_path, charset_text, resume, new_charset;
  int64_t charset_min_count = 20, eval_lines = 500, eval_every = 500, log_every = 50;
  // Negative means no limit, here and for budget_minutes. A limit of 0 is a real limit: the loop
  // ends before its first batch, and the model is only evaluated and saved.
  int64_t max_iterations = -1;
  bool restart_schedule = false, reset_best = false, keep_evals = false;
  double budget_minutes = -1.0, checkpoint_minutes = 3.0;
  TrainerOptions options;
  LineNetworkOptions network;
  ToolFlags flags(kUsage);
  flags.AddSwitch("--restart-schedule", &restart_schedule);
  flags.AddSwitch("--reset-best", &reset_best);
  flags.AddSwitch("--keep-evals", &keep_evals);
  flags.AddString("--train", &train);
  flags.AddString("--eval", &eval);
  flags.AddString("--out-dir", &out_dir);
  flags.AddString("--charset", &charset_path);
  flags.AddString("--charset-text", &charset_text);
  flags.AddInt64("--charset-min-count", &charset_min_count);
  flags.AddString("--resume", &resume);
  flags.AddString("--new-charset", &new_charset);
  flags.AddInt64("--eval-lines", &eval_lines);
  flags.AddInt64("--eval-every", &eval_every);
  flags.AddInt64("--log-every", &log_every);
  flags.AddInt("--threads", &options.threads);
  flags.AddInt("--batch", &options.batch_lines);
  flags.AddDouble("--lr", &options.learning_rate);
  flags.AddDouble("--min-lr", &options.min_learning_rate);
  flags.AddInt("--warmup", &options.warmup_iterations);
  flags.AddInt64("--half-life", &options.half_life_iterations);
  flags.AddDouble("--clip", &options.clip_norm);
  flags.AddDouble("--tight-crop", &options.tight_crop_share);
  flags.AddUint32("--seed", &options.seed);
  flags.AddInt("--height", &network.height);
  flags.AddInt("--conv1", &network.conv1);
  flags.AddInt("--conv2", &network.conv2);
  flags.AddInt("--lstm-cells", &network.lstm_cells);
  flags.AddInt("--lstm-layers", &network.lstm_layers);
  flags.AddDouble("--budget-minutes", &budget_minutes);
  flags.AddInt64("--max-iterations", &max_iterations);
  flags.AddDouble("--checkpoint-minutes", &checkpoint_minutes);
  int status = 0;
  if (!flags.Parse(argc, argv, &status)) return status;
  // Keeps the share a valid fraction of the lines: 1.5 becomes 1.0 and -0.2 becomes 0.0.
  options.tight_crop_share = std::clamp(options.tight_crop_share, 0.0, 1.0);
  if (!new_charset.empty() && resume.empty()) {
    fprintf(stderr, "--new-charset needs --resume\n");
    return 1;
  }
  if (train.empty() || out_dir.empty()) {
    fprintf(stderr, "%s", kUsage);
    return 1;
  }
  // All training sets are opened together as one source, whereas each held-out set below gets a
  // source of its own so that its CER is reported separately.
  std::unique_ptr<LineSource> train_source = OpenLineSources(SplitCommas(train));
  if (train_source == nullptr) return 1;
  std::vector<std::unique_ptr<LineSource>> eval_sources;
  // Stays parallel to eval_sources: evaluate() uses one index for both, and index 0 is the set
  // that decides the best checkpoint.
  std::vector<std::string> eval_names = SplitCommas(eval);
  for (const std::string& name : eval_names) {
    std::unique_ptr<LineSource> source = OpenLineSources({name});
    if (source == nullptr) return 1;
    eval_sources.push_back(std::move(source));
  }
  LineTrainer trainer;
  if (!resume.empty()) {
    // The options given now are passed in with the checkpoint. The network size flags and
    // --charset or --charset-text are read only in the branch for new models, so they have no
    // effect here. Later saves go to --out-dir, so resuming that directory's own latest.checkpoint
    // replaces it.
    if (!trainer.LoadCheckpoint(resume, options)) return 1;
    printf("Resumed %s at iteration %lld (Adam step %lld)\n", resume.c_str(),
           static_cast<long long>(trainer.iteration()),
           static_cast<long long>(trainer.adam_step()));
    if (restart_schedule) trainer.RestartSchedule();
    // CER is kept as a fraction, so 2.0 stands for 200%. The next evaluation of the first held-out
    // set that scores below that becomes the new best, however it compares with the old one.
    if (reset_best) trainer.set_best(2.0, -1);
    if (!new_charset.empty()) {
      UnicharSet charset;
      if (!charset.load_from_file(new_charset)) {
        fprintf(stderr, "Cannot read character set %s\n", new_charset.c_str());
        return 1;
      }
      LineTrainer::CharsetChange change;
      if (!trainer.ChangeCharset(charset, &change)) return 1;
      printf("Character set %s: %d classes; %d outputs kept, %d from their base letter, %d new\n",
             new_charset.c_str(), trainer.model().network()->NumOutputs(), change.kept,
             change.derived, change.fresh);
    }
  } else {
    UnicharSet charset;
    // A character set file takes precedence: when --charset is given, --charset-text is not read.
    if (!charset_path.empty()) {
      if (!charset.load_from_file(charset_path)) {
        fprintf(stderr, "Cannot read character set %s\n", charset_path.c_str());
        return 1;
      }
    } else if (!charset_text.empty()) {
      std::ifstream in(charset_text, std::ios::binary);
      if (!in) {
        fprintf(stderr, "Cannot read %s\n", charset_text.c_str());
        return 1;
      }
      // Counts build up over the whole corpus, read line by line, before the minimum is applied.
      // With the default of 20, a character seen 19 times in all is left out.
      std::map<std::string, int64_t> counts;
      std::string line;
      while (std::getline(in, line)) CountCharacters(line, &counts);
      BuildCharset(counts, charset_min_count, &charset);
    } else {
      fprintf(stderr, "A new model needs --charset or --charset-text\n");
      return 1;
    }
    if (!trainer.InitNew(charset, network, options)) return 1;
    printf("New model: %s, %d classes, %d weights\n", trainer.model().network_spec().c_str(),
           trainer.model().network()->NumOutputs(), trainer.model().network()->num_weights());
  }
  fflush(stdout);
  // The limit counts from where this run starts: resuming at iteration 12000 with --max-iterations
  // 500 stops at 12500. -1 means no limit.
  const int64_t last_iteration = max_iterations >= 0 ? trainer.iteration() + max_iterations : -1;
  const std::string latest = out_dir + "/latest.checkpoint";
  const std::string best = out_dir + "/best.checkpoint";
  // Taken after the model and the sets are loaded, so setup time does not use up the budget.
  const double start = Now();
  double last_checkpoint = start, last_log = start;
  // Starts from the checkpoint's line count rather than 0; otherwise the first lines/s figure
  // after a resume would include lines from earlier runs.
  int64_t last_log_lines = trainer.lines_seen();
  auto evaluate = [&]() {
    if (keep_evals) {
      const std::string kept =
          out_dir + "/iter-" + std::to_string(trainer.iteration()) + ".checkpoint";
      if (!trainer.SaveCheckpoint(kept)) printf("  could not keep %s\n", kept.c_str());
    }
    for (size_t e = 0; e < eval_sources.size(); ++e) {
      const double t0 = Now();
      EvalResult result = trainer.Evaluate(eval_sources[e].get(), eval_lines);
      printf(
          "Eval %s at iteration %lld: CER %.3f%% on %lld lines (%lld chars, %lld skipped),"
          " %.1fs\n",
          eval_names[e].c_str(), static_cast<long long>(trainer.iteration()), 100.0 * result.cer(),
          static_cast<long long>(result.lines), static_cast<long long>(result.label_chars),
          static_cast<long long>(result.skipped), Now() - t0);
      // Only the first held-out set can set a new best. A result without lines is ignored, as it
      // measures nothing, and a tie keeps the earlier checkpoint.
      if (e == 0 && result.lines > 0 && result.cer() < trainer.best_cer()) {
        // Must come before the save, so that best.checkpoint carries its own CER and iteration and
        // a later resume compares against them.
        trainer.set_best(result.cer(), trainer.iteration());
        if (trainer.SaveCheckpoint(best)) printf("  new best, saved %s\n", best.c_str());
      }
    }
    fflush(stdout);
  };
  int failures = 0;
  while (true) {
    const double now = Now();
    // Limits are checked only between batches, so a run can pass its budget by one batch and any
    // evaluation or save after it, plus the closing evaluation.
    if (budget_minutes >= 0 && now - start >= budget_minutes * 60.0) break;
    if (last_iteration >= 0 && trainer.iteration() >= last_iteration) break;
    if (!trainer.TrainBatch(train_source.get())) {
      if (++failures > 100) {
        fprintf(stderr, "No usable lines in 100 batches; stopping\n");
        break;
      }
    }
    // Testing for above 0 first lets 0 switch the progress lines off and also avoids a division by
    // zero in the remainder. --eval-every works the same way.
    if (log_every > 0 && trainer.iteration() % log_every == 0) {
      const double t = Now();
      // The averages below fall back to 0 when their divisor is 0, as after batches that yielded
      // no lines. The speed covers the time since the last progress line, evaluations and saves
      // included: 3200 lines in 16 s print as 200.0 lines/s.
      TrainStats stats = trainer.TakeStats();
      printf(
          "iter %lld lines %lld: loss %.3f, train CER %.2f%%, |g| %.3f (clipped %lld),"
          " rejected %lld (%lld text, %lld image, %lld long), lr %.2e, %.1f lines/s, %.1f min\n",
          static_cast<long long>(trainer.iteration()), static_cast<long long>(trainer.lines_seen()),
          stats.lines > 0 ? stats.loss_sum / stats.lines : 0.0,
          stats.label_chars > 0 ? 100.0 * stats.char_errors / stats.label_chars : 0.0,
          stats.batches > 0 ? stats.gradient_norm_sum / stats.batches : 0.0,
          static_cast<long long>(stats.clipped), static_cast<long long>(stats.rejected),
          static_cast<long long>(stats.unencodable), static_cast<long long>(stats.bad_images),
          static_cast<long long>(stats.too_long), trainer.LearningRateAt(trainer.iteration()),
          (trainer.lines_seen() - last_log_lines) / std::max(1e-6, t - last_log),
          (t - start) / 60.0);
      fflush(stdout);
      last_log = t;
      last_log_lines = trainer.lines_seen();
    }
    if (eval_every > 0 && trainer.iteration() % eval_every == 0 && !eval_sources.empty()) {
      evaluate();
    }
    if (Now() - last_checkpoint >= checkpoint_minutes * 60.0) {
      // Added before the save so that the checkpoint includes the time up to now. Moving
      // last_checkpoint forward straight away keeps the same interval from being added twice, and
      // the time the save takes falls into the next one.
      trainer.add_elapsed_seconds(Now() - last_checkpoint);
      last_checkpoint = Now();
      trainer.SaveCheckpoint(latest);
    }
  }
  // Runs before the last save, so a best CER found here is also recorded in latest.checkpoint.
  if (!eval_sources.empty()) evaluate();
  // Adds only the time since the last periodic checkpoint: in a 10-minute run with checkpoints at
  // 3, 6 and 9 minutes, this is the final minute.
  trainer.add_elapsed_seconds(Now() - last_checkpoint);
  if (!trainer.SaveCheckpoint(latest)) return 1;
  printf("Stopped at iteration %lld after %.1f minutes; latest %s, best CER %.3f%% at %lld\n",
         static_cast<long long>(trainer.iteration()), (Now() - start) / 60.0, latest.c_str(),
         100.0 * trainer.best_cer(), static_cast<long long>(trainer.best_iteration()));
  return 0;
}
