#include "platform/filenamecodec.h"

#include <QTextCodec>

namespace platform {

namespace {

// Low surrogates that stand for the bytes 0x80..0xff that are not part of UTF-8 text.
constexpr char16_t kByteBase = 0xDC00;

// The length of the UTF-8 sequence at `in` (of `available` bytes) and its code point;
// 0 when the bytes there are no valid sequence, -1 when they are the valid start of one
// that is cut off at the end.
int DecodeSequence(const unsigned char* in, int available, char32_t* codePoint)
{
    const unsigned char lead = in[0];
    int length = 0;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    // The second byte's range rules out overlong forms, surrogates and values past
    // U+10FFFF; the others are plain continuation bytes.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead == 0xE0)
        low = 0xA0;
    else if (lead == 0xED)
        high = 0x9F;
    else if (lead == 0xF0)
        low = 0x90;
    else if (lead == 0xF4)
        high = 0x8F;
    for (int i = 1; i < length; ++i) {
        if (i >= available)
            return -1;
        if (in[i] < low || in[i] > high)
            return 0;
        value = (value << 6) | (in[i] & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    *codePoint = value;
    return length;
}

// The text of bytes. With `cutOff`, a valid sequence cut off at the end is not decoded
// but left there (a chunk of a stream that ends inside one); without, its bytes are
// kept one by one.
QString DecodeKeepingBytes(const QByteArray& bytes, QByteArray* cutOff)
{
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    const int size = bytes.size();
    QString text;
    text.reserve(size);
    for (int i = 0; i < size;) {
        if (in[i] < 0x80) {
            text += QChar(in[i++]);
            continue;
        }
        char32_t codePoint = 0;
        const int used = DecodeSequence(in + i, size - i, &codePoint);
        if (used < 0 && cutOff) {
            *cutOff = bytes.mid(i);
            break;
        }
        if (used <= 0) {
            text += QChar(char16_t(kByteBase + in[i++]));
            continue;
        }
        if (QChar::requiresSurrogates(codePoint)) {
            text += QChar(QChar::highSurrogate(codePoint));
            text += QChar(QChar::lowSurrogate(codePoint));
        } else {
            text += QChar(char16_t(codePoint));
        }
        i += used;
    }
    return text;
}

// The bytes of text. With `cutOff`, a high surrogate at the very end is not encoded but
// left there for the next chunk (0: none); without, it is no text and becomes '?'.
QByteArray EncodeKeepingBytes(const QString& pending, char16_t* cutOff)
{
    QByteArray bytes;
    bytes.reserve(pending.size() * 3);
    const QChar* text = pending.constData();
    const int size = pending.size();
    for (int i = 0; i < size; ++i) {
        const char16_t unit = text[i].unicode();
        char32_t codePoint = unit;
        if (QChar::isHighSurrogate(unit)) {
            if (i + 1 == size && cutOff) {
                *cutOff = unit;
                break;
            }
            if (i + 1 < size && text[i + 1].isLowSurrogate()) {
                codePoint = QChar::surrogateToUcs4(unit, text[++i].unicode());
            } else {
                bytes += '?';
                continue;
            }
        } else if (QChar::isLowSurrogate(unit)) {
            // A kept byte goes back as itself; any other lone half is no text.
            if (unit >= kByteBase + 0x80 && unit <= kByteBase + 0xFF)
                bytes += char(unit - kByteBase);
            else
                bytes += '?';
            continue;
        }
        if (codePoint < 0x80) {
            bytes += char(codePoint);
        } else if (codePoint < 0x800) {
            bytes += char(0xC0 | (codePoint >> 6));
            bytes += char(0x80 | (codePoint & 0x3F));
        } else if (codePoint < 0x10000) {
            bytes += char(0xE0 | (codePoint >> 12));
            bytes += char(0x80 | ((codePoint >> 6) & 0x3F));
            bytes += char(0x80 | (codePoint & 0x3F));
        } else {
            bytes += char(0xF0 | (codePoint >> 18));
            bytes += char(0x80 | ((codePoint >> 12) & 0x3F));
            bytes += char(0x80 | ((codePoint >> 6) & 0x3F));
            bytes += char(0x80 | (codePoint & 0x3F));
        }
    }
    return bytes;
}

class CByteKeepingUtf8Codec final : public QTextCodec {
public:
    QByteArray name() const override { return QByteArrayLiteral("UTF-8 keeping bytes"); }
    // No registered number: one of its own, which no other codec has.
    int mibEnum() const override { return -4711; }

protected:
    // A chunk of a stream may end inside a sequence: with a state, up to three bytes
    // wait there for the next chunk.
    QString convertToUnicode(const char* chars, int length, ConverterState* state) const override
    {
        QByteArray bytes;
        if (state && state->remainingChars > 0) {
            for (int i = 0; i < state->remainingChars; ++i)
                bytes += char(state->state_data[i]);
            state->remainingChars = 0;
        }
        bytes.append(chars, length);
        QByteArray cutOff;
        const QString text = DecodeKeepingBytes(bytes, state ? &cutOff : nullptr);
        if (state) {
            state->remainingChars = cutOff.size();
            for (int k = 0; k < cutOff.size(); ++k)
                state->state_data[k] = uchar(cutOff[k]);
        }
        return text;
    }

    QByteArray convertFromUnicode(const QChar* in, int length, ConverterState* state) const override
    {
        QString pending;
        if (state && state->remainingChars > 0) {
            pending += QChar(char16_t(state->state_data[0]));
            state->remainingChars = 0;
        }
        pending.append(in, length);
        char16_t cutOff = 0;
        const QByteArray bytes = EncodeKeepingBytes(pending, state ? &cutOff : nullptr);
        if (state && cutOff != 0) {
            state->remainingChars = 1;
            state->state_data[0] = cutOff;
        }
        return bytes;
    }
};

QTextCodec* ByteKeepingCodec()
{
    // Qt keeps the codecs it registers (a codec registers itself when made) until it is
    // unloaded, and deletes them then: this one is made once and never deleted here.
    static QTextCodec* const codec = new CByteKeepingUtf8Codec;
    return codec;
}

} // namespace

void KeepFileNameBytes()
{
    QTextCodec::setCodecForLocale(ByteKeepingCodec());
}

QString DecodeFileNameKeepingBytes(const QByteArray& bytes)
{
    return DecodeKeepingBytes(bytes, nullptr);
}

QByteArray EncodeFileNameKeepingBytes(const QString& name)
{
    return EncodeKeepingBytes(name, nullptr);
}

} // namespace platform
