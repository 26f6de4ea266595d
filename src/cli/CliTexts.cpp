#include "cli/CliTexts.h"

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

namespace vantor::cli {

namespace {

struct Entry {
  CliText id;
  std::string_view en;
  std::string_view ru;
};

constexpr Entry kTexts[] = {
    {CliText::kHelp,
     "usage: vantor-cli [--port PATH] [--baud-code N] [--device NAME] [--project FILE] [--yes|--no]\n"
     "                  [--force] [--record FILE] [--lang en|ru] [--format FMT] [-v|-vv|-q] COMMAND [ARGS]\n"
     "       vantor-cli [--port PATH]... [--baud-code N] [--yes|--no] [--record FILE] [--lang en|ru]\n"
     "                  [--repeat[=auto]] PROJECT -autoprogram|-quietautoprogram\n"
     "       vantor-cli [--record DATABASE] records [--since TIME] [--serial N] [--failed] [--summary] [--csv]\n"
     "       vantor-cli --version\n"
     "\n"
     "Options:\n"
     "  --port PATH      serial device of the board (e.g. /dev/ttyUSB0); sim:DEVICE runs a simulated\n"
     "                   board with that chip in this process (e.g. sim:ATmega8/8A, sim:m328p);\n"
     "                   given several times for an unattended run: one board per port, all at once\n"
     "  --baud-code N    0 = 19200, 1 = 115200, 2 = 230400, 3 = 460800, 4 = 921600 for bulk transfers\n"
     "  --device NAME    target chip: a row of 'devices', a chip it covers (ATmega328P) or its short\n"
     "                   name (m328p, t85, 89s52), in any letter case; without it and without a\n"
     "                   project the chip that answers is taken\n"
     "  --project FILE   project file (.vn2 / .vantor)\n"
     "  --yes, --no      answer every question; without them questions are asked on a terminal,\n"
     "                   and answered No when there is none\n"
     "  --force          program whatever chip answers (without a project the chip's signature must\n"
     "                   match --device before anything is written)\n"
     "  --no-verify      program without reading the chip back to compare it with the image\n"
     "  --record TARGET  add a line per chip of an unattended run to TARGET: a file (CSV, or JSON lines\n"
     "                   for .jsonl), or a database, sqlite:PATH or postgresql://USER@HOST/DB, which\n"
     "                   also hands out the serial numbers to every station that names it\n"
     "  --repeat         unattended run: after each round of chips wait for Enter and run again\n"
     "                   (Ctrl-D ends); --repeat=auto: run each board again as soon as its chip\n"
     "                   was taken out and a new one put in (Ctrl-C ends)\n"
     "  --lang en|ru     language of the texts\n"
     "  --format FMT     hex, eep, srec, elf or bin: the format an image FILE or '-' is read in, whatever\n"
     "                   it holds (without it: ELF, S-records, Intel HEX by content, else binary), or\n"
     "                   the format read writes it in (not elf)\n"
     "  -v, --verbose    repeatable: -v shows the connection steps on stderr; -vv also every frame\n"
     "                   on the wire with a timestamp (a protocol trace) on stderr\n"
     "  -q, --quiet      no notices, hints or progress on stderr (errors still)\n"
     "  --version        print \"vantor-cli 11.70\" and exit\n"
     "  --help           this text\n"
     "\n"
     "Commands:\n"
     "  signature                       read the chip's signature and name it\n"
     "  erase                           chip erase, with the lock check for AVR chips\n"
     "  blank-check                     check that the Flash is erased\n"
     "  program flash|eeprom [FILE|-]   program FILE (or the project's image)\n"
     "                                  (an ELF, S-record or Intel HEX file by its content, whatever its\n"
     "                                  name, through pipes as well; '-': standard input)\n"
     "  verify flash|eeprom [FILE|-]    compare the chip with FILE (or the project's image)\n"
     "  read flash|eeprom FILE|-        read the memory and save it to FILE (.hex, .eep, .srec, .bin)\n"
     "                                  (or in the format --format gives, whatever the name)\n"
     "                                  ('-': the image to standard output, format by --format, else hex)\n"
     "  fuses read                      show the lock and fuse bits of the chip\n"
     "  fuses program|verify            program / verify the project's auto-program lock and fuse bits\n"
     "  fuses write low|high|ext|lock 0xNN  change one byte of the chip (the others keep theirs)\n"
     "  calibration                     read the oscillator calibration bytes\n"
     "  info                            show the board's identification, serial number, voltage\n"
     "  update-firmware [FILE]          load the built-in board firmware (or FILE, 12288 bytes)\n"
     "  autoprogram                     run the project's auto-program sequence\n"
     "  image info FILE [--eeprom]      the format an image file is read in, its length and checksum\n"
     "  image convert IN OUT [--eeprom] convert between .hex, .eep, .srec, .bin (and from .elf)\n"
     "  devices [FILTER]                list the chips with their \"DeviceNo\" column; FILTER matches names\n"
     "  devices --names                 one chip name per line (short names too: m328p, t85), for completion\n"
     "  ports [--probe]                 the serial devices, path first, then tab-separated columns\n"
     "                                  (maker, product, serial number, access); --probe asks each for a board\n"
     "  records                         the chips a database recorded (--record, else $VANTOR_RECORD);\n"
     "                                  --since TIME, --serial N and --failed select, --summary counts per\n"
     "                                  station, board and result, --csv gives CSV\n"
     "\n"
     "Reported texts go to stdout, one per line; notices and questions to stderr (the reports too\n"
     "when an image goes to stdout).\n"
     "Several boards: each report line starts with its port, and a table of every chip ends the run;\n"
     "Ctrl-C stops every board after its current step, a second Ctrl-C aborts (exit status 130).\n"
     "Exit status: 0 success (several boards: every chip DONE), 1 failure or refusal, 2 usage.\n",
     "использование: vantor-cli [--port ПУТЬ] [--baud-code N] [--device ИМЯ] [--project ФАЙЛ] [--yes|--no]\n"
     "                  [--force] [--record ФАЙЛ] [--lang en|ru] [--format ФОРМАТ] [-v|-vv|-q] КОМАНДА [АРГУМЕНТЫ]\n"
     "       vantor-cli [--port ПУТЬ]... [--baud-code N] [--yes|--no] [--record ФАЙЛ] [--lang en|ru]\n"
     "                  [--repeat[=auto]] ПРОЕКТ -autoprogram|-quietautoprogram\n"
     "       vantor-cli [--record БАЗА] records [--since ВРЕМЯ] [--serial N] [--failed] [--summary] [--csv]\n"
     "       vantor-cli --version\n"
     "\n"
     "Параметры:\n"
     "  --port ПУТЬ      последовательный порт платы (например, /dev/ttyUSB0); sim:МИКРОСХЕМА запускает\n"
     "                   в этом процессе имитацию платы с этой микросхемой (sim:ATmega8/8A, sim:m328p);\n"
     "                   несколько раз для автоматического прогона: по плате на порт, все сразу\n"
     "  --baud-code N    0 = 19200, 1 = 115200, 2 = 230400, 3 = 460800, 4 = 921600 для передачи блоков\n"
     "  --device ИМЯ     микросхема: строка списка 'devices', охватываемая ею микросхема (ATmega328P)\n"
     "                   или краткое имя (m328p, t85, 89s52), в любом регистре; без него и без проекта\n"
     "                   берётся микросхема, которая отвечает\n"
     "  --project ФАЙЛ   файл проекта (.vn2 / .vantor)\n"
     "  --yes, --no      ответ на все вопросы; без них вопросы задаются в терминале, а без терминала\n"
     "                   ответ - Нет\n"
     "  --force          программировать любую ответившую микросхему (без проекта сигнатура должна\n"
     "                   совпасть с --device до любой записи)\n"
     "  --no-verify      программировать без обратного чтения и сравнения с образом\n"
     "  --record ЦЕЛЬ    добавлять строку о каждой микросхеме автоматического прогона: в файл (CSV или\n"
     "                   строки JSON для .jsonl) или в базу данных, sqlite:ПУТЬ или postgresql://USER@HOST/DB,\n"
     "                   которая к тому же выдаёт серийные номера всем станциям, указавшим её\n"
     "  --repeat         автоматический прогон: после каждого цикла ждать Enter и повторять\n"
     "                   (Ctrl-D - конец); --repeat=auto: повторять на каждой плате, как только её\n"
     "                   микросхему вынули и вставили новую (Ctrl-C - конец)\n"
     "  --lang en|ru     язык текстов\n"
     "  --format ФОРМАТ  hex, eep, srec, elf или bin: в каком формате читать ФАЙЛ образа или '-',\n"
     "                   что бы в нём ни было (без него: ELF, S-записи, Intel HEX по содержимому, иначе\n"
     "                   двоичный), или в каком формате read его записывает (не elf)\n"
     "  -v, --verbose    можно повторить: -v показывает шаги соединения в stderr; -vv ещё и каждый\n"
     "                   кадр на линии с меткой времени (протокол обмена) в stderr\n"
     "  -q, --quiet      без уведомлений, подсказок и хода выполнения в stderr (ошибки остаются)\n"
     "  --version        вывести \"vantor-cli 11.70\" и завершиться\n"
     "  --help           этот текст\n"
     "\n"
     "Команды:\n"
     "  signature                       прочитать сигнатуру микросхемы и назвать её\n"
     "  erase                           стереть микросхему, с проверкой защиты для AVR\n"
     "  blank-check                     проверить, что Flash стёрта\n"
     "  program flash|eeprom [ФАЙЛ|-]   записать ФАЙЛ (или образ проекта)\n"
     "                                  (файл ELF, S-записей или Intel HEX - по содержимому, как бы он ни\n"
     "                                  назывался, и через каналы; '-': стандартный ввод)\n"
     "  verify flash|eeprom [ФАЙЛ|-]    сравнить микросхему с ФАЙЛОМ (или с образом проекта)\n"
     "  read flash|eeprom ФАЙЛ|-        прочитать память и сохранить в ФАЙЛ (.hex, .eep, .srec, .bin)\n"
     "                                  (или в формате --format, как бы он ни назывался)\n"
     "                                  ('-': образ в стандартный вывод, формат по --format, иначе hex)\n"
     "  fuses read                      показать биты защиты и конфигурации микросхемы\n"
     "  fuses program|verify            записать / проверить биты защиты и конфигурации из проекта\n"
     "  fuses write low|high|ext|lock 0xNN  изменить один байт микросхемы (остальные не меняются)\n"
     "  calibration                     прочитать калибровочные байты генератора\n"
     "  info                            показать идентификацию платы, серийный номер, напряжение\n"
     "  update-firmware [ФАЙЛ]          загрузить встроенную прошивку платы (или ФАЙЛ, 12288 байт)\n"
     "  autoprogram                     выполнить автопрограммирование проекта\n"
     "  image info ФАЙЛ [--eeprom]      формат, в котором прочитан файл образа, его длина и контрольная сумма\n"
     "  image convert ВХОД ВЫХОД [--eeprom]  преобразовать между .hex, .eep, .srec, .bin (и из .elf)\n"
     "  devices [ФИЛЬТР]                список микросхем со столбцом \"DeviceNo\"; ФИЛЬТР отбирает по имени\n"
     "  devices --names                 по одному имени в строке (и краткие: m328p, t85), для дополнения\n"
     "  ports [--probe]                 последовательные порты: сначала путь, затем столбцы через табуляцию\n"
     "                                  (производитель, изделие, серийный номер, доступ); --probe ищет на каждом плату\n"
     "  records                         микросхемы, записанные в базу (--record, иначе $VANTOR_RECORD);\n"
     "                                  --since ВРЕМЯ, --serial N и --failed отбирают, --summary считает по\n"
     "                                  станциям, платам и результатам, --csv выводит CSV\n"
     "\n"
     "Сообщения выводятся в stdout, по одному в строке; уведомления и вопросы - в stderr (сообщения\n"
     "тоже, когда образ идёт в stdout).\n"
     "Несколько плат: каждая строка сообщений начинается с порта, прогон заканчивается таблицей\n"
     "микросхем; Ctrl-C останавливает все платы после текущего шага, второй Ctrl-C прерывает (код 130).\n"
     "Код завершения: 0 успех (несколько плат: все микросхемы DONE), 1 ошибка или отказ, 2 неверный вызов.\n"},
    {CliText::kTryHelp, "Try 'vantor-cli --help' for more information.", "Подробнее: 'vantor-cli --help'."},

    {CliText::kNoCommand, "no command given", "не указана команда"},
    {CliText::kUnknownCommand, "unknown command '%1'", "неизвестная команда '%1'"},
    {CliText::kUnknownDevice, "unknown device '%1'", "неизвестная микросхема '%1'"},
    {CliText::kUnknownSimulatedDevice, "unknown simulated device '%1'", "неизвестная микросхема имитации '%1'"},
    {CliText::kDidYouMean, " (did you mean %1?)", " (может быть, %1?)"},
    {CliText::kSeeDevices, " (see 'vantor-cli devices')", " (список: 'vantor-cli devices')"},
    {CliText::kUnknownOption, "unknown option %1", "неизвестный параметр %1"},
    {CliText::kOptionNeedsValue, "%1 needs a value", "%1 требует значения"},
    {CliText::kOptionTakesNoValue, "%1 takes no value", "%1 не принимает значения"},
    {CliText::kBaudCodeTakes, "--baud-code takes 0..4", "--baud-code принимает 0..4"},
    {CliText::kLangTakes, "--lang takes en or ru", "--lang принимает en или ru"},
    {CliText::kFormatTakes, "--format takes hex, eep, srec, elf or bin", "--format принимает hex, eep, srec, elf или bin"},
    {CliText::kFormatOnlyForImages, "--format is the format of an image file: it belongs to program, verify, read and image",
     "--format задаёт формат файла образа: он относится к program, verify, read и image"},
    {CliText::kElfNotWritten, "an ELF file is read, never written: give --format hex, srec or bin",
     "файл ELF только читается, не записывается: укажите --format hex, srec или bin"},
    {CliText::kImageFormatRead, "Format: %1", "Формат: %1"},
    {CliText::kFormatSRecords, "S-records", "S-записи"},
    {CliText::kFormatBinary, "binary", "двоичный"},
    {CliText::kQuietAndVerbose, "--quiet and --verbose exclude each other", "--quiet и --verbose исключают друг друга"},
    {CliText::kUnattendedTakesDevice, "an unattended run takes its device from the project",
     "автоматический прогон берёт микросхему из проекта"},
    {CliText::kRecordBelongsToRun, "--record belongs to an unattended run",
     "--record относится к автоматическому прогону"},
    {CliText::kTakesNoArguments, "%1 takes no arguments", "%1 не принимает аргументов"},
    {CliText::kTakesFlashOrEeprom, "%1 takes flash or eeprom", "%1 требует flash или eeprom"},
    {CliText::kTakesFlashOrEepromNot, "%1 takes flash or eeprom, not '%2'", "%1 требует flash или eeprom, а не '%2'"},
    {CliText::kReadTakes, "read takes flash|eeprom FILE|-", "read требует flash|eeprom ФАЙЛ|-"},
    {CliText::kTakesFlashEepromFile, "%1 takes flash|eeprom [FILE|-]", "%1 требует flash|eeprom [ФАЙЛ|-]"},
    {CliText::kDevicesTakes, "devices takes at most one FILTER", "devices принимает не более одного ФИЛЬТРА"},
    {CliText::kNamesTakesNoFilter, "devices --names takes no FILTER", "devices --names не принимает ФИЛЬТРА"},
    {CliText::kFusesTakes, "fuses takes read, program, verify or write",
     "fuses требует read, program, verify или write"},
    {CliText::kFusesWriteTakes, "fuses write takes low, high, ext or lock and a byte (0xNN)",
     "fuses write требует low, high, ext или lock и байт (0xNN)"},
    {CliText::kFusesWriteTakesNot, "fuses write takes low, high, ext or lock, not '%1'",
     "fuses write требует low, high, ext или lock, а не '%1'"},
    {CliText::kFusesWriteTakesByte, "fuses write takes a byte, 0x00 .. 0xFF, not '%1'",
     "fuses write требует байт, 0x00 .. 0xFF, а не '%1'"},
    {CliText::kUpdateFirmwareTakes, "update-firmware takes at most one FILE",
     "update-firmware принимает не более одного ФАЙЛА"},
    {CliText::kImageNeedsSubcommand, "image takes info or convert", "image требует info или convert"},
    {CliText::kImageInfoTakes, "image info takes one FILE", "image info требует один ФАЙЛ"},
    {CliText::kImageConvertTakes, "image convert takes IN and OUT", "image convert требует ВХОД и ВЫХОД"},
    {CliText::kImageTakes, "image takes info or convert, not '%1'", "image требует info или convert, а не '%1'"},
    {CliText::kNamesOnlyForDevices, "--names belongs to 'devices'", "--names относится к 'devices'"},

    {CliText::kNoChipMatches, "no chip matches '%1'", "ни одна микросхема не подходит под '%1'"},
    {CliText::kNoImage, "no %1 image: name a FILE, or a --project whose %2 file is set",
     "нет образа %1: укажите ФАЙЛ или --project, в котором задан файл %2"},
    {CliText::kImageLarger, "%1 is %2 bytes larger than the %3 of %4 (%5 bytes)",
     "%1 на %2 байт больше, чем %3 микросхемы %4 (%5 байт)"},
    {CliText::kFuseBitsNotWritten, "the fuse bits were not written (give --yes to write them all the same)",
     "биты конфигурации не записаны (укажите --yes, чтобы всё же записать их)"},
    {CliText::kFusesWriteAvrOnly, "fuses write works on AVR chips; %1 takes its lock mode from a project",
     "fuses write работает с AVR; %1 берёт режим защиты из проекта"},
    {CliText::kNoSuchFuseByte, "%1 has no %2 fuse byte", "у %1 нет байта конфигурации %2"},
    {CliText::kBitsWrittenAs, "bits of 0x%1 that are no %2 bits of this chip are written as 0x%3",
     "биты 0x%1, которых нет в байте %2 этой микросхемы, записываются как 0x%3"},
    {CliText::kLockNotReadBack, "the lock bits were written and acknowledged; a locked chip is not read back",
     "биты защиты записаны и подтверждены; защищённая микросхема не читается обратно"},
    {CliText::kByteReadsBackAs, "the %1 byte reads back as 0x%2, not 0x%3",
     "байт %1 читается обратно как 0x%2, а не 0x%3"},
    {CliText::kFusesNeedProject,
     "fuses program/verify use the project's auto-program lock and fuse bits: give --project FILE",
     "fuses program/verify берут биты защиты и конфигурации автопрограммирования из проекта: укажите --project ФАЙЛ"},
    {CliText::kNoFuseSettings,
     "%1 has no lock and fuse bits to program (ProgramFuse is off): set them in the project, or change one byte "
     "with 'fuses write'",
     "в %1 нет битов защиты и конфигурации для записи (ProgramFuse выключен): задайте их в проекте или измените "
     "один байт командой 'fuses write'"},
    {CliText::kRecordNotWritten, "the production record was not written: %1", "запись о прогоне не сохранена: %1"},
    {CliText::kRecordCannotOpen, "the production record cannot be opened, nothing was written to a chip: %1",
     "записи о прогоне не открываются, в микросхему ничего не записано: %1"},
    {CliText::kRecordsOptionsOnly, "--since, --serial, --failed, --csv and --summary belong to the records command",
     "--since, --serial, --failed, --csv и --summary относятся к команде records"},
    {CliText::kNoChipAnswered, "no catalogue chip answered: name the chip with --device NAME",
     "не ответила ни одна микросхема из списка: укажите её с --device ИМЯ"},
    {CliText::kChipThatAnswers, "no --device or --project: the chip that answers is taken, %1",
     "нет --device и --project: берётся микросхема, которая отвечает, %1"},
    {CliText::kNoCalibration, "%1 has no calibration bytes", "у %1 нет калибровочных байтов"},
    {CliText::kAutoprogramNeedsProject, "autoprogram runs a project's sequence: give --project FILE",
     "autoprogram выполняет последовательность проекта: укажите --project ФАЙЛ"},
    {CliText::kGiveForce, "give --force to write it all the same", "укажите --force, чтобы всё же записать"},
    {CliText::kStandardInput, "standard input", "стандартный ввод"},
    {CliText::kStdinEmpty, "standard input holds no image", "в стандартном вводе нет образа"},
    {CliText::kStdinCannotRead, "cannot read standard input: %1", "невозможно прочитать стандартный ввод: %1"},
    {CliText::kStdinTooLong, "standard input holds more than %1 bytes", "в стандартном вводе больше %1 байт"},
    {CliText::kNotIntelHex, "standard input is not Intel HEX (it does not begin with ':')",
     "стандартный ввод - не Intel HEX (не начинается с ':')"},
    {CliText::kNotSRecord, "standard input is not S-records (it does not begin with an S-record)",
     "стандартный ввод - не S-записи (не начинается с S-записи)"},
    {CliText::kStdinNotElf, "standard input is not a usable ELF program: %1",
     "стандартный ввод - не пригодная программа ELF: %1"},
    {CliText::kSRecordBroken, "S-records on standard input are broken at line %1",
     "S-записи в стандартном вводе повреждены в строке %1"},
    {CliText::kChecksumRefused, "line %1: the checksum does not match (answer Yes to load it all the same)",
     "строка %1: контрольная сумма не совпадает (ответьте Да, чтобы всё же загрузить)"},
    {CliText::kStdoutFailed, "the image was not written to standard output: %1",
     "образ не выведен в стандартный вывод: %1"},
    {CliText::kReadNotWritten, "the chip was read, but '%1' was not written",
     "микросхема прочитана, но '%1' не записан"},
    {CliText::kBinaryToTerminal, "a binary image is not written to a terminal: redirect standard output, or give --format hex",
     "двоичный образ не выводится в терминал: перенаправьте стандартный вывод или укажите --format hex"},
    {CliText::kReadNeedsFormat,
     "'%1' does not say which format to write, and there is no terminal to ask: name it .hex, .eep, .srec or .bin, "
     "or give --format hex, srec or bin",
     "по имени '%1' не видно, в каком формате писать, а спросить некого: назовите файл .hex, .eep, .srec или .bin "
     "или укажите --format hex, srec или bin"},

    {CliText::kHintGivePort, "give --port PATH; `vantor-cli ports` lists the serial devices",
     "укажите --port ПУТЬ; `vantor-cli ports` перечисляет последовательные порты"},
    {CliText::kHintUpdateFirmware, "load the board firmware with `vantor-cli --port PATH update-firmware`",
     "загрузите прошивку платы командой `vantor-cli --port ПУТЬ update-firmware`"},
    {CliText::kHintOtherTool, "-p, -P and -U are another programmer's options; here: vantor-cli %1",
     "-p, -P и -U — параметры другого программатора; здесь: vantor-cli %1"},
    {CliText::kPortDoesNotExist, "%1 does not exist", "%1 не существует"},
    {CliText::kNoPortChosen, "No port chosen", "Порт не выбран"},
    {CliText::kCannotOpenPort, "Connection error: cannot open %1. Check for other programs using it.",
     "Ошибка связи: невозможно открыть %1. Проверьте, не используют ли его другие программы."},

    {CliText::kAnswerPrompt, "Answer", "Ответ"},
    {CliText::kContinuePrompt, "Continue?", "Продолжить?"},
    {CliText::kAnswerYes, "Yes", "Да"},
    {CliText::kAnswerNo, "No", "Нет"},
    {CliText::kAnswerOk, "OK", "OK"},
    {CliText::kAnswerCancel, "Cancel", "Отмена"},
    {CliText::kCancelling, "Cancelling after the current step (Ctrl-C again to abort now)...",
     "Отмена после текущего шага (ещё раз Ctrl-C - прервать сразу)..."},
    {CliText::kAborted, "Aborted.", "Прервано."},
    {CliText::kFirmwareUpdateCaption, "Self-Program Settings", "Самопрограммирование"},
    {CliText::kFirmwareUpdateQuestion, "Current version: %1\nNew version: %2\nUpdate?",
     "Текущая версия: %1\nНовая версия: %2\nОбновить?"},

    {CliText::kLockModeLine, "Lock mode: %1 (%2)", "Режим защиты: %1 (%2)"},
    {CliText::kLockByteLine, "Lock byte: 0x%1", "Байт Lock: 0x%1"},
    {CliText::kLowFuseLine, "Low fuse: 0x%1", "Fuse Low: 0x%1"},
    {CliText::kHighFuseLine, "High fuse: 0x%1", "Fuse High: 0x%1"},
    {CliText::kExtendedFuseLine, "Extended fuse: 0x%1", "Fuse Extended: 0x%1"},
    {CliText::kFuseByteLine, "Fuse byte: 0x%1", "Байт Fuse: 0x%1"},
    {CliText::kBitProgrammed, "programmed (0)", "запрограммирован (0)"},
    {CliText::kBitUnprogrammed, "unprogrammed (1)", "не запрограммирован (1)"},

    {CliText::kColumnName, "Name", "Имя"},
    {CliText::kColumnGroup, "Group", "Группа"},
    {CliText::kColumnPage, "Page", "Стр."},
    {CliText::kColumnSignature, "Signature", "Сигнатура"},

    {CliText::kTraceOpened, "opened %1 at %2", "открыт %1 на %2"},
    {CliText::kTraceRateChanged, "%1 now at %2", "%1 теперь на %2"},
    {CliText::kTraceClosed, "closed %1", "закрыт %1"},
    {CliText::kTraceTimedOut, "no answer: %1 bytes still missing", "нет ответа: не хватает %1 байт"},
    {CliText::kTraceIdentified, "board answered '%1' (%2)", "плата ответила '%1' (%2)"},
    {CliText::kTraceFirmwareRunning, "firmware running", "прошивка работает"},
    {CliText::kTraceNoFirmware, "no firmware", "нет прошивки"},
    {CliText::kTraceStrayByte, "a stray byte", "лишний байт"},
    {CliText::kTraceVersion, "board answered %1", "плата ответила %1"},
    {CliText::kTraceChip, "chip %1 (DeviceNo %2)", "микросхема %1 (DeviceNo %2)"},
    {CliText::kTraceSimulated, "simulated board with %1 on %2", "имитация платы с %1 на %2"},

    {CliText::kRepeatTakes, "--repeat takes no value, or --repeat=auto",
     "--repeat не принимает значения, кроме --repeat=auto"},
    {CliText::kSeveralPortsForRun,
     "several --port are for an unattended run (PROJECT -quietautoprogram, or autoprogram --project PROJECT)",
     "несколько --port — только для автоматического прогона (ПРОЕКТ -quietautoprogram или autoprogram --project ПРОЕКТ)"},
    {CliText::kRepeatForRun, "--repeat belongs to an unattended run", "--repeat относится к автоматическому прогону"},
    {CliText::kPortGivenTwice, "port %1 is given twice", "порт %1 указан дважды"},
    {CliText::kVerboseOneBoard, "--verbose traces one board: give one --port",
     "--verbose трассирует одну плату: укажите один --port"},
    {CliText::kStationStopping, "Stopping every board after its current step (Ctrl-C again to abort now)...",
     "Остановка всех плат после текущего шага (Ctrl-C ещё раз — прервать сразу)..."},
    {CliText::kStationNextRound, "Round %1 ended. Put the next chips in and press Enter (Ctrl-D ends).",
     "Цикл %1 окончен. Вставьте следующие микросхемы и нажмите Enter (Ctrl-D — конец)."},
    {CliText::kStationWaitingForChip, "waiting for the next chip", "ожидание следующей микросхемы"},
    {CliText::kStationSummary, "%1 of %2 chips DONE", "готово: %1 из %2 микросхем"},
    {CliText::kColumnPort, "Port", "Порт"},
    {CliText::kColumnChip, "Chip", "Микросхема"},
    {CliText::kColumnSerial, "Serial number", "Серийный номер"},
    {CliText::kColumnResult, "Result", "Результат"},
    {CliText::kColumnStep, "Failing step", "Шаг с ошибкой"},
    {CliText::kColumnTime, "Time", "Время"},
};

constexpr bool TableInOrder() {
  if (std::size(kTexts) != static_cast<std::size_t>(CliText::kCount)) return false;
  for (std::size_t i = 0; i < std::size(kTexts); ++i) {
    if (static_cast<std::size_t>(kTexts[i].id) != i) return false;
  }
  return true;
}
static_assert(TableInOrder(), "kTexts holds every CliText once, in the enum's order");

const Entry& Find(CliText id) { return kTexts[static_cast<std::size_t>(id)]; }

// Fills %1 .. %9 of `text`; "%%" stands for '%'.
std::string Fill(std::string_view text, const std::vector<std::string>& values) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size()) {
      const char next = text[i + 1];
      if (next == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (next >= '1' && next <= '9') {
        const auto index = static_cast<std::size_t>(next - '1');
        if (index < values.size()) out += values[index];
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Matches `text` against `pattern`, whose %1 .. %9 stand for any text (at least one character);
// the values go to `values` by their number.
bool Match(std::string_view pattern, std::string_view text, std::array<std::optional<std::string>, 9>& values) {
  if (pattern.empty()) return text.empty();
  if (pattern.size() >= 2 && pattern[0] == '%' && pattern[1] >= '1' && pattern[1] <= '9') {
    const auto index = static_cast<std::size_t>(pattern[1] - '1');
    for (std::size_t n = 1; n <= text.size(); ++n) {
      const std::string value(text.substr(0, n));
      if (values[index] && *values[index] != value) continue;
      const std::optional<std::string> before = values[index];
      values[index] = value;
      if (Match(pattern.substr(2), text.substr(n), values)) return true;
      values[index] = before;
    }
    return false;
  }
  if (text.empty() || pattern[0] != text[0]) return false;
  return Match(pattern.substr(1), text.substr(1), values);
}

}  // namespace

std::size_t Utf8Length(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  }
  return n;
}


std::string_view Text(CliText id, Language language) {
  const Entry& e = Find(id);
  return language == Language::Russian ? e.ru : e.en;
}

std::string Text(CliText id, Language language, std::initializer_list<std::string> values) {
  return Fill(Text(id, language), std::vector<std::string>(values));
}

std::string Localise(const std::string& english, Language language) {
  if (language == Language::English) return english;
  for (const Entry& e : kTexts) {
    if (e.id == CliText::kHelp) continue;
    std::array<std::optional<std::string>, 9> values;
    if (!Match(e.en, english, values)) continue;
    std::vector<std::string> filled;
    for (const auto& v : values) filled.push_back(v.value_or(std::string()));
    return Fill(e.ru, filled);
  }
  return english;
}

std::string PadRight(std::string_view text, std::size_t width) {
  std::string out(text);
  for (std::size_t n = Utf8Length(text); n < width; ++n) out += ' ';
  return out;
}

std::string PadLeft(std::string_view text, std::size_t width) {
  std::string out;
  for (std::size_t n = Utf8Length(text); n < width; ++n) out += ' ';
  return out + std::string(text);
}

}  // namespace vantor::cli
