#pragma once
// Error values shared by every module.
//
// An Error is an immutable chain: a message, an optional marker that callers
// test for (bad connection, no rows, ...), an optional typed payload (a
// driver's own error record) and an optional wrapped cause. Copying an Error
// copies one shared pointer.

#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

namespace sqldb {

// Conditions that callers decide on, found anywhere in a chain by Error::is.
enum class Marker {
  none,
  bad_connection,     // the connection is unusable; a pool discards it
  no_rows,            // a single-row read found no row
  end_of_rows,        // iteration reached the end of a result
  deadline_exceeded,  // a Context's deadline passed
  canceled,           // a Context was canceled
};

// Base of typed payloads carried by an error (for example a driver's error
// record). Payloads are immutable once attached. The payload produces the
// node's text when the text is asked for, so a payload may render itself
// differently over time (a message catalog looked up in the current language).
class ErrorPayload {
 public:
  virtual ~ErrorPayload() = default;
  virtual std::string text() const = 0;
  // The text without diagnostics that are costly to render (a driver error's
  // symbolized call stack), for a person reading a terminal: resolving a
  // stack reads the debug information of every library in it, which can take
  // a second, too long to answer a deadline that has just passed.
  virtual std::string brief() const { return text(); }
};

class Error {
 public:
  // A plain error with the given text.
  explicit Error(std::string message, Marker marker = Marker::none);

  // Wraps `cause`: the text is `message` followed by the cause's text, so a
  // prefix such as "opening pool: " reads naturally.
  static Error wrap(const Error& cause, std::string message);

  // An error that reads as `prefix` followed by the text of `cause` and carries `marker`
  // alone: the cause's markers and payloads do not show through. The cause's text is
  // rendered only when this error's text is asked for, because a driver error renders a
  // symbolized stack listing, which costs far more than the failure it describes.
  static Error quoting(std::string prefix, const Error& cause, Marker marker);

  // An error whose own text is rendered by `payload`.
  static Error with_payload(std::shared_ptr<const ErrorPayload> payload,
                            Marker marker = Marker::none);

  // A copy of this error that also carries `marker` (the text is unchanged).
  Error marked(Marker marker) const;

  // The full text: own message followed by the cause's text.
  std::string text() const;
  // As text(), with every payload in its brief form.
  std::string brief_text() const;
  // The own message only, without the cause.
  std::string message() const;

  // True when this error or any error it wraps carries `marker`.
  bool is(Marker marker) const;

  // The wrapped cause, or nullptr.
  const Error* cause() const;

  // The first payload of type T along the chain, or nullptr.
  template <typename T>
  const T* as() const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (auto* p = dynamic_cast<const T*>(e->node_->payload.get())) return p;
    }
    return nullptr;
  }

 private:
  struct Node {
    std::string message;
    Marker marker = Marker::none;
    std::shared_ptr<const ErrorPayload> payload;
    std::shared_ptr<const Error> cause;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

  std::shared_ptr<const Node> node_;
};

// Ready-made marker errors with the texts callers expect.
Error bad_connection_error();     // "driver: bad connection"
Error no_rows_error();            // "sql: no rows in result set"
Error end_of_rows_error();        // "EOF"
Error deadline_exceeded_error();  // "context deadline exceeded"
Error canceled_error();           // "context canceled"

}  // namespace sqldb
