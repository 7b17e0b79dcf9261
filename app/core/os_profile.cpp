/*
 * Maps a build number and product type to a class and a display name, and stores both in
 * OsProfile. Any server product is kOsServer whatever its build, and workstations split at build
 * 22000.
 */
#include "app/core/os_profile.h"

#include <cstdio>
#include <cstring>

#include "platform/os_version.h"

OsProfileData OsProfile;

int32_t OsClassFor(uint32_t build, bool workstation) {
  if (!workstation) return kOsServer;
  return build >= 22000 ? kOsWindows11 : kOsWorkstation;
}

std::string OsProfileTextFor(uint32_t build, bool workstation) {
  // Workstation builds below 9200 keep this name; build 7601 gives "Windows 7  build 7601".
  const char* name = "Windows 7";
  if (!workstation) {
    name = "Windows Server";
  } else if (build >= 22000) {
    name = "Windows 11";
  } else if (build >= 10240) {
    name = "Windows 10";
  } else if (build >= 9600) {
    name = "Windows 8.1";
  } else if (build >= 9200) {
    name = "Windows 8";
  }
  char text[80];
  std::snprintf(text, sizeof text, "%s  build %u", name, build);
  return text;
}

void DetectOsProfile() {
  const uint32_t build = platform::OsBuildNumber();
  const bool workstation = platform::OsIsWorkstation();
  OsProfile.BuildNumber = build;
  OsProfile.IsWorkstation = workstation;
  OsProfile.OsClass = OsClassFor(build, workstation);
  const std::string text = OsProfileTextFor(build, workstation);
  // snprintf into the 80-byte field truncates a longer text and always terminates it.
  std::snprintf(OsProfile.OsProfileText, sizeof OsProfile.OsProfileText, "%s", text.c_str());
}
