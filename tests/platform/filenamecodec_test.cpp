// The file-name codec: names read as UTF-8 where they are UTF-8, and every name, of any
// bytes, comes back to the same bytes; also when a stream hands it over in chunks.
#include "platform/filenamecodec.h"

#include <QFile>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <memory>

namespace {

class FileNameCodecTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Previous = QTextCodec::codecForLocale();
        platform::KeepFileNameBytes();
    }
    void TearDown() override { QTextCodec::setCodecForLocale(m_Previous); }

    QTextCodec* m_Previous = nullptr;
};

QString Utf16(std::initializer_list<char16_t> units)
{
    QString text;
    for (char16_t unit : units)
        text += QChar(unit);
    return text;
}

TEST_F(FileNameCodecTest, UnicodeNamesReadAsTextAndOtherBytesAreKept)
{
    struct Case {
        QByteArray bytes;
        QString text;
    };
    const Case cases[] = {
        {"plain/name.zqc", QStringLiteral("plain/name.zqc")},
        {"Programme \xc3\xa4\xe2\x82\xac", QString::fromUtf8("Programme \xc3\xa4\xe2\x82\xac")},
        {"\xf0\x9f\x8e\xb5", QString::fromUtf8("\xf0\x9f\x8e\xb5")}, // outside the BMP
        {"inst\x80\xff", QStringLiteral("inst") + Utf16({0xDC80, 0xDCFF})},
        // A Latin-1 name: each byte that starts no sequence is kept alone.
        {"caf\xe9/x", QStringLiteral("caf") + Utf16({0xDCE9}) + QStringLiteral("/x")},
        // A cut-off sequence, an overlong '/', an encoded surrogate and a value past
        // U+10FFFF are no text either.
        {"\xe2\x82", Utf16({0xDCE2, 0xDC82})},
        {"\xc0\xaf", Utf16({0xDCC0, 0xDCAF})},
        {"\xed\xb2\x80", Utf16({0xDCED, 0xDCB2, 0xDC80})},
        {"\xf4\x90\x80\x80", Utf16({0xDCF4, 0xDC90, 0xDC80, 0xDC80})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        EXPECT_EQ(QFile::decodeName(c.bytes), c.text);
        EXPECT_EQ(QFile::encodeName(c.text), c.bytes);
    }
}

// Every single byte and every pair of bytes comes back as it was.
TEST_F(FileNameCodecTest, EveryNameComesBackToItsBytes)
{
    for (int first = 1; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            QByteArray bytes(1, char(first));
            if (second != 0)
                bytes += char(second);
            ASSERT_EQ(QFile::encodeName(QFile::decodeName(bytes)), bytes) << bytes.toHex().data();
        }
    }
}

// A stream may cut a sequence between two chunks: the state carries its start over, and
// what is cut off at the very end of the input stays bytes.
TEST_F(FileNameCodecTest, ChunksOfAStreamReadAsTheWholeDoes)
{
    QTextCodec* codec = QTextCodec::codecForLocale();
    const QByteArray bytes("a\xc3\xa4\xe2\x82\xac\xf0\x9f\x8e\xb5\x80z\xe2\x82");
    const QString whole = codec->toUnicode(bytes);
    for (int cut = 0; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::unique_ptr<QTextDecoder> decoder(codec->makeDecoder());
        QString text = decoder->toUnicode(bytes.left(cut));
        text += decoder->toUnicode(bytes.mid(cut));
        EXPECT_EQ(text, whole.left(whole.size() - 2));
        // The two bytes still waiting at the end are no text.
        EXPECT_TRUE(decoder->needsMoreData());
    }
    const QString text = whole;
    for (int cut = 0; cut <= text.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::unique_ptr<QTextEncoder> encoder(codec->makeEncoder());
        QByteArray back = encoder->fromUnicode(text.left(cut));
        back += encoder->fromUnicode(text.mid(cut));
        EXPECT_EQ(back, bytes);
    }
}

// A library inside another program reads and writes names as the codec does without
// setting it: the same text for every byte pair, and the same bytes back, while the
// locale keeps its own codec (whose UTF-8 would make U+FFFD of 0xff).
TEST(FileNameBytesWithoutTheCodec, ReadAndWrittenAsTheCodecDoes)
{
    QTextCodec* const locale = QTextCodec::codecForLocale();
    platform::KeepFileNameBytes();
    QTextCodec* const keeping = QTextCodec::codecForLocale();
    QTextCodec::setCodecForLocale(locale);
    for (int first = 1; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            QByteArray bytes(1, char(first));
            if (second != 0)
                bytes += char(second);
            const QString text = platform::DecodeFileNameKeepingBytes(bytes);
            ASSERT_EQ(text, keeping->toUnicode(bytes)) << bytes.toHex().data();
            ASSERT_EQ(platform::EncodeFileNameKeepingBytes(text), bytes) << bytes.toHex().data();
        }
    }
    EXPECT_EQ(QTextCodec::codecForLocale(), locale);
    // A lone half of a pair that is no kept byte is no name.
    EXPECT_EQ(platform::EncodeFileNameKeepingBytes(QString(QChar(char16_t(0xD800))) + "a"), "?a");
}

} // namespace
