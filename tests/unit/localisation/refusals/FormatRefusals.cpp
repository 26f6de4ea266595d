// Calls that must not compile. RunFormatRefusals.cmake compiles this file once per case: case 0
// makes the same kinds of call with arguments that match and must compile (so a failure below is
// the check's doing, not a broken include); every other case must fail, and the compiler's
// message must contain the text after "expect".
// This file is not part of any target: the unit test program is built from the folder above.
#include <string>

#include "core/host/Reporter.h"
#include "core/localisation/MessageFormat.h"

namespace vantor {

std::string Refused(Language language, int count, double volts, const std::string& name, MessageId chosenAtRunTime,
                    const Reporter& reporter, bool isFlash) {
#if REFUSAL_CASE == 0
  return FormatMessage(MessageId::kFlashProgramDone, language, count) +
         FormatMessage(MessageId::kCannotReadImageFile, language, name) +
         FormatMessage(MessageId::kFlashVerifyErrorAtByte, language, count, count) +
         FormatMessage(MessageId::kProgramTitle, language) +
         FormatMessage(MessageId::kProgrammerInfoWithVoltage, language, name, 1, 2, 3, 4, 5, volts) +
         FormatText("%d MHz: 0x%02X", count, count) + FormatText("%d", count) +
         FormatRuntime(GetMessageText(chosenAtRunTime, language), count) +
         reporter.Format(MessageId::kFlashProgramDone, count) + reporter.Format(MessageId::kCannotReadImageFile, name) +
         (isFlash ? reporter.Format(MessageId::kFlashVerifyOk, count) : reporter.Format(MessageId::kEepromVerifyOk, count)) +
         std::string(reporter.Text(chosenAtRunTime));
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
#elif REFUSAL_CASE == 12  // expect "ArgumentTypeDoesNotMatchItsConversion": the Reporter's Format, a double for %d
  return reporter.Format(MessageId::kFlashProgramDone, volts);
#elif REFUSAL_CASE == 13  // expect "ArgumentTypeDoesNotMatchItsConversion": the Reporter's Format, a std::string for %X
  return reporter.Format(MessageId::kFlashVerifyErrorAtByte, count, name);
#elif REFUSAL_CASE == 14  // expect "not a constant expression": the Reporter's Format, an id picked at run time
  return reporter.Format(isFlash ? MessageId::kFlashVerifyOk : MessageId::kEepromVerifyOk, count);
#elif REFUSAL_CASE == 15  // expect "cannot convert": a bare number where a MessageId goes
  return std::string(reporter.Text(1027));
#endif
}

}  // namespace vantor
