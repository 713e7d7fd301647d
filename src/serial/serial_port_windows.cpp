// The serial link on Windows: a communications device opened for synchronous
// I/O. The driver keeps the total read time-out on the port (SetCommTimeouts,
// given once per change) and applies it itself, so one ReadFile is one read
// of the link.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

#include "base/dword_chunk.hpp"
#include "base/utf16.hpp"
#include "serial/port_gone.hpp"
#include "serial/serial_port_os.hpp"

namespace velk_update::serial_port_os {
namespace {

// 8N1 at `baud_rate`, no handshake of any kind, DTR and RTS held off, every
// byte passed unchanged and line errors not turning into aborted I/O. Fields
// not named here keep what the driver reported.
DWORD configure(HANDLE handle, std::uint32_t baud_rate) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(handle, &dcb)) return GetLastError();
  dcb.BaudRate = baud_rate;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = TRUE;
  dcb.fParity = FALSE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fRtsControl = RTS_CONTROL_DISABLE;
  dcb.fAbortOnError = FALSE;
  if (!SetCommState(handle, &dcb)) return GetLastError();
  return ERROR_SUCCESS;
}

}  // namespace

Handle invalid_handle() {
  return INVALID_HANDLE_VALUE;
}

// Windows keeps one program off a port another holds: nothing is left unchecked.
Result<Handle, OpenFailure> open_port(std::string_view port_name, std::uint32_t baud_rate,
                                      PortCheck&) {
  const std::wstring path = L"\\\\.\\" + wide_from_utf8(port_name);
  // No sharing: a port another program holds fails here with access denied.
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return unexpected(OpenFailure{static_cast<int>(GetLastError()), {}});
  }
  if (const DWORD code = configure(handle, baud_rate); code != ERROR_SUCCESS) {
    CloseHandle(handle);
    return unexpected(OpenFailure{static_cast<int>(code), {}});
  }
  return handle;
}

void close_port(Handle handle) {
  (void)CloseHandle(handle);
}

// Only a total read time-out: no interval timer, no per-byte part, and writes
// without a time-out, also when another program left one on the port. A total
// of zero means reads wait until full.
Result<void, int> set_read_timeout(Handle handle, std::uint32_t timeout_ms) {
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = 0;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = timeout_ms;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = 0;
  if (!SetCommTimeouts(handle, &timeouts)) return unexpected(static_cast<int>(GetLastError()));
  return {};
}

// The driver already holds the time-out.
Result<std::size_t, IoError> read_once(Handle handle, std::span<std::uint8_t> buffer,
                                       std::uint32_t) {
  DWORD got = 0;
  if (!ReadFile(handle, buffer.data(), dword_chunk(buffer.size()), &got, nullptr)) {
    return unexpected(IoError::last_os_error());
  }
  return static_cast<std::size_t>(got);
}

Result<std::size_t, IoError> write_once(Handle handle, std::span<const std::uint8_t> bytes) {
  DWORD written = 0;
  if (!WriteFile(handle, bytes.data(), dword_chunk(bytes.size()), &written, nullptr)) {
    return unexpected(IoError::last_os_error());
  }
  return static_cast<std::size_t>(written);
}

Result<void, IoError> drain(Handle handle) {
  if (!FlushFileBuffers(handle)) return unexpected(IoError::last_os_error());
  return {};
}

bool means_no_device(int code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
         code == ERROR_ACCESS_DENIED;
}

// A port another program has open refuses every other open with access
// denied, and so does a port this user may not open: the two cannot be told
// apart, and the first is by far the more common.
PortRefusal refusal_of(int code) {
  if (code == static_cast<int>(ERROR_ACCESS_DENIED)) {
    return PortRefusal{PortRefusal::Kind::Held, code, {PortRefusal::Claim::Open}};
  }
  return PortRefusal{means_port_gone(code) ? PortRefusal::Kind::Gone : PortRefusal::Kind::Other,
                     code};
}

}  // namespace velk_update::serial_port_os
