// Named, typed parameters and the registries that hold them.
//
//   Parameter                      abstract base: name, description, init-only, debug and
//                                  file-writing flags, the registry it is listed in
//   IntParameter BoolParameter     concrete kinds; read like a plain value of their type,
//   StringParameter DoubleParameter  assignment from code sets the current value
//   ParamRegistry                  four ordered lists (int, bool, string, double) of non-owning
//                                  pointers in registration order
//   GlobalParams()                 the process-wide registry, created on first use
//   SetParamConstraint             which parameters a set operation may change
//   SetParameter ParameterAsText PrintParameters ReadParameterStream read_params_file
//   ResolveConfigPath IsFileWritingParameter Find*Parameter
//
// Notes:
//   (1) A parameter registers itself in its constructor and removes itself in its destructor;
//       registries never own parameters. Parameters are never copied.
//   (2) Lookups search the global registry first, then the engine registry, by exact,
//       case-sensitive name; the first match wins.
//   (3) Numbers are parsed and printed in the classic locale, whatever the process locale.
#ifndef VELLACORE_CCUTIL_PARAMS_H_
#define VELLACORE_CCUTIL_PARAMS_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vellacore {

class TFile;
class ParamRegistry;

enum SetParamConstraint {
  CONSTRAINT_NONE = 0,
  CONSTRAINT_DEBUG_ONLY = 1,
  CONSTRAINT_NON_DEBUG_ONLY = 2,
  CONSTRAINT_NON_INIT_ONLY = 3,
};

// Flags given to a parameter's constructor, combined with '|'. kParamInitOnly is 1 so that a
// plain `true` also means init-only.
enum ParamFlags : unsigned {
  kParamNoFlags = 0,
  kParamInitOnly = 1,    // may only be set while an engine is being initialised
  kParamWritesFile = 2,  // setting it makes the engine create or write a file
};

enum class ParamKind { kInt, kBool, kString, kDouble };

class Parameter {
 public:
  Parameter(const Parameter&) = delete;
  Parameter& operator=(const Parameter&) = delete;
  virtual ~Parameter() = default;

  const char* name_str() const { return name_; }
  const char* info_str() const { return description_; }
  bool is_init() const { return (flags_ & kParamInitOnly) != 0; }
  bool is_debug() const { return debug_; }
  bool writes_file() const { return (flags_ & kParamWritesFile) != 0; }
  ParamKind kind() const { return kind_; }
  // Whether a set operation under `constraint` may change this parameter.
  bool constraint_ok(SetParamConstraint constraint) const;

  // The value in its printed form: decimal, "1"/"0", the text, or a classic-locale double.
  virtual std::string ValueAsText() const = 0;
  // Sets the value from text by the kind's rules; returns false when the text left it unchanged.
  virtual bool SetFromText(const std::string& text) = 0;
  virtual void ResetToDefault() = 0;

 protected:
  // Derived constructors register themselves once their value is set (and the derived
  // destructors unregister), so the registry only ever sees complete objects.
  Parameter(ParamKind kind, const char* name, const char* description, unsigned flags);
  ParamRegistry* registry() const { return registry_; }
  void set_registry(ParamRegistry* registry) { registry_ = registry; }

 private:
  friend class ParamRegistry;
  const char* name_;
  const char* description_;
  ParamKind kind_;
  unsigned flags_;
  bool debug_;
  ParamRegistry* registry_;  // where this parameter is listed; cleared if the registry dies first
};

class IntParameter : public Parameter {
 public:
  IntParameter(const char* name, int32_t value, const char* description, ParamRegistry* registry,
               unsigned flags = kParamNoFlags);
  ~IntParameter() override;
  operator int32_t() const { return value_; }
  int32_t value() const { return value_; }
  int32_t default_value() const { return default_; }
  void set_value(int32_t value) { value_ = value; }
  IntParameter& operator=(int32_t value) {
    value_ = value;
    return *this;
  }
  IntParameter& operator+=(int32_t delta) {
    value_ += delta;
    return *this;
  }
  IntParameter& operator-=(int32_t delta) {
    value_ -= delta;
    return *this;
  }
  IntParameter& operator++() {
    ++value_;
    return *this;
  }
  IntParameter& operator--() {
    --value_;
    return *this;
  }
  std::string ValueAsText() const override;
  bool SetFromText(const std::string& text) override;
  void ResetToDefault() override { value_ = default_; }

 private:
  int32_t value_;
  int32_t default_;
};

class BoolParameter : public Parameter {
 public:
  BoolParameter(const char* name, bool value, const char* description, ParamRegistry* registry,
                unsigned flags = kParamNoFlags);
  ~BoolParameter() override;
  operator bool() const { return value_; }
  bool value() const { return value_; }
  bool default_value() const { return default_; }
  void set_value(bool value) { value_ = value; }
  BoolParameter& operator=(bool value) {
    value_ = value;
    return *this;
  }
  std::string ValueAsText() const override;
  bool SetFromText(const std::string& text) override;
  void ResetToDefault() override { value_ = default_; }

 private:
  bool value_;
  bool default_;
};

class StringParameter : public Parameter {
 public:
  StringParameter(const char* name, const char* value, const char* description,
                  ParamRegistry* registry, unsigned flags = kParamNoFlags);
  ~StringParameter() override;
  operator const std::string&() const { return value_; }
  const std::string& value() const { return value_; }
  const std::string& default_value() const { return default_; }
  const char* c_str() const { return value_.c_str(); }
  bool empty() const { return value_.empty(); }
  size_t size() const { return value_.size(); }
  bool contains(char ch) const { return value_.find(ch) != std::string::npos; }
  void set_value(const std::string& value) { value_ = value; }
  StringParameter& operator=(const std::string& value) {
    value_ = value;
    return *this;
  }
  StringParameter& operator=(const char* value) {
    value_ = value != nullptr ? value : "";
    return *this;
  }
  bool operator==(const std::string& other) const { return value_ == other; }
  bool operator==(const char* other) const { return value_ == other; }
  bool operator!=(const std::string& other) const { return value_ != other; }
  bool operator!=(const char* other) const { return value_ != other; }
  std::string ValueAsText() const override { return value_; }
  bool SetFromText(const std::string& text) override {
    value_ = text;
    return true;
  }
  void ResetToDefault() override { value_ = default_; }

 private:
  std::string value_;
  std::string default_;
};

class DoubleParameter : public Parameter {
 public:
  DoubleParameter(const char* name, double value, const char* description, ParamRegistry* registry,
                  unsigned flags = kParamNoFlags);
  ~DoubleParameter() override;
  operator double() const { return value_; }
  double value() const { return value_; }
  double default_value() const { return default_; }
  void set_value(double value) { value_ = value; }
  DoubleParameter& operator=(double value) {
    value_ = value;
    return *this;
  }
  DoubleParameter& operator+=(double delta) {
    value_ += delta;
    return *this;
  }
  DoubleParameter& operator-=(double delta) {
    value_ -= delta;
    return *this;
  }
  std::string ValueAsText() const override;
  bool SetFromText(const std::string& text) override;
  void ResetToDefault() override { value_ = default_; }

 private:
  double value_;
  double default_;
};

inline bool operator==(const std::string& text, const StringParameter& param) {
  return param == text;
}
inline bool operator==(const char* text, const StringParameter& param) { return param == text; }
inline bool operator!=(const std::string& text, const StringParameter& param) {
  return param != text;
}
inline bool operator!=(const char* text, const StringParameter& param) { return param != text; }

// Ordered, non-owning lists of the parameters registered here, one list per kind.
class ParamRegistry {
 public:
  ParamRegistry() = default;
  ParamRegistry(const ParamRegistry&) = delete;
  ParamRegistry& operator=(const ParamRegistry&) = delete;
  // Parameters still listed lose their link to this registry (they are not destroyed).
  ~ParamRegistry();

  const std::vector<IntParameter*>& int_params() const { return int_params_; }
  const std::vector<BoolParameter*>& bool_params() const { return bool_params_; }
  const std::vector<StringParameter*>& string_params() const { return string_params_; }
  const std::vector<DoubleParameter*>& double_params() const { return double_params_; }

  // First parameter of the kind with exactly this name, in this registry only.
  IntParameter* FindInt(const std::string& name) const;
  BoolParameter* FindBool(const std::string& name) const;
  StringParameter* FindString(const std::string& name) const;
  DoubleParameter* FindDouble(const std::string& name) const;
  // First parameter of any kind (order int, bool, string, double) with this name.
  Parameter* Find(const std::string& name) const;

 private:
  friend class Parameter;
  friend class IntParameter;
  friend class BoolParameter;
  friend class StringParameter;
  friend class DoubleParameter;
  void Add(IntParameter* param) { int_params_.push_back(param); }
  void Add(BoolParameter* param) { bool_params_.push_back(param); }
  void Add(StringParameter* param) { string_params_.push_back(param); }
  void Add(DoubleParameter* param) { double_params_.push_back(param); }
  void Remove(IntParameter* param);
  void Remove(BoolParameter* param);
  void Remove(StringParameter* param);
  void Remove(DoubleParameter* param);

  std::vector<IntParameter*> int_params_;
  std::vector<BoolParameter*> bool_params_;
  std::vector<StringParameter*> string_params_;
  std::vector<DoubleParameter*> double_params_;
};

// The process-wide registry: created on first use (thread-safe), never destroyed.
ParamRegistry* GlobalParams();

// Lookups over the global registry, then `engine` (which may be null).
IntParameter* FindIntParameter(const std::string& name, const ParamRegistry* engine);
BoolParameter* FindBoolParameter(const std::string& name, const ParamRegistry* engine);
StringParameter* FindStringParameter(const std::string& name, const ParamRegistry* engine);
DoubleParameter* FindDoubleParameter(const std::string& name, const ParamRegistry* engine);

// Sets every kind that has this name from `value`, where the constraint allows. Returns true
// when some parameter of that name exists, whether or not it changed. An empty value can set
// only string parameters.
bool SetParameter(const std::string& name, const std::string& value, SetParamConstraint constraint,
                  ParamRegistry* engine);

// The value of the first kind (string, int, bool, double) that has this name; false if none.
bool ParameterAsText(const std::string& name, const ParamRegistry* engine, std::string* value);

// Writes "name\tvalue\tdescription\n" for every global parameter, then every parameter of
// `engine` (if given); per registry ints, bools, strings, doubles, each in registration order.
void PrintParameters(FILE* fp, const ParamRegistry* engine);

// Applies configuration text ("name value" per line, '#' comments) read from `stream`.
// Returns true when at least one name was not found (each is reported through tprintf).
bool ReadParameterStream(SetParamConstraint constraint, TFile* stream, ParamRegistry* engine);

// Applies a configuration file. Returns true on any failure: not opened, or a name not found.
bool read_params_file(const std::string& path, SetParamConstraint constraint,
                      ParamRegistry* engine);

// The configuration file for `name`: data_dir + "configs/" + name if readable, else
// data_dir + "vellconfigs/" + name if readable, else `name` itself. A data directory that does
// not end in a separator gets one.
std::string ResolveConfigPath(const std::string& data_dir, const std::string& name);

// True for a parameter (of any kind, in any registry) whose value makes the engine create or
// write a file: such values must not come from untrusted language data.
bool IsFileWritingParameter(const std::string& name, const ParamRegistry* engine);

}  // namespace vellacore

#endif  // VELLACORE_CCUTIL_PARAMS_H_
