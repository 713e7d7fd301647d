// The serial ports present on Windows: the present devices of the device-setup
// class "Ports", named by their "PortName" registry value, with the USB
// identity read from the device instance id.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first: setupapi.h relies on its types.
#include <setupapi.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_handle.hpp"
#include "base/utf16.hpp"
#include "serial/list_ports.hpp"
#include "serial/port_info.hpp"
#include "serial/setup_port_entry.hpp"

namespace velk_update {
namespace {

constexpr DWORD kPortNameBytes = 260;
// Instance ids are at most 200 characters (MAX_DEVICE_ID_LEN) plus the NUL.
constexpr DWORD kInstanceIdBytes = 201;

struct DeviceInfoListTraits {
  static HDEVINFO invalid() { return INVALID_HANDLE_VALUE; }
  static void close(HDEVINFO set) { SetupDiDestroyDeviceInfoList(set); }
};

using DeviceInfoList = UniqueHandle<DeviceInfoListTraits>;

// The device-setup and registry calls used here give text in the ANSI code
// page; the program works in UTF-8, which a port named in another script
// would otherwise not be.
std::string utf8_from_ansi(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int units = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (units <= 0) return std::string(text);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), units);
  return utf8_from_wide(wide);
}

// The "PortName" value: empty when it cannot be read, nothing when it does not
// fit the buffer (such a device is left out rather than listed under a name
// that is not its own).
std::optional<std::string> port_name_of(HDEVINFO set, SP_DEVINFO_DATA& device) {
  HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE) return std::string();
  char buffer[kPortNameBytes] = {};
  DWORD size = sizeof buffer;
  DWORD type = 0;
  const LSTATUS status =
      RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (status == ERROR_MORE_DATA) return std::nullopt;
  if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::string();
  std::string name(buffer, size <= sizeof buffer ? size : sizeof buffer);
  // The stored value usually, but not always, includes its terminating NUL.
  if (const auto nul = name.find('\0'); nul != std::string::npos) name.resize(nul);
  return utf8_from_ansi(name);
}

std::optional<std::string> instance_id_of(HDEVINFO set, SP_DEVINFO_DATA& device) {
  char buffer[kInstanceIdBytes] = {};
  if (!SetupDiGetDeviceInstanceIdA(set, &device, buffer, sizeof buffer, nullptr)) {
    return std::nullopt;
  }
  return std::string(buffer);
}

std::optional<std::string> text_property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
  char buffer[1024] = {};
  DWORD type = 0;
  if (!SetupDiGetDeviceRegistryPropertyA(set, &device, property, &type,
                                         reinterpret_cast<BYTE*>(buffer), sizeof buffer - 1,
                                         nullptr) ||
      type != REG_SZ) {
    return std::nullopt;
  }
  return utf8_from_ansi(buffer);
}

// The first string of a REG_MULTI_SZ property.
std::optional<std::string> first_of_texts(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
  char buffer[2048] = {};
  DWORD type = 0;
  if (!SetupDiGetDeviceRegistryPropertyA(set, &device, property, &type,
                                         reinterpret_cast<BYTE*>(buffer), sizeof buffer - 2,
                                         nullptr) ||
      type != REG_MULTI_SZ || buffer[0] == '\0') {
    return std::nullopt;
  }
  return utf8_from_ansi(buffer);
}

void append_entries(const GUID& guid, std::vector<SetupPortEntry>& entries) {
  const DeviceInfoList set(SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT));
  if (!set.valid()) return;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set.get(), index, &device); ++index) {
    std::optional<std::string> name = port_name_of(set.get(), device);
    if (!name) continue;
    SetupPortEntry entry;
    entry.port_name = std::move(*name);
    entry.instance_id = instance_id_of(set.get(), device);
    entry.manufacturer = text_property(set.get(), device, SPDRP_MFG);
    entry.product = text_property(set.get(), device, SPDRP_FRIENDLYNAME);
    entry.location = first_of_texts(set.get(), device, SPDRP_LOCATION_PATHS);
    entries.push_back(std::move(entry));
  }
}

}  // namespace

Result<std::vector<PortInfo>, SerialError> list_ports() {
  // One GUID in the first call; more only if the name maps to several classes.
  std::vector<GUID> guids(1);
  DWORD count = 0;
  if (!SetupDiClassGuidsFromNameA("Ports", guids.data(), static_cast<DWORD>(guids.size()),
                                  &count) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    return unexpected(
        SerialError{SerialErrorKind::unknown(), "Unable to determine number of Ports GUIDs"});
  }
  if (count > guids.size()) {
    guids.resize(count);
    if (!SetupDiClassGuidsFromNameA("Ports", guids.data(), static_cast<DWORD>(guids.size()),
                                    &count)) {
      return unexpected(SerialError{SerialErrorKind::unknown(), "Unable to retrieve Ports GUIDs"});
    }
  }
  guids.resize(count < guids.size() ? count : guids.size());

  std::vector<SetupPortEntry> entries;
  for (const GUID& guid : guids) append_entries(guid, entries);
  return ports_from_setup_entries(std::move(entries));
}

}  // namespace velk_update
