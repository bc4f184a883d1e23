// An app's icon from its .icns: the representation that fits the header row, not the first.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <string>
#include <vector>

#include "app/app_facts.h"
#include "app/icns.h"

namespace velkin::app {
namespace {

// Builds icon containers byte by byte in memory and checks which of their images is picked. The
// helpers stack up: be32 writes the lengths, png makes a square of one colour, and icns wraps such
// data into a container. One test writes the container into a bundle on disk and reads it back
// through readAppFacts, telling images apart by colour. The other hands strings, many of them
// malformed, straight to icnsImages and counts what comes back.
std::string be32(uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

std::string png(int side, QColor colour)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// "icns", its length, and the entries given as (type, data).
std::string icns(const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::string body;
    for (const auto& [type, data] : entries) {
        // An entry's length counts its own 8-byte header, so 9 bytes of data are written with
        // length 17; the file's length in the return below works the same way.
        body += type + be32(static_cast<uint32_t>(data.size() + 8)) + data;
    }
    return "icns" + be32(static_cast<uint32_t>(body.size() + 8)) + body;
}

}  // namespace

class IconTest : public QObject {
    Q_OBJECT

private slots:
    void choosesTheRepresentationThatFits();
    void hostileFilesGiveNoImages();
};

void IconTest::choosesTheRepresentationThatFits()
{
    // Many real files begin with a 16-pixel image; JPEG 2000 entries Qt cannot decode.
    const std::string jp2 = std::string("\0\0\0\x0cjP  \r\n\x87\n", 12) + std::string(64, 'j');
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> entries;
        QColor want;
    };
    // A case's colours all differ, so the colour found names the entry chosen. In the first, 512
    // pixels stands before 128, so taking the first large enough would give blue, not green.
    const std::vector<Case> cases = {
        {"the smallest PNG of 64 pixels or more",
         {{"icp4", png(16, Qt::red)}, {"ic09", png(512, Qt::blue)}, {"ic07", png(128, Qt::green)}},
         Qt::green},
        {"a JPEG 2000 image passed over for a PNG",
         {{"icp4", png(16, Qt::red)}, {"ic08", jp2}, {"ic10", png(1024, Qt::yellow)}},
         Qt::yellow},
        {"only small ones: the largest", {{"icp4", png(16, Qt::red)}, {"icp5", png(32, Qt::cyan)}},
         Qt::cyan},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        const QString app = dir.filePath(QString::fromLatin1(c.name).replace(' ', '_') + ".app");
        QVERIFY(QDir().mkpath(app + "/Contents/Resources"));
        QFile info(app + "/Contents/Info.plist");
        QVERIFY(info.open(QIODevice::WriteOnly));
        // The plist names the icon without its extension, while the file is A.icns, so the reader
        // has to join the two.
        info.write("<plist><dict><key>CFBundleIconFile</key><string>A</string></dict></plist>");
        info.close();
        QFile file(app + "/Contents/Resources/A.icns");
        QVERIFY(file.open(QIODevice::WriteOnly));
        const std::string bytes = icns(c.entries);
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        file.close();
        const AppFacts facts = readAppFacts(app.toStdString());
        QVERIFY2(!facts.icon.isNull(), c.name);
        // The 128 and 1024-pixel choices must come back scaled down; the 32-pixel one already
        // fits.
        QVERIFY2(facts.icon.width() <= 64, c.name);
        // The images are one flat colour, so scaling leaves the centre pixel as it was painted.
        QCOMPARE(facts.icon.pixelColor(facts.icon.width() / 2, facts.icon.height() / 2).rgb(),
                 c.want.rgb());
    }
}

void IconTest::hostileFilesGiveNoImages()
{
    const std::string good = png(64, Qt::red);
    struct Case {
        const char* name;
        std::string file;
        size_t images;
    };
    std::string many;
    for (int i = 0; i < 1000; ++i) {
        // Length 8 is a bare header with no data: the smallest entry that still moves the reader
        // forward. A thousand make 8000 bytes, yet 256 images are expected, the reader's upper
        // limit.
        many += "icp4" + be32(8);
    }
    const std::vector<Case> cases = {
        {"empty", "", 0},
        {"not an icon file", "PNG!" + be32(100) + good, 0},
        {"an entry longer than the file", "icns" + be32(1000) + "ic07" + be32(900) + good, 0},
        {"an entry shorter than its header", "icns" + be32(24) + "ic07" + be32(4) + good, 0},
        {"a header length past the file, entries still read", "icns" + be32(0xFFFFFFFF) + "icp6" +
                                                                  be32(good.size() + 8) + good,
         1},
        {"a header length short of the entries", "icns" + be32(8) + "icp6" +
                                                     be32(good.size() + 8) + good,
         0},
        {"a thousand empty entries", "icns" + be32(8 + 8000) + many, 256},
    };
    for (const Case& c : cases) {
        QCOMPARE(icnsImages(c.file).size(), c.images);
    }
    const auto images = icnsImages(icns({{"icp6", good}, {"ic07", "not a png"}}));
    QCOMPARE(images.size(), size_t{2});
    QVERIFY(images[0].png && !images[1].png);
    // bestPng answers with a pointer into the vector it was given, so images must outlive it.
    // Asked for 128 pixels it still gives the 64-pixel entry, as the other holds no PNG.
    QCOMPARE(bestPng(images, 128), &images[0]);
}

}  // namespace velkin::app

QTEST_MAIN(velkin::app::IconTest)
#include "icon_test.moc"
