// The text table generator: the exact bytes it writes, and the sources it refuses rather than
// writing a table the loader would read differently.

#include "test_util.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

// The generator is a separate binary under the build tree and runs as its own process.
QString Generator() { return QString::fromStdString(orvane::test::BinaryDir() + "/tools/strtable-gen"); }

struct GeneratorRun {
    int exitCode = -1;
    QByteArray output;  // the table written, empty when none
};

GeneratorRun Generate(const QTemporaryDir& dir, const QByteArray& source)
{
    const QString sourcePath = dir.filePath(QStringLiteral("source.txt"));
    const QString outputPath = dir.filePath(QStringLiteral("out.dat"));
    // Removes the table left by an earlier run in the same directory, so an empty output means
    // this run wrote none.
    QFile::remove(outputPath);
    QFile file(sourcePath);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(source);
    file.close();

    QProcess process;
    process.start(Generator(), {sourcePath, outputPath});
    // Waits up to a minute. A timeout fails this expectation, and the run still reads whatever
    // output exists.
    EXPECT_TRUE(process.waitForFinished(60'000));
    GeneratorRun run;
    // A crashed or killed process is reported as -1, so it can never pass for a zero exit.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    QFile out(outputPath);
    if (out.open(QIODevice::ReadOnly))
        run.output = out.readAll();
    return run;
}

TEST(StringTableGenerator, WritesCodePage932WithCrLfInAscendingOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Out of order, with comments, blank lines and a CR LF source line.
    const QByteArray source = QByteArray("# comment\n\n") + "12\t\xe9\xab\x98\r\n"  // 高
                              + "3\tA \\ ~ \xef\xbd\x9e \xe2\x91\xa0\n"             // ～ ①
                              + "7\t\xef\xbd\xb1\n";                                // ｱ
    const GeneratorRun run = Generate(dir, source);
    ASSERT_EQ(run.exitCode, 0);
    const QByteArray expected = QByteArray("12\r\n") + "3\r\nA \\ ~ \x81\x60 \x87\x40\r\n" +
                                "7\r\n\xb1\r\n" + "12\r\n\x8d\x82\r\n";
    EXPECT_EQ(run.output, expected);
}

TEST(StringTableGenerator, RefusesWhatTheLoaderWouldReadDifferently)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // One byte more than a text may hold.
    const std::string longText(1024, 'x');
    const struct {
        const char* name;
        QByteArray source;
    } cases[] = {
        {"no entries", "# only a comment\n"},
        {"no tab", "12 text\n"},
        {"no number", "\ttext\n"},
        {"number beyond the table", "1000\ttext\n"},
        {"negative number", "-1\ttext\n"},
        {"number given twice", "5\tone\n5\ttwo\n"},
        {"control character", "5\tone\x01two\n"},
        {"tab inside the text", "5\tone\ttwo\n"},
        {"character outside code page 932", "5\t\xf0\x9f\x98\x80\n"},  // an emoji
        {"character only approximated", "5\t\xc2\xa5\n"},              // the yen sign
        {"wave dash the code page lacks", "5\t\xe3\x80\x9c\n"},        // U+301C
        {"not UTF-8", "5\t\xff\xfe\n"},
        {"text over 1023 bytes", QByteArray("5\t") + QByteArray::fromStdString(longText) + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GeneratorRun run = Generate(dir, c.source);
        // A refusal needs both a nonzero exit and no table file left behind.
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(run.output.isEmpty());
    }
}

}  // namespace
