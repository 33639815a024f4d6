// The version of this release, as the programs show it and as it names the registry key and
// crash dumps: 7.31, build "001", revision "04".
#pragma once

constexpr int kProductVersionMajor = 7;
constexpr int kProductVersionMinor = 31;
constexpr const char* kProductBuildText = "001";
constexpr const char* kProductRevisionText = "04";
