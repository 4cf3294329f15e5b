/*
 * Implements the option set. It has value holders for text, callbacks, booleans, integers and
 * durations, the calls that create and own them, the parser that feeds command-line words into
 * them, and the usage listing. Every option goes through var(), which records its current string()
 * as the default the listing shows, so options must be registered before parse(). parse() looks
 * each name up in flags_, calls the holder's set(), marks the name in actual_ for is_set(), and
 * leaves the remaining words in rest_. command_line() and parse_command_line() tie all of this to
 * one process-wide set.
 */
#include "cli/flag_set.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "cli/duration.h"
#include "cli/secret_mask.h"
#include "sqldb/text_escape.h"

namespace cli {
namespace {

using sqldb::Error;
using sqldb::fail;
using sqldb::ok;

// Text holder whose set() replaces the value and never fails, so the last occurrence wins.
class StringValue final : public FlagValue {
 public:
  explicit StringValue(std::string v) : v_(std::move(v)) {}
  sqldb::Result<void> set(std::string_view text) override {
    v_ = std::string(text);
    return ok();
  }
  std::string string() const override { return v_; }
  std::string type_name() const override { return "string"; }
  // This address is what string_var hands back; it stays valid because the holder lives on the
  // heap in owned_.
  std::string* ptr() { return &v_; }

 private:
  std::string v_;
};

// Keeps its own copy of the value for string() and the default text, then passes each new value to
// the callback if one was given.
class FuncValue final : public FlagValue {
 public:
  FuncValue(std::string v, std::function<void(std::string_view)> on_set)
      : v_(std::move(v)), on_set_(std::move(on_set)) {}
  sqldb::Result<void> set(std::string_view text) override {
    v_ = std::string(text);
    if (on_set_) on_set_(text);
    return ok();
  }
  std::string string() const override { return v_; }
  // Reporting "string" lets func_var recognise an existing text option and makes the listing quote
  // its default.
  std::string type_name() const override { return "string"; }

 private:
  std::string v_;
  std::function<void(std::string_view)> on_set_;
};

class BoolValue final : public FlagValue {
 public:
  explicit BoolValue(bool v) : v_(v) {}
  sqldb::Result<void> set(std::string_view t) override {
    // Only these twelve spellings are accepted; anything else, such as "yes" or an empty value,
    // fails.
    if (t == "1" || t == "t" || t == "T" || t == "true" || t == "TRUE" || t == "True") {
      v_ = true;
    } else if (t == "0" || t == "f" || t == "F" || t == "false" || t == "FALSE" || t == "False") {
      v_ = false;
    } else {
      return fail(Error("parse error"));
    }
    return ok();
  }
  std::string string() const override { return v_ ? "true" : "false"; }
  // Lets parse() take the option alone and lets usage() leave out its type word.
  bool is_bool() const override { return true; }
  bool* ptr() { return &v_; }

 private:
  bool v_;
};

class IntValue final : public FlagValue {
 public:
  explicit IntValue(std::int64_t v) : v_(v) {}
  sqldb::Result<void> set(std::string_view t) override {
    std::int64_t out = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    // from_chars must consume the whole text, so "12x" and "+5" fail, as does a value out of the
    // int64 range.
    if (ec != std::errc() || p != t.data() + t.size() || t.empty())
      return fail(Error("parse error"));
    v_ = out;
    return ok();
  }
  std::string string() const override { return fmt::format("{}", v_); }
  std::string type_name() const override { return "int"; }
  std::int64_t* ptr() { return &v_; }

 private:
  std::int64_t v_;
};

class DurationValue final : public FlagValue {
 public:
  explicit DurationValue(std::chrono::nanoseconds v) : v_(v) {}
  sqldb::Result<void> set(std::string_view t) override {
    auto d = parse_duration(t);
    // Passes on parse_duration's own message, which parse() may append to its error.
    if (!d) return fail(d.error());
    v_ = *d;
    return ok();
  }
  // Printed through format_duration, so a zero default reads "0s" and is_zero_default leaves it
  // out.
  std::string string() const override { return format_duration(v_); }
  std::string type_name() const override { return "duration"; }
  std::chrono::nanoseconds* ptr() { return &v_; }

 private:
  std::chrono::nanoseconds v_;
};

// The option value's own error on one line, or nothing when the value
// holds a secret: the error may repeat a piece of the value that no mask
// recognises on its own (a duration's "unknown unit" quotes a DSN's
// "dm://user:pass" part).
std::string value_error_text(const Error& error, std::string_view value) {
  if (mask_secrets(value) != value) return "";
  return ": " + sqldb::escape_controls(error.text(), sqldb::LineFeeds::escape);
}

// Defaults that print as empty, "false", "0" or "0s" are left out of the usage listing.
bool is_zero_default(const Flag& f) {
  const std::string& d = f.default_text;
  return d.empty() || d == "false" || d == "0" || d == "0s";
}

}  // namespace

FlagSet::FlagSet(std::string program_name) : program_(std::move(program_name)) {}

template <typename V, typename T>
T* FlagSet::define(std::string_view name, T default_value, std::string_view usage) {
  // Defining the name again with the same holder type returns the existing storage and ignores the
  // new default and usage; a different type aborts.
  if (auto it = flags_.find(name); it != flags_.end()) {
    if (auto* existing = dynamic_cast<V*>(it->second.value)) return existing->ptr();
    std::fprintf(stderr, "%s flag redefined with another kind: %.*s\n", program_.c_str(),
                 static_cast<int>(name.size()), name.data());
    std::abort();
  }
  // The holder is created, registered through var() (which records its default), and only then
  // moved into owned_. The pointer taken from it stays valid because moving the unique_ptr does
  // not move the object.
  auto value = std::make_unique<V>(std::move(default_value));
  T* ptr = value->ptr();
  var(*value, name, usage);
  owned_.push_back(std::move(value));
  return ptr;
}

std::string* FlagSet::string_var(std::string_view name, std::string default_value,
                                 std::string_view usage) {
  // A text option already defined through func_var stays as it is; the
  // caller gets storage that mirrors nothing, since the owner keeps the value.
  if (auto it = flags_.find(name);
      it != flags_.end() && dynamic_cast<FuncValue*>(it->second.value)) {
    // This extra holder is owned by the set but never registered, so parse() never writes to it
    // and it keeps its default.
    owned_.push_back(std::make_unique<StringValue>(std::move(default_value)));
    return static_cast<StringValue*>(owned_.back().get())->ptr();
  }
  return define<StringValue>(name, std::move(default_value), usage);
}

void FlagSet::func_var(std::string_view name, std::string_view usage, std::string default_value,
                       std::function<void(std::string_view)> on_set) {
  if (auto it = flags_.find(name); it != flags_.end()) {
    // Any existing option whose type is "string" is kept, whether it is a StringValue or a
    // FuncValue, and the new callback is dropped.
    if (it->second.value->type_name() == "string") return;
    std::fprintf(stderr, "%s flag redefined with another kind: %.*s\n", program_.c_str(),
                 static_cast<int>(name.size()), name.data());
    std::abort();
  }
  auto value = std::make_unique<FuncValue>(std::move(default_value), std::move(on_set));
  var(*value, name, usage);
  owned_.push_back(std::move(value));
}

bool* FlagSet::bool_var(std::string_view name, bool default_value, std::string_view usage) {
  return define<BoolValue>(name, default_value, usage);
}

std::int64_t* FlagSet::int_var(std::string_view name, std::int64_t default_value,
                               std::string_view usage) {
  return define<IntValue>(name, default_value, usage);
}

std::chrono::nanoseconds* FlagSet::duration_var(std::string_view name,
                                                std::chrono::nanoseconds default_value,
                                                std::string_view usage) {
  return define<DurationValue>(name, default_value, usage);
}

void FlagSet::var(FlagValue& value, std::string_view name, std::string_view usage) {
  // Unlike define() and func_var(), var() aborts on any repeated name.
  if (flags_.contains(name)) {
    std::fprintf(stderr, "%s flag redefined: %.*s\n", program_.c_str(),
                 static_cast<int>(name.size()), name.data());
    std::abort();
  }
  // default_text is captured now, so values set later by parse() do not change the listing.
  flags_.emplace(std::string(name),
                 Flag{std::string(name), std::string(usage), value.string(), &value});
}

const Flag* FlagSet::lookup(std::string_view name) const {
  auto it = flags_.find(name);
  // The pointer stays valid as more options are added, since std::map does not move its nodes.
  return it == flags_.end() ? nullptr : &it->second;
}

// True even when the value given equals the default.
bool FlagSet::is_set(std::string_view name) const { return actual_.contains(name); }

sqldb::Result<ParseOutcome> FlagSet::parse(std::span<const std::string> args) {
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& s = args[i];
    // A word shorter than two characters or not starting with '-' ends the options, which leaves
    // "-" and plain arguments for rest_.
    if (s.size() < 2 || s[0] != '-') break;
    std::size_t dashes = 1;
    if (s[1] == '-') {
      dashes = 2;
      if (s.size() == 2) {  // "--" ends the options
        ++i;
        break;
      }
    }
    std::string_view name = std::string_view(s).substr(dashes);
    // Rejects forms such as "---x" and "-=x".
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return fail(Error(fmt::format("bad flag syntax: {}", quote_argument(s))));
    }
    std::string_view value;
    bool has_value = false;
    // Only the first '=' splits, so "-dsn=a=b" gives the value "a=b".
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    auto it = flags_.find(name);
    if (it == flags_.end()) {
      // -h and -help ask for help only when no option of that name exists, because the lookup
      // above runs first.
      if (name == "help" || name == "h") return ParseOutcome::help;
      return fail(Error(fmt::format("flag provided but not defined: -{}", quote_argument(name))));
    }
    Flag& flag = it->second;
    if (flag.value->is_bool()) {
      // A boolean never takes the next word: "-v false" sets true, and "false" then ends option
      // parsing and goes to rest_.
      auto r = flag.value->set(has_value ? value : "true");
      if (!r) {
        return fail(
            Error(fmt::format("invalid boolean value \"{}\" for -{}{}", quote_argument(value), name,
                              value_error_text(r.error(), value))));
      }
    } else {
      if (!has_value) {
        if (i + 1 >= args.size()) {
          return fail(Error(fmt::format("flag needs an argument: -{}", name)));
        }
        // The next word is taken whatever it looks like, so "-name -other" gives the value
        // "-other".
        value = args[++i];
      }
      auto r = flag.value->set(value);
      if (!r) {
        return fail(Error(fmt::format("invalid value \"{}\" for flag -{}{}", quote_argument(value),
                                      name, value_error_text(r.error(), value))));
      }
    }
    actual_[flag.name] = true;
  }
  // Keeps everything from the stopping point on, including option-like words after "--".
  rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return ParseOutcome::ok;
}

std::string FlagSet::usage() const {
  std::string out = fmt::format("Usage of {}:\n", program_);
  for (const auto& [name, flag] : flags_) {
    out += fmt::format("  -{}", name);
    std::string type = flag.value->is_bool() ? "" : flag.value->type_name();
    if (!type.empty()) out += " " + type;
    out += "\n    \t" + flag.usage;
    if (!is_zero_default(flag)) {
      // Control characters in the default are escaped so each entry keeps its two-line shape.
      std::string shown = sqldb::escape_controls(flag.default_text, sqldb::LineFeeds::escape);
      // Only text options get quotes around the default: (default "x") versus (default 30s).
      if (type == "string") {
        out += fmt::format(" (default \"{}\")", shown);
      } else {
        out += fmt::format(" (default {})", shown);
      }
    }
    out += "\n";
  }
  return out;
}

FlagSet& command_line() {
  // A function-local static is built on the first call, whatever order modules register in.
  static FlagSet set("rowtally");
  return set;
}

void parse_command_line(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  FlagSet& set = command_line();
  auto r = set.parse(args);
  if (!r) {
    std::fprintf(stderr, "%s\n%s", r.error().text().c_str(), set.usage().c_str());
    // Exit status 2 for a malformed command line, after both the error and the listing.
    std::exit(2);
  }
  if (*r == ParseOutcome::help) {
    std::fprintf(stderr, "%s", set.usage().c_str());
    std::exit(0);
  }
}

}  // namespace cli
