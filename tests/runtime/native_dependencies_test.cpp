#include "pack_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace purlo::test;

namespace
{

// DT_NEEDED entries of a 64-bit ELF file, read from its dynamic section.
QStringList needed_libraries(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray image = file.readAll();
    const auto *data = image.constData();
    const auto size = size_t(image.size());
    if (size < sizeof(Elf64_Ehdr) || std::memcmp(data, ELFMAG, SELFMAG) != 0 ||
        data[EI_CLASS] != ELFCLASS64)
        return {};
    Elf64_Ehdr header;
    std::memcpy(&header, data, sizeof header);
    const auto section = [&](size_t index) {
        Elf64_Shdr s{};
        const size_t at = header.e_shoff + index * sizeof(Elf64_Shdr);
        if (at + sizeof s <= size)
            std::memcpy(&s, data + at, sizeof s);
        return s;
    };
    QStringList needed;
    for (size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr dynamic = section(i);
        if (dynamic.sh_type != SHT_DYNAMIC)
            continue;
        const Elf64_Shdr strings = section(dynamic.sh_link);
        for (size_t at = dynamic.sh_offset;
             at + sizeof(Elf64_Dyn) <= dynamic.sh_offset + dynamic.sh_size &&
             at + sizeof(Elf64_Dyn) <= size;
             at += sizeof(Elf64_Dyn)) {
            Elf64_Dyn entry;
            std::memcpy(&entry, data + at, sizeof entry);
            if (entry.d_tag == DT_NULL)
                break;
            const size_t name = strings.sh_offset + entry.d_un.d_val;
            if (entry.d_tag == DT_NEEDED && name < size)
                needed.append(QString::fromLatin1(data + name));
        }
    }
    return needed;
}

bool any_optional_library(const QStringList &needed)
{
    for (const QString &lib : needed) {
        if (lib.startsWith(QStringLiteral("libopencv")) ||
            lib.contains(QStringLiteral("onnxruntime")))
            return true;
    }
    return false;
}

} // namespace

TEST(Runtime_NativeDependencies, PluginNeedsOpenCv)
{
    const QStringList needed = needed_libraries(built_pack_file(kVisionPluginPath));
    for (const char *part : {"core", "imgproc", "imgcodecs", "dnn"}) {
        const QString prefix = QStringLiteral("libopencv_") + QLatin1String(part) + u'.';
        EXPECT_TRUE(std::any_of(needed.begin(), needed.end(),
                                [&](const QString &lib) { return lib.startsWith(prefix); }))
            << part << " in " << needed.join(u' ').toStdString();
    }
}

TEST(Runtime_NativeDependencies, PurloNeedsNeitherOpenCvNorOnnxRuntime)
{
    // The programs and the test executables share one output folder.
    const QString bin =
        qEnvironmentVariable("PURLO_TEST_BUILD_BIN", QCoreApplication::applicationDirPath());
    const QString purlo = bin + QStringLiteral("/Purlo");
    if (!QFileInfo::exists(purlo))
        GTEST_SKIP() << "Purlo is not built in this tree";
    const QStringList needed = needed_libraries(purlo);
    ASSERT_FALSE(needed.isEmpty()) << "no dynamic section read";
    EXPECT_TRUE(needed.contains(QStringLiteral("libQt6Core.so.6")));
    EXPECT_FALSE(any_optional_library(needed)) << needed.join(u' ').toStdString();
}
