#pragma once
// DDL translation elements: a MySQL CREATE TABLE becomes a script of DM
// statements, DROP TABLE IF EXISTS an anonymous block that ignores a missing
// table. Each element owns its statement and renders when the whole text has
// been read.

#include <memory>

#include "sqlconvert/convertor/container.h"
#include "sqlconvert/mysql/ddl.h"

namespace sqlconvert::convertor {

std::unique_ptr<Element> newDmdbCreateTable(std::unique_ptr<mysql::CreateTable> stmt);
std::unique_ptr<Element> newDmdbDropTableIfExists(std::unique_ptr<mysql::DropTable> stmt);

}  // namespace sqlconvert::convertor
