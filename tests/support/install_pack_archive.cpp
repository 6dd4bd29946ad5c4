/*
 * Builds .tar.gz archives in memory, from a pack folder or from a few fixed entries, and hashes
 * files. Entries are appended to one tar buffer in call order, and the buffer is compressed and
 * framed as gzip only when it is written. Failures to read, fit or write throw std::runtime_error,
 * so the functions return no status to check. Paths to built inputs start from a folder found
 * through an environment variable.
 */
#include "install_pack_archive.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace purlo::test {

namespace {

// The folder above the one the variable names: /b/bin gives /b.
QString build_root()
{
    return QFileInfo(qEnvironmentVariable("PURLO_TEST_BUILD_BIN")).absolutePath();
}

// A gzip-compressed ustar archive, written here so the tests need no outside
// tool on either platform. Entries keep their names and permission bits, in
// the order given.
class TarGzWriter
{
public:
    void add_file(const QString &name, const QByteArray &data, uint mode)
    {
        add(name, '0', data, mode, {});
    }
    void add_symlink(const QString &name, const QString &target)
    {
        add(name, '2', {}, 0777, target);
    }

    // Works on a copy, so the end marker of two zero blocks does not enter the writer's own
    // buffer.
    void write(const QString &out) const
    {
        QByteArray tar = tar_;
        tar.append(QByteArray(2 * kBlock, '\0'));
        // qCompress gives a 4-byte size, a zlib header, the deflate stream and
        // an Adler-32: gzip wants the bare stream between its own header and trailer.
        const QByteArray zlib = qCompress(tar, 1);
        // Size, zlib header and Adler-32 take 4 + 2 + 4 = 10 bytes. Of a 50-byte result the stream
        // is the 40 bytes from offset 6.
        if (zlib.size() < 10)
            throw std::runtime_error("could not compress the pack archive");
        QByteArray gz("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
        gz.append(zlib.mid(6, zlib.size() - 10));
        // The trailer describes the uncompressed tar: its CRC-32, then its length modulo 2^32,
        // both low byte first.
        append_le32(gz, crc32(tar));
        append_le32(gz, quint32(tar.size()));
        QFile file(out);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(gz) != gz.size())
            throw std::runtime_error("cannot write " + out.toStdString());
    }

private:
    static constexpr qsizetype kBlock = 512;

    // Fills width - 1 places with octal digits and leaves the last byte as it was: 0644 at width 8
    // gives 0000644 and the zeroed header's NUL. Width 12 holds 11 digits, so sizes stay below 8
    // GiB.
    static void put_octal(char *field, int width, quint64 value)
    {
        const QByteArray digits = QByteArray::number(value, 8).rightJustified(width - 1, '0');
        if (digits.size() > width - 1)
            throw std::runtime_error("a pack archive field is too large");
        std::memcpy(field, digits.constData(), size_t(digits.size()));
    }

    static void append_le32(QByteArray &to, quint32 v)
    {
        for (int i = 0; i < 4; ++i)
            to.append(char((v >> (8 * i)) & 0xff));
    }

    static quint32 crc32(const QByteArray &data)
    {
        // Built once, on the first call. Entry n holds the result of eight single-bit steps on n,
        // so the loop below can take a whole byte at a time.
        static const auto table = [] {
            std::array<quint32, 256> t{};
            for (quint32 n = 0; n < 256; ++n) {
                quint32 c = n;
                for (int k = 0; k < 8; ++k)
                    c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
                t[n] = c;
            }
            return t;
        }();
        quint32 c = 0xffffffffu;
        for (const char byte : data)
            c = table[(c ^ quint8(byte)) & 0xff] ^ (c >> 8);
        return c ^ 0xffffffffu;
    }

    void add(const QString &name, char type, const QByteArray &data, uint mode, const QString &link)
    {
        QByteArray header(kBlock, '\0');
        char *h = header.data();
        QByteArray path = name.toUtf8();
        QByteArray prefix;
        // Longer names go into the prefix field, split at a folder.
        if (path.size() > 100) {
            // Searching back from 155 keeps the prefix within its 155 bytes and leaves the
            // shortest name. A 200-byte path with its last slash at 150 splits into 150 and 49
            // bytes; the slash itself is not stored.
            const qsizetype cut = path.lastIndexOf('/', 155);
            if (cut <= 0 || path.size() - cut - 1 > 100)
                throw std::runtime_error("name too long for the pack archive: " +
                                         name.toStdString());
            prefix = path.left(cut);
            path = path.mid(cut + 1);
        }
        const QByteArray target = link.toUtf8();
        if (target.size() > 100)
            throw std::runtime_error("link too long for the pack archive");
        // A name of exactly 100 bytes fills its field without a NUL, which ustar allows.
        std::memcpy(h, path.constData(), size_t(path.size()));
        put_octal(h + 100, 8, mode & 07777);
        put_octal(h + 108, 8, 0);
        put_octal(h + 116, 8, 0);
        put_octal(h + 124, 12, quint64(data.size()));
        // The time of packing, so the same files packed in another second give other bytes and
        // another digest.
        put_octal(h + 136, 12, quint64(QDateTime::currentSecsSinceEpoch()));
        h[156] = type;
        std::memcpy(h + 157, target.constData(), size_t(target.size()));
        std::memcpy(h + 257,
                    "ustar\0"
                    "00",
                    8);
        std::memcpy(h + 345, prefix.constData(), size_t(prefix.size()));
        // The checksum counts its own field as eight spaces, so the other fields must be set
        // before this.
        std::memset(h + 148, ' ', 8);
        quint32 sum = 0;
        for (const char byte : header)
            sum += quint8(byte);
        // Six digits and a NUL; the eighth byte keeps its space.
        put_octal(h + 148, 7, sum);
        h[154] = '\0';
        tar_.append(header);
        tar_.append(data);
        // Pads to a whole block: 700 bytes get 324 zeros. The outer remainder makes 1024 bytes get
        // 0 instead of 512.
        tar_.append(QByteArray((kBlock - data.size() % kBlock) % kBlock, '\0'));
    }

    QByteArray tar_;
};

uint mode_bits(const QString &path)
{
    const QFileDevice::Permissions p = QFileInfo(path).permissions();
    uint mode = 0;
    const std::pair<QFileDevice::Permission, uint> bits[] = {
        {QFileDevice::ReadOwner, 0400}, {QFileDevice::WriteOwner, 0200},
        {QFileDevice::ExeOwner, 0100},  {QFileDevice::ReadGroup, 040},
        {QFileDevice::WriteGroup, 020}, {QFileDevice::ExeGroup, 010},
        {QFileDevice::ReadOther, 04},   {QFileDevice::WriteOther, 02},
        {QFileDevice::ExeOther, 01}};
    for (const auto &[permission, bit] : bits) {
        if (p.testFlag(permission))
            mode |= bit;
    }
    return mode;
}

void add_file_from_disk(TarGzWriter &tar, const QString &name, const QString &source)
{
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + source.toStdString());
    tar.add_file(name, file.readAll(), mode_bits(source));
}

} // namespace

QString built_additional_features_pack()
{
    return build_root() + QStringLiteral("/pack/Purlo/additional_features");
}

QString brightness_test_model()
{
    return build_root() + QStringLiteral("/test-models/detect/brightness_640.onnx");
}

QString packaged_detector_model_relpath()
{
    return QStringLiteral("models/auto_nudity_detector/erax_anti_nsfw_yolo11m_v1_1.onnx");
}

void make_pack_archive(const QString &out, const QString &pack_dir,
                       const QMap<QString, QString> &extra)
{
    TarGzWriter tar;
    // Files only (no folder entries), in name order.
    QStringList files;
    QDirIterator it(pack_dir, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(pack_dir).relativeFilePath(it.next());
    // The iterator promises no order; sorting fixes the order of the entries.
    std::sort(files.begin(), files.end());
    for (const QString &name : files)
        add_file_from_disk(tar, name, QDir(pack_dir).filePath(name));
    // A key equal to a packed name adds a second entry and does not replace the first.
    for (auto e = extra.begin(); e != extra.end(); ++e)
        add_file_from_disk(tar, e.key(), e.value());
    tar.write(out);
}

// A kind other than "symlink" gives the escape archive.
void make_hostile_pack_archive(const QString &out, const QString &kind)
{
    TarGzWriter tar;
    tar.add_file(QStringLiteral("install-state.json"), "{\"version\": \"9.9\"}\n", 0644);
    if (kind == QLatin1String("symlink"))
        tar.add_symlink(QStringLiteral("site-packages"), QStringLiteral("/etc"));
    else
        tar.add_file(QStringLiteral("../escaped.txt"), "outside\n", 0644);
    tar.write(out);
}

QByteArray sha256_hex_of_file(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads the file in pieces, so a large archive is not held in memory whole.
    hash.addData(&file);
    return hash.result().toHex();
}

} // namespace purlo::test
