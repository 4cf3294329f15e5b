/*
 * Builds immutable errors as a chain of shared nodes, each with a message, an optional marker, an
 * optional payload that renders the text, and an optional cause. wrap puts a new message in front
 * of an existing error, and text, brief_text and is walk the chain from outermost to innermost.
 * quoting instead embeds an error as a payload, so its text shows but its markers do not take part
 * in is. Copies share nodes, so nothing is ever mutated after construction.
 */
#include "sqldb/error.h"

namespace sqldb {

Error::Error(std::string message, Marker marker)
    : node_(std::make_shared<const Node>(Node{std::move(message), marker, nullptr, nullptr})) {}

// The new node has no marker of its own but keeps the cause, so is() still finds the cause's
// markers through it.
Error Error::wrap(const Error& cause, std::string message) {
  return Error(std::make_shared<const Node>(
      Node{std::move(message), Marker::none, nullptr, std::make_shared<const Error>(cause)}));
}

namespace {

// Renders a prefix followed by an embedded error; the embedded error is not the node's cause, so
// is() does not see its markers.
class QuotedCause final : public ErrorPayload {
 public:
  QuotedCause(std::string prefix, Error cause)
      : prefix_(std::move(prefix)), cause_(std::move(cause)) {}
  std::string text() const override { return prefix_ + cause_.text(); }
  std::string brief() const override { return prefix_ + cause_.brief_text(); }

 private:
  std::string prefix_;
  Error cause_;
};

}  // namespace

Error Error::quoting(std::string prefix, const Error& cause, Marker marker) {
  return with_payload(std::make_shared<const QuotedCause>(std::move(prefix), cause), marker);
}

Error Error::with_payload(std::shared_ptr<const ErrorPayload> payload, Marker marker) {
  return Error(std::make_shared<const Node>(Node{{}, marker, std::move(payload), nullptr}));
}

// Copies the node with a different marker, keeping its message, payload and cause.
Error Error::marked(Marker marker) const {
  return Error(
      std::make_shared<const Node>(Node{node_->message, marker, node_->payload, node_->cause}));
}

std::string Error::text() const {
  std::string out;
  // Messages are joined with no separator, so a wrap message must carry its own ": " before the
  // cause's text.
  for (const Error* e = this; e != nullptr; e = e->cause()) out += e->message();
  return out;
}

std::string Error::brief_text() const {
  std::string out;
  // Uses each payload's brief form where present, so quoted errors render in their brief form too.
  for (const Error* e = this; e != nullptr; e = e->cause())
    out += e->node_->payload ? e->node_->payload->brief() : e->node_->message;
  return out;
}

std::string Error::message() const {
  return node_->payload ? node_->payload->text() : node_->message;
}

// True if the marker appears on this node or on any cause beneath it.
bool Error::is(Marker marker) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->node_->marker == marker) return true;
  }
  return false;
}

const Error* Error::cause() const { return node_->cause.get(); }

Error bad_connection_error() { return Error("driver: bad connection", Marker::bad_connection); }
Error no_rows_error() { return Error("sql: no rows in result set", Marker::no_rows); }
Error end_of_rows_error() { return Error("EOF", Marker::end_of_rows); }
Error deadline_exceeded_error() {
  return Error("context deadline exceeded", Marker::deadline_exceeded);
}
Error canceled_error() { return Error("context canceled", Marker::canceled); }

}  // namespace sqldb
