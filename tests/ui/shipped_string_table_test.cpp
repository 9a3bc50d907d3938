// The text table file the program ships: its layout, and its texts read back with glibc's iconv
// (not the generator's converter) against the wording the program shows.

#include "test_util.h"
#include "ui/message_box_service.h"
#include "ui/string_table.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace orvane::ui;

namespace {

// The texts the program shows, by entry number, as they must read.
const std::map<int, const char8_t*> kReferenceTexts = {
    {101, u8"オルヴァンクリエイターについて"},
    {102, u8"ファイルのコンバートに失敗しました"},
    {104, u8"ソースファイル名が正しくありません"},
    {105, u8"ファイルを作成できませんでした"},
    {106, u8"ファイルのコンバートが完了しました"},
    {107, u8"注意　Variable bit rateを高、標準に設定した場合、メディアプレイヤー上で再生できない可能性があります。処理を継続しますか？"},
    {108, u8"ファイルのコンバートに失敗しました"},
    {109, u8"処理が完了しました"},
    {110, u8"Error - 書き込みに使用するメディアがドライブに挿入されていません"},
    {111, u8"メモリーが不足しています"},
    {112, u8"ファイルを開くことができません"},
    {113, u8"ファイルの読み込みに失敗しました file:"},
    {114, u8"ファイルの書き込みに失敗しました。保存先のディスク容量が不足していないか確認してください。"},
    {117, u8"CDのイメージファイルが作成されました"},
    {119, u8"CDへの書き込みを中断しました"},
    {120, u8"処理を中断しました"},
    {121, u8"Unknown error - ディスクへ書き込みできません"},
    {122, u8"Error - ファイルを読み込めません"},
    {123, u8"選択したファイルをリストから削除します。 よろしいですか？"},
    {124, u8"異常終了 ファイルの数は512個以下にしてください"},
    {125, u8"Error - このファイルは既にリストに存在します"},
    {127, u8"このファイルは選択できません"},
    {128, u8"このドライブは選択できません"},
    {130, u8"リスト内のファイルを全て消去します。よろしいですか？"},
    {131, u8"データの保存先を選択してください"},
    {132, u8"ファイルリストにファイルを加えてください"},
    {133, u8"保存先の容量が不足している為、ファイルを保存できませんでした"},
    {135, u8"No Error"},
    {136, u8"画像の解像度が正しくありません。縦、横ともにピクセルサイズを16の倍数に設定して下さい"},
    {137, u8"ビデオコーデック 不明"},
    {138, u8"オーディオコーデック 不明"},
    {139, u8"ファイルを開くことができません"},
    {140, u8"未知のファイル形式"},
    {141, u8"未知のファイル形式"},
    {142, u8"メモリーが不足しています"},
    {143, u8"オーディオストリームもしくはビデオストリームが含まれていません"},
    {144, u8"ファイル名が適切ではありません"},
    {145, u8"出力ファイルを上書きできませんでした"},
    {146, u8"出力ファイルを作成できませんでした"},
    {147, u8"エンコードのパラメータが正しくありません"},
    {149, u8"適切なフレームレートではありません"},
    {150, u8"未知の変換形式"},
    {151, u8"アーギュメントがありません"},
    {152, u8"QScaleが正しくありません(1 ～ 31)"},
    {153, u8"未知のファイル形式"},
    {154, u8"画像サイズを 640 x 480 以下にしてください"},
    {155, u8"ビットレートが高すぎます"},
    {156, u8"コーデックを利用できません"},
    {157, u8"ファイルの追加"},
    {158, u8"選択したファイルの削除"},
    {159, u8"リストの消去"},
    {161, u8"ファイルの保存"},
    {162, u8"KOL9用ディスク"},
    {163, u8"USBドライブ"},
    {164, u8"低"},
    {165, u8"高"},
    {166, u8"標準"},
    {167, u8"低速 （推奨）"},
    {168, u8"中速"},
    {169, u8"高速"},
    {170, u8"ノーマル互換"},
    {171, u8"Alternative互換 1"},
    {172, u8"Alternative互換 2"},
    {176, u8"このアプリケーションはハードディスク内にtmpファイルを必要とします。アプリケーションをハードディスクに再インストールしてください"},
    {177, u8"一度に追加できるファイル数は100までです。ファイル数をへらしてください"},
};

// Entries whose wording is the program's own; they must be present and readable.
const int kOwnTexts[] = {126, 148, 160, 190, 191, 192, 193, 194, 195, 200, 201, 202, 203, 204, 205, 206,
                         207, 208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 222, 223, 230};

// The highest entry number of both lists: the file's first line.
int HighestEntry()
{
    // Starts from the map's largest key, since std::map keeps its keys in order, then raises it
    // with any larger own-text number; with the lists above, 230 beats 177, so the file's first
    // line must read "230".
    int highest = kReferenceTexts.rbegin()->first;
    for (int number : kOwnTexts)
        highest = std::max(highest, number);
    return highest;
}

// Returns an empty string when the file cannot be opened, so callers cannot tell a missing file
// from an empty one.
std::string ReadFile(const char* path)
{
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// Converts one whole line in a single iconv call. It yields nothing when the conversion cannot be
// opened, when a byte sequence is invalid, or when input is left over. The buffer allows 3 output
// bytes per input byte, which is enough because no CP932 character becomes more than 3 UTF-8
// bytes; a 2-byte kanji, for example, becomes 3.
std::optional<std::string> IconvToUtf8(const std::string& cp932)
{
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string out(cp932.size() * 3 + 4, '\0');
    // The cast is needed only because iconv's signature takes a non-const char** that it advances.
    char* in = const_cast<char*>(cp932.data());
    std::size_t inLeft = cp932.size();
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const std::size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    // A result of -1 means iconv failed; input left over means it stopped early.
    if (result == static_cast<std::size_t>(-1) || inLeft != 0)
        return std::nullopt;
    // Cuts the output to the bytes actually written, which is the reserved size minus the unused
    // space left in outLeft.
    out.resize(out.size() - outLeft);
    return out;
}

std::string Utf8(const char8_t* text)
{
    // Reads the UTF-8 bytes as plain chars so they compare directly with the std::string results.
    return reinterpret_cast<const char*>(text);
}

// Each test gets its own read of the installed file; the assertion in SetUp ends the test when
// that file is missing or empty.
class ShippedStringTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        installed_ = ReadFile((orvane::test::BinDir() + "/StringTable.dat").c_str());
        ASSERT_FALSE(installed_.empty()) << "StringTable.dat is missing from the program folder";
    }
    std::string installed_;
};

// The build installs exactly the file kept in the repository.
TEST_F(ShippedStringTable, ProgramFolderCopyIsTheKeptFile)
{
    // Compares the two files byte for byte; a repository copy that cannot be read comes back empty
    // and fails here, because SetUp has already ruled out an empty installed file.
    EXPECT_TRUE(installed_ == ReadFile((orvane::test::SourceDir() + "/resources/StringTable.dat").c_str()))
        << "resources/StringTable.dat is stale; regenerate it with\n"
           "  build/tools/strtable-gen resources/StringTable.txt resources/StringTable.dat";
}

// CR LF lines, the highest number first, ascending pairs ending with it, each text read back by
// iconv.
TEST_F(ShippedStringTable, LayoutAndTextsReadBackIndependently)
{
    ASSERT_GE(installed_.size(), 2u);
    // Requiring a final CR LF lets every line, the last one included, end at a CR LF that the
    // split loop can find.
    ASSERT_EQ(installed_.substr(installed_.size() - 2), "\r\n");
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < installed_.size();) {
        const std::size_t end = installed_.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        lines.push_back(installed_.substr(start, end - start));
        start = end + 2;
    }
    for (const std::string& line : lines) {
        // A line must not contain a lone CR or LF left inside it after the split.
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "a bare CR or LF: " << line;
        EXPECT_LE(line.size(), 1023u);
    }
    // The line count must be odd: one header line followed by number/text pairs.
    ASSERT_EQ(lines.size() % 2, 1u);
    EXPECT_EQ(lines[0], std::to_string(HighestEntry()));

    std::map<int, std::string> texts;
    int previous = -1;
    // Pairs start at index 1, and the bound i + 1 < size guarantees a text line after each number;
    // for example, 5 lines give the pairs (1,2) and (3,4).
    for (std::size_t i = 1; i + 1 < lines.size(); i += 2) {
        const std::string& numberLine = lines[i];
        ASSERT_FALSE(numberLine.empty());
        // Digits only, so std::stoi never sees a sign or trailing characters.
        ASSERT_EQ(numberLine.find_first_not_of("0123456789"), std::string::npos) << numberLine;
        const int number = std::stoi(numberLine);
        // Numbers must rise strictly; previous starts at -1 so that any first number passes, and a
        // repeated number fails here.
        EXPECT_GT(number, previous) << "pairs out of order";
        previous = number;
        const auto utf8 = IconvToUtf8(lines[i + 1]);
        ASSERT_TRUE(utf8.has_value()) << "entry " << number << " is not valid code page 932";
        texts[number] = *utf8;
    }
    // The last pair's number must equal the header number.
    EXPECT_EQ(previous, HighestEntry());

    for (const auto& [number, text] : kReferenceTexts) {
        ASSERT_TRUE(texts.count(number)) << "entry " << number << " is missing";
        EXPECT_EQ(texts[number], Utf8(text)) << "entry " << number;
    }
    for (int number : kOwnTexts) {
        ASSERT_TRUE(texts.count(number)) << "entry " << number << " is missing";
        EXPECT_FALSE(texts[number].empty());
        // An own text must not contain the lowercase word "stringtable".
        EXPECT_EQ(texts[number].find("stringtable"), std::string::npos);
    }
    // The reference list has 65 entries and the own list 34, and no number appears in both, so the
    // file must hold exactly 99 pairs.
    EXPECT_EQ(texts.size(), kReferenceTexts.size() + std::size(kOwnTexts)) << "unexpected entries";
}

// The program's own loader reads the shipped file without a message into the same texts.
TEST_F(ShippedStringTable, LoaderReadsEveryText)
{
    // Records every message instead of showing it, answering IDOK as if the user had confirmed.
    struct Recorder : MessageBoxService {
        int Show(const QString& text, unsigned) override
        {
            shown.push_back(text);
            return IDOK;
        }
        std::vector<QString> shown;
    } boxes;
    // The previous service is restored straight after the load, before any check runs, so later
    // tests get it back.
    MessageBoxService* previous = SetMessageBoxService(&boxes);
    // Clears the global table first, so entries left over from an earlier load cannot pass the
    // checks below.
    for (QString& entry : g_strTable)
        entry.clear();
    // The loader returns an error text; an empty text counts as success.
    const QString failure = CStringTableLoader().LoadStringTable(QString::fromStdString(orvane::test::BinDir() + "/StringTable.dat"));
    SetMessageBoxService(previous);

    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_TRUE(boxes.shown.empty());
    for (const auto& [number, text] : kReferenceTexts)
        EXPECT_EQ(g_strTable[std::size_t(number)], QString::fromUtf8(Utf8(text).c_str())) << "entry " << number;
    for (int number : kOwnTexts) {
        EXPECT_FALSE(g_strTable[std::size_t(number)].isEmpty());
        // U+FFFD would mark bytes the loader could not decode.
        EXPECT_FALSE(g_strTable[std::size_t(number)].contains(QChar(0xFFFD)));
    }
    int loaded = 0;
    for (const QString& entry : g_strTable)
        loaded += entry.isEmpty() ? 0 : 1;
    // Counting non-empty slots shows the loader filled only the 99 entries the file holds and
    // nothing more.
    EXPECT_EQ(loaded, int(kReferenceTexts.size() + std::size(kOwnTexts)));
}

}  // namespace
