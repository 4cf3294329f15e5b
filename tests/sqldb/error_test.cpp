#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sqldb/error.h"

namespace sqldb {
namespace {

// A payload that counts how often its text is rendered, as a driver error whose
// text carries an expensive stack listing would.
class CountingPayload final : public ErrorPayload {
 public:
  explicit CountingPayload(int* renders) : renders_(renders) {}
  std::string text() const override {
    ++*renders_;
    return "Error 6001: network error";
  }

 private:
  int* renders_;
};

TEST(ErrorQuoting, RendersTheCauseOnlyWhenAskedAndCarriesItsOwnMarkerAlone) {
  int renders = 0;
  Error cause =
      Error::with_payload(std::make_shared<CountingPayload>(&renders), Marker::bad_connection);
  Error quoted = Error::quoting("context deadline exceeded: ", cause, Marker::deadline_exceeded);
  EXPECT_EQ(renders, 0);
  EXPECT_TRUE(quoted.is(Marker::deadline_exceeded));
  // Callers decide on the context's end, not on what the cancelled read reported.
  EXPECT_FALSE(quoted.is(Marker::bad_connection));
  EXPECT_EQ(quoted.as<CountingPayload>(), nullptr);
  EXPECT_EQ(quoted.text(), "context deadline exceeded: Error 6001: network error");
  EXPECT_EQ(renders, 1);
}

}  // namespace
}  // namespace sqldb
