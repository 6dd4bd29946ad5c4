#include "pack_fixture.h"

#include "env_guard.h"
#include "temp_dir.h"

#include "runtime/dll_folders.h"
#include "runtime/module_search_path.h"
#include "runtime/program_data.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace purlo;
using namespace purlo::test;

namespace
{

// The form a folder is registered in (the system's separators).
QStringList native(const QStringList &paths)
{
    QStringList out;
    for (const QString &p : paths)
        out << QDir::toNativeSeparators(p);
    return out;
}

// Records registrations; fails for folders named in `failing`.
class FakeRegistrar : public DllDirectoryRegistrar
{
public:
    explicit FakeRegistrar(bool facility = true) : facility_(facility) {}
    bool available() const override { return facility_; }
    std::optional<std::uintptr_t> add_directory(const QString &native_path) override
    {
        attempts.append(native_path);
        if (failing.contains(native_path))
            return std::nullopt;
        registered.append(native_path);
        return ++next_handle;
    }
    QStringList failing;
    QStringList attempts;
    QStringList registered;
    std::uintptr_t next_handle = 1000;

private:
    bool facility_;
};

struct ActivationWorld {
    TempDir dir;
    EnvGuard env;
    QString programdata = dir.file(QStringLiteral("programdata"));
    std::shared_ptr<FakeRegistrar> registrar = std::make_shared<FakeRegistrar>();

    ActivationWorld()
    {
        QDir().mkpath(programdata);
        env.set("ProgramData", programdata.toUtf8());
        _set_module_search_path({});
    }
    ~ActivationWorld() { _set_dll_directory_registrar(nullptr); }

    void use_fake_registrar() { _set_dll_directory_registrar(registrar); }

    // Pack root, site-packages and cv2 only; canonical paths, in that order.
    QStringList make_partial_pack() const
    {
        const QString root =
            make_trusted_folders(programdata, QStringLiteral("Purlo/additional_features"));
        const QString site = make_trusted_folders(root, QStringLiteral("site-packages"));
        const QString cv2 = make_trusted_folders(site, QStringLiteral("cv2"));
        return {QFileInfo(root).canonicalFilePath(), QFileInfo(site).canonicalFilePath(),
                QFileInfo(cv2).canonicalFilePath()};
    }
};

} // namespace

TEST(Runtime_PackActivation, NothingInstalledChangesNothing)
{
    ActivationWorld world;
    world.use_fake_registrar();
    const QStringList before{QStringLiteral("/opt/a"), QStringLiteral("relative/b")};
    _set_module_search_path(before);
    _activate_additional_feature_runtime_paths();
    EXPECT_EQ(_module_search_path(), before);
    EXPECT_TRUE(world.registrar->attempts.isEmpty());
}

TEST(Runtime_PackActivation, ExistingPackFoldersLeadTheSearchPath)
{
    ActivationWorld world;
    world.use_fake_registrar();
    const QStringList pack = world.make_partial_pack();
    _set_module_search_path({QStringLiteral("/opt/speech/lib"), QStringLiteral("other")});
    const size_t handles_before = _optional_dll_dir_handles().size();

    _activate_additional_feature_runtime_paths();
    const QStringList expected =
        pack + QStringList{QStringLiteral("/opt/speech/lib"), QStringLiteral("other")};
    EXPECT_EQ(_module_search_path(), expected);
    EXPECT_EQ(world.registrar->registered.size(), 3);

    // Again, unchanged disk: same path, nothing registered twice.
    _activate_additional_feature_runtime_paths();
    EXPECT_EQ(_module_search_path(), expected);
    EXPECT_EQ(world.registrar->attempts.size(), 3);
    EXPECT_EQ(_optional_dll_dir_handles().size(), handles_before + 3);
}

TEST(Runtime_PackActivation, OtherSpellingsOfAPackFolderAreDropped)
{
    struct Case {
        PathRule rule;
        QString (*spell)(const QString &);
    };
    const Case cases[] = {
        {PathRule::Posix, [](const QString &p) { return p + QStringLiteral("/"); }},
        {PathRule::Posix,
         [](const QString &p) { return p + QStringLiteral("/../site-packages/."); }},
        {PathRule::Windows, [](const QString &p) { return p.toUpper(); }},
        {PathRule::Windows, [](const QString &p) { return QString(p).replace(u'/', u'\\'); }},
    };
    for (const Case &c : cases) {
        ActivationWorld world;
        const QStringList pack = world.make_partial_pack();
        const QString other_spelling = c.spell(pack.at(1));
        _set_module_search_path(
            {QStringLiteral("/opt/first"), QStringLiteral("/opt/second"), other_spelling});
        _activate_additional_feature_runtime_paths(c.rule);
        const QStringList expected =
            pack + QStringList{QStringLiteral("/opt/first"), QStringLiteral("/opt/second")};
        EXPECT_EQ(_module_search_path(), expected) << other_spelling.toStdString();
    }
}

TEST(Runtime_PackActivation, FailedRegistrationIsRetriedAndRecordedOnce)
{
    ActivationWorld world;
    world.use_fake_registrar();
    const QStringList pack = world.make_partial_pack();
    world.registrar->failing = native({pack.at(1)});
    const size_t handles_before = _optional_dll_dir_handles().size();

    _activate_additional_feature_runtime_paths();
    EXPECT_EQ(world.registrar->registered, native({pack.at(0), pack.at(2)}));
    EXPECT_FALSE(_optional_dll_dir_keys().contains(_path_identity_key(pack.at(1))));

    world.registrar->failing.clear();
    _activate_additional_feature_runtime_paths();
    _activate_additional_feature_runtime_paths();
    EXPECT_EQ(world.registrar->registered, native({pack.at(0), pack.at(2), pack.at(1)}));
    EXPECT_TRUE(_optional_dll_dir_keys().contains(_path_identity_key(pack.at(1))));
    EXPECT_EQ(_optional_dll_dir_handles().size(), handles_before + 3);
}

TEST(Runtime_PackActivation, FoldersRegisteredAtStartupAreNotRegisteredAgain)
{
    ActivationWorld world;
    world.use_fake_registrar();
    const QStringList pack = world.make_partial_pack();
    _register_windows_dll_dirs(_iter_additional_feature_runtime_paths() + pack);
    EXPECT_EQ(world.registrar->registered, native(pack));
    _activate_additional_feature_runtime_paths();
    EXPECT_EQ(world.registrar->attempts, native(pack));
}

TEST(Runtime_PackActivation, FoldersOthersMayWriteAreNotRegistered)
{
    ActivationWorld world;
    world.use_fake_registrar();
    const QStringList pack = world.make_partial_pack();
    let_others_write(pack.at(2), QFile::WriteGroup);
    _activate_additional_feature_runtime_paths();
    EXPECT_EQ(world.registrar->registered, native({pack.at(0), pack.at(1)}));
}

TEST(Runtime_PackActivation, PlatformWithoutTheFacilityStillReordersThePath)
{
    ActivationWorld world; // the Linux registrar: facility absent
#ifdef Q_OS_WIN
    // Windows has the facility; a registrar without it stands for a system
    // that lacks it.
    _set_dll_directory_registrar(std::make_shared<FakeRegistrar>(false));
#endif
    const QStringList pack = world.make_partial_pack();
    _set_module_search_path({QStringLiteral("/opt/x")});
    _activate_additional_feature_runtime_paths();
    EXPECT_TRUE(_optional_dll_dir_keys().isEmpty() ||
                !_optional_dll_dir_keys().contains(_path_identity_key(pack.at(0))));
    EXPECT_EQ(_module_search_path(), pack + QStringList{QStringLiteral("/opt/x")});
}
