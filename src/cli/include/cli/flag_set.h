#pragma once
// FlagSet: command-line options in the single-dash style.
//
// Accepted forms: -name value, -name=value, --name value, --name=value; a
// boolean option given alone means true (a boolean takes its value only in
// the -name=value form). Parsing stops before the first argument that is not
// an option ("-" alone counts as not an option) and after a lone "--"; the
// rest is left in args(). -h and -help ask for the usage listing unless an
// option of that name is defined.
//
// Options are defined once per set. Defining a name again with the same kind
// returns the existing storage, so independent modules may both register an
// option they share; defining it with another kind is a programming error
// and aborts.
//
// Storage returned by the *_var functions is owned by the set and lives as
// long as it. A set is filled at start-up and parsed once, from one thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sqldb/result.h"

namespace cli {

// The value behind one option.
class FlagValue {
 public:
  virtual ~FlagValue() = default;
  // Takes one occurrence of the option from the command line.
  virtual sqldb::Result<void> set(std::string_view text) = 0;
  // The current value as text (the usage listing shows the default this way).
  virtual std::string string() const = 0;
  // Boolean options may be given alone.
  virtual bool is_bool() const { return false; }
  // The word shown after the name in the usage listing ("string", "value").
  virtual std::string type_name() const { return "value"; }
};

struct Flag {
  std::string name;
  std::string usage;
  std::string default_text;  // string() at definition time
  FlagValue* value = nullptr;
};

enum class ParseOutcome { ok, help };

class FlagSet {
 public:
  explicit FlagSet(std::string program_name);
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  std::string* string_var(std::string_view name, std::string default_value, std::string_view usage);
  bool* bool_var(std::string_view name, bool default_value, std::string_view usage);
  std::int64_t* int_var(std::string_view name, std::int64_t default_value, std::string_view usage);
  std::chrono::nanoseconds* duration_var(std::string_view name,
                                         std::chrono::nanoseconds default_value,
                                         std::string_view usage);
  // An option backed by the caller's value object, which must outlive the set.
  void var(FlagValue& value, std::string_view name, std::string_view usage);
  // A text option that hands each value to `on_set` (a module that keeps
  // the value itself, such as the DM driver's -DM_HOME). Defining the name
  // again, by any text-option call, keeps the first definition.
  void func_var(std::string_view name, std::string_view usage, std::string default_value,
                std::function<void(std::string_view)> on_set);

  // The option of that name, or nullptr.
  const Flag* lookup(std::string_view name) const;
  // True once the option was given on the command line.
  bool is_set(std::string_view name) const;

  // Parses `args` (without the program name). Errors carry the message
  // to show, such as «flag provided but not defined: -x».
  sqldb::Result<ParseOutcome> parse(std::span<const std::string> args);
  // The arguments left after the options.
  const std::vector<std::string>& args() const { return rest_; }

  // "Usage of <program>:" and one entry per option, sorted by name.
  std::string usage() const;
  const std::string& program_name() const { return program_; }

 private:
  template <typename V, typename T>
  T* define(std::string_view name, T default_value, std::string_view usage);

  std::string program_;
  std::map<std::string, Flag, std::less<>> flags_;
  std::vector<std::unique_ptr<FlagValue>> owned_;
  std::map<std::string, bool, std::less<>> actual_;
  std::vector<std::string> rest_;
};

// The process-wide option set that every module registers its options on
// before main parses the command line.
FlagSet& command_line();

// Parses argv[1..] into command_line(). On a malformed command line writes
// the problem and the usage listing to standard error and exits with
// status 2; on -h/-help writes the usage listing and exits with status 0.
void parse_command_line(int argc, const char* const* argv);

}  // namespace cli
