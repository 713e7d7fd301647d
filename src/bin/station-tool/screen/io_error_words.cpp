#include "bin/station-tool/screen/io_error_words.hpp"

namespace station_tool {

using velk_update::IoErrorKind;

std::string io_error_words(const velk_update::IoError& error) {
  // The usual ones in the same words on every system; the system's own
  // message for the rest.
  switch (error.kind()) {
    case IoErrorKind::StorageFull: return "no space left on the device";
    case IoErrorKind::FilesystemQuotaExceeded: return "disk quota exceeded";
    case IoErrorKind::ReadOnlyFilesystem: return "read-only file system";
    case IoErrorKind::PermissionDenied: return "permission denied";
    case IoErrorKind::FileTooLarge: return "the file is too large";
    case IoErrorKind::NotFound: return "no such file or directory";
    case IoErrorKind::FilesystemLoop: return "the name is a symbolic link";
    case IoErrorKind::IsADirectory: return "the name is a directory";
    case IoErrorKind::WriteZero: return "nothing could be written";
    default: break;
  }
  std::string words = error.message();
  // "Input/output error." reads as "input/output error" inside a sentence.
  while (!words.empty() && (words.back() == '.' || words.back() == ' ')) words.pop_back();
  if (words.size() >= 2 && words[0] >= 'A' && words[0] <= 'Z' && words[1] >= 'a' &&
      words[1] <= 'z') {
    words[0] = static_cast<char>(words[0] - 'A' + 'a');
  }
  return words;
}

}  // namespace station_tool
