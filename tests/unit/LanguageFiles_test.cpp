// The language files as an XML parser reads them, which is what the build's tables carry: every text id
// with its exact English text, and its exact Russian text once the Windows-1251 bytes are decoded,
// whatever code page the machine uses.
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace {

// Unicode code points of Windows-1251's bytes 0x80 to 0xBF; 0x98 is unassigned (0). From 0xC0 on the
// code page runs straight through the Cyrillic letters U+0410 to U+044F.
const char32_t kCp1251From80[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

// Windows-1251 bytes as UTF-8; an unassigned byte becomes U+FFFD so that the comparison fails.
std::string Cp1251ToUtf8(const std::string& bytes) {
    // The string grows by one to three bytes for each input byte, so its length differs from the
    // input's as soon as a byte of 0x80 or above occurs.
    std::string out;
    // The loop variable is unsigned on purpose. Where plain char is signed, byte 0xCD would arrive
    // as -51, miss both range tests below and turn into a huge code point.
    for (const unsigned char byte : bytes) {
        // This value stands for bytes below 0x80, which are ASCII and equal their own code point.
        char32_t cp = byte;
        // The upper range is tested first, which keeps the table index of the next branch within 0
        // to 63. Example: 0xCD gives 0x0410 + 0x0D = U+041D, the first letter of the Russian text
        // of id 1.
        if (byte >= 0xC0)
            cp = 0x0410 + (byte - 0xC0);
        else if (byte >= 0x80)
            cp = kCp1251From80[byte - 0x80] ? kCp1251From80[byte - 0x80] : 0xFFFD;
        // The size of the code point picks the UTF-8 length. Three forms are enough: the largest
        // value that can get here is the replacement U+FFFD, so a four-byte form is not needed.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            // The lead byte takes the bits above the low six, the next byte those six. U+041D:
            // 0x041D >> 6 is 0x10, giving 0xD0; the low six bits are 0x1D, giving 0x9D.
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            // Three bytes carry 4, 6 and 6 bits. Byte 0x97 is U+2014 in the table: 0x2014 >> 12 is
            // 2, giving 0xE2; the middle six bits are 0, giving 0x80; the low six are 0x14, giving
            // 0x94.
            out += static_cast<char>(0xE0 | (cp >> 12));
            // The mask drops the top four bits, which the lead byte already holds; without it they
            // would spill into this byte's marker bits.
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// One language file and how to treat it. The tests pass these records around, and the fixture
// turns a record into its parsed document.
struct LangFile {
    // Compared with the text of the file's own name element, so it must match that element
    // exactly.
    const char* name; // the file's own language name
    const char* path;
    // Does two jobs: it makes Text decode what it read, and it selects which of the fixture's two
    // documents belongs to the file. A further record with the same flag value would share that
    // document, and loading it would replace the tree loaded before.
    bool cp1251;
};

// The path is put together by joining adjacent literals at compile time, so the build has to
// define GLOWDEX_LANG_DIR as a quoted string.
const LangFile kRussian{"Russian", GLOWDEX_LANG_DIR "/russian.xml", true};
const LangFile kEnglish{"English", GLOWDEX_LANG_DIR "/english.xml", false};

// Parsed with default options and automatic encoding, which for a file without BOM or encoding
// declaration keeps the bytes as they are, as the table maker reads them.
class LangDocs : public testing::Test {
protected:
    // Runs once before the suite's first test, so each file is parsed a single time and the tests
    // only read the trees. Being static, it can reach only the static documents.
    static void SetUpTestSuite() {
        for (const LangFile* file : {&kRussian, &kEnglish}) {
            // A reference, so that loading fills the shared member itself; a pugixml document
            // cannot be copied.
            pugi::xml_document& doc = file->cp1251 ? russian_ : english_;
            // The default options do not trim character data. That matters for texts whose last
            // blank counts, such as id 362 in English or 607 in both languages.
            const pugi::xml_parse_result result = doc.load_file(file->path, pugi::parse_default, pugi::encoding_auto);
            // The result converts to true only when parsing succeeded. A failure leaves this
            // function at once, so a bad Russian file means the English one is not loaded; the
            // byte offset shows where in the file the parser stopped.
            ASSERT_TRUE(result) << file->path << ": " << result.description() << " at byte " << result.offset;
        }
    }
    // The documents are static and would otherwise hold their trees until the program ends. Nodes
    // taken from them are mere handles and are invalid after the reset.
    static void TearDownTestSuite() {
        russian_.reset();
        english_.reset();
    }

    static const pugi::xml_document& Doc(const LangFile& file) { return file.cp1251 ? russian_ : english_; }

    // The item whose id attribute equals the decimal id, its first character-data child; the empty
    // string when there is none. Russian comes back as UTF-8.
    static std::string Text(const LangFile& file, int id) {
        // Attribute values are compared as strings, not numbers: an item written with id "007"
        // would not be found for 7.
        const std::string key = std::to_string(id);
        // No checks are needed along the way: pugixml answers a lookup on a missing node with an
        // empty node, and an empty node's text is "". A missing item therefore looks like an empty
        // one, as with id 401, whose expected text is ""; CarryTheSameIdsOnceEach tells the two
        // apart. Of several items with one id, the first is returned.
        const pugi::xml_node item = Doc(file).child("language").find_child_by_attribute("item", "id", key.c_str());
        const std::string bytes = item.text().get();
        // Only the flagged file is converted. English bytes are compared exactly as the parser
        // delivered them.
        return file.cp1251 ? Cp1251ToUtf8(bytes) : bytes;
    }

    // Static because GoogleTest builds a new fixture object for each test, while the parsed trees
    // have to last for the whole suite.
    static pugi::xml_document russian_;
    static pugi::xml_document english_;
};
pugi::xml_document LangDocs::russian_;
pugi::xml_document LangDocs::english_;

// One expected text in both languages. The comparison is byte for byte, so the compiler has to
// store the Russian literals as UTF-8, the form Text returns.
struct TextCase {
    int id;
    const char* english;
    const char* russian; // UTF-8
};

// Every id but the two long texts (101 welcome, 260 agreement), which are checked for their shape.
const TextCase kTexts[] = {
    {1, "Back", "Назад"},
    {2, "Next", "Далее"},
    {3, "Cancel", "Отмена"},
    {10, "Really want to stop the installation ?", "Действительно хотите прекратить установку ?"},
    {100, "Glowdex - step 1 of 4", "Glowdex - шаг 1 из 4"},
    {150, "Installation", "Установка"},
    {151, "Welcome to installation master", "Вас приветствует мастер установки"},
    {200, "Glowdex - step 2 of 4", "Glowdex - шаг 2 из 4"},
    {202, "I agree to the terms of the agreement and want to continue installing",
     "Я согласен с условиями соглашения и хочу продолжить установку"},
    {250, "Agreement for the installation", "Соглашение об установке"},
    {251, "Carefully read the instructions for installing and configuring",
     "Внимательно прочтите инструкцию по установке и настройке"},
    {300, "Glowdex - step 3 of 4", "Glowdex - шаг 3 из 4"},
    {301, "Installed program:", "Устанавливаемая программа:"},
    {303, "Install OSD skins from the program 3RVX", "Установить OSD скины от программы 3RVX"},
    {304, "Create a shortcut on your desktop", "Создать ярлык на рабочем столе"},
    {305, "Installation directory", "Каталог установки"},
    {307, "Select", "Выбрать"},
    {308, "Download and install PlayClaw (required for capturing image in games)",
     "Скачать и установить PlayClaw (необходим для захвата изображения в играх)"},
    {309, "Glowdex cannot be installed into the root of a drive. Choose or type a folder on it, for example D:\\Glowdex.", "Glowdex нельзя установить в корень диска. Выберите или введите папку на нём, например D:\\Glowdex."},
    {350, "Installation options", "Опции установки"},
    {351, "Select the directory and the installation method", "Выберите каталог и метод установки"},
    {352, "Install", "Установить"},
    {360, "Program Glowdex with Backlight", "Программа Glowdex с подсветкой"},
    {361, "Program Glowdex with Backlight Full Edition", "Программа Glowdex с подсветкой Full Edition"},
    {362, "Program Glowdex IR only ", "Программа Glowdex только с ИК"}, // the English blank is part of the text
    {363, "Plugin IRLink", "Плагин IRLink"},
    {364, "Plugin EventGhost", "Плагин EventGhost"},
    {365, "Plugin SlyControl", "Плагин SlyControl"},
    {366, "Plugin Perehvat", "Плагин ПерехватЪ"},
    {367, "Plugin MKey", "Плагин MKey"},
    {368, "Plugin Girder", "Плагин Girder"},
    {369, "Plugin IR Server Suite", "Плагин IR Server Suite"},
    {370, "Plugin HIP", "Плагин HIP"},
    {371, "Plugin ProgDVB", "Плагин ProgDVB"},
    {372, "Plugin emulation IgorUSB.dll", "Плагин эмуляция IgorUSB.dll"},
    {400, "Glowdex - step 4 of 4", "Glowdex - шаг 4 из 4"},
    {401, "", ""},
    {450, "Copying files", "Копирование файлов"},
    {451, "Expect to finish copying files", "Ожидайте окончания копирования файлов"},
    {452, "Finish", "Готово"},
    {500, "Glowdex - finall", "Glowdex - финиш"},
    {501, "Run program", "Запустить программу"},
    {502, "Visit program website", "Посетить сайт программы"},
    {550, "Congratulations", "Поздравляю"},
    {551, "Installation complete", "Установка завершена"},
    {552, "Finish", "Готово"},
    {553, "Close", "Закрыть"},
    // The uninstaller's window and log.
    {600, "Glowdex - uninstall", "Glowdex - удаление"},
    {601, "This removes what the Glowdex installation put on this computer: its files, folders, shortcuts and registry entries. Files you made yourself stay, and so do your settings unless you tick the box below.", "Будут удалены файлы, папки, ярлыки и записи реестра, которые установила программа установки Glowdex. Ваши собственные файлы останутся, а также ваши настройки, если не отметить пункт ниже."},
    {602, "Also remove my settings", "Удалить также мои настройки"},
    {603, "Remove", "Удалить"},
    {604, "Close", "Закрыть"},
    {605, "Remove Glowdex from this computer?", "Удалить Glowdex с этого компьютера?"},
    {606, "Asking running Glowdex programs to close...", "Запущенным программам Glowdex отправлен запрос на закрытие..."},
    {607, "Removed: ", "Удалено: "},
    {608, "Already gone: ", "Уже удалено: "},
    {609, "Could not remove: ", "Не удалось удалить: "},
    {610, "Kept, not empty: ", "Оставлено, не пусто: "},
    {611, "Kept, not inside the folders the installation wrote: ", "Оставлено, вне папок установки: "},
    {612, "Kept, not a valid full path: ", "Оставлено, неверный путь: "},
    {613, "Kept, not under HKEY_CURRENT_USER\\SOFTWARE: ", "Оставлено, вне HKEY_CURRENT_USER\\SOFTWARE: "},
    {614, "Kept, it was there before the installation: ", "Оставлено, было до установки: "},
    {615, "Kept, a system folder: ", "Оставлено, системная папка: "},
    {616, "Kept, the path passes through a link: ", "Оставлено, путь проходит через ссылку: "},
    {617, "Skipped a damaged line of the installation journal: line ", "Пропущена повреждённая строка журнала установки: строка "},
    {618, "Skipped a line cut short in the installation journal: line ", "Пропущена оборванная строка журнала установки: строка "},
    {619, "The installation journal is missing. Only the Programs and Features entry and the uninstaller itself can be removed.", "Журнал установки не найден. Можно удалить только запись в «Программы и компоненты» и саму программу удаления."},
    {620, "The installation journal is empty. Only the Programs and Features entry and the uninstaller itself can be removed.", "Журнал установки пуст. Можно удалить только запись в «Программы и компоненты» и саму программу удаления."},
    {621, "The installation journal was written by another version of the installer. Nothing is removed.", "Журнал установки записан другой версией программы установки. Ничего не удаляется."},
    {622, "The installation journal cannot be read. Nothing is removed.", "Журнал установки не удаётся прочитать. Ничего не удаляется."},
    {623, "Some lines of the installation journal are damaged. What they name is not removed.", "Некоторые строки журнала установки повреждены. Указанное в них не удаляется."},
    {624, "Removal at the next restart: ", "Удаление при следующей перезагрузке: "},
    {625, "Programs and Features entry", "Запись в «Программы и компоненты»"},
    {626, "Uninstall complete.", "Удаление завершено."},
    {627, "Your settings were kept (HKEY_CURRENT_USER\\SOFTWARE\\Nimbrel).", "Ваши настройки сохранены (HKEY_CURRENT_USER\\SOFTWARE\\Nimbrel)."},
    {628, "Files, folders and registry entries the installation did not make were kept.", "Файлы, папки и записи реестра, созданные не программой установки, сохранены."},
    {629, "Nothing was removed.", "Ничего не удалено."},
    {630, "This is not the uninstaller that the Glowdex installation registered, or its folder has been changed since. It removes nothing. To remove Glowdex, use Apps in Settings, or Programs and Features.", "Это не та программа удаления, которую зарегистрировала установка Glowdex, или её папка с тех пор изменена. Она ничего не удаляет. Чтобы удалить Glowdex, откройте «Приложения» в «Параметрах» или «Программы и компоненты»."},
    {650, "These programs use files that are to be removed. Close them yourself, or let the uninstaller ask them to close, then try again. A program that refuses stays open; what it holds is removed at the next restart.", "Эти программы используют файлы, которые нужно удалить. Закройте их сами или дайте программе удаления попросить их закрыться, затем повторите. Программа, которая откажется, останется открытой; занятое ею будет удалено при следующей перезагрузке."},
    {651, "Files in use by a program whose name Windows did not give:", "Файлы заняты программой, имя которой Windows не сообщила:"},
    {652, "Ask the programs to close", "Попросить программы закрыться"},
    {653, "Try again", "Повторить"},
    {654, "Go on", "Продолжить"},
    {655, "Not removed yet:", "Ещё не удалено:"},
    {656, "The Programs and Features entry and the uninstaller stay. Run the uninstall again from Settings > Apps to finish the job.", "Запись в «Программы и компоненты» и программа удаления остаются. Чтобы завершить удаление, запустите его снова из «Параметры» > «Приложения»."},
    {657, "A restart finishes the removal: what is still in use goes then. Until it has, the Programs and Features entry stays; after the restart, run the uninstall again from Settings > Apps to take it away.", "Перезагрузка завершит удаление: то, что ещё занято, будет удалено при ней. До тех пор запись в «Программы и компоненты» остаётся; после перезагрузки запустите удаление снова из «Параметры» > «Приложения», чтобы убрать её."},
    {658, "The Glowdex installer is running. Close it, then press Retry; Cancel leaves without removing anything.", "Программа установки Glowdex запущена. Закройте её и нажмите «Повтор»; «Отмена» завершает работу, ничего не удаляя."},
    {659, "The Glowdex uninstaller is running. Close it, then press Retry; Cancel leaves without installing anything.", "Программа удаления Glowdex запущена. Закройте её и нажмите «Повтор»; «Отмена» завершает работу, ничего не устанавливая."},
    {660, "Kept, changed since the installation: ", "Оставлено, изменено после установки: "},
    {661, "Kept, it is in the registry of the account that installed, not of this one: ", "Оставлено, это реестр учётной записи, выполнявшей установку, а не этой: "},
    {662, "Kept, the folders of the account that installed cannot be reached: ", "Оставлено, папки учётной записи, выполнявшей установку, недоступны: "},
    {663, "Kept, it cannot be read: ", "Оставлено, не удаётся прочитать: "},
    {664, "Some of what the installation made may still be kept above for a reason that a later run can meet (another account's records go when that account runs the uninstall). The installation journal, the Programs and Features entry and the uninstaller stay, so that such a run can finish the job.", "Часть созданного установкой могла остаться выше по причине, которую снимет следующий запуск (записи другой учётной записи удаляются, когда удаление запускает эта учётная запись). Журнал установки, запись в «Программы и компоненты» и программа удаления остаются, чтобы такой запуск мог завершить удаление."},
    {665, "The Programs and Features entry could not be removed. The installation journal and the uninstaller stay with it; run the uninstall again from Settings > Apps to finish the job.", "Не удалось удалить запись в «Программы и компоненты». Журнал установки и программа удаления остаются вместе с ней; чтобы завершить удаление, запустите его снова из «Параметры» > «Приложения»."},
    {720, "The uninstaller could not remove what is installed into this folder. Choose a folder on a drive of this computer, for example C:\\Program Files\\Glowdex: not a network share, and no name in it may be \".\" or \"..\", or end in a dot or a blank.", "Программа удаления не смогла бы удалить то, что установлено в эту папку. Выберите папку на диске этого компьютера, например C:\\Program Files\\Glowdex: не сетевую папку, и ни одно имя в пути не должно быть «.» или «..» или оканчиваться точкой или пробелом."},
};

// Goes from the table to the files, so it finds wrong or missing texts but cannot notice an item
// the table does not list; the next test covers that direction.
TEST_F(LangDocs, EveryIdHasItsExactText) {
    for (const TextCase& c : kTexts) {
        // Adds the id to each failure message. The checks below do not stop the test, so one run
        // reports every differing text.
        SCOPED_TRACE("id " + std::to_string(c.id));
        EXPECT_EQ(Text(kEnglish, c.id), c.english);
        EXPECT_EQ(Text(kRussian, c.id), c.russian);
    }
}

// Exactly the ids above plus the two long texts, each once, and nothing the wizard would not show.
TEST_F(LangDocs, CarryTheSameIdsOnceEach) {
    // A multiset keeps duplicates: a file with two items of id 552 would hold two entries against
    // one here and fail, where a plain set would hide it. The ids are sorted as strings on both
    // sides, so the order of items in a file does not matter.
    std::multiset<std::string> expected{"101", "260"};
    for (const TextCase& c : kTexts)
        expected.insert(std::to_string(c.id));
    for (const LangFile* file : {&kRussian, &kEnglish}) {
        SCOPED_TRACE(file->path);
        // If the root element is missing, this is an empty node, the loop below finds no items and
        // the comparison fails.
        const pugi::xml_node language = Doc(*file).child("language");
        // Compares the characters, not the pointers; a missing name element yields "" and fails.
        EXPECT_STREQ(language.child_value("name"), file->name);
        // Declared inside the loop so that each file starts its count from nothing.
        std::multiset<std::string> ids;
        // Only direct children called item are visited. One without an id attribute adds "", which
        // is not expected, so it fails the comparison too.
        for (const pugi::xml_node item : language.children("item"))
            ids.insert(item.attribute("id").value());
        EXPECT_EQ(ids, expected);
    }
}

// Splits at LF and drops it. An empty line in the middle is kept, a final LF adds no further line,
// and empty text gives no lines: "a\n\nb" becomes "a", "", "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The welcome text is one paragraph; the agreement four lines, the later ones indented by four blanks
// and the third blank, which is how the agreement view lays them out. The parser turns CR LF into LF.
TEST_F(LangDocs, LongTextsKeepTheirShape) {
    for (const LangFile* file : {&kRussian, &kEnglish}) {
        SCOPED_TRACE(file->path);
        const std::string welcome = Text(*file, 101);
        // Also catches a missing item, whose text is empty. The size counts UTF-8 bytes, and a
        // Cyrillic letter takes two, so the Russian text reaches the limit with roughly half as
        // many letters.
        EXPECT_GT(welcome.size(), 200u);
        EXPECT_EQ(welcome.find_first_of("\r\n"), std::string::npos);

        const std::string agreement = Text(*file, 260);
        // Lines splits at LF alone, so a CR left in the text would stay at the end of a line and
        // spoil the exact comparison of the third one.
        EXPECT_EQ(agreement.find('\r'), std::string::npos);
        const std::vector<std::string> lines = Lines(agreement);
        ASSERT_EQ(lines.size(), 4u) << agreement;
        EXPECT_NE(lines[0][0], ' ');
        // The position of the first character that is not a blank equals the indent, so 4 means
        // exactly four blanks. A line of blanks alone gives npos and fails.
        EXPECT_EQ(lines[1].find_first_not_of(' '), 4u) << lines[1];
        // Compared as a whole, since a line of nothing but blanks has no first other character to
        // search for.
        EXPECT_EQ(lines[2], "    ");
        EXPECT_EQ(lines[3].find_first_not_of(' '), 4u) << lines[3];
    }
}

} // namespace
