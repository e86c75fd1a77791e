#include "support/modErrorHandling.h"

#include <limits>

#include "config/CSysCfg.h"
#include "platform/convert.h"
#include "platform/error.h"
#include "platform/numbered_files.h"
#include "platform/paths.h"
#include "support/CFileMan.h"

namespace pindrel::modErrorHandling {

std::string GetResourceText(int32_t /*number*/) { return "An unknown error has occurred!"; }

void RaiseAppError(int32_t number, std::string source) {
  std::string description = GetResourceText(number);
  const int64_t raised = int64_t{number} + kAppErrorBase;
  if (raised < std::numeric_limits<int32_t>::min()) {
    platform::RaiseStandard(platform::errnum::kOverflow, "modErrorHandling.RaiseAppError");
  }
  platform::Raise(static_cast<int32_t>(raised), std::move(source), std::move(description));
}

namespace {

constexpr char kDefaultFolder[] = "c:\\errorpath";

// "seal.ini" [ERROR] ERRORFILE as `config` reads it.
std::string ErrorFolder(const CSysCfg& config) {
  return config.GetINIData("ERROR", "ERRORFILE", kDefaultFolder, "seal.ini");
}

// The error log file of `folder`, as configured and in local form.
std::string LogFileOf(const std::string& folder) { return folder + "\\error.txt"; }

// Steps 3 to 6 of a log entry: the folder (its last level made when missing), then the line.
// Returns the file written, in local form.
std::string AppendEntry(const platform::LocalStamp& stamp, const std::string& folder,
                        std::string_view where, int32_t number, std::string_view description) {
  CFileMan files;
  if (!files.FolderExist(folder)) files.CreateDir(folder);
  const int16_t file = files.OpenFile(LogFileOf(folder), 2, true);
  std::string line = std::string(where) + "  " + std::to_string(number) + "  " +
                     std::string(description) + "  " + stamp.date + "  " + stamp.time;
  try {
    platform::PrintLine(file, line);  // number 0 (a failed open) raises here
  } catch (...) {
    if (file != 0) files.CloseFile(file);
    throw;
  }
  files.CloseFile(file);
  return platform::ResolvePath(LogFileOf(folder)).string();
}

}  // namespace

std::string WriteErrorLog(std::string_view where, int32_t number, std::string_view description) {
  const platform::LocalStamp stamp =
      platform::LocalNow();  // the moment of the call, before anything else runs
  std::string folder;
  {
    CSysCfg config;
    config.GetParameter();  // a failed load shows its notice; the folder read goes on
    folder = ErrorFolder(config);
  }
  return AppendEntry(stamp, folder, where, number, description);
}

std::string ErrorLogFile() {
  return platform::ResolvePath(LogFileOf(ErrorFolder(CSysCfg()))).string();
}

std::string WriteErrorLogWithoutLoad(std::string_view where, int32_t number,
                                     std::string_view description) {
  const platform::LocalStamp stamp = platform::LocalNow();
  return AppendEntry(stamp, ErrorFolder(CSysCfg()), where, number, description);
}

}  // namespace pindrel::modErrorHandling
