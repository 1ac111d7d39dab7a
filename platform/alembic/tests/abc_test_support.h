#pragma once
// Helpers of the reader tests: archives from bytes, objects by path.
#include <string>
#include <vector>

#include "Alembic/Abc/All.h"
#include "abc_test_writer.h"
#include "archive_data.h"

namespace abc_test {

// The archive of `bytes`, or an invalid one whose error log holds the
// reader's message.
inline Alembic::Abc::IArchive archiveOf(const Bytes& bytes) {
  std::string error;
  auto data = Alembic::AbcCoreOgawa::readOgawaArchive("test.abc", bytes, error);
  return data ? Alembic::Abc::IArchive(data) : Alembic::Abc::IArchive::invalid("test.abc", error);
}

inline Alembic::Abc::IObject objectAt(const Alembic::Abc::IArchive& archive, const std::string& path) {
  Alembic::Abc::IObject object = archive.getTop();
  size_t at = 1;
  while (object.valid() && at < path.size()) {
    const size_t slash = std::min(path.find('/', at), path.size());
    object = object.getChild(path.substr(at, slash - at));
    at = slash + 1;
  }
  return object;
}

}  // namespace abc_test
