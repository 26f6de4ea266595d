// Calls that must not compile. RunFormatRefusals.cmake compiles this file once per case: case 0
// makes the same kinds of call with arguments that match and must compile (so a failure below is
// the check's doing, not a broken include); every other case must fail, and the compiler's
// message must contain the text after "expect".
// This file is not part of any target: the unit test program is built from the folder above.
#include <string>

#include "core/localisation/MessageFormat.h"

namespace vantor {

std::string Refused(Language language, int count, double volts, const std::string& name, MessageId chosenAtRunTime) {
#if REFUSAL_CASE == 0
  return FormatMessage(MessageId::kFlashProgramDone, language, count) +
         FormatMessage(MessageId::kCannotReadImageFile, language, name) +
         FormatMessage(MessageId::kFlashVerifyErrorAtByte, language, count, count) +
         FormatMessage(MessageId::kProgramTitle, language) +
         FormatMessage(MessageId::kProgrammerInfoWithVoltage, language, name, 1, 2, 3, 4, 5, volts) +
         FormatText("%d MHz: 0x%02X", count, count) + FormatText("%d", count) +
         FormatRuntime(GetMessageText(chosenAtRunTime, language), count);
#elif REFUSAL_CASE == 1  // expect "ArgumentTypeDoesNotMatchItsConversion": a double for %d
  return FormatMessage(MessageId::kFlashProgramDone, language, volts);
#elif REFUSAL_CASE == 2  // expect "ArgumentTypeDoesNotMatchItsConversion": an int for %s
  return FormatMessage(MessageId::kCannotReadImageFile, language, count);
#elif REFUSAL_CASE == 3  // expect "FormatHasMoreConversionsThanArguments": %d (0x%X) given one value
  return FormatMessage(MessageId::kFlashVerifyErrorAtByte, language, count);
#elif REFUSAL_CASE == 4  // expect "FormatHasFewerConversionsThanArguments": a text without conversions given one
  return FormatMessage(MessageId::kProgramTitle, language, count);
#elif REFUSAL_CASE == 5  // expect "ArgumentTypeDoesNotMatchItsConversion": an int for %.2lf, the seventh argument
  return FormatMessage(MessageId::kProgrammerInfoWithVoltage, language, name, 1, 2, 3, 4, 5, count);
#elif REFUSAL_CASE == 6  // expect "ArgumentTypeDoesNotMatchItsConversion": a literal's %02X given a std::string
  return FormatText("%d MHz: 0x%02X", count, name);
#elif REFUSAL_CASE == 7  // expect "FormatHasMoreConversionsThanArguments": a literal given too few
  return FormatText("%d MHz: 0x%02X", count);
#elif REFUSAL_CASE == 8  // expect "FormatHasAConversionThatIsNotSupported": %n
  return FormatText("%d%n", count, &count);
#elif REFUSAL_CASE == 9  // expect "MessageIdHasNoCatalogueRow": a value that is no message
  return FormatMessage(static_cast<MessageId>(1082), language);
#elif REFUSAL_CASE == 10  // expect "not a constant expression": an id chosen at run time
  return FormatMessage(chosenAtRunTime, language, count);
#elif REFUSAL_CASE == 11  // expect "no printf conversion takes": FormatRuntime given an enum
  return FormatRuntime("%d", language);
#endif
}

}  // namespace vantor
