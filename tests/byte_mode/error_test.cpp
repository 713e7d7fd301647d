#include "byte_mode/error.hpp"

#include <cerrno>

#include <gtest/gtest.h>

#include "byte_mode/status.hpp"

namespace velk_update {
namespace {

TEST(ErrorFormTest, MissingFileReadsAsOsForm) {
  EXPECT_EQ(ByteModeError::io(IoError::from_os(ENOENT)).to_string(),
            "TransportError(IoError(Os { code: 2, kind: NotFound, message: \"No such file or "
            "directory\" }))");
}

}  // namespace
}  // namespace velk_update
