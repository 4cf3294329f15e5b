#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sqldb/error.h"
#include "support/counting_payload.h"

namespace sqldb {
namespace {

TEST(ErrorQuoting, RendersTheCauseOnlyWhenAskedAndCarriesItsOwnMarkerAlone) {
  int renders = 0;
  Error cause = Error::with_payload(
      std::make_shared<testsupport::CountingPayload>(&renders, "Error 6001: network error"),
      Marker::bad_connection);
  Error quoted = Error::quoting("context deadline exceeded: ", cause, Marker::deadline_exceeded);
  EXPECT_EQ(renders, 0);
  EXPECT_TRUE(quoted.is(Marker::deadline_exceeded));
  // Callers decide on the context's end, not on what the cancelled read reported.
  EXPECT_FALSE(quoted.is(Marker::bad_connection));
  EXPECT_EQ(quoted.as<testsupport::CountingPayload>(), nullptr);
  EXPECT_EQ(quoted.text(), "context deadline exceeded: Error 6001: network error");
  EXPECT_EQ(renders, 1);
}

}  // namespace
}  // namespace sqldb
