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

// A payload whose full text carries an appendix that its brief form leaves out.
class AppendixPayload final : public ErrorPayload {
 public:
  std::string text() const override { return "driver error\nappendix"; }
  std::string brief() const override { return "driver error"; }
};

TEST(ErrorBrief, EveryPayloadAlongTheChainIsRenderedInItsBriefForm) {
  Error payload = Error::with_payload(std::make_shared<AppendixPayload>());
  Error chain = Error::quoting("context deadline exceeded: ", Error::wrap(payload, "query: "),
                               Marker::deadline_exceeded);
  EXPECT_EQ(chain.brief_text(), "context deadline exceeded: query: driver error");
  EXPECT_EQ(chain.text(), "context deadline exceeded: query: driver error\nappendix");
  // Plain messages have no other form.
  EXPECT_EQ(Error::wrap(Error("b"), "a: ").brief_text(), "a: b");
}

}  // namespace
}  // namespace sqldb
