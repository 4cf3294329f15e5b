#pragma once
// An error payload that counts how often its text is rendered, as a driver
// error whose text carries an expensive stack listing would.

#include <string>
#include <utility>

#include "sqldb/error.h"

namespace testsupport {

class CountingPayload final : public sqldb::ErrorPayload {
 public:
  CountingPayload(int* renders, std::string text) : renders_(renders), text_(std::move(text)) {}
  std::string text() const override {
    ++*renders_;
    return text_;
  }

 private:
  int* renders_;
  std::string text_;
};

}  // namespace testsupport
