#include "sqlconvert/convertor/ddl_elements.h"

namespace sqlconvert::convertor {

namespace {

// Placeholder until the DDL renderings exist: formatting fails, so the
// caller takes its fallback path with the text untranslated.
class UnavailableDdl : public Element {
 public:
  sqldb::Result<std::string> Format() override {
    return sqldb::fail(sqldb::Error("DDL translation is not available"));
  }
};

}  // namespace

std::unique_ptr<Element> newDmdbCreateTable(std::unique_ptr<mysql::CreateTable>) {
  return std::make_unique<UnavailableDdl>();
}

std::unique_ptr<Element> newDmdbDropTableIfExists(std::unique_ptr<mysql::DropTable>) {
  return std::make_unique<UnavailableDdl>();
}

}  // namespace sqlconvert::convertor
