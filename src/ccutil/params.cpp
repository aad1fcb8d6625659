// Parameter objects, registries, the text-to-value rules, configuration text and the table.
//
// Notes:
//   (1) Int text is read by classic-locale stream extraction starting from INT32_MIN, which
//       doubles as "nothing usable"; doubles start from NaN likewise. Standard extraction stores
//       0 for text that does not start with a number, so "abc" sets 0 and "12abc" sets 12.
//   (2) Configuration lines are read whole, whatever their length or content.
#include "ccutil/params.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>

#include <sys/stat.h>

#include "ccutil/serialis.h"
#include "ccutil/tprintf.h"

namespace vellacore {

namespace {

// The match is a case-sensitive substring anywhere in the name, so "edge_debug_level" counts and
// "Debug_level" does not. The constructor stores the result once, and CONSTRAINT_DEBUG_ONLY and
// CONSTRAINT_NON_DEBUG_ONLY depend on it, so renaming a parameter can change who may set it. name
// must not be null.
bool NameIsDebug(const char* name) {
  return strstr(name, "debug") != nullptr || strstr(name, "display") != nullptr;
}

// Linear scan in registration order that compares text, not pointers: if two parameters of one
// kind share a name, the one registered first is found.
template <typename T>
T* FindIn(const std::vector<T*>& list, const std::string& name) {
  for (T* param : list) {
    if (name == param->name_str()) {
      return param;
    }
  }
  return nullptr;
}

// Matches by address, not name, so another parameter of the same name stays listed. erase keeps
// the order of the rest, which the printed table follows, and invalidates the iterator, hence the
// immediate return. A pointer that is not listed changes nothing.
template <typename T>
void RemoveFrom(std::vector<T*>* list, T* param) {
  for (auto it = list->begin(); it != list->end(); ++it) {
    if (*it == param) {
      list->erase(it);
      return;
    }
  }
}

// Global registry first, then the engine's.
template <typename T>
T* FindBoth(const std::vector<T*>& (ParamRegistry::*list)() const, const std::string& name,
            const ParamRegistry* engine) {
  // list points to the registry's getter for one kind, so the same body serves all four. A global
  // match hides an engine parameter of the same name and kind.
  T* param = FindIn((GlobalParams()->*list)(), name);
  if (param == nullptr && engine != nullptr) {
    param = FindIn((engine->*list)(), name);
  }
  return param;
}

// Values go through ValueAsText, so a bool prints as "1" or "0" and a double in its classic-locale
// form.
template <typename T>
void AppendTable(const std::vector<T*>& list, std::ostringstream* out) {
  for (const T* param : list) {
    *out << param->name_str() << '\t' << param->ValueAsText() << '\t' << param->info_str() << '\n';
  }
}

void AppendRegistryTable(const ParamRegistry& registry, std::ostringstream* out) {
  AppendTable(registry.int_params(), out);
  AppendTable(registry.bool_params(), out);
  AppendTable(registry.string_params(), out);
  AppendTable(registry.double_params(), out);
}

// Applies one configuration line (newline already removed). Returns false when the name is
// unknown.
bool ApplyConfigLine(const std::string& line, SetParamConstraint constraint,
                     ParamRegistry* engine) {
  // The name ends at the first space or tab, the blanks after it are skipped, and the rest is the
  // value, inner and trailing blanks included: "title  a b" gives "title" and "a b". Without a
  // separator the whole line is the name and the value stays empty. A line that starts with a
  // blank gives an empty name.
  size_t separator = line.find_first_of(" \t");
  std::string name = line.substr(0, separator);
  std::string value;
  if (separator != std::string::npos) {
    size_t value_start = line.find_first_not_of(" \t", separator);
    if (value_start != std::string::npos) {
      value = line.substr(value_start);
    }
  }
  // A parameter that exists but is barred by the constraint, or rejects the text, still counts as
  // found, so it does not make this line fail.
  if (!SetParameter(name, value, constraint, engine)) {
    tprintf("Warning: Parameter not found: %s\n", name.c_str());
    return false;
  }
  return true;
}

// A file that exists, is not a directory, and opens for reading.
bool IsReadableFile(const std::string& path) {
  // The type is checked before opening because on Linux fopen with "rb" succeeds on a directory.
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || (info.st_mode & S_IFMT) == S_IFDIR) {
    return false;
  }
  // stat succeeds without read permission on the file itself, so only a trial open shows that it
  // can be read.
  FILE* fp = fopen(path.c_str(), "rb");
  if (fp == nullptr) {
    return false;
  }
  fclose(fp);
  return true;
}

}  // namespace

// ---- Parameter ----

Parameter::Parameter(ParamKind kind, const char* name, const char* description, unsigned flags)
    : name_(name),
      description_(description),
      kind_(kind),
      flags_(flags),
      debug_(NameIsDebug(name)),
      registry_(nullptr) {}

// Debug status comes from the name and init-only status from the flags, so the two are
// independent: a debug parameter can also be init-only.
bool Parameter::constraint_ok(SetParamConstraint constraint) const {
  switch (constraint) {
    case CONSTRAINT_NONE:
      return true;
    case CONSTRAINT_DEBUG_ONLY:
      return is_debug();
    case CONSTRAINT_NON_DEBUG_ONLY:
      return !is_debug();
    case CONSTRAINT_NON_INIT_ONLY:
      return !is_init();
  }
  // Reached only for a value outside the enumerators, which permits no change.
  return false;
}

IntParameter::IntParameter(const char* name, int32_t value, const char* description,
                           ParamRegistry* registry, unsigned flags)
    : Parameter(ParamKind::kInt, name, description, flags), value_(value), default_(value) {
  // Add is overloaded on the derived pointer type, which picks the list, so this cannot move into
  // the base constructor. With a null registry the parameter works as a plain value, but no lookup
  // finds it.
  if (registry != nullptr) {
    set_registry(registry);
    registry->Add(this);
  }
}

// Unlisting must happen here, while the object still has its own type to select the Remove
// overload. The link is null if the parameter was never registered or its registry was destroyed
// first.
IntParameter::~IntParameter() {
  if (registry() != nullptr) {
    registry()->Remove(this);
  }
}

std::string IntParameter::ValueAsText() const { return std::to_string(value_); }

bool IntParameter::SetFromText(const std::string& text) {
  std::istringstream stream(text);
  // A new stream takes the global C++ locale, whose digit grouping could change how the text is
  // read.
  stream.imbue(std::locale::classic());
  int32_t value = 0;
  // Reading is decimal and stops at the first character that does not fit: "12abc" gives 12, "3.7"
  // gives 3 and "010" gives 10. "abc" stores 0 and fails, so the old value stays. "99999999999"
  // stores 2147483647 and fails, and is accepted as the clamped limit.
  stream >> value;
  // No number at all leaves the old value; a number out of range is clamped to the range
  // (the stream stores the limit and fails).
  if (stream.fail() && value != std::numeric_limits<int32_t>::max() &&
      value != std::numeric_limits<int32_t>::min()) {
    return false;
  }
  value_ = value;
  return true;
}

BoolParameter::BoolParameter(const char* name, bool value, const char* description,
                             ParamRegistry* registry, unsigned flags)
    : Parameter(ParamKind::kBool, name, description, flags), value_(value), default_(value) {
  if (registry != nullptr) {
    set_registry(registry);
    registry->Add(this);
  }
}

BoolParameter::~BoolParameter() {
  if (registry() != nullptr) {
    registry()->Remove(this);
  }
}

std::string BoolParameter::ValueAsText() const { return value_ ? "1" : "0"; }

// Only the first character decides, and blanks are not skipped: "true", "yes" and "1x" set true,
// "no" and "False" set false. "on" and "off" both start with 'o', so they are rejected and the old
// value stays.
bool BoolParameter::SetFromText(const std::string& text) {
  if (text.empty()) {
    return false;
  }
  switch (text[0]) {
    case '0':
    case 'F':
    case 'N':
    case 'f':
    case 'n':
      value_ = false;
      return true;
    case '1':
    case 'T':
    case 'Y':
    case 't':
    case 'y':
      value_ = true;
      return true;
    default:
      return false;
  }
}

// default_ is copied from value_, which works because value_ is declared first in the class;
// swapping the two members would read an unconstructed string. A null value becomes the empty
// string in both.
StringParameter::StringParameter(const char* name, const char* value, const char* description,
                                 ParamRegistry* registry, unsigned flags)
    : Parameter(ParamKind::kString, name, description, flags),
      value_(value != nullptr ? value : ""),
      default_(value_) {
  if (registry != nullptr) {
    set_registry(registry);
    registry->Add(this);
  }
}

StringParameter::~StringParameter() {
  if (registry() != nullptr) {
    registry()->Remove(this);
  }
}

DoubleParameter::DoubleParameter(const char* name, double value, const char* description,
                                 ParamRegistry* registry, unsigned flags)
    : Parameter(ParamKind::kDouble, name, description, flags), value_(value), default_(value) {
  if (registry != nullptr) {
    set_registry(registry);
    registry->Add(this);
  }
}

DoubleParameter::~DoubleParameter() {
  if (registry() != nullptr) {
    registry()->Remove(this);
  }
}

// The stream's default precision is six significant digits, so 0.123456789 prints as "0.123457".
// Feeding the printed text back through SetFromText can therefore change the value slightly.
std::string DoubleParameter::ValueAsText() const {
  std::ostringstream stream;
  stream.imbue(std::locale::classic());
  stream << value_;
  return stream.str();
}

bool DoubleParameter::SetFromText(const std::string& text) {
  std::istringstream stream(text);
  stream.imbue(std::locale::classic());
  double value = 0.0;
  stream >> value;
  // Unlike the int rule, a number out of range is rejected, not clamped: "1e999" fails and the old
  // value stays.
  if (stream.fail() || std::isnan(value)) {
    return false;
  }
  value_ = value;
  return true;
}

// ---- ParamRegistry ----

ParamRegistry::~ParamRegistry() {
  // Parameters may outlive their registry. Clearing the link keeps their destructors from calling
  // Remove on a destroyed object.
  for (IntParameter* param : int_params_) param->set_registry(nullptr);
  for (BoolParameter* param : bool_params_) param->set_registry(nullptr);
  for (StringParameter* param : string_params_) param->set_registry(nullptr);
  for (DoubleParameter* param : double_params_) param->set_registry(nullptr);
}

IntParameter* ParamRegistry::FindInt(const std::string& name) const {
  return FindIn(int_params_, name);
}
BoolParameter* ParamRegistry::FindBool(const std::string& name) const {
  return FindIn(bool_params_, name);
}
StringParameter* ParamRegistry::FindString(const std::string& name) const {
  return FindIn(string_params_, name);
}
DoubleParameter* ParamRegistry::FindDouble(const std::string& name) const {
  return FindIn(double_params_, name);
}

// The order matters only when one name is used for several kinds. It differs from ParameterAsText,
// which tries strings first.
Parameter* ParamRegistry::Find(const std::string& name) const {
  if (Parameter* param = FindInt(name)) return param;
  if (Parameter* param = FindBool(name)) return param;
  if (Parameter* param = FindString(name)) return param;
  return FindDouble(name);
}

void ParamRegistry::Remove(IntParameter* param) { RemoveFrom(&int_params_, param); }
void ParamRegistry::Remove(BoolParameter* param) { RemoveFrom(&bool_params_, param); }
void ParamRegistry::Remove(StringParameter* param) { RemoveFrom(&string_params_, param); }
void ParamRegistry::Remove(DoubleParameter* param) { RemoveFrom(&double_params_, param); }

// Creation inside the function lets parameters with static storage register from any source file,
// whatever order the files are initialised in.
ParamRegistry* GlobalParams() {
  // Never destroyed: global parameters unregister in their destructors at exit, in any order.
  static ParamRegistry* const registry = new ParamRegistry;
  return registry;
}

// ---- Operations over the global and one engine registry ----

IntParameter* FindIntParameter(const std::string& name, const ParamRegistry* engine) {
  return FindBoth(&ParamRegistry::int_params, name, engine);
}
BoolParameter* FindBoolParameter(const std::string& name, const ParamRegistry* engine) {
  return FindBoth(&ParamRegistry::bool_params, name, engine);
}
StringParameter* FindStringParameter(const std::string& name, const ParamRegistry* engine) {
  return FindBoth(&ParamRegistry::string_params, name, engine);
}
DoubleParameter* FindDoubleParameter(const std::string& name, const ParamRegistry* engine) {
  return FindBoth(&ParamRegistry::double_params, name, engine);
}

namespace {

// Sets param from value when the constraint allows; a value that does not parse as the
// parameter's type is reported and the old value stays.
void SetChecked(Parameter* param, const std::string& value, SetParamConstraint constraint) {
  // A constraint that forbids the change returns silently, before the text is parsed. The warning
  // is thus printed only when the change was allowed but the text was unusable, such as "maybe"
  // for a bool.
  if (!param->constraint_ok(constraint) || param->SetFromText(value)) return;
  tprintf("Warning: '%s' is not a valid value for parameter %s, which keeps %s\n", value.c_str(),
          param->name_str(), param->ValueAsText().c_str());
}

}  // namespace

bool SetParameter(const std::string& name, const std::string& value, SetParamConstraint constraint,
                  ParamRegistry* engine) {
  bool found = false;
  // Strings come first because they alone accept an empty value. The kinds are not exclusive: a
  // name used by a string and an int sets both from the same text.
  if (StringParameter* param = FindStringParameter(name, engine)) {
    found = true;
    if (param->constraint_ok(constraint)) param->SetFromText(value);
  }
  // With an empty value the other kinds are not looked up, so the result here speaks for string
  // parameters alone.
  if (value.empty()) {
    return found;
  }
  if (IntParameter* param = FindIntParameter(name, engine)) {
    found = true;
    SetChecked(param, value, constraint);
  }
  if (BoolParameter* param = FindBoolParameter(name, engine)) {
    found = true;
    SetChecked(param, value, constraint);
  }
  if (DoubleParameter* param = FindDoubleParameter(name, engine)) {
    found = true;
    SetChecked(param, value, constraint);
  }
  return found;
}

// Kind outranks registry: each lookup covers both registries before the next kind is tried, so an
// engine string is returned ahead of a global int of the same name.
bool ParameterAsText(const std::string& name, const ParamRegistry* engine, std::string* value) {
  const Parameter* param = FindStringParameter(name, engine);
  if (param == nullptr) param = FindIntParameter(name, engine);
  if (param == nullptr) param = FindBoolParameter(name, engine);
  if (param == nullptr) param = FindDoubleParameter(name, engine);
  if (param == nullptr) {
    return false;
  }
  // A null value pointer turns the call into an existence test. When nothing is found, *value is
  // left untouched.
  if (value != nullptr) {
    *value = param->ValueAsText();
  }
  return true;
}

void PrintParameters(FILE* fp, const ParamRegistry* engine) {
  if (fp == nullptr) {
    return;
  }
  std::ostringstream table;
  table.imbue(std::locale::classic());
  AppendRegistryTable(*GlobalParams(), &table);
  if (engine != nullptr) {
    AppendRegistryTable(*engine, &table);
  }
  // The table is built in memory and written by length in a single call.
  const std::string text = table.str();
  fwrite(text.data(), 1, text.size(), fp);
}

bool ReadParameterStream(SetParamConstraint constraint, TFile* stream, ParamRegistry* engine) {
  // The rest of the stream is taken as bytes and split here, so that neither long lines nor
  // zero bytes inside a line can cut or merge lines.
  std::string text(stream->BytesLeft(), '\0');
  // ReadItems takes an int count, so the text is fetched in pieces of at most 1 << 20 bytes, which
  // keeps the cast in range for any stream size. With item size 1 the returned count is also the
  // number of bytes to advance.
  size_t done = 0;
  while (done < text.size()) {
    const int chunk = static_cast<int>(std::min<size_t>(text.size() - done, 1 << 20));
    const int read = stream->ReadItems(&text[done], 1, chunk);
    if (read <= 0) break;
    done += static_cast<size_t>(read);
  }
  // text was sized from BytesLeft and filled with zero bytes. If reading stopped early, the unread
  // tail must go, or it would be parsed as configuration.
  text.resize(done);

  bool any_not_found = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // end lies one past the newline, so a line is never empty and line[0] is valid. For "a 1\nb 2"
    // the first line is bytes 0 to 3, newline included, and the second runs from 4 to the end, 7.
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(start, end - start);
    start = end;
    // Only the very first character marks a comment or blank line; a '#' after a blank or a value
    // is ordinary text.
    if (line[0] == '#' || line[0] == '\n' || line[0] == '\r') {
      continue;
    }
    // Removes "\r\n" as well as "\n"; a leftover '\r' would become part of a string value or of a
    // name without a value.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
      line.pop_back();
    }
    // An unknown name does not stop the loop, so the remaining lines still take effect.
    if (!ApplyConfigLine(line, constraint, engine)) {
      any_not_found = true;
    }
  }
  return any_not_found;
}

bool read_params_file(const std::string& path, SetParamConstraint constraint,
                      ParamRegistry* engine) {
  TFile stream;
  if (!stream.OpenFile(path)) {
    // An existing empty file is a valid configuration that sets nothing.
    FILE* fp = fopen(path.c_str(), "rb");
    if (fp != nullptr) {
      // feof tells an empty file from a read error, since fgetc returns EOF for both.
      bool empty = fgetc(fp) == EOF && feof(fp);
      fclose(fp);
      if (empty) {
        // false means success here, as in ReadParameterStream.
        return false;
      }
    }
    tprintf("read_params_file: Can't open %s\n", path.c_str());
    return true;
  }
  return ReadParameterStream(constraint, &stream, engine);
}

std::string ResolveConfigPath(const std::string& data_dir, const std::string& name) {
  std::string dir = data_dir;
  // An empty data directory gets no slash, so the candidates stay relative, as in "configs/name",
  // instead of starting at the root. "/data" becomes "/data/".
  if (!dir.empty() && dir.back() != '/'
#ifdef _WIN32
      && dir.back() != '\\'
#endif
  ) {
    dir += '/';
  }
  for (const char* folder : {"configs/", "vellconfigs/"}) {
    std::string path = dir + folder + name;
    if (IsReadableFile(path)) {
      return path;
    }
  }
  // The bare name is returned unchecked; read_params_file reports it if it cannot be opened.
  return name;
}

bool IsFileWritingParameter(const std::string& name, const ParamRegistry* engine) {
  // All four kinds are checked because SetParameter sets every kind that has the name. The lookups
  // are the same ones it uses, so these are the objects it would change, and one file-writing
  // match is enough.
  const Parameter* params[] = {FindIntParameter(name, engine), FindBoolParameter(name, engine),
                               FindStringParameter(name, engine),
                               FindDoubleParameter(name, engine)};
  for (const Parameter* param : params) {
    if (param != nullptr && param->writes_file()) {
      return true;
    }
  }
  return false;
}

}  // namespace vellacore
