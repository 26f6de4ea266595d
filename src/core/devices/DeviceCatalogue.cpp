#include "core/devices/DeviceCatalogue.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace vantor {

namespace {

// Sizes, signatures and codes as the chips' datasheets give them. Where the long-standing table
// was wrong the datasheet value is used: the EEPROM of ATtiny48/88 (64 bytes), ATtiny828 (256)
// and AT90USB64x (2048), the Flash page of ATmega8U2 and AT90PWM216/316 (64 words), and the
// number of calibration bytes the chips really carry (AT90PWM81: one, for its 8 MHz oscillator).
// ATmega328PB and ATmega649P/6490P carry device numbers of their own (65, 66); project files
// with the shared numbers 47 and 95 still open the earlier rows.
//
// Columns: group, name, pageWords, flashSize, eepromSize, signature, altSignature, algorithm,
// flashWriteDelay, flashReadDelay, eepromWriteDelay (161 stored as -95), eepromReadDelay,
// pageWaitMs, boardDeviceCode, fuseTableIndex, calibrationCount, deviceNo.
constexpr DeviceInfo kDevices[kDeviceCount] = {
    {3, "ATtiny13/13A", 16, 1024, 64, {0x1E, 0x90, 0x07}, {0x1E, 0x90, 0x07}, 0, 220, 220, 185, 220, 15, 4, 0, 2, 1},  // 0
    {3, "ATtiny2313/2313A", 16, 2048, 128, {0x1E, 0x91, 0x0A}, {0x1E, 0x91, 0x0A}, 0, 220, 220, -95, 220, 15, 0, 1, 2, 3},  // 1
    {3, "ATtiny24/24A", 16, 2048, 128, {0x1E, 0x91, 0x0B}, {0x1E, 0x91, 0x0B}, 0, 220, 220, -95, 220, 15, 0, 2, 1, 4},  // 2
    {3, "ATtiny25", 16, 2048, 128, {0x1E, 0x91, 0x08}, {0x1E, 0x91, 0x08}, 0, 220, 220, -95, 220, 15, 0, 6, 1, 5},  // 3
    {3, "ATtiny26", 16, 2048, 128, {0x1E, 0x91, 0x09}, {0x1E, 0x91, 0x09}, 0, 220, 220, -95, 220, 15, 0, 8, 4, 6},  // 4
    {3, "ATtiny261A", 16, 2048, 128, {0x1E, 0x91, 0x0C}, {0x1E, 0x91, 0x0C}, 0, 220, 220, -95, 220, 15, 0, 9, 1, 7},  // 5
    {3, "ATtiny4313", 32, 4096, 256, {0x1E, 0x92, 0x0D}, {0x1E, 0x92, 0x0D}, 0, 220, 220, -95, 220, 15, 0, 1, 2, 45},  // 6
    {3, "ATtiny43U", 32, 4096, 64, {0x1E, 0x92, 0x0C}, {0x1E, 0x92, 0x0C}, 0, 220, 220, 185, 220, 5, 0, 2, 1, 47},  // 7
    {3, "ATtiny44/44A", 32, 4096, 256, {0x1E, 0x92, 0x07}, {0x1E, 0x92, 0x07}, 0, 220, 220, -95, 220, 15, 0, 2, 1, 8},  // 8
    {3, "ATtiny45", 32, 4096, 256, {0x1E, 0x92, 0x06}, {0x1E, 0x92, 0x06}, 0, 220, 220, -95, 220, 15, 0, 6, 1, 9},  // 9
    {3, "ATtiny441", 8, 4096, 256, {0x1E, 0x92, 0x15}, {0x1E, 0x92, 0x15}, 0, 220, 220, -95, 220, 15, 0, 3, 1, 79},  // 10
    {3, "ATtiny461/461A", 32, 4096, 256, {0x1E, 0x92, 0x08}, {0x1E, 0x92, 0x08}, 0, 220, 220, -95, 220, 15, 0, 9, 1, 10},  // 11
    {3, "ATtiny48", 32, 4096, 64, {0x1E, 0x92, 0x09}, {0x1E, 0x92, 0x09}, 0, 220, 220, -95, 220, 15, 0, 9, 1, 84},  // 12
    {3, "ATtiny828", 32, 8192, 256, {0x1E, 0x93, 0x14}, {0x1E, 0x93, 0x14}, 0, 220, 220, -95, 220, 15, 0, 4, 1, 83},  // 13
    {3, "ATtiny84/84A", 32, 8192, 512, {0x1E, 0x93, 0x0C}, {0x1E, 0x93, 0x0C}, 0, 220, 220, -95, 220, 15, 0, 2, 1, 11},  // 14
    {3, "ATtiny841", 8, 8192, 512, {0x1E, 0x93, 0x15}, {0x1E, 0x93, 0x15}, 0, 220, 220, -95, 220, 15, 0, 3, 1, 82},  // 15
    {3, "ATtiny85", 32, 8192, 512, {0x1E, 0x93, 0x0B}, {0x1E, 0x93, 0x0B}, 0, 220, 220, -95, 220, 15, 0, 6, 1, 12},  // 16
    {3, "ATtiny861/861A", 32, 8192, 512, {0x1E, 0x93, 0x0D}, {0x1E, 0x93, 0x0D}, 0, 220, 220, -95, 220, 15, 0, 9, 1, 13},  // 17
    {3, "ATtiny87", 64, 8192, 512, {0x1E, 0x93, 0x87}, {0x1E, 0x93, 0x87}, 0, 220, 220, -95, 220, 15, 0, 2, 1, 27},  // 18
    {3, "ATtiny88", 32, 8192, 64, {0x1E, 0x93, 0x11}, {0x1E, 0x93, 0x11}, 0, 220, 220, -95, 220, 15, 0, 9, 1, 85},  // 19
    {3, "ATtiny1634", 16, 16384, 256, {0x1E, 0x94, 0x12}, {0x1E, 0x94, 0x12}, 0, 220, 220, -95, 220, 15, 0, 5, 1, 2},  // 20
    {3, "ATtiny167", 64, 16384, 512, {0x1E, 0x94, 0x87}, {0x1E, 0x94, 0x87}, 0, 220, 220, -95, 220, 15, 0, 2, 1, 28},  // 21
    {4, "ATmega48A/48PA", 32, 4096, 256, {0x1E, 0x92, 0x05}, {0x1E, 0x92, 0x0A}, 0, 220, 220, 220, 220, 15, 2, 10, 1, 16},  // 22
    {4, "ATmega48PB", 32, 4096, 256, {0x1E, 0x92, 0x10}, {0x1E, 0x92, 0x10}, 0, 220, 220, 220, 220, 15, 2, 10, 1, 57},  // 23
    {4, "ATmega8/8A", 32, 8192, 512, {0x1E, 0x93, 0x07}, {0x1E, 0x93, 0x07}, 0, 220, 220, 220, 220, 15, 2, 12, 4, 17},  // 24
    // ATmega8U2 has the USB-chip fuse layout (extended byte, RSTDISBL/DWEN in the high byte),
    // not the ATmega16 one: its fuses are described by 39.
    {4, "ATmega8U2", 64, 8192, 512, {0x1E, 0x93, 0x89}, {0x1E, 0x93, 0x89}, 0, 220, 220, 192, 192, 15, 2, 39, 1, 88},  // 25
    {4, "ATmega88A/88PA", 32, 8192, 512, {0x1E, 0x93, 0x0A}, {0x1E, 0x93, 0x0F}, 0, 220, 220, 220, 220, 15, 2, 25, 1, 18},  // 26
    {4, "ATmega88PB", 32, 8192, 512, {0x1E, 0x93, 0x16}, {0x1E, 0x93, 0x16}, 0, 220, 220, 220, 220, 15, 2, 25, 1, 58},  // 27
    {4, "ATmega8515", 32, 8192, 512, {0x1E, 0x93, 0x06}, {0x1E, 0x93, 0x06}, 0, 220, 220, -95, 220, 15, 2, 17, 4, 19},  // 28
    {4, "ATmega8535", 32, 8192, 512, {0x1E, 0x93, 0x08}, {0x1E, 0x93, 0x08}, 0, 220, 220, -95, 192, 15, 2, 18, 4, 20},  // 29
    {4, "ATmega16/16A", 64, 16384, 512, {0x1E, 0x94, 0x03}, {0x1E, 0x94, 0x03}, 0, 220, 220, 192, 192, 15, 2, 13, 4, 21},  // 30
    {4, "ATmega16M1", 64, 16384, 512, {0x1E, 0x94, 0x84}, {0x1E, 0x94, 0x84}, 0, 220, 220, 192, 192, 15, 2, 14, 1, 36},  // 31
    {4, "ATmega16U2/16U4", 64, 16384, 512, {0x1E, 0x94, 0x89}, {0x1E, 0x94, 0x88}, 0, 220, 220, 192, 192, 15, 2, 15, 1, 87},  // 32
    {4, "ATmega162", 64, 16384, 512, {0x1E, 0x94, 0x04}, {0x1E, 0x94, 0x04}, 0, 220, 220, 192, 192, 15, 2, 19, 1, 22},  // 33
    {4, "ATmega164A/164PA", 64, 16384, 512, {0x1E, 0x94, 0x0F}, {0x1E, 0x94, 0x0A}, 0, 220, 220, 192, 192, 15, 2, 32, 1, 60},  // 34
    {4, "ATmega165A/165PA", 64, 16384, 512, {0x1E, 0x94, 0x10}, {0x1E, 0x94, 0x07}, 0, 220, 220, 192, 192, 15, 2, 21, 1, 23},  // 35
    {4, "ATmega168A/168PA", 64, 16384, 512, {0x1E, 0x94, 0x06}, {0x1E, 0x94, 0x0B}, 0, 220, 220, 220, 220, 15, 2, 25, 1, 24},  // 36
    {4, "ATmega168PB", 64, 16384, 512, {0x1E, 0x94, 0x15}, {0x1E, 0x94, 0x15}, 0, 220, 220, 220, 220, 15, 2, 25, 1, 59},  // 37
    {4, "ATmega169A/169PA", 64, 16384, 512, {0x1E, 0x94, 0x11}, {0x1E, 0x94, 0x05}, 0, 220, 220, 192, 192, 15, 2, 21, 1, 25},  // 38
    {5, "ATmega32/32A", 64, 32768, 1024, {0x1E, 0x95, 0x02}, {0x1E, 0x95, 0x02}, 0, 150, 220, 192, 192, 15, 2, 16, 4, 26},  // 39
    {5, "ATmega32C1/32M1", 64, 32768, 1024, {0x1E, 0x95, 0x86}, {0x1E, 0x95, 0x84}, 0, 150, 220, 192, 192, 15, 2, 14, 1, 73},  // 40
    {5, "ATmega32U2/32U4", 64, 32768, 1024, {0x1E, 0x95, 0x8A}, {0x1E, 0x95, 0x87}, 0, 150, 220, 192, 192, 15, 2, 15, 1, 80},  // 41
    {5, "ATmega324P", 64, 32768, 1024, {0x1E, 0x95, 0x08}, {0x1E, 0x95, 0x08}, 0, 150, 220, 192, 192, 15, 2, 32, 1, 81},  // 42
    {5, "ATmega324A/324PA", 64, 32768, 1024, {0x1E, 0x95, 0x15}, {0x1E, 0x95, 0x11}, 0, 220, 220, 192, 192, 15, 2, 32, 1, 61},  // 43
    {5, "ATmega324PB", 64, 32768, 1024, {0x1E, 0x95, 0x17}, {0x1E, 0x95, 0x17}, 0, 220, 220, 192, 192, 15, 2, 34, 1, 62},  // 44
    {5, "ATmega325A/325PA", 64, 32768, 1024, {0x1E, 0x95, 0x05}, {0x1E, 0x95, 0x0D}, 0, 150, 220, 192, 192, 15, 2, 30, 1, 55},  // 45
    {5, "ATmega3250A/3250PA", 64, 32768, 1024, {0x1E, 0x95, 0x06}, {0x1E, 0x95, 0x0E}, 0, 150, 220, 192, 192, 15, 2, 30, 1, 95},  // 46
    {5, "ATmega328/328P", 64, 32768, 1024, {0x1E, 0x95, 0x14}, {0x1E, 0x95, 0x0F}, 0, 150, 220, 192, 192, 15, 2, 26, 1, 46},  // 47
    {5, "ATmega328PB", 64, 32768, 1024, {0x1E, 0x95, 0x16}, {0x1E, 0x95, 0x16}, 0, 150, 220, 192, 192, 15, 2, 27, 1, 65},  // 48
    {5, "ATmega329A/329PA", 64, 32768, 1024, {0x1E, 0x95, 0x03}, {0x1E, 0x95, 0x0B}, 0, 150, 220, 192, 192, 15, 2, 33, 1, 56},  // 49
    {5, "ATmega3290A/3290PA", 64, 32768, 1024, {0x1E, 0x95, 0x04}, {0x1E, 0x95, 0x0C}, 0, 150, 220, 192, 192, 15, 2, 33, 1, 29},  // 50
    {5, "ATmega64/64A", 128, 65536, 2048, {0x1E, 0x96, 0x02}, {0x1E, 0x96, 0x02}, 0, 220, 220, 192, 192, 15, 2, 20, 4, 30},  // 51
    {5, "ATmega64C1/64M1", 128, 65536, 2048, {0x1E, 0x96, 0x86}, {0x1E, 0x96, 0x84}, 0, 220, 220, 192, 192, 15, 2, 14, 1, 94},  // 52
    {5, "ATmega640", 128, 65536, 4096, {0x1E, 0x96, 0x08}, {0x1E, 0x96, 0x08}, 0, 220, 220, 192, 192, 15, 2, 35, 1, 31},  // 53
    {5, "ATmega644A/644PA", 128, 65536, 2048, {0x1E, 0x96, 0x09}, {0x1E, 0x96, 0x0A}, 0, 220, 220, 192, 192, 15, 2, 32, 1, 32},  // 54
    {5, "ATmega645A/6450A", 128, 65536, 2048, {0x1E, 0x96, 0x05}, {0x1E, 0x96, 0x06}, 0, 220, 220, 192, 192, 15, 2, 30, 1, 33},  // 55
    {5, "ATmega645P/6450P", 128, 65536, 2048, {0x1E, 0x96, 0x0D}, {0x1E, 0x96, 0x0E}, 0, 220, 220, 192, 192, 15, 2, 30, 1, 86},  // 56
    {5, "ATmega649A/6490A", 128, 65536, 2048, {0x1E, 0x96, 0x03}, {0x1E, 0x96, 0x04}, 0, 150, 220, 192, 192, 15, 2, 33, 1, 34},  // 57
    {5, "ATmega649P/6490P", 128, 65536, 2048, {0x1E, 0x96, 0x0B}, {0x1E, 0x96, 0x0C}, 0, 150, 220, 192, 192, 15, 2, 33, 1, 66},  // 58
    {5, "ATmega64xRFR2", 128, 65536, 2048, {0x1E, 0xA6, 0x02}, {0x1E, 0xA6, 0x03}, 0, 220, 220, 192, 192, 15, 2, 35, 1, 76},  // 59
    {5, "ATmega128/128A", 128, 131072, 4096, {0x1E, 0x97, 0x02}, {0x1E, 0x97, 0x02}, 0, 220, 220, 192, 192, 15, 2, 22, 4, 35},  // 60
    {5, "ATmega1280/1281", 128, 131072, 4096, {0x1E, 0x97, 0x03}, {0x1E, 0x97, 0x04}, 0, 220, 220, 192, 192, 15, 2, 35, 1, 37},  // 61
    {5, "ATmega128RFA1", 128, 131072, 4096, {0x1E, 0xA7, 0x01}, {0x1E, 0xA7, 0x01}, 0, 220, 220, 192, 192, 15, 2, 35, 1, 70},  // 62
    {5, "ATmega128xRFR2", 128, 131072, 4096, {0x1E, 0xA7, 0x02}, {0x1E, 0xA7, 0x03}, 0, 220, 220, 192, 192, 15, 2, 35, 1, 77},  // 63
    {5, "ATmega1284/1284P", 128, 131072, 4096, {0x1E, 0x97, 0x06}, {0x1E, 0x97, 0x05}, 0, 220, 220, 192, 192, 15, 2, 35, 1, 72},  // 64
    {5, "ATmega2560/2561", 128, 262144, 4096, {0x1E, 0x98, 0x01}, {0x1E, 0x98, 0x02}, 0, 220, 220, 192, 192, 15, 2, 35, 1, 38},  // 65
    {5, "ATmega256xRFR2", 128, 262144, 8192, {0x1E, 0xA8, 0x02}, {0x1E, 0xA8, 0x03}, 0, 220, 220, 192, 192, 15, 2, 35, 1, 78},  // 66
    {1, "AT89S2051", 0, 2048, 0, {0x1E, 0x23, 0xFF}, {0x1E, 0x23, 0xFF}, 4, 80, 80, 220, 80, 15, 1, 23, 0, 39},  // 67
    {1, "AT89S4051", 0, 4096, 0, {0x1E, 0x43, 0xFF}, {0x1E, 0x43, 0xFF}, 4, 80, 80, 220, 80, 15, 1, 23, 0, 40},  // 68
    {1, "AT89S51", 0, 4096, 0, {0x1E, 0x51, 0x06}, {0x1E, 0x51, 0x06}, 4, 80, 80, 220, 80, 15, 1, 24, 0, 41},  // 69
    {1, "AT89S52", 0, 8192, 0, {0x1E, 0x52, 0x06}, {0x1E, 0x52, 0x06}, 4, 80, 80, 220, 80, 15, 1, 24, 0, 42},  // 70
    {1, "AT89S8253", 0, 12288, 2048, {0x1E, 0x73, 0xFF}, {0x1E, 0x73, 0xFF}, 12, 80, 80, 220, 80, 15, 12, 28, 0, 43},  // 71
    {0, "AT86RF401", 0, 2048, 128, {0x1E, 0x91, 0x81}, {0x1E, 0x91, 0x81}, 0, 220, 220, 220, 220, 15, 0, 7, 0, 44},  // 72
    {2, "AT90CAN32", 128, 32768, 1024, {0x1E, 0x95, 0x81}, {0x1E, 0x95, 0x81}, 0, 220, 220, 192, 192, 15, 2, 29, 1, 48},  // 73
    {2, "AT90CAN64", 128, 65536, 2048, {0x1E, 0x96, 0x81}, {0x1E, 0x96, 0x81}, 0, 220, 220, 192, 192, 15, 2, 29, 1, 49},  // 74
    {2, "AT90CAN128", 128, 131072, 4096, {0x1E, 0x97, 0x81}, {0x1E, 0x97, 0x81}, 0, 220, 220, 192, 192, 15, 2, 29, 1, 50},  // 75
    {2, "AT90PWM2/3", 32, 8192, 512, {0x1E, 0x93, 0x81}, {0x1E, 0x93, 0x81}, 0, 220, 220, 220, 220, 15, 2, 31, 1, 15},  // 76
    {2, "AT90PWM2B/3B", 32, 8192, 512, {0x1E, 0x93, 0x83}, {0x1E, 0x93, 0x83}, 0, 220, 220, 220, 220, 15, 2, 31, 1, 14},  // 77
    {2, "AT90PWM81", 32, 8192, 512, {0x1E, 0x93, 0x88}, {0x1E, 0x93, 0x88}, 0, 220, 220, 220, 220, 15, 2, 38, 1, 64},  // 78
    {2, "AT90PWM216/316", 64, 16384, 512, {0x1E, 0x94, 0x83}, {0x1E, 0x94, 0x83}, 0, 220, 220, 220, 220, 15, 2, 38, 1, 63},  // 79
    {2, "AT90USB82", 64, 8192, 512, {0x1E, 0x93, 0x82}, {0x1E, 0x93, 0x82}, 0, 220, 220, 192, 192, 7, 2, 37, 1, 51},  // 80
    {2, "AT90USB162", 64, 16384, 512, {0x1E, 0x94, 0x82}, {0x1E, 0x94, 0x82}, 0, 220, 220, 192, 192, 7, 2, 37, 1, 52},  // 81
    {2, "AT90USB64x", 128, 65536, 2048, {0x1E, 0x96, 0x82}, {0x1E, 0x96, 0x82}, 0, 220, 220, 192, 192, 15, 2, 11, 1, 53},  // 82
    {2, "AT90USB128x", 128, 131072, 4096, {0x1E, 0x97, 0x82}, {0x1E, 0x97, 0x82}, 0, 220, 220, 192, 192, 15, 2, 11, 1, 54},  // 83
    {6, "ATA6602/6612", 32, 8192, 512, {0x1E, 0x93, 0x0A}, {0x1E, 0x93, 0x0A}, 0, 220, 220, 220, 220, 15, 2, 25, 1, 74},  // 84
    {6, "ATA6603/6613", 32, 16384, 512, {0x1E, 0x94, 0x06}, {0x1E, 0x94, 0x06}, 0, 220, 220, 220, 220, 15, 2, 25, 1, 75},  // 85
};

constexpr std::string_view kGroups[kGroupCount] = {
    "AT86...", "AT89S...", "AT90...", "ATtiny...", "ATmega_sub1...", "ATmega_sub2...", "ATA...",
};

struct SpiPeriod {
  std::string_view caption;
  std::uint8_t code;
};

// The captions keep their uneven inner spacing.
constexpr SpiPeriod kSpiPeriods[kSpiPeriodCount] = {
    {"0.25 uS (4 MHz)", 0x80}, {"0.5 uS  (2 MHz)", 0x00}, {"1 uS    (1 MHz)", 0x81},
    {"2 uS  (500 kHz)", 0x01}, {"4 uS  (250 kHz)", 0x82}, {"8 uS  (125 kHz)", 0x02},
    {"16 uS  (60 kHz)", 0x03}, {"150 uS  (7 kHz)", 0xFF},
};

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

// The chip names one row covers: "ATmega328/328P" covers ATmega328 and ATmega328P,
// "AT90PWM2B/3B" AT90PWM2B and AT90PWM3B, "ATmega16U2/16U4" ATmega16U2 and ATmega16U4. Each part
// after a '/' replaces the tail of the first name that starts at a run of digits, the tail whose
// length is closest to the part's.
std::vector<std::string> CoveredChipNames(std::string_view rowName) {
  std::vector<std::string> names;
  const std::string row(rowName);
  std::size_t slash = row.find('/');
  const std::string first = row.substr(0, slash);
  names.push_back(first);
  while (slash != std::string::npos) {
    const std::size_t next = row.find('/', slash + 1);
    const std::string part =
        row.substr(slash + 1, next == std::string::npos ? std::string::npos : next - slash - 1);
    std::size_t best = std::string::npos;
    std::size_t bestDiff = std::string::npos;
    for (std::size_t p = 0; p < first.size(); ++p) {
      const bool runStart = std::isdigit(static_cast<unsigned char>(first[p])) != 0 &&
                            (p == 0 || std::isdigit(static_cast<unsigned char>(first[p - 1])) == 0);
      if (!runStart) continue;
      const std::size_t tail = first.size() - p;
      const std::size_t diff = tail > part.size() ? tail - part.size() : part.size() - tail;
      if (diff < bestDiff) {
        best = p;
        bestDiff = diff;
      }
    }
    if (best != std::string::npos) names.push_back(first.substr(0, best) + part);
    slash = next;
  }
  return names;
}

std::span<const DeviceInfo> DeviceCatalogue() { return kDevices; }

const DeviceInfo& Device(int index) { return kDevices[index]; }

std::span<const std::string_view> DeviceGroups() { return kGroups; }

std::string_view SpiPeriodCaption(int index) {
  if (index < 0 || index >= kSpiPeriodCount) return {};
  return kSpiPeriods[index].caption;
}

std::uint8_t SpiPeriodCode(int spiPeriodIndex, const DeviceInfo& device) {
  std::uint8_t code = (spiPeriodIndex >= 0 && spiPeriodIndex < kSpiPeriodCount) ? kSpiPeriods[spiPeriodIndex].code
                                                                                 : kSpiPeriods[kDefaultSpiPeriod].code;
  if (device.name == "AT89S8253") code |= 0x04;
  return code;
}

int FindDeviceBySignature(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2) {
  if (b0 != 0x1E && b0 != 0x1F) return -1;
  const std::array<std::uint8_t, 3> wanted{b0, b1, b2};
  for (int i = 0; i < kDeviceCount; ++i) {
    if (kDevices[i].signature == wanted || kDevices[i].altSignature == wanted) return i;
  }
  return -1;
}

int FindDeviceByNumber(int deviceNo) {
  for (int i = 0; i < kDeviceCount; ++i) {
    if (kDevices[i].deviceNo == deviceNo) return i;
  }
  return -1;
}

std::string CalibrationFrequencyMHz(const DeviceInfo& device, int index) {
  if (index < 0 || index >= device.calibrationCount) return {};
  // Two bytes: the chip's two oscillator settings, in the order of the signature row.
  if (device.calibrationCount == 2) {
    if (device.name == "ATtiny13/13A") return index == 0 ? "9.6" : "4.8";
    return index == 0 ? "4" : "8";  // ATtiny2313/2313A, ATtiny4313
  }
  // Four bytes: the 1, 2, 4 and 8 MHz settings.
  if (device.calibrationCount == 4) return std::to_string(1 << index);
  // One byte: the 16 MHz oscillator of ATmega128RFA1 and the RFR2 chips, else the 8 MHz one.
  const std::string_view name = device.name;
  if (name.ends_with("RFA1") || name.ends_with("RFR2")) return "16";
  return "8";
}

int FindDeviceByName(std::string_view name) {
  const std::string wanted = Lower(name);
  for (int i = 0; i < kDeviceCount; ++i) {
    if (Lower(kDevices[i].name) == wanted) return i;
  }
  for (int i = 0; i < kDeviceCount; ++i) {
    for (const std::string& covered : CoveredChipNames(kDevices[i].name)) {
      if (Lower(covered) == wanted) return i;
    }
  }
  return -1;
}

}  // namespace vantor
