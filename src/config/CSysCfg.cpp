#include "config/CSysCfg.h"

#include <filesystem>
#include <variant>

#include "platform/convert.h"
#include "platform/error.h"
#include "platform/notice.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace pindrel {
namespace {
namespace fs = std::filesystem;

// The buffer the profile read is given: values are cut to 255 bytes of their ANSI form.
constexpr size_t kProfileBuffer = 256;

}  // namespace

// One step of the settings load: a key read into a member with a conversion, or a
// procedure for the blocks that are more than a key (lists, copies, label tables).
struct CSysCfg::LoadStep {
  enum class Kind { kText, kNumber, kLongNumber, kStrictNumber, kFlag, kReal, kProcedure };
  // A literal default, or a member already loaded (a 16-bit one written as decimal text).
  using Default = std::variant<const char*, std::string CSysCfg::*, int16_t CSysCfg::*>;
  using Target = std::variant<std::string CSysCfg::*, int16_t CSysCfg::*, int32_t CSysCfg::*,
                              bool CSysCfg::*, double CSysCfg::*, void (CSysCfg::*)()>;

  Kind kind;
  const char* section;
  const char* key;
  Default fallback;
  Target target;
};

std::span<const CSysCfg::LoadStep> CSysCfg::LoadOrder() {
  using K = LoadStep::Kind;
  auto text = [](const char* section, const char* key, LoadStep::Default fallback,
                 std::string CSysCfg::*member) {
    return LoadStep{K::kText, section, key, fallback, member};
  };
  auto run = [](void (CSysCfg::*procedure)()) {
    return LoadStep{K::kProcedure, "", "", "", procedure};
  };
  static const LoadStep kSteps[] = {
      text("DATABASESET", "BASEMODE", "ACCESS", &CSysCfg::BaseMode),
      text("SQLSERVER", "SEALSOURCE", "SEALSET", &CSysCfg::SealSource),
      text("SQLSERVER", "LOCALSOURCE", "LOCALSET", &CSysCfg::LocalSource),
      text("SQLSERVER", "YWSOURCE", "YWSET", &CSysCfg::YwSource),
      text("SQLSERVER", "SEALBASE", "SEAL", &CSysCfg::SQLSealBase),
      text("SQLSERVER", "YWBASE", "YW", &CSysCfg::SQLYwBase),
      text("SQLSERVER", "LOCALBASE", "LOCAL", &CSysCfg::SQLLocalBase),
      text("SQLSERVER", "SERVER", "localhost", &CSysCfg::ServerName),
      run(&CSysCfg::CopyDatabaseNames),
  };
  return kSteps;
}

CSysCfg::CSysCfg() {
  const fs::path beside = platform::ResolvePath((platform::ModuleFolder() / "seal.ini").string());
  std::error_code ec;
  m_strIniPath = fs::is_regular_file(beside, ec)
                     ? beside.string()
                     : GetINIData("SYSTEM", "INITCFG", "SEAL.INI", "CONVERT.INI");
}

std::string CSysCfg::GetINIData(std::string lpApplicationName, std::string lpKeyName,
                                std::string lpDefault, std::string lpFileName) const {
  // Names are not upper-cased on the way: the file lookup itself ignores letter case.
  const std::string& file =
      platform::UpperCase(lpFileName) == "SEAL.INI" ? m_strIniPath : lpFileName;
  std::string value;
  if (platform::ReadProfileString(lpApplicationName, lpKeyName, kProfileBuffer, value, file) == 0) {
    value = std::move(lpDefault);
  }
  return platform::Trim(value);
}

void CSysCfg::SetIniData(std::string lpApplicationName, std::string lpKeyName, std::string lpString,
                         std::string lpFileName) const {
  const std::string& file =
      platform::UpperCase(lpFileName) == "SEAL.INI" ? m_strIniPath : lpFileName;
  platform::WriteProfileString(lpApplicationName, lpKeyName, lpString, file);
}

std::string CSysCfg::CurHy() const { return GetINIData("LOGIN", "CURHY", "", m_strIniPath); }

int16_t CSysCfg::GetParameter() {
  try {
    for (const LoadStep& step : LoadOrder()) RunStep(step);
    return -1;
  } catch (...) {
    platform::ShowNotice("系统提示", "初始化系统参数错误！" + platform::CurrentError().description);
    return 0;
  }
}

void CSysCfg::RunStep(const LoadStep& step) {
  using K = LoadStep::Kind;
  if (step.kind == K::kProcedure) {
    (this->*std::get<void (CSysCfg::*)()>(step.target))();
    return;
  }
  std::string fallback = std::visit(
      [this](const auto& d) -> std::string {
        using D = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<D, const char*>) {
          return d;
        } else if constexpr (std::is_same_v<D, std::string CSysCfg::*>) {
          return this->*d;
        } else {
          return platform::NumberText(this->*d);
        }
      },
      step.fallback);
  std::string text = GetINIData(step.section, step.key, std::move(fallback), m_strIniPath);
  switch (step.kind) {
    case K::kText:
      this->*std::get<std::string CSysCfg::*>(step.target) = std::move(text);
      break;
    case K::kNumber:
      this->*std::get<int16_t CSysCfg::*>(step.target) =
          platform::ToInt16(platform::LeadingNumber(text));
      break;
    case K::kLongNumber:
      this->*std::get<int32_t CSysCfg::*>(step.target) =
          platform::ToInt32(platform::LeadingNumber(text));
      break;
    case K::kStrictNumber:
      this->*std::get<int16_t CSysCfg::*>(step.target) = platform::StrictInt16(text);
      break;
    case K::kFlag:
      this->*std::get<bool CSysCfg::*>(step.target) = platform::LeadingNumber(text) != 0;
      break;
    case K::kReal:
      this->*std::get<double CSysCfg::*>(step.target) = platform::LeadingNumber(text);
      break;
    case K::kProcedure:
      break;
  }
}

void CSysCfg::CopyDatabaseNames() {
  SealBase = SQLSealBase;
  YwBase = SQLYwBase;
  LocalBase = SQLLocalBase;
}

}  // namespace pindrel
