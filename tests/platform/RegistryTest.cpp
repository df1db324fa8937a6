// The file-backed key store: case rules, subkeys, damaged and unwritable
// stores, and several writers sharing one file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <thread>
#include <vector>

#include "support/HostFolder.h"
#include "varnek/platform/Registry.h"

namespace vp = varnek::platform;

namespace {

// These tests write through Registry objects and read back from one JSON file in a temporary
// folder. The file is a flat object: each member is a full key path that holds an object of value
// names, with the empty name for the unnamed value. Parent keys have no member of their own and
// exist through the longer keys below them. Several objects and threads meet only in the file, so
// a value seen by another object has been stored there. The last test uses no store and checks how
// environment variables choose the file's path.
const QString kServerKey =
    QStringLiteral("Clsid\\{08551E46-E250-11D2-9A56-0080C605ADA4}\\InprocServer32");

// Writes to the file directly, past the Registry, to plant content that setValue would not
// produce.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

class RegistryTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared, and each of these needs the one before it,
    // so the order must stay.
    QTemporaryDir dir_ = varnek::test::makeTempDir("registry-XXXXXX");
    // The store folder is not made here, so the first setValue of a test has to create it along
    // with the file.
    QString file_ = dir_.path() + QStringLiteral("/store/registry.json");
    vp::Registry registry_{file_};
};

TEST_F(RegistryTest, KeysAndValueNamesIgnoreCase) {
    ASSERT_TRUE(registry_.setValue(kServerKey, QString(), QStringLiteral("/opt/a.ocx")));
    ASSERT_TRUE(registry_.setValue(kServerKey, QStringLiteral("ThreadingModel"),
                                   QStringLiteral("Apartment")));

    const QString otherCase = kServerKey.toUpper();
    EXPECT_EQ(registry_.value(otherCase), QStringLiteral("/opt/a.ocx"));
    EXPECT_EQ(registry_.value(kServerKey.toLower(), QStringLiteral("threadingmodel")),
              QStringLiteral("Apartment"));
    // Only the InprocServer32 key was written; the two keys above it exist because its path runs
    // through them.
    EXPECT_TRUE(
        registry_.keyExists(QStringLiteral("CLSID\\{08551e46-e250-11d2-9a56-0080c605ada4}")));
    EXPECT_TRUE(registry_.keyExists(QStringLiteral("clsid")));
    // A key name is matched as a whole, never as a prefix of a longer one.
    EXPECT_FALSE(registry_.keyExists(QStringLiteral("Clsid\\{08551E46")));
    EXPECT_FALSE(registry_.value(kServerKey, QStringLiteral("Missing")).has_value());
    EXPECT_FALSE(registry_.value(QStringLiteral("Clsid\\{other}\\InprocServer32")).has_value());

    // Writing in another case updates the same key and value, it adds no twin.
    ASSERT_TRUE(
        registry_.setValue(otherCase, QStringLiteral("THREADINGMODEL"), QStringLiteral("Both")));
    EXPECT_EQ(registry_.value(kServerKey, QStringLiteral("ThreadingModel")),
              QStringLiteral("Both"));
    // Lookups that ignore case would hide a twin, so the file itself is examined. One member is
    // left after writes in two spellings, and it holds the unnamed value and ThreadingModel.
    QFile f(file_);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject store = QJsonDocument::fromJson(f.readAll()).object();
    ASSERT_EQ(store.size(), 1);
    EXPECT_EQ(store.begin().value().toObject().size(), 2);
}

TEST_F(RegistryTest, MissingStoreReadsEmpty) {
    EXPECT_FALSE(QFile::exists(file_));
    EXPECT_FALSE(registry_.keyExists(kServerKey));
    EXPECT_FALSE(registry_.value(kServerKey).has_value());
    // Removal succeeds when the key is absent afterwards, even if there was no store to begin
    // with.
    EXPECT_TRUE(registry_.removeKey(kServerKey));
}

TEST_F(RegistryTest, DamagedStoreReadsEmptyAndIsReplacedByTheNextWrite) {
    struct Case {
        QByteArray bytes;
        bool keyReadable;  // the key itself is intact, only its value is damaged
    };
    // The key counts as existing only where it still holds an object of values: with the value 7
    // it exists, but a number is no string and reads as absent. The length 5 is given because the
    // bytes begin with a zero, where a C string would end.
    const Case cases[] = {
        {"this is not a registry", false},
        {"{\"Clsid\\\\{08551E46-E250-11D2-9A56-0080C605ADA4}\\\\InprocServer32\": {\"\": \"/x\"",
         false},
        {"[\"Clsid\"]", false},
        {"{\"Clsid\\\\{08551E46-E250-11D2-9A56-0080C605ADA4}\\\\InprocServer32\": 5}", false},
        {"{\"Clsid\\\\{08551E46-E250-11D2-9A56-0080C605ADA4}\\\\InprocServer32\": {\"\": 7}}",
         true},
        {QByteArray("\x00\xff\xfe{\x01", 5), false},
        {QByteArray(), false},
    };
    // writeFile opens the file directly and makes no folder, so the folder has to be there first.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file_).path()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        writeFile(file_, c.bytes);
        EXPECT_FALSE(registry_.value(kServerKey).has_value());
        EXPECT_EQ(registry_.keyExists(kServerKey), c.keyReadable);
        ASSERT_TRUE(registry_.setValue(kServerKey, QString(), QStringLiteral("/opt/b.ocx")));
        // A new object reads the value back, so the answer cannot come from something registry_
        // kept in memory.
        EXPECT_EQ(vp::Registry(file_).value(kServerKey), QStringLiteral("/opt/b.ocx"));
    }
}

TEST_F(RegistryTest, UnwritableStoreAnswersFalse) {
    // A store whose folder would have to be made inside a regular file can
    // never be written, whoever runs the test.
    writeFile(dir_.path() + QStringLiteral("/plain"), "x");
    vp::Registry blocked(dir_.path() + QStringLiteral("/plain/varnek/registry.json"));
    EXPECT_FALSE(blocked.setValue(kServerKey, QString(), QStringLiteral("/opt/a.ocx")));
    EXPECT_FALSE(blocked.keyExists(kServerKey));
    EXPECT_TRUE(blocked.removeKey(kServerKey));  // nothing to remove
}

TEST_F(RegistryTest, ReadOnlyFolderKeepsTheStoreReadable) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
    ASSERT_TRUE(registry_.setValue(kServerKey, QString(), QStringLiteral("/opt/a.ocx")));
    const QByteArray folder = QFile::encodeName(QFileInfo(file_).path());
    // Mode 0555 still lets entries be read, but none can be created, renamed or removed. It is set
    // on the folder alone; the file keeps its own mode.
    ASSERT_EQ(chmod(folder.constData(), 0555), 0);
    EXPECT_FALSE(registry_.setValue(kServerKey, QString(), QStringLiteral("/opt/b.ocx")));
    EXPECT_FALSE(registry_.removeKey(kServerKey));
    // Neither failed change may leave a trace: the first value is still there.
    EXPECT_EQ(registry_.value(kServerKey), QStringLiteral("/opt/a.ocx"));
    // Deleting a file needs write permission on its folder, so this has to come back before the
    // temporary folder can be cleared.
    chmod(folder.constData(), 0755);
}

TEST_F(RegistryTest, RemoveKeyTakesItsSubkeysOnly) {
    // A\Bx begins with the same text as A\B but is not below it, so matching by plain prefix would
    // remove it too. It is also what keeps A in existence afterwards.
    for (const char* key : {"A\\B", "A\\B\\C", "A\\B\\C\\D", "A\\Bx", "Other"})
        ASSERT_TRUE(registry_.setValue(QString::fromLatin1(key), QString(), QStringLiteral("v")));

    ASSERT_TRUE(registry_.removeKey(QStringLiteral("a\\b")));
    EXPECT_FALSE(registry_.keyExists(QStringLiteral("A\\B")));
    EXPECT_FALSE(registry_.keyExists(QStringLiteral("A\\B\\C\\D")));
    EXPECT_TRUE(registry_.keyExists(QStringLiteral("A\\Bx")));
    EXPECT_TRUE(registry_.keyExists(QStringLiteral("A")));
    EXPECT_TRUE(registry_.keyExists(QStringLiteral("Other")));
    EXPECT_TRUE(registry_.removeKey(QStringLiteral("A\\B")));  // already gone
    EXPECT_FALSE(registry_.removeKey(QString()));              // the root stays
    EXPECT_TRUE(registry_.keyExists(QStringLiteral("Other")));
}

TEST_F(RegistryTest, SeparateObjectsSeeEachOthersWrites) {
    // This object is made before the file exists, so it can only see the later write by going to
    // the file again.
    vp::Registry other(file_);
    ASSERT_TRUE(registry_.setValue(kServerKey, QString(), QStringLiteral("/opt/a.ocx")));
    EXPECT_EQ(other.value(kServerKey), QStringLiteral("/opt/a.ocx"));
    // The class key lies above InprocServer32, so removing it takes kServerKey along.
    ASSERT_TRUE(
        other.removeKey(vp::classKey(QStringLiteral("{08551E46-E250-11D2-9A56-0080C605ADA4}"))));
    EXPECT_FALSE(registry_.keyExists(kServerKey));
}

// If two writers read the same old file and then each stored their own version, one update would
// be lost. Four writers with 20 values each make 80 updates, and every one must be found at the
// end.
TEST_F(RegistryTest, ConcurrentWritersLoseNoUpdate) {
    constexpr int kWriters = 4;
    constexpr int kValuesEach = 20;
    std::vector<std::thread> writers;
    // Each writer counts in its own element and the vector is not resized while they run, so no
    // lock is needed.
    std::vector<int> failures(kWriters, 0);
    for (int w = 0; w < kWriters; ++w) {
        // w is captured by value because the loop goes on changing it while the thread runs.
        writers.emplace_back([&, w] {
            vp::Registry mine(file_);
            for (int i = 0; i < kValuesEach; ++i)
                if (!mine.setValue(QStringLiteral("Writer%1").arg(w), QStringLiteral("v%1").arg(i),
                                   QString::number(i)))
                    ++failures[w];
        });
    }
    // The counts may be read only after the joins, and destroying a thread that was not joined
    // would end the program.
    for (std::thread& t : writers) t.join();
    for (int w = 0; w < kWriters; ++w) {
        EXPECT_EQ(failures[w], 0);
        for (int i = 0; i < kValuesEach; ++i)
            EXPECT_EQ(
                registry_.value(QStringLiteral("writer%1").arg(w), QStringLiteral("V%1").arg(i)),
                QString::number(i));
    }
}

// VARNEK_REGISTRY names the file itself. Without it, the file lies below XDG_CONFIG_HOME, or below
// .config in the home folder if that variable holds a relative path.
TEST(RegistryLocation, VariablesChooseTheFile) {
    const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
    const QByteArray savedOverride = qgetenv("VARNEK_REGISTRY");
    // An override inherited from the environment would decide the answers below, so it is cleared
    // first.
    qunsetenv("VARNEK_REGISTRY");
    qputenv("XDG_CONFIG_HOME", "/srv/conf");
    EXPECT_EQ(vp::Registry().file(), QStringLiteral("/srv/conf/varnek/registry.json"));
    qputenv("XDG_CONFIG_HOME", "relative/conf");
    EXPECT_EQ(vp::Registry::defaultFile(),
              QDir::homePath() + QStringLiteral("/.config/varnek/registry.json"));
    qputenv("VARNEK_REGISTRY", "/tmp/elsewhere.json");
    EXPECT_EQ(vp::Registry().file(), QStringLiteral("/tmp/elsewhere.json"));
    if (savedXdg.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", savedXdg);
    if (savedOverride.isNull())
        qunsetenv("VARNEK_REGISTRY");
    else
        qputenv("VARNEK_REGISTRY", savedOverride);
}

}  // namespace
