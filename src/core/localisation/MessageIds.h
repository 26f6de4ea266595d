// Every message of the catalogue by name. The enumerator's value is the catalogue id, so the
// numbers stay what they always were (logs, tests and the translation tables use them).
//
// The list below is the one source of the enumerators: it makes the enum and the table of names
// that diagnostics and tests walk. A new message gets a line here and a row in
// MessageCatalogueData.h; the localisation tests check that the two agree one to one.
#pragma once

#include <cstdint>
#include <string_view>

namespace vantor {

// X(name, id) for every message, in id order (106901, the short form of 1069, next to 1069).
#define VANTOR_MESSAGE_IDS(X) \
  X(kFuseWarningNotSerialProgrammable, 1001) \
  X(kFuseWarningShouldBeUnprogrammed, 1002) \
  X(kFuseWarningShouldBeProgrammed, 1003) \
  X(kFuseWarningContinue, 1004) \
  X(kWarningCaption, 1005) \
  X(kNo, 1006) \
  X(kLockModeWriteProtect, 1007) \
  X(kLockModeReadWriteProtect, 1008) \
  X(kLockModeLb1Lb2Lb3For89SOnly, 1009) \
  X(kLockModeNoLocking, 1010) \
  X(kLockBitsLb1, 1011) \
  X(kLockBitsLb1Lb2, 1012) \
  X(kLockBitsLb1Lb2Lb3, 1013) \
  X(kUnused, 1014) \
  X(kCannotSaveFile, 1015) \
  X(kProgramTitle, 1016) \
  X(kAskSaveAsIntelHex, 1017) \
  X(kAskSaveAsIntelHexLosingAbove64K, 1018) \
  X(kNotEnoughMemory, 1019) \
  X(kErrorInHexFile, 1020) \
  X(kAskLoadHexDespiteBadChecksum, 1021) \
  X(kCannotReadFile, 1022) \
  X(kCannotLoadFile, 1023) \
  X(kErrorReadingProjectFile, 1024) \
  X(kNoticeCaption, 1025) \
  X(kIncorrectDisconnection, 1026) \
  X(kConnectionError, 1027) \
  X(kOnlyFirstBytesProcessed, 1028) \
  X(kUnknownFirmwareVersion, 1029) \
  X(kReadingFirmwareVersion, 1030) \
  X(kSelectComPort, 1031) \
  X(kNoBoardSpecified, 1032) \
  X(kErrorReadingVersion, 1033) \
  X(kUnknownVersion, 1034) \
  X(kErrorReadingSerialNumber, 1035) \
  X(kSerialNumberSuffix, 1036) \
  X(kConnectingToComPort, 1037) \
  X(kFirmwareVersionConflict, 1038) \
  X(kResetStrobe, 1039) \
  X(kConnectionAccepted, 1040) \
  X(kFlashLengthAndChecksum, 1041) \
  X(kDeviceErasedSignatureNotChecked, 1042) \
  X(kChipErasedWithSignature, 1043) \
  X(kChipNotErasedDeviceLocked, 1044) \
  X(kDeviceStillLocked, 1045) \
  X(kDeviceErased, 1046) \
  X(kConnectionErrorVerifyingSignature, 1047) \
  X(kAskProgramDespiteSignatureMismatch, 1048) \
  X(kAskContinueDespiteSignatureMismatch, 1049) \
  X(kAskEraseLockedDevice, 1050) \
  X(kFlashProgramError, 1051) \
  X(kFlashProgramDone, 1052) \
  X(kFlashVerifyOk, 1053) \
  X(kFlashVerifyErrorAtByte, 1054) \
  X(kEepromProgramDone, 1055) \
  X(kEepromVerifyOk, 1056) \
  X(kEepromVerifyErrorAtByte, 1057) \
  X(kDeviceHasNoEeprom, 1058) \
  X(kNoReadLockFuseFunction, 1059) \
  X(kAt89SSignatureNotReadable, 1060) \
  X(kSignatureWithName, 1061) \
  X(kConnectionErrorProgrammingLockBits, 1062) \
  X(kAutoProgramDoneNoBuffers, 1063) \
  X(kAutoProgramDoneFlash, 1064) \
  X(kAutoProgramDoneEeprom, 1065) \
  X(kAutoProgramDoneFlashAndEeprom, 1066) \
  X(kAutoProgramVerificationFailed, 1067) \
  X(kBoardOnComPort, 1068) \
  X(kProgrammerInfoWithVoltage, 1069) \
  X(kProgrammerInfo, 106901) \
  X(kCalibrationByteHeading, 1070) \
  X(kProgramCaption, 1071) \
  X(kProgrammingFlash, 1072) \
  X(kProgrammingEeprom, 1073) \
  X(kEepromLengthAndChecksum, 1074) \
  X(kErasingDevice, 1075) \
  X(kErrorConnectingToProgrammer, 1076) \
  X(kCheckingSignature, 1077) \
  X(kErrorReadingSignature, 1078) \
  X(kUnknownAtmelDevice, 1079) \
  X(kDeviceIsLocked, 1080) \
  X(kUnknownDevice, 1081) \
  X(kProgrammingCancelled, 1083) \
  X(kErrorProgrammingFlash, 1084) \
  X(kReadingFlash, 1085) \
  X(kFlashReadCancelled, 1086) \
  X(kErrorReadingFlash, 1087) \
  X(kFlashReadError, 1088) \
  X(kFlashReadOk, 1089) \
  X(kVerifyingFlash, 1090) \
  X(kNoFlashFileSelected, 1091) \
  X(kFlashVerificationCancelled, 1092) \
  X(kConnectionErrorVerifyingFlash, 1093) \
  X(kEepromProgramCancelled, 1094) \
  X(kErrorProgrammingEeprom, 1095) \
  X(kReadingEeprom, 1096) \
  X(kEepromReadCancelled, 1097) \
  X(kErrorReadingEeprom, 1098) \
  X(kEepromReadOk, 1099) \
  X(kVerifyingEeprom, 1100) \
  X(kNoEepromFileSelected, 1101) \
  X(kDeviceHasNoEepromToVerify, 1102) \
  X(kEepromVerificationCancelled, 1103) \
  X(kConnectionErrorVerifyingEeprom, 1104) \
  X(kConnectionErrorReadingSignature, 1105) \
  X(kOperationCancelled, 1106) \
  X(kVerifyingSignature, 1107) \
  X(kErrorProgrammingLockFuseBits, 1108) \
  X(kLockFuseBitsProgrammed, 1109) \
  X(kReadingSignature, 1110) \
  X(kSignatureShowsDeviceLocked, 1111) \
  X(kReadSignatureCaption, 1112) \
  X(kResetDevice, 1113) \
  X(kCheckingDevice, 1114) \
  X(kBlankCheckFlashNotEmpty, 1115) \
  X(kBlankCheckCancelled, 1116) \
  X(kErrorCheckingFlash, 1117) \
  X(kBlankCheckError, 1118) \
  X(kBlankCheckFlashBlank, 1119) \
  X(kErrorReadingSignatureBeforeProgramming, 1120) \
  X(kAutoProgramStarted, 1121) \
  X(kAutoProgramErrorErasing, 1122) \
  X(kAutoProgramErrorFlashNotEmpty, 1123) \
  X(kAutoProgramErrorChecking, 1124) \
  X(kAutoProgramErrorReloadingFlash, 1125) \
  X(kAutoProgramErrorProgrammingFlash, 1126) \
  X(kAutoProgramErrorVerifyingFlash, 1127) \
  X(kAutoProgramErrorReloadingEeprom, 1128) \
  X(kAutoProgramErrorProgrammingEeprom, 1129) \
  X(kAutoProgramErrorVerifyingEeprom, 1130) \
  X(kLockBitsProgress, 1131) \
  X(kErrorProgrammingLockBits, 1132) \
  X(kNoAutoProgramActions, 1133) \
  X(kSearchingForProgrammer, 1134) \
  X(kSearching, 1135) \
  X(kSearchingOnComPort, 1136) \
  X(kSearchProbeComPort, 1137) \
  X(kSearchUnknownVersion, 1138) \
  X(kProgrammerNotFound, 1139) \
  X(kErrorReadingCalibrationBytes, 1140) \
  X(kReadingCalibrationBytes, 1141) \
  X(kRestartingDevice, 1142) \
  X(kDeviceRestarted, 1143) \
  X(kCannotReadImageFile, 1144) \
  X(kReadCaption, 1145) \
  X(kBlankCheckCaption, 1146) \
  X(kCheckingFlash, 1147) \
  X(kVerifyCaption, 1148) \
  X(kVerifyingEepromProgress, 1149) \
  X(kNoBoard, 1150) \
  X(kPercentCompleted, 1151) \
  X(kFuseProgramCodes, 1153) \
  X(kAskModifyFusesWhileLocked, 1154) \
  X(kAskOverlapExistingData, 1155) \
  X(kUnrecognizedLockBits, 1158) \
  X(kLockFuseVerifyOk, 1159) \
  X(kLockFuseVerifyFailed, 1160) \
  X(kLockModeMismatch, 1161) \
  X(kFuseShouldBeProgrammed, 1162) \
  X(kFuseShouldBeUnprogrammed, 1163) \
  X(kErrorDuringPolling, 1164) \
  X(kFuseWarningExternalClockOnly, 1165) \
  X(kSelectChipBeforeFuses, 1166) \
  X(kInternalSynchronisationError, 1168) \
  X(kCalibrationBytesHeading, 1169) \
  X(kUpdateCaption, 1170) \
  X(kUpdatingFirmwareVersion, 1171) \
  X(kNoProgrammerFirmwareLoaded, 1172) \
  X(kCannotOpenComPort, 1173) \
  X(kVersionConflictUpdateFirmware, 1174) \
  X(kFirmwareUpdated, 1175) \
  X(kErrorUpdatingFirmware, 1176) \
  X(kAskUpdateFirmwareFromVersion, 1177) \
  X(kAskUpdateFirmwareNoCurrentVersion, 1178) \
  X(kVersionConflictUseSettingsMenu, 1179) \
  X(kPausing, 1180) \
  X(kCalibrationByteStatus, 1181) \
  X(kCalibrationBytesStatus, 1182) \
  X(kAt45SignatureFailed, 1183) \
  X(kAt45Detected, 1184) \
  X(kEraseTerminated, 1185) \
  X(kEraseCaption, 1186) \
  X(kAt45NotDetected, 1187) \
  X(kAt45NotDetectedWithSignature, 1188) \
  X(kNotProgrammed, 1189) \
  X(kAutoProgramResultOk, 1190) \
  X(kAutoProgramResultError, 1191) \
  X(kSaveCaption, 1192) \
  X(kLockFuseBitsCaption, 1193) \
  X(kLockFuseBitsForAutoProgramCaption, 1194) \
  X(kReattachProgrammerPower, 1195) \
  X(kProgrammerNotReadyForUpdate, 1196) \
  X(kProgrammerHasNoFirmware, 1197) \
  X(kFirmwareUpdateFailed, 1198) \
  X(kHelpFileNotFound, 1199) \
  X(kAskProgramOtherChip, 2001) \
  X(kOtherChipNothingWritten, 2002) \
  X(kBoardKeepsTalking, 2003) \
  X(kUnaskedBytes, 2004) \
  X(kReleaseNotAcknowledged, 2005) \
  X(kLineHungUp, 2006) \
  X(kVerifyExpectedRead, 2007) \
  X(kFuseWarningDebugWire, 2008) \
  X(kFuseWarningSlowClock, 2009) \
  X(kChipSerialSuffix, 2010) \
  X(kChipSerialsSuffix, 2011) \
  X(kSerialNumberNow, 2012) \
  X(kAskSaveProjectChanges, 2020) \
  X(kAskSaveImageChanges, 2021) \
  X(kImageLargerThanChip, 2022) \
  X(kReadKeptImage, 2023) \
  X(kBoardDidNotAnswer, 2024) \
  X(kOversizeExcess, 2025) \
  X(kCloseWhileCommandRuns, 2026) \
  X(kGuideNotOpened, 2027) \
  X(kElfFuseBytesNotWritten, 2028) \
  X(kElfLockBytesNotWritten, 2029) \
  X(kImageFileChangedElsewhere, 2040) \
  X(kErrorInSRecordFile, 2041) \
  X(kChipAnswersAsOther, 2042) \
  X(kLockedChipNothingWritten, 2043) \
  X(kNoChipInSocket, 2044) \
  X(kNoChipAnsweredSignature, 2045) \
  X(kChipNotErasedNoChip, 2046)

enum class MessageId : std::int32_t {
#define VANTOR_MESSAGE_ID_ENUMERATOR(name, id) name = id,
  VANTOR_MESSAGE_IDS(VANTOR_MESSAGE_ID_ENUMERATOR)
#undef VANTOR_MESSAGE_ID_ENUMERATOR
};

struct NamedMessageId {
  MessageId id;
  std::string_view name;  // the enumerator's name, "kFlashProgramDone"
};

// All enumerators, in the order of the list above.
inline constexpr NamedMessageId kAllMessageIds[] = {
#define VANTOR_MESSAGE_ID_NAMED(name, id) {MessageId::name, #name},
    VANTOR_MESSAGE_IDS(VANTOR_MESSAGE_ID_NAMED)
#undef VANTOR_MESSAGE_ID_NAMED
};

// "kFlashProgramDone" for MessageId::kFlashProgramDone; empty for a value that is no enumerator.
constexpr std::string_view MessageIdName(MessageId id) {
  for (const NamedMessageId& named : kAllMessageIds) {
    if (named.id == id) return named.name;
  }
  return {};
}

}  // namespace vantor
