#pragma once
// DmOut: an argument that receives the value of an output parameter (an
// OUT or IN OUT parameter of a call, or the result of a function in an
// anonymous block):
//
//   auto result = std::make_shared<sqldb::Value>();
//   db.exec(ctx, "BEGIN ? = F(?); END;", dm::DmOut::value(result), "x");
//   // *result now holds F's value
//
// The server's parameter descriptor decides whether the parameter is an
// output; an output-only one sends no value, an IN OUT one sends `in`. After
// the execution the destination holds the parameter's value as an output
// parameter reads (types::readOutputValue): text, integers, floats, bool,
// the driver's own decimal, LOB, interval and date-time objects, DmArray
// and DmStruct; null when the server returned none. An argument that is not
// a DmOut bound to an output parameter receives nothing.

#include <memory>
#include <string>
#include <utility>

#include "sqldb/value.h"

namespace dm {

class DmOut final : public sqldb::CustomValue {
 public:
  DmOut(std::shared_ptr<sqldb::Value> dest, sqldb::Value in)
      : dest_(std::move(dest)), in_(std::move(in)) {}

  // An output argument that starts with no value.
  static sqldb::Value value(std::shared_ptr<sqldb::Value> dest) {
    return inOut(std::move(dest), sqldb::Null{});
  }
  // An argument that sends `in` and receives into `dest`.
  static sqldb::Value inOut(std::shared_ptr<sqldb::Value> dest, sqldb::Value in) {
    return sqldb::Value(std::shared_ptr<const sqldb::CustomValue>(
        std::make_shared<const DmOut>(std::move(dest), std::move(in))));
  }
  // The wrapper an argument holds, or nullptr.
  static const DmOut* of(const sqldb::Value& v) { return sqldb::custom_as<DmOut>(v); }

  // What is sent: a wrapper inside a wrapper sends the inner one's value.
  const sqldb::Value& in() const {
    const DmOut* inner = of(in_);
    return inner ? inner->in() : in_;
  }
  // Where the value goes (may be null: the value is dropped).
  sqldb::Value* dest() const { return dest_.get(); }

  std::string to_string() const override { return "output argument"; }

 private:
  std::shared_ptr<sqldb::Value> dest_;
  sqldb::Value in_;
};

}  // namespace dm
