// The shared flag parser of the training and data tools.
#include "training/toolflags.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace vellacore {

namespace {

// The number text, when the whole text is one finite number.
bool ParseNumber(const std::string& text, double* value) {
  // strtod consumes nothing from an empty text and leaves end on the terminator, which the test
  // below would take for a complete number 0.
  if (text.empty()) return false;
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  // A leftover such as the "px" of "12px" stops end before the terminator. isfinite turns down
  // "inf", "nan" and an overflow like "1e999", which strtod returns as infinity. *value stays
  // untouched on failure.
  if (end == nullptr || *end != '\0' || !std::isfinite(number)) return false;
  *value = number;
  return true;
}

}  // namespace

ToolFlags::ToolFlags(std::string usage, int error_status)
    : usage_(std::move(usage)), error_status_(error_status) {}

// The setter keeps the caller's pointer and writes through it during Parse, so the target must
// still exist then. A flag given twice keeps its last value.
void ToolFlags::AddString(const std::string& name, std::string* value) {
  flags_.push_back({name, true, [value](const std::string& text, std::string*) {
                      *value = text;
                      return true;
                    }});
}

void ToolFlags::AddStrings(const std::string& name, std::vector<std::string>* values) {
  // Values go after whatever the vector already holds, in command-line order.
  flags_.push_back({name, true, [values](const std::string& text, std::string*) {
                      values->push_back(text);
                      return true;
                    }});
}

void ToolFlags::AddDouble(const std::string& name, double* value) {
  // name is captured by copy because the setter runs later, inside Parse, when the reference may
  // be gone.
  flags_.push_back({name, true, [name, value](const std::string& text, std::string* error) {
                      double number = 0.0;
                      if (!ParseNumber(text, &number)) {
                        *error = name + " needs a number, not \"" + text + "\"";
                        return false;
                      }
                      *value = number;
                      return true;
                    }});
}

// Shared base of the AddInt, AddInt64 and AddUint32 overloads. The text is read as a double and
// checked against low and high, both inclusive, before store runs, so the casts in the callers'
// store functions only see values inside those bounds.
void ToolFlags::AddWhole(const std::string& name, double low, double high, bool show_range,
                         std::function<void(double)> store) {
  std::string range;
  if (show_range) {
    range = " from " + std::to_string(static_cast<int64_t>(low)) + " to " +
            std::to_string(static_cast<int64_t>(high));
  }
  flags_.push_back(
      {name, true, [name, low, high, range, store](const std::string& text, std::string* error) {
         double number = 0.0;
         // ParseNumber must come first because it fills number for the later tests. "1e6" equals
         // its own floor and passes; "2.5" has floor 2 and is refused.
         if (!ParseNumber(text, &number) || number != std::floor(number) || number < low ||
             number > high) {
           *error = name + " needs a whole number" + range + ", not \"" + text + "\"";
           return false;
         }
         store(number);
         return true;
       }});
}

// Doubles hold whole numbers exactly up to 2^53.
constexpr int64_t kExactLimit = int64_t{1} << 53;

// A double holds both int limits exactly, so 2147483647 is accepted and 2147483648 refused.
void ToolFlags::AddInt(const std::string& name, int* value) {
  AddWhole(name, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), false,
           [value](double number) { *value = static_cast<int>(number); });
}

void ToolFlags::AddInt(const std::string& name, int* value, int low, int high) {
  AddWhole(name, low, high, true, [value](double number) { *value = static_cast<int>(number); });
}

// Limited to 2^53 either way instead of the full int64_t range, since larger doubles skip whole
// numbers.
void ToolFlags::AddInt64(const std::string& name, int64_t* value) {
  AddWhole(name, -kExactLimit, kExactLimit, false,
           [value](double number) { *value = static_cast<int64_t>(number); });
}

// The caller's bounds are narrowed to the exact range, and the error message shows the narrowed
// ones: a high of INT64_MAX reads as 9007199254740992.
void ToolFlags::AddInt64(const std::string& name, int64_t* value, int64_t low, int64_t high) {
  AddWhole(name, static_cast<double>(std::max(low, -kExactLimit)),
           static_cast<double>(std::min(high, kExactLimit)), true,
           [value](double number) { *value = static_cast<int64_t>(number); });
}

void ToolFlags::AddUint32(const std::string& name, uint32_t* value) {
  AddWhole(name, 0, std::numeric_limits<uint32_t>::max(), false,
           [value](double number) { *value = static_cast<uint32_t>(number); });
}

void ToolFlags::AddUint64(const std::string& name, uint64_t* value) {
  // Read as text so that every 64-bit value is exact.
  flags_.push_back({name, true, [name, value](const std::string& text, std::string* error) {
                      // strtoull in base 10 stops at the first non-digit, so "1e6" leaves end at
                      // the 'e' and is refused here, unlike in AddWhole.
                      char* end = nullptr;
                      // strtoull sets errno on overflow but does not clear it on success, so an
                      // old ERANGE would fail a good value.
                      errno = 0;
                      const unsigned long long number = std::strtoull(text.c_str(), &end, 10);
                      // strtoull accepts "-1" and wraps it to 2^64 - 1, hence the look at the
                      // sign.
                      if (text.empty() || text[0] == '-' || end == nullptr || *end != '\0' ||
                          errno == ERANGE) {
                        *error = name + " needs a whole number, not \"" + text + "\"";
                        return false;
                      }
                      *value = number;
                      return true;
                    }});
}

void ToolFlags::AddSwitch(const std::string& name, bool* value) {
  // takes_value is false, so Parse leaves the next argument alone and passes an empty text, which
  // the setter ignores.
  flags_.push_back({name, false, [value](const std::string&, std::string*) {
                      *value = true;
                      return true;
                    }});
}

void ToolFlags::SetPositional(std::vector<std::string>* positional, int min, int max) {
  positional_ = positional;
  min_positional_ = min;
  max_positional_ = max;
}

// Names must match in full, dashes included, so "--seed=5" does not find "--seed". With a name
// registered twice, the first one wins.
const ToolFlags::Flag* ToolFlags::Find(const std::string& name) const {
  for (const Flag& flag : flags_) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

// The result is always false so that Parse can report and leave in one return statement.
bool ToolFlags::Fail(const std::string& message, int* exit_status) const {
  fprintf(stderr, "%s\n%s", message.c_str(), usage_.c_str());
  *exit_status = error_status_;
  return false;
}

// Flag values are stored as they are met, so an error further on leaves earlier targets already
// changed. Positional arguments are collected locally and handed over only once their count is
// accepted.
bool ToolFlags::Parse(int argc, char** argv, int* exit_status) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      fputs(usage_.c_str(), stdout);
      *exit_status = 0;
      return false;
    }
    // Only a leading "--" marks an option: "-5" or a lone "-" is positional, while a bare "--"
    // goes on to Find.
    if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      positional.push_back(arg);
      continue;
    }
    const Flag* flag = Find(arg);
    if (flag == nullptr) return Fail("Unknown option " + arg, exit_status);
    std::string value;
    if (flag->takes_value) {
      if (i + 1 >= argc) return Fail("Missing value after " + arg, exit_status);
      // Moving i past the value keeps the loop from reading it as an option, even if it is
      // "--help".
      value = argv[++i];
    }
    std::string error;
    if (!flag->set(value, &error)) return Fail(error, exit_status);
  }
  const int count = static_cast<int>(positional.size());
  // A negative maximum switches this test off. Otherwise the index names the first surplus
  // argument: with a maximum of 2 and three arguments, that is positional[2].
  if (max_positional_ >= 0 && count > max_positional_) {
    return Fail("Unexpected argument " + positional[max_positional_], exit_status);
  }
  if (count < min_positional_) return Fail("Missing argument", exit_status);
  if (positional_ != nullptr) *positional_ = positional;
  return true;
}

}  // namespace vellacore
