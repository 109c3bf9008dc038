#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

// Whether the installation and the connection files are complete.
namespace Veilpath {

// What the Linux install places in the OpenVPN folder and in the driver
// folder (README.md, "Install layout").
inline constexpr std::array<std::wstring_view, 1> kOpenVpnFiles = {L"openvpn"};
inline constexpr std::array<std::wstring_view, 6> kDriverFiles = {L"addtap",     L"deltapall",  L"kzrTap.inf",
                                                                  L"kzrTap.cat", L"kzrTap.sys", L"tapinstall"};

// The connection files, in the connection files folder.
inline constexpr std::wstring_view kIpApiConfigFile = L"client.ipapi.ovpn";
inline constexpr std::wstring_view kDynamicConfigFile = L"client.dynamic.ovpn";
inline constexpr std::wstring_view kAdaptiveConfigFile = L"client.adaptive.ovpn";
inline constexpr std::array<std::wstring_view, 5> kCredentialFiles = {L"auth", L"ca.crt.pem", L"ciph", L"crt.pem",
                                                                      L"prv.pem"};

// True when a name of the list is not in the folder of `pattern` (a folder
// path followed by "*"). Names match whole, without regard to case; entries
// starting with "." are not looked at. Throws VpnException when the folder
// cannot be read.
bool FindMissingFiles(const std::wstring& pattern, std::vector<std::wstring> names);

// True when the OpenVPN folder and the driver folder hold every file.
bool CheckInstallFiles();

// True when both configuration files are there.
bool ConfigFilesPresent();

// True when all five credential files are there.
bool CredentialFilesPresent();

}  // namespace Veilpath
