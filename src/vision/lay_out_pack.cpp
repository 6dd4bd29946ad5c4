// Build tool: lays out a complete Additional Features pack under a
// program-data folder, from the module table the loader uses.
//
//   purlo_lay_out_pack <programdata> <vision plugin> <onnxruntime library> <version>

#include "runtime/optional_module_table.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdio>

namespace
{

// Mode 0755: the owner may write, everyone else may read and enter.
constexpr QFile::Permissions kFolderMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther;
constexpr QFile::Permissions kLibraryMode = kFolderMode;
// Mode 0644, without the execute bits that folders and libraries get.
constexpr QFile::Permissions kDataMode =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

// Returns false in every case, so callers can report and give up in one `return fail(...)`.
bool fail(const QString &message)
{
    std::fprintf(stderr, "purlo_lay_out_pack: %s\n", qPrintable(message));
    return false;
}

// Creates `path` and its missing parents below `base`, each with kFolderMode.
bool make_folders(const QString &base, const QString &relative)
{
    QString path = base;
    // One level at a time, since mkpath on the whole path would leave the levels between without
    // the mode. An existing folder gets the mode too, and an empty `relative` creates nothing and
    // succeeds.
    for (const QString &part : relative.split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + part;
        if (!QDir().mkpath(path) || !QFile::setPermissions(path, kFolderMode))
            return fail(QStringLiteral("cannot create folder %1").arg(path));
    }
    return true;
}

bool copy_file(const QString &from, const QString &to, QFile::Permissions mode)
{
    if (!QFileInfo(from).isFile())
        return fail(QStringLiteral("missing %1").arg(from));
    // QFile::copy does not overwrite, so a second run over the same pack would fail without this
    // removal. The mode is set afterwards because the copy takes over the source's permissions.
    QFile::remove(to);
    if (!QFile::copy(from, to) || !QFile::setPermissions(to, mode))
        return fail(QStringLiteral("cannot copy %1 to %2").arg(from, to));
    return true;
}

bool write_file(const QString &path, const QByteArray &bytes, QFile::Permissions mode)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        return fail(QStringLiteral("cannot write %1").arg(path));
    }
    file.close();
    // Closed first, so the bytes are handed to the system before the mode changes.
    return QFile::setPermissions(path, mode) || fail(QStringLiteral("cannot chmod %1").arg(path));
}

bool lay_out(const QString &programdata, const QString &vision, const QString &onnxruntime,
             const QString &version)
{
    const QString pack_relative = QStringLiteral("Purlo/additional_features");
    const QString pack = programdata + u'/' + pack_relative;
    if (!QDir().mkpath(programdata) || !make_folders(programdata, pack_relative) ||
        !make_folders(pack, QStringLiteral("site-packages")) ||
        !make_folders(pack, QStringLiteral("models"))) {
        return false;
    }
    // Several table entries may share one source: the entry point's name decides which of the two
    // given libraries is copied to the entry's path.
    for (const purlo::OptionalModuleEntry &module_entry : purlo::_optional_module_table()) {
        const QString source =
            module_entry.entry_point == QLatin1String("OrtGetApiBase") ? onnxruntime : vision;
        // The path without its last part: "a/b/c.so" gives "a/b", and a bare "c.so" gives an empty
        // string, for which make_folders has nothing to do.
        const QString folder = module_entry.relative_path.section(u'/', 0, -2);
        if (!make_folders(pack + QStringLiteral("/site-packages"), folder) ||
            !copy_file(source, pack + QStringLiteral("/site-packages/") + module_entry.relative_path,
                       kLibraryMode)) {
            return false;
        }
    }
    // Written last, so a run that fails on a folder or library does not write the state file.
    const QByteArray state = "{\"version\": \"" + version.toUtf8() + "\"}\n";
    return write_file(pack + QStringLiteral("/install-state.json"), state, kDataMode);
}

} // namespace

int main(int argc, char **argv)
{
    // The program's own name plus four arguments. Wrong usage ends with 2, a failed layout with 1.
    if (argc != 5) {
        std::fprintf(stderr, "usage: purlo_lay_out_pack <programdata> <vision plugin> "
                             "<onnxruntime library> <version>\n");
        return 2;
    }
    const auto arg = [&](int i) { return QFile::decodeName(argv[i]); };
    return lay_out(arg(1), arg(2), arg(3), arg(4)) ? 0 : 1;
}
