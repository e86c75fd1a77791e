"""Reading the service's answers in the fault tests: the result value and message of an
answer, and the log line an answer's reference points at."""
import re


def value_and_message(answer):
    """The VALUE and MESSAGE of an answer's bytes; None for a missing VALUE."""
    text = answer.decode("utf-8", "replace")
    value = re.search(r"<VALUE>(.*?)</VALUE>|<VALUE/>", text)
    message = re.search(r"<MESSAGE>(.*?)</MESSAGE>|<MESSAGE/>", text)
    return (value.group(1) or "" if value else None), (message.group(1) or "" if message else "")


def check_cause_logged(test, fault, answer_message, logged, cause):
    """The answer carries a short cause and a reference; the log line with that reference
    carries the real cause."""
    reference = re.search(r"\(ref ([0-9a-f]+)\)", answer_message)
    test.assertIsNotNone(reference, "%s: the answer gives no reference: %s" % (fault, answer_message))
    lines = [line for line in logged.splitlines() if reference.group(1) in line]
    test.assertTrue(lines, "%s: no log line has the answer's reference:\n%s" % (fault, logged))
    test.assertRegex("\n".join(lines), cause, "%s: the log line lacks the cause" % fault)
