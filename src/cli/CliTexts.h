// The command line's own texts (its help, usage problems, hints, notices, suggestions, the
// device table's headings and the protocol trace's words), English and Russian side by side in
// one table. The catalogue's texts (what the commands report) stay in core/localisation.
//
// Texts carry %1 .. %9 where values go; "%%" is a percent sign.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/localisation/Messages.h"

namespace vantor::cli {

enum class CliText {
  kHelp,
  kTryHelp,
  // usage problems
  kNoCommand,
  kUnknownCommand,
  kUnknownDevice,
  kUnknownSimulatedDevice,
  kDidYouMean,
  kSeeDevices,
  kUnknownOption,
  kOptionNeedsValue,
  kOptionTakesNoValue,
  kBaudCodeTakes,
  kLangTakes,
  kFormatTakes,
  kFormatOnlyForImages,
  kElfNotWritten,
  kImageFormatRead,
  kFormatSRecords,
  kFormatBinary,
  kQuietAndVerbose,
  kUnattendedTakesDevice,
  kRecordBelongsToRun,
  kTakesNoArguments,
  kTakesFlashOrEeprom,
  kTakesFlashOrEepromNot,
  kReadTakes,
  kTakesFlashEepromFile,
  kDevicesTakes,
  kNamesTakesNoFilter,
  kFusesTakes,
  kFusesWriteTakes,
  kFusesWriteTakesNot,
  kFusesWriteTakesByte,
  kUpdateFirmwareTakes,
  kImageNeedsSubcommand,
  kImageInfoTakes,
  kImageConvertTakes,
  kImageTakes,
  kNamesOnlyForDevices,
  // failures and notices of the command line
  kNoChipMatches,
  kNoImage,
  kImageLarger,
  kFuseBitsNotWritten,
  kFusesWriteAvrOnly,
  kNoSuchFuseByte,
  kBitsWrittenAs,
  kLockNotReadBack,
  kByteReadsBackAs,
  kFusesNeedProject,
  kNoFuseSettings,
  kRecordNotWritten,
  kRecordCannotOpen,
  kRecordsOptionsOnly,
  kNoChipAnswered,
  kChipThatAnswers,
  kNoCalibration,
  kAutoprogramNeedsProject,
  kGiveForce,
  kStandardInput,
  kStdinEmpty,
  kStdinCannotRead,
  kStdinTooLong,
  kNotIntelHex,
  kNotSRecord,
  kStdinNotElf,
  kSRecordBroken,
  kChecksumRefused,
  kStdoutFailed,
  kReadNotWritten,
  kBinaryToTerminal,
  kReadNeedsFormat,
  // hints beside the catalogue's texts
  kHintGivePort,
  kHintUpdateFirmware,
  kHintOtherTool,
  kPortDoesNotExist,
  kNoPortChosen,
  kCannotOpenPort,
  // questions and Ctrl-C
  kAnswerPrompt,
  kContinuePrompt,
  kAnswerYes,
  kAnswerNo,
  kAnswerOk,
  kAnswerCancel,
  kCancelling,
  kAborted,
  kFirmwareUpdateCaption,
  kFirmwareUpdateQuestion,
  // fuses read
  kLockModeLine,
  kLockByteLine,
  kLowFuseLine,
  kHighFuseLine,
  kExtendedFuseLine,
  kFuseByteLine,
  kBitProgrammed,
  kBitUnprogrammed,
  // the device table
  kColumnName,
  kColumnGroup,
  kColumnPage,
  kColumnSignature,
  // -v
  kTraceOpened,
  kTraceRateChanged,
  kTraceClosed,
  kTraceTimedOut,
  kTraceIdentified,
  kTraceFirmwareRunning,
  kTraceNoFirmware,
  kTraceStrayByte,
  kTraceVersion,
  kTraceChip,
  kTraceSimulated,
  // several boards at once
  kRepeatTakes,
  kSeveralPortsForRun,
  kRepeatForRun,
  kPortGivenTwice,
  kVerboseOneBoard,
  kStationStopping,
  kStationNextRound,
  kStationWaitingForChip,
  kStationSummary,
  kColumnPort,
  kColumnChip,
  kColumnSerial,
  kColumnResult,
  kColumnStep,
  kColumnTime,
  kCount
};

// A command's own text, English and Russian side by side, for texts that only that command uses.
struct LocalText {
  const char* english;
  const char* russian;
  const char* In(Language language) const { return language == Language::Russian ? russian : english; }
};

// The text as it stands in `language`.
std::string_view Text(CliText id, Language language);
// The text with %1 .. %9 filled in.
std::string Text(CliText id, Language language, std::initializer_list<std::string> values);

// A problem text built from one of the table's English texts (the option parser's and the
// option handlers' problems are English) in `language`: the same text with the same values.
// Texts that are not in the table come back as they are.
std::string Localise(const std::string& english, Language language);

// Characters (not bytes) of a UTF-8 text.
std::size_t Utf8Length(std::string_view text);

// Pads `text` with spaces to `width` characters (UTF-8 characters, not bytes); longer texts
// stay as they are.
std::string PadRight(std::string_view text, std::size_t width);
std::string PadLeft(std::string_view text, std::size_t width);

}  // namespace vantor::cli
