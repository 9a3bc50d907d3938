// Writes the program's text table file from its UTF-8 source.
//
//   strtable-gen SOURCE.txt OUTPUT.dat
//
// SOURCE holds one entry a line, "NUMBER<TAB>TEXT"; empty lines and lines starting with '#' are
// ignored. OUTPUT gets the table's layout: code page 932, CR LF line ends, the number of the last
// entry on line 1, then a number line and a text line per entry in ascending order. Anything the
// loader would read differently from the source is refused: a duplicate or out-of-range number, a
// text with control characters, a character code page 932 lacks, a text over 1023 bytes.

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QStringEncoder>

#include <cstdio>
#include <map>

namespace {

constexpr int kEntries = 1000;
constexpr qsizetype kLineCapacity = 1023;

int Fail(const QString& message)
{
    std::fprintf(stderr, "strtable-gen: %s\n", message.toLocal8Bit().constData());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: strtable-gen SOURCE.txt OUTPUT.dat\n");
        return 2;
    }
    const QString sourcePath = QFile::decodeName(argv[1]);
    const QString outputPath = QFile::decodeName(argv[2]);

    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        return Fail(QStringLiteral("cannot open %1: %2").arg(sourcePath, source.errorString()));
    const QByteArray sourceBytes = source.readAll();
    if (source.error() != QFileDevice::NoError)
        return Fail(QStringLiteral("cannot read %1: %2").arg(sourcePath, source.errorString()));

    std::map<int, QByteArray> entries;
    int lineNumber = 0;
    for (QByteArray line : sourceBytes.split('\n')) {
        ++lineNumber;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const auto where = QStringLiteral("%1:%2: ").arg(sourcePath).arg(lineNumber);

        const qsizetype tab = line.indexOf('\t');
        if (tab <= 0)
            return Fail(where + QStringLiteral("expected NUMBER<TAB>TEXT"));
        bool isNumber = false;
        const int number = line.left(tab).toInt(&isNumber);
        if (!isNumber || number < 0 || number >= kEntries)
            return Fail(where + QStringLiteral("entry number must be 0 to 999"));
        if (entries.count(number) != 0)
            return Fail(where + QStringLiteral("entry %1 given twice").arg(number));

        const QByteArray utf8 = line.mid(tab + 1);
        QStringDecoder fromUtf8(QStringDecoder::Utf8);
        const QString text = fromUtf8(utf8);
        if (fromUtf8.hasError())
            return Fail(where + QStringLiteral("the text is not UTF-8"));
        for (QChar c : text) {
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                return Fail(where + QStringLiteral("control character in the text"));
        }
        QStringEncoder toCp932("windows-31j");
        const QByteArray encoded = toCp932(text);
        // A character the encoder only approximates (a "best fit") would come back as another one.
        QStringDecoder fromCp932("windows-31j");
        if (toCp932.hasError() || fromCp932(encoded) != text)
            return Fail(where + QStringLiteral("a character has no code page 932 form"));
        if (encoded.size() > kLineCapacity)
            return Fail(where + QStringLiteral("the text takes %1 bytes, more than %2")
                                    .arg(encoded.size())
                                    .arg(kLineCapacity));
        entries.emplace(number, encoded);
    }
    if (entries.empty())
        return Fail(sourcePath + QStringLiteral(": no entries"));

    QByteArray out;
    out += QByteArray::number(entries.rbegin()->first) + "\r\n";
    for (const auto& [number, text] : entries)
        out += QByteArray::number(number) + "\r\n" + text + "\r\n";

    QSaveFile output(outputPath);
    if (!output.open(QIODevice::WriteOnly) || output.write(out) != out.size() || !output.commit())
        return Fail(QStringLiteral("cannot write %1: %2").arg(outputPath, output.errorString()));
    return 0;
}
