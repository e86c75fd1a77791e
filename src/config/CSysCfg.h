// The configuration object: single-key access to the INI files and the settings table of
// "seal.ini" loaded into public members. Every class that needs a setting creates its own.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pindrel {

class CSysCfg {
 public:
  // Chooses the instance's "seal.ini": the one beside the library's file when it exists,
  // else the path in "CONVERT.INI" [SYSTEM] INITCFG, else "SEAL.INI" in the Windows folder.
  CSysCfg();

  // Reads one key. A file argument "seal.ini" in any letter case means the instance's file;
  // any other name is used as given (a bare name lives in the Windows folder). A missing
  // file, section or key, or an empty value, gives lpDefault. The result has surrounding
  // spaces removed. Never fails.
  std::string GetINIData(std::string lpApplicationName, std::string lpKeyName,
                         std::string lpDefault, std::string lpFileName) const;

  // Writes one key (file argument as in GetINIData), creating file, section and key when
  // missing. A failed write is not reported and leaves the file as it was.
  void SetIniData(std::string lpApplicationName, std::string lpKeyName, std::string lpString,
                  std::string lpFileName) const;

  // [LOGIN] CURHY of the instance's file, read afresh at every call.
  std::string CurHy() const;

  // Loads the settings table into the members below. Returns -1 after a complete load.
  // On any failure the load stops at the failing key, an operator notice titled "系统提示"
  // tells "初始化系统参数错误！" with the error's description, and the result is 0; members
  // read before the failing key keep their new values, the others what they held.
  int16_t GetParameter();

  // Database settings.
  std::string BaseMode;
  std::string SealSource;
  std::string LocalSource;
  std::string YwSource;
  std::string SQLSealBase;
  std::string SQLYwBase;
  std::string SQLLocalBase;
  std::string ServerName;
  std::string SealBase;
  std::string YwBase;
  std::string LocalBase;

 private:
  struct LoadStep;
  static std::span<const LoadStep> LoadOrder();

  void RunStep(const LoadStep& step);
  void CopyDatabaseNames();

  std::string m_strIniPath;  // full path or bare name of the instance's "seal.ini"
};

}  // namespace pindrel
