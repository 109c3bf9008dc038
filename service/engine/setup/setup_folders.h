#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The engine's two folders and what lives where in them. Paths are wide texts
// ending with '/', as the environment's GetFolder gives them.
namespace Veilpath {

inline constexpr std::wstring_view kProgramFolderName = L"ProgramFolder";
inline constexpr std::wstring_view kDataFolderName = L"DataFolder";

// Relative to the program folder.
inline constexpr std::wstring_view kOpenVpnSubfolder = L"OpenVpn/";
inline constexpr std::wstring_view kDriverSubfolderRoot = L"OpenVpn/driver/";
inline constexpr std::wstring_view kCertificateFile = L"Certificates/quorv.der";
// Relative to the data folder.
inline constexpr std::wstring_view kConnectionFilesSubfolder = L"Veilpath/";

// The environment's folder ("ProgramFolder" or "DataFolder"), ending with '/'.
// Throws VpnException {result, "getVeilpathDir returned error: "}.
void getVeilpathDir(const std::wstring& name, std::wstring& path);

// "win64/" or "win32/" followed by "ndis5/" or "ndis6/"; false when the
// system's version flags cannot be read.
bool GetDriverSubfolder(std::wstring& subfolder);

// These throw like getVeilpathDir; DriverFolder also {last error, "Cannot get DriverDir: "}.
std::wstring OpenVpnFolder();
std::wstring DriverFolder();
std::wstring ConnectionFilesFolder();

}  // namespace Veilpath
