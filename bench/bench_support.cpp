/*
 * Builds the settings text that benchmarks run against, and turns the library's run reports into
 * figures a program can compare and record. A program calls Initialize first, writes its input
 * files, waits for them to settle and hands a RecordingReporter to the run. The reporter files
 * times and counters under the function name, and Time and Counter read them back afterwards. A
 * figure that was not measured travels as 0: the lookups return it, Ratio turns it into "n/a" and
 * RecordResult marks it as missed.
 */
#include "bench_support.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/codepage.h"

namespace pindrel::bench {

// The values go in as they are, without escaping, so a line break inside one would start a new
// line of the file. Lines end in CRLF throughout.
std::string RealisticSealIni(const SealIniValues& values) {
  std::string ini = "; seal-verification settings of branch 0101\r\n";
  ini += "[DATABASESET]\r\nBASEMODE=" + values.base_mode + "\r\n\r\n";
  ini += "[SQLSERVER]\r\nSEALSOURCE=SEALSET\r\nLOCALSOURCE=LOCALSET\r\nYWSOURCE=YWSET\r\n";
  ini += "SEALBASE=" + values.seal_base + "\r\nYWBASE=YW\r\nLOCALBASE=LOCAL\r\n";
  ini += "SERVER=" + values.server + "\r\n\r\n";
  // Lists are written as a total followed by entries numbered from 0: TOTALACCTYPE=4 goes with
  // ACCTYPE(0) to ACCTYPE(3). Whoever changes a list has to change its total with it.
  ini +=
      "[BANKPARAM]\r\nIsLocalByWdh=0\r\nDepartIdLength=8\r\nSHDH=00010101\r\n"
      "IFDOWNLOADPARAM=1\r\nIFDOWNLOADJKBZDEF=1\r\nIFDOWNLOADPZTYPE=1\r\nIFCENTRE=0\r\n"
      "DEPARTID=0101\r\nDQH=021\r\nAreaId=310\r\nJKJWDH=0100\r\nMANAGEPARAM=0\r\n"
      "TOTALACCNO=3\r\nACCNOTYPE(0)=201?????????\r\nACCNOTYPE(1)=310????????????\r\n"
      "ACCNOTYPE(2)=6222*\r\nTOTALBANKACCNO=2\r\nBANKACCNOTYPE(0)=201?????????\r\n"
      "BANKACCNOTYPE(1)=310????????????\r\nTOTALACCTYPE=4\r\nACCTYPE(0)=基本\r\n"
      "ACCTYPE(1)=一般\r\nACCTYPE(2)=临时\r\nACCTYPE(3)=专用\r\nTotalAccUse=3\r\n"
      "AccUse(0)=结算\r\nAccUse(1)=工资\r\nAccUse(2)=代发\r\nTotalAccState=3\r\n"
      "AccState(0)=正常\r\nAccState(1)=冻结\r\nAccState(2)=销户\r\nCHEQUENOLENGTH=8\r\n"
      "CHGSEALDELAY=10\r\nYJCARDID=8\r\nBankLevel=3\r\nIFDOWLOADWDDZ=0\r\nWDHLEN=6\r\n"
      "WDHMAXLEN=6\r\nWDHMINLEN=4\r\nPRINTLINES=60\r\nPRINTFONT=10\r\n\r\n"
      "[SEALMODE]\r\nIFONLINE=1\r\nHideChkMod=0\r\n\r\n"
      "[XTCHX]\r\nIFQUERYCENTRE=1\r\nIFJCCENTRE=0\r\nSHOWWFH=0\r\n\r\n"
      "[YWCHL]\r\nAutoGenerateYjknumber=1\r\nIfGetMaxYjknumberFromCenter=0\r\n"
      "WdhBeginInAccno=1\r\nInputWdh=0\r\nIfWriteYjkLogToYwLog=1\r\nYjkQysjEnable=0\r\n"
      "MaxBoundAccNum=100\r\nCommunityYjk=0\r\nIfAllowOtherManModifyAccInfo=0\r\nXTWH=0\r\n"
      "IFSETCALENDER=0\r\nIFLOCKHYLOGIN=1\r\nIFDownLoadYWLog=0\r\nIFQueryCentreLog=0\r\n"
      "SEALDRIVE=D:\r\nNEEDCONFIRM=1\r\nADMPC=0\r\nUPDBPATH=D:\\SEAL\\STORE\r\nCHECKYZH=0\r\n"
      "BACKUPPATH=D:\\backup\r\nISCENTRE=0\r\nPARAMETER=0\r\nACCTRANSFER=0\r\nHYTREE=1\r\n"
      "AccNoFilePath=D:\\quilbers\\accno.txt\r\n\r\n"
      "[NETPARAM]\r\nHAVEMAINHOST=1\r\nMAINHOST=10.20.1.10\r\nPARAMETERIP=10.20.1.11\r\n"
      "MAINPORT=1600\r\nHOST=10.20.1.12\r\nPORT=1600\r\nLOGINID=0101\r\nTRANSID=0101\r\n"
      "MASTER=0\r\nPCNO=3\r\nIsSingle=0\r\nBATPORT=1900\r\nZHHOST=10.20.1.13\r\n"
      "HOSTBASEMODE=SQLSERVER\r\nHOSTSEALBASE=SEAL\r\nHOSTYWBASE=YW\r\nHOSTLOCALBASE=LOCAL\r\n"
      "HOSTSERVER=db00.bank.local\r\n\r\n"
      "[ONLINEPARAM]\r\nHOST=10.20.1.14\r\nPORT=1600\r\n\r\n"
      "[CENTRE]\r\nIfWriteInterFaceData=0\r\nRECEIVEPATH=D:\\RECEIVE\r\nSENDPATH=D:\\SEND\r\n"
      "UNPACKPATH=D:\\UNPACK\r\nSAVEPATH=D:\\SAVE\r\nIfDownloadAllYj=0\r\n"
      "DownloadSealDelay=5\r\n\r\n"
      "[AUTOTRAN]\r\nUSER=trans\r\nPASSWORD=not-a-real-one\r\nREV_SRCFILE=/in/rev.dat\r\n"
      "REV_DESFILE=D:\\RECEIVE\\rev.dat\r\nSND_SRCFILE=D:\\SEND\\snd.dat\r\n"
      "SND_DESFILE=/out/snd.dat\r\nSND_LOGSRCFILE=D:\\SEND\\log.dat\r\n"
      "SND_LOGDESFILE=/out/log.dat\r\nLOGFILEPATH=D:\\LOG\r\n\r\n"
      "[HYADM]\r\nHYDHLEN=4\r\nHYPWDLEN=6\r\nTRANPORT=1700\r\nFIXEDQX=1\r\nRMANHY=0\r\n"
      "AUDITHY=1\r\nSFZHLEN=18\r\nIFDOWNLOADALLHY=0\r\nCONTRMIMACOUNT=3\r\n"
      "ISCONTRMIMACOUNT=1\r\nBDMANAGEHY=0\r\nHYOPMODE=0\r\nHYMANAGEMODE=0\r\n\r\n"
      "[YWSH]\r\nIfAllowOtherManModifyShFlag=0\r\nIfGetAccnoByF8=1\r\n"
      "IfAllowManualPassedAudit=0\r\nIfBranchCheck=0\r\nWDFHENABLE=1\r\nIfShowOldYjk=0\r\n\r\n"
      "[DOWNLOADFTP]\r\nDOWNURL=ftp://10.20.1.15/down\r\nDOWNDIR=D:\\DOWN\r\nUserName=down\r\n"
      "PassWord=not-a-real-one\r\n\r\n"
      "[UPLOADTOFTP]\r\nFTPUserName=up\r\nFTPPassWord=not-a-real-one\r\n"
      "FTPUPLOADURL=ftp://10.20.1.15/up\r\nUPLOADTIME=23:00\r\nUPLOADFilePath=D:\\UP\r\n\r\n"
      "[GSMK]\r\nYjkGsTerm=3\r\nGSSQBFILE=D:\\QUILBERS\\bin\\Excels\\GS.xls\r\nIFXF=0\r\n"
      "IFYJKGSJG=1\r\nIFPJGSJG=1\r\nIFZHDJJD=0\r\nMIMAGS=1\r\n"
      "XFSQBFILE=D:\\QUILBERS\\bin\\Excels\\XF.xls\r\nGSHOST=10.20.1.16\r\nGSPORT=8080\r\n"
      "IFDOWNLOADGS=1\r\n\r\n"
      "[SBMK]\r\nIfShowSealSeriesNo=1\r\nDelTmpDoubleSeal=1\r\nYYZCS=1000\r\nYYRate=100\r\n"
      "TotalSpecialDoubleSealQuota=2\r\nSpecialDoubleSealPztype(0)=3\r\n"
      "SpecialDoubleSealQuota(0)=50000\r\nSpecialDoubleSealPztype(1)=5\r\n"
      "SpecialDoubleSealQuota(1)=100000\r\nIfSendPjsblogToCenter=0\r\nMoneyLen=10\r\n"
      "IfChequeLenMustEqualMaxLen=1\r\nCheckUsefulLife=10\r\nTotalCheckUsefulLifeKind=2\r\n"
      "CheckUsefulLifeKind(0)=1\r\nCheckUsefulLifeKind(1)=3\r\nIfContinueByCheckUsefulLife=0\r\n"
      "IfQueryBlackListAndGs=1\r\nIfAllowPjReSeal=1\r\nDoubleSealQuota=200000\r\n"
      "DoubleSeal=1\r\nZxDelay=0\r\n\r\n"
      "[YJK]\r\nIfAllowModiSameYjkno=0\r\nIfHintContinueDuplicateYjk=1\r\nYJKLENGTH=8\r\n\r\n"
      "[gzseal]\r\ngzenable=0\r\n\r\n[ssCenter]\r\nCurdayManualSet=0\r\n\r\n"
      "[agent]\r\nIfWriteHistoryZl=0\r\n\r\n"
      "[USER]\r\nMODE=银行3\r\nSubMode=普通网点\r\n\r\n"
      "[LOGIN]\r\nCURHY=0007\r\nLASTHY=0003\r\n\r\n";
  ini += "[MIMASYSTEM]\r\nMIMA=0\r\nKEYPATH=" + values.key_path + "\r\n\r\n";
  ini += "[ERROR]\r\nERRORFILE=D:\\errorpath\r\n\r\n";
  // Settings of the suite's other programs that share the file.
  for (int s = 0; ini.size() < 6000; ++s) {
    // The size is tested before a section begins, so the text ends with a whole section and may
    // run somewhat past 6000 bytes. The values count on across sections: option 3 of section 2
    // holds "value 19".
    ini += "[CLIENT" + std::to_string(s) + "]\r\n";
    for (int k = 0; k < 8; ++k) {
      ini += "Option" + std::to_string(k) + "=value " + std::to_string(s * 8 + k) + "\r\n";
    }
    ini += "\r\n";
  }
  // Conversion comes last, over the whole text. The 6000-byte limit above therefore counts bytes
  // before it, and the returned string can have a different length.
  return pindrel::platform::ToAnsi(ini);
}

void WaitForSettledFiles() { std::this_thread::sleep_for(std::chrono::milliseconds(2100)); }

// OO_Defaults is tabular output plus colour, so counters stand in columns in both cases.
RecordingReporter::RecordingReporter()
    : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

// When single runs are reported as well as aggregates, the aggregates come later and go to the
// same key, so the median replaces the single runs. With one repetition there is no median, and
// the iteration run itself is what stays.
void RecordingReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    if (median || run.run_type == Run::RT_Iteration) {
      // The function name leaves out a benchmark's arguments. Two runs of one function that differ
      // just in their arguments would share an entry, and the later one would win.
      std::string name = run.run_name.function_name;
      if (run.threads > 1) name += "/threads:" + std::to_string(run.threads);
      // The adjusted time is in the run's own unit, so it is scaled to nanoseconds: 12.5 in
      // microseconds gives 12.5 * 1e9 / 1e6 = 12500.
      times_[name] =
          run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      for (const auto& [counter, value] : run.counters) counters_[name][counter] = value.value;
    }
  }
}

double RecordingReporter::Time(const std::string& name) const {
  auto it = times_.find(name);
  return it == times_.end() ? 0 : it->second;
}

double RecordingReporter::Counter(const std::string& name, const std::string& counter) const {
  // Looked up with find, because operator[] would insert an empty entry and cannot be used in a
  // const method.
  auto it = counters_.find(name);
  if (it == counters_.end()) return 0;
  auto found = it->second.find(counter);
  return found == it->second.end() ? 0 : found->second;
}

void Initialize(int argc, char** argv) {
  // The flags are writable static arrays because the library takes char**, which a string literal
  // cannot supply.
  static char repetitions[] = "--benchmark_repetitions=7";
  static char interleaving[] = "--benchmark_enable_random_interleaving=true";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  std::vector<char*> args(argv, argv + argc);
  // One argument from the user switches off the three defaults together: with just a filter given,
  // the library's own repetition count applies.
  if (argc == 1) {
    args.push_back(repetitions);
    args.push_back(interleaving);
    args.push_back(aggregates);
  }

  // The library removes the flags it recognises from the array and lowers the count. It does so on
  // this copy, so the caller's argc and argv stay as they were.
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
}

std::string Ratio(double a, double b) {
  // Also keeps the division below from meeting a zero divisor.
  if (a <= 0 || b <= 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", a / b);
  return text;
}

void RecordResult(const std::string& name, double value, Goal goal, double target) {
  const char* file = std::getenv("PINDREL_BENCH_RESULTS");
  if (!file || !*file) return;
  // The test for value > 0 has to come first: an unmeasured 0 would otherwise pass an at-most
  // goal. For example, 1.42 against at most 1.5 is written as "1.42", "<= 1.5", "yes".
  const bool met = value > 0 && (goal == Goal::kAtMost ? value <= target : value >= target);
  char line[256];
  std::snprintf(line, sizeof line, "%s\t%.4g\t%s %.4g\t%s\n", name.c_str(), value,
                goal == Goal::kAtMost ? "<=" : ">=", target, met ? "yes" : "no");
  // Append mode lets several programs, and several figures of one program, add their lines to the
  // same file.
  std::ofstream(file, std::ios::app) << line;
}

}  // namespace pindrel::bench
