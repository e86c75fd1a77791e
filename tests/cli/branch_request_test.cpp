// The branch side's requests and its reading of answers, including answers a running service
// does not give in the end-to-end test: ill-formed ones, and a refusal without ERROR.
#include "cli/branch_request.h"

#include <gtest/gtest.h>

#include "messages/CCltRequst.h"
#include "messages/CTranXml.h"
#include "platform/error.h"

namespace pindrel::cli {
namespace {

TEST(BranchRequestTest, ParametersGoInTheOrderTheServiceReadsThem) {
  CCltRequst request;
  ASSERT_TRUE(request.LoadResponesInfo(BuildRequest(
      "updatezpgl", {{"OpTime", "t"}, {"Accno", "a"}, {"CheckNoL", "l"}, {"CheckNoF", "f"}})));
  std::string method, name, value;
  request.GetServerMethodName(method);
  EXPECT_EQ(method, "UpdateZPGL");
  const std::vector<std::string> order = {"Accno", "CheckNoF", "CheckNoL", "OpTime"};
  ASSERT_EQ(request.GetParamCount(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    request.GetParamNameAndValue(i, name, value);
    EXPECT_EQ(name, order[i]) << "position " << i;
  }

  CTranXml message;
  ASSERT_TRUE(message.LoadXml(BuildRequest("checkma", {{"ZPMA", "9"}, {"ZH", "1"}})));
  EXPECT_EQ(message.GetFunctionName(), "CHECKMA");
  EXPECT_NE(message.GetXML().find("<ZH>1</ZH><ZPMA>9</ZPMA>"), std::string::npos)
      << message.GetXML();
}

TEST(BranchRequestTest, AKnownFunctionRefusesNamesItDoesNotRead) {
  for (const std::vector<RequestParam>& params :
       std::vector<std::vector<RequestParam>>{{{"Zh", "1"}}, {{"ZH", "1"}, {"ZH", "2"}}}) {
    EXPECT_THROW(BuildRequest("CHECKMA", params), platform::Error) << params.back().name;
  }
  // A function the service does not serve is sent as given, to be answered by the service.
  CTranXml message;
  ASSERT_TRUE(message.LoadXml(BuildRequest("Check", {{"Anything", "x"}})));
  EXPECT_EQ(message.GetParam("Anything"), "x");
}

TEST(BranchRequestTest, AnswersAreReadAsTheBranchReadsThem) {
  struct Case {
    const char* function;
    const char* answer;
    bool read;  // false: no result in it
    const char* value;
    const char* message;
    bool success;
    int number = -1;  // the ERROR/NUMBER read; -1: none
  };
  const Case cases[] = {
      {"CHECKMA",
       "<REQUEST><CALLFUNC><RETURN><VALUE>1</VALUE><ERROR><MESSAGE/></ERROR></RETURN></CALLFUNC>"
       "</REQUEST>",
       true, "1", "", true},
      {"ISEXISTZPID",
       "<REQUEST><CALLFUNC><RETURN><VALUE>0</VALUE><ERROR><MESSAGE>m</MESSAGE></ERROR></RETURN>"
       "</CALLFUNC></REQUEST>",
       true, "0", "m", false},
      {"GETKEY", "<REQUEST><CALLFUNC/></REQUEST>", false, "", "", false},
      {"GETKEY", "<REQUEST>", false, "", "", false},
      {"UpdateZPGL",
       "<?xml version=\"1.0\" encoding=\"GB2312\"?><REQUEST><CALLFUNC><COM/><RETURN><VALUE>0"
       "</VALUE></RETURN></CALLFUNC></REQUEST>",
       true, "0", "", true},
      {"UpdateZPGL",
       "<REQUEST><CALLFUNC><COM/><RETURN><ERROR><MESSAGE>bad</MESSAGE><NUMBER>2006</NUMBER>"
       "</ERROR><VALUE>-1</VALUE></RETURN></CALLFUNC></REQUEST>",
       true, "-1", "bad", false, 2006},
      // A refusal that carries no ERROR is still a refusal.
      {"UpdateZPGL",
       "<REQUEST><CALLFUNC><COM/><RETURN><VALUE>-1</VALUE></RETURN></CALLFUNC></REQUEST>", true,
       "-1", "", false},
      {"UpdateZPGL", "<REQUEST><CALLFUNC><COM/></CALLFUNC></REQUEST>", false, "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const auto answer = ReadAnswer(c.function, c.answer);
    ASSERT_EQ(answer.has_value(), c.read);
    if (!answer) continue;
    EXPECT_EQ(answer->value, c.value);
    EXPECT_EQ(answer->message, c.message);
    EXPECT_EQ(answer->success, c.success);
    EXPECT_EQ(answer->error_number.value_or(-1), c.number);
  }
}

}  // namespace
}  // namespace pindrel::cli
