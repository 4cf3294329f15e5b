#pragma once
// What a value writer produces for one parameter.

#include <memory>

namespace dm::types {

// Streams a long LOB value after the execute request; defined with the
// large objects.
class OffRowBinder;

enum class WireForm {
  Null,     // the parameter value is null; nothing was written
  Inline,   // the bytes written are the parameter value
  OffRow,   // `binder` streams the value; nothing was written
  Locator,  // the bytes written are the control data of a server LOB
  None,     // no value at all (the receiving end of a cursor output)
};

struct Written {
  WireForm form = WireForm::Inline;
  std::shared_ptr<OffRowBinder> binder;
};

}  // namespace dm::types
