// The command-line flags of the training and data tools, parsed one way for all of them.
//
//   ToolFlags   a tool's flags: "--name VALUE" options (text, whole numbers, numbers),
//               "--name" switches and positional arguments; --help (or -h) prints the usage
//
// Notes:
//   (1) A value is always the next argument, even when it starts with '-' (negative numbers).
//   (2) Errors ("Unknown option --x", "Missing value after --x", "--x needs a number, not
//       \"abc\"", "--x needs a whole number, not \"2.5\"", a wrong count of positional
//       arguments) print the message and the usage to stderr and give the tool's error status.
//   (3) Whole numbers may be written as any number with an integral value ("1e6"); they must
//       fit the target type.
#ifndef VELLACORE_TRAINING_TOOLFLAGS_H_
#define VELLACORE_TRAINING_TOOLFLAGS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vellacore {

class ToolFlags {
 public:
  // usage is printed by --help (to stdout) and after an error (to stderr); error_status is
  // the exit status for bad arguments.
  explicit ToolFlags(std::string usage, int error_status = 1);

  void AddString(const std::string& name, std::string* value);
  // A flag that may be given more than once: each value is appended.
  void AddStrings(const std::string& name, std::vector<std::string>* values);
  void AddInt(const std::string& name, int* value);
  void AddInt64(const std::string& name, int64_t* value);
  // Whole numbers from low to high ("--x needs a whole number from 1 to 64, not \"0\"").
  void AddInt(const std::string& name, int* value, int low, int high);
  void AddInt64(const std::string& name, int64_t* value, int64_t low, int64_t high);
  void AddUint32(const std::string& name, uint32_t* value);
  void AddUint64(const std::string& name, uint64_t* value);
  void AddDouble(const std::string& name, double* value);
  // A switch sets *value to true when given.
  void AddSwitch(const std::string& name, bool* value);
  // Positional arguments (those not starting with "--") must number between min and max
  // (max < 0: no limit); without a call none are accepted.
  void SetPositional(std::vector<std::string>* positional, int min, int max = -1);

  // Parses argv[1..argc). True: the tool runs. False: it returns *exit_status at once (0 after
  // --help).
  bool Parse(int argc, char** argv, int* exit_status);

  const std::string& usage() const { return usage_; }

 private:
  struct Flag {
    std::string name;
    bool takes_value;
    // Stores the value text; false with a message when it is not acceptable.
    std::function<bool(const std::string& text, std::string* error)> set;
  };
  void AddWhole(const std::string& name, double low, double high, bool show_range,
                std::function<void(double)> store);
  const Flag* Find(const std::string& name) const;
  bool Fail(const std::string& message, int* exit_status) const;

  std::string usage_;
  int error_status_;
  std::vector<Flag> flags_;
  std::vector<std::string>* positional_ = nullptr;
  int min_positional_ = 0;
  int max_positional_ = 0;
};

}  // namespace vellacore

#endif  // VELLACORE_TRAINING_TOOLFLAGS_H_
