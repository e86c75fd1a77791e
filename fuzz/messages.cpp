// The client-request and call-message operations on fuzzed documents, in fuzzed order with
// fuzzed arguments. Oracles: an operation either works or raises the system's own error (no
// other exception, no crash); a loaded document that was changed still writes out as text
// that loads again. Argument texts are what an XML 1.0 document can carry (the operations
// store texts as they are given; Reply's fuzz target covers texts that arrive from outside).
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <string>

#include "fuzz_support.h"
#include "messages/CCltRequst.h"
#include "messages/CTranXml.h"
#include "platform/error.h"
#include "platform/utf8.h"

namespace {

using pindrel::fuzz::Broken;

// Names the messages use, so that operations find something.
constexpr std::array<const char*, 12> kNames = {"REQUEST", "CALLFUNC", "COM",   "PARAMLIST",
                                                "PARAM",   "RETURN",   "VALUE", "ERROR",
                                                "FILE",    "Accno",    "ZPH",   "CheckNoF"};

// A fuzzed text of at most `max` bytes, less the characters XML 1.0 cannot carry (controls
// other than tab and line ends, U+FFFE, U+FFFF) and any byte that is not valid UTF-8.
std::string Text(FuzzedDataProvider& input, size_t max) {
  const std::string raw = input.ConsumeRandomLengthString(max);
  std::string text;
  for (size_t pos = 0; pos < raw.size();) {
    char32_t cp = 0;
    if (!pindrel::platform::DecodeUtf8(raw, pos, cp)) {
      ++pos;
      continue;
    }
    if ((cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0xFFFE || cp == 0xFFFF) {
      continue;
    }
    pindrel::platform::AppendUtf8(text, cp);
  }
  return text;
}

// Element and attribute names are the callers' constants, never outside input.
std::string Name(FuzzedDataProvider& input) {
  return kNames[input.ConsumeIntegralInRange<size_t>(0, kNames.size() - 1)];
}

void RunRequestOperations(FuzzedDataProvider& input, pindrel::CCltRequst& request) {
  std::string text, name;
  int32_t number = 0;
  for (int step = 0; step < 12 && input.remaining_bytes() > 0; ++step) {
    switch (input.ConsumeIntegralInRange(0, 17)) {
      case 0:
        request.SetParam(Name(input), Text(input, 24));
        break;
      case 1:
        request.GetParam(Name(input), text);
        break;
      case 2:
        request.SetServerMethodName(Text(input, 16));
        break;
      case 3:
        request.GetServerMethodName(text);
        break;
      case 4:
        request.SetServerComName(Text(input, 16));
        break;
      case 5:
        request.ClearParamlist();
        break;
      case 6:
        request.ClearFileList();
        break;
      case 7:
        request.SetUploadFile(Text(input, 24), input.ConsumeIntegral<int32_t>());
        break;
      case 8:
        request.SetServerErrorMsg(input.ConsumeIntegral<int32_t>(), Text(input, 24));
        break;
      case 9:
        request.GetServerErrorMsg(number, text);
        break;
      case 10:
        request.SetReturnValue(Text(input, 16));
        break;
      case 11:
        request.GetReturnValue(text);
        break;
      case 12:
        request.CreateReturnObject(Name(input), input.ConsumeBool());
        break;
      case 13:
        request.SetReturnObjectAttribute(Name(input), Text(input, 16));
        break;
      case 14:
        request.GetReturnObject(Name(input), Name(input), Text(input, 8));
        break;
      case 15:
        request.GetReturnObjectAttribute(Name(input), text);
        break;
      case 16:
        request.GetParamNameAndValue(input.ConsumeIntegralInRange(-2, 8), name, text);
        break;
      case 17:
        request.DownFileName(input.ConsumeIntegralInRange(-2, 8));
        break;
    }
  }
  (void)request.GetParamCount();
  (void)request.GetDownFileCount();
}

void RunCallOperations(FuzzedDataProvider& input, pindrel::CTranXml& message) {
  std::string text;
  for (int step = 0; step < 8 && input.remaining_bytes() > 0; ++step) {
    switch (input.ConsumeIntegralInRange(0, 5)) {
      case 0:
        message.AddParam(Name(input), Text(input, 24));
        break;
      case 1:
        message.GetParam(Name(input));
        break;
      case 2:
        message.GetFunctionName();
        break;
      case 3:
        message.GetResult(text);
        break;
      case 4:
        message.SetResult(Text(input, 12), Text(input, 24));
        break;
      case 5:
        message.CreateXml(Text(input, 12), Text(input, 12));
        break;
    }
  }
}

// Runs `operations`; the system's raised errors are an expected outcome of a fuzzed call.
template <class Operations>
void Guarded(Operations operations) {
  try {
    operations();
  } catch (const pindrel::platform::Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string document = input.ConsumeRandomLengthString(4096);
  const std::string_view whole(reinterpret_cast<const char*>(data), size);

  pindrel::CCltRequst request;
  if (input.ConsumeBool() ? request.LoadResponesInfo(document) : request.MakeRequestTemplate()) {
    Guarded([&] { RunRequestOperations(input, request); });
    std::string written;
    Guarded([&] { written = request.GetRequestString(); });
    pindrel::CCltRequst again;
    if (!written.empty() && !again.LoadResponesInfo(written)) {
      Broken("the request written after the operations does not load: " + again.ErrMsg() + "\n" +
                 written,
             whole);
    }
  }

  pindrel::CTranXml message;
  if (message.LoadXml(document) || (message.CreateXml("fuzz", "CHECKMA"), true)) {
    Guarded([&] { RunCallOperations(input, message); });
    const std::string written = message.GetXML();
    pindrel::CTranXml again;
    if (!written.empty() && !again.LoadXml(written)) {
      Broken("the call message written after the operations does not load\n" + written, whole);
    }
  }
  return 0;
}
